// For tests: the real texts in both code pages under tests/charsets, as Windows and DOS editors
// save them (made from UTF-8 with "iconv -t cp1252" and "iconv -t cp437").
#pragma once

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace quorvel {

// The bytes of tests/charsets/<file>; empty when it cannot be read.
inline std::string charsetText(std::string_view file) {
  std::ifstream in(std::string(QUORVEL_CHARSET_TEXTS) + "/" + std::string(file), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace quorvel
