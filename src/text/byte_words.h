// Eight bytes at a time: what the scans over texts, names and console pieces share. A word is
// loaded with memcpy, so alignment and aliasing never matter; no scan depends on byte order.
#pragma once

#include <cstdint>
#include <cstring>

namespace quorvel {

inline constexpr std::uint64_t kEachByte = 0x0101010101010101ULL;  // times b: b in every byte
inline constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

inline std::uint64_t wordAt(const char* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// A high bit in each zero byte of x (and maybe in a byte above one): nonzero exactly when x
// holds a zero byte.
constexpr std::uint64_t zeroBytes(std::uint64_t x) { return (x - kEachByte) & ~x & kHighBits; }

}  // namespace quorvel
