// What the fuzz targets share: the entry point libFuzzer calls, a check that stops the run with
// the invariant that broke, so that a crash report names it, and the ways inputs are cut up and
// compared.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "text/text_rules.h"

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

// The input cut at every NUL byte: one piece more than it holds NUL bytes.
inline std::vector<std::string> piecesBetweenNuls(std::string_view input) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (std::size_t end; (end = input.find('\0', start)) != std::string_view::npos;
       start = end + 1) {
    pieces.emplace_back(input.substr(start, end - start));
  }
  pieces.emplace_back(input.substr(start));
  return pieces;
}

// Upper-cased with ";" read as a blank: the rules the command line and group lists apply to every
// field alike, so that a whole text and its fields can be compared.
inline std::string normalized(std::string_view text) {
  std::string result = upperCase(text);
  std::replace(result.begin(), result.end(), ';', ' ');
  return result;
}

}  // namespace quorvel::fuzz

#define QUORVEL_CHECK(condition) ::quorvel::fuzz::check((condition), #condition)
