// What every fuzz target shares: the entry point libFuzzer calls, and a check that stops the
// run with the invariant that broke, so that a crash report names it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace quorvel::fuzz {

inline void check(bool holds, const char* invariant) {
  if (holds) return;
  std::fprintf(stderr, "invariant broken: %s\n", invariant);
  std::abort();
}

// The input as bytes; a copy of exactly its size keeps reads past its end visible to ASan.
inline std::string_view bytesOf(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace quorvel::fuzz

#define QUORVEL_CHECK(condition) ::quorvel::fuzz::check((condition), #condition)
