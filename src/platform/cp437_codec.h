// Between the program's CP437 bytes and the host's encoding. Under a UTF-8 locale text is
// converted; under any other locale bytes pass unchanged.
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
  // CP437 to host text, for the screen and for file names to create.
  std::string toHost(std::string_view cp437) const;
  // Host text to CP437, exactly: a host name that has no CP437 form comes back unchanged.
  std::string fromHost(std::string_view host) const;
  // A typed argument to CP437 with transliteration ("?" for a character with no CP437 form);
  // bytes that are not valid UTF-8 pass unchanged.
  std::string fromArgument(std::string_view host) const;

 private:
  bool hostIsUtf8_;
};

}  // namespace quorvel
