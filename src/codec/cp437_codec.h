// Between the program's CP437 bytes and the host's text. The console follows the locale (UTF-8
// or raw bytes); what comes from the user (arguments, file names on disk, texts) is read by its
// content: well-formed UTF-8 holding a non-ASCII character is converted, anything else is CP437
// bytes as they are. Conversions do not depend on the locale.
#pragma once

#include <string>
#include <string_view>

namespace quorvel {

class Cp437Codec {
 public:
  explicit Cp437Codec(bool hostIsUtf8) : hostIsUtf8_(hostIsUtf8) {}

  // The codeset of the locale the program runs in (after setlocale).
  static bool localeIsUtf8();

  bool hostIsUtf8() const { return hostIsUtf8_; }
  // CP437 to the console's encoding.
  std::string toHost(std::string_view cp437) const;
  // A name on disk (or typed) to CP437, exactly: a name that is no UTF-8, or has no CP437 form,
  // comes back unchanged.
  static std::string fromHost(std::string_view host);
  // A CP437 name to the UTF-8 name it gets on disk; ASCII stays.
  static std::string nameToHost(std::string_view cp437);
  // Well-formed UTF-8 to CP437 with transliteration: a character without a CP437 form becomes
  // its nearest form or "?", and none becomes the QWK line end 0xE3: pi is written "pi".
  static std::string transliterate(std::string_view utf8);
  // The same for the bytes of a single-byte code page, named as iconv names it ("CP1252",
  // "ISO-8859-1"); a byte the code page leaves undefined becomes "?".
  static std::string transliterateCodePage(std::string_view bytes, const char* codePage);
  // CP437 bytes as UTF-8, every byte its character; control bytes stay what they are.
  static std::string cp437ToUtf8(std::string_view cp437);
  // A single-byte code page's bytes (named as iconv names it) as UTF-8; a byte the code page
  // leaves undefined becomes "?".
  static std::string codePageToUtf8(std::string_view bytes, const char* codePage);
  // A typed argument: transliterated when it is well-formed UTF-8, else unchanged.
  static std::string fromArgument(std::string_view host);

 private:
  bool hostIsUtf8_;
};

}  // namespace quorvel
