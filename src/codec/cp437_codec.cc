#include "codec/cp437_codec.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <strings.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>

#include "text/text_rules.h"
#include "text/utf8.h"

namespace quorvel {
namespace {

enum class Unconvertible { fail, question };

std::size_t utf8Length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

class IconvHandle {
 public:
  IconvHandle(const char* to, const char* from) : handle_(iconv_open(to, from)) {}
  ~IconvHandle() {
    if (ok()) iconv_close(handle_);
  }
  IconvHandle(const IconvHandle&) = delete;
  IconvHandle& operator=(const IconvHandle&) = delete;

  bool ok() const { return handle_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return handle_; }

 private:
  iconv_t handle_;
};

// Transliteration follows the tables of the thread's locale: conversions run under C.UTF-8, so
// cron's C locale and a desktop's UTF-8 one store the same bytes.
class FixedLocale {
 public:
  FixedLocale() : locale_(newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0))) {
    if (locale_ != static_cast<locale_t>(0)) previous_ = uselocale(locale_);
  }
  ~FixedLocale() {
    if (locale_ == static_cast<locale_t>(0)) return;
    uselocale(previous_);
    freelocale(locale_);
  }
  FixedLocale(const FixedLocale&) = delete;
  FixedLocale& operator=(const FixedLocale&) = delete;

 private:
  locale_t locale_;
  locale_t previous_ = static_cast<locale_t>(0);
};

// The input's characters are UTF-8 sequences, or single bytes of a code page such as CP1252.
enum class InputUnits { utf8, singleBytes };

// Nothing when iconv is missing the code page, or meets a sequence it cannot take under
// Unconvertible::fail. Under Unconvertible::question UTF-8 input must be valid, and each
// character iconv cannot take (a byte a code page leaves undefined) becomes one "?".
std::optional<std::string> convert(const char* to, const char* from, std::string_view input,
                                   Unconvertible unconvertible,
                                   InputUnits units = InputUnits::utf8) {
  const FixedLocale fixed;
  const IconvHandle converter(to, from);
  if (!converter.ok()) return std::nullopt;
  std::string output;
  // iconv's interface takes char**, but it does not write through the input pointer.
  char* in = const_cast<char*>(input.data());
  std::size_t inLeft = input.size();
  std::array<char, 1024> buffer;
  while (inLeft > 0) {
    char* out = buffer.data();
    std::size_t outLeft = buffer.size();
    const std::size_t converted = iconv(converter.get(), &in, &inLeft, &out, &outLeft);
    output.append(buffer.data(), static_cast<std::size_t>(out - buffer.data()));
    if (converted != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
    if (errno == EILSEQ && unconvertible == Unconvertible::question) {
      output.push_back('?');
      const std::size_t skip = units == InputUnits::singleBytes
                                   ? 1
                                   : std::min(inLeft, utf8Length(static_cast<unsigned char>(*in)));
      in += skip;
      inLeft -= skip;
      continue;
    }
    return std::nullopt;
  }
  return output;
}

}  // namespace

bool Cp437Codec::localeIsUtf8() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr &&
         (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "utf8") == 0);
}

std::string Cp437Codec::toHost(std::string_view cp437) const {
  if (!hostIsUtf8_ || isAscii(cp437)) return std::string(cp437);
  return convert("UTF-8", "CP437", cp437, Unconvertible::fail).value_or(std::string(cp437));
}

std::string Cp437Codec::cp437ToUtf8(std::string_view cp437) {
  if (isAscii(cp437)) return std::string(cp437);
  // Every CP437 byte has a Unicode character: the conversion cannot fail.
  return convert("UTF-8", "CP437", cp437, Unconvertible::question, InputUnits::singleBytes)
      .value_or(std::string(cp437));
}

std::string Cp437Codec::codePageToUtf8(std::string_view bytes, const char* codePage) {
  if (isAscii(bytes)) return std::string(bytes);
  return convert("UTF-8", codePage, bytes, Unconvertible::question, InputUnits::singleBytes)
      .value_or(std::string(bytes));
}

std::string Cp437Codec::fromHost(std::string_view host) {
  if (isAscii(host) || !isWellFormedUtf8(host)) return std::string(host);
  return convert("CP437", "UTF-8", host, Unconvertible::fail).value_or(std::string(host));
}

std::string Cp437Codec::nameToHost(std::string_view cp437) {
  if (isAscii(cp437)) return std::string(cp437);
  return convert("UTF-8", "CP437", cp437, Unconvertible::fail).value_or(std::string(cp437));
}

std::string Cp437Codec::transliterate(std::string_view utf8) {
  if (isAscii(utf8)) return std::string(utf8);
  // Nothing converted may become the QWK line end: readers would split the line there.
  return withoutLineTerminators(convert("CP437//TRANSLIT", "UTF-8", utf8, Unconvertible::question)
                                    .value_or(std::string(utf8.size(), '?')));
}

std::string Cp437Codec::transliterateCodePage(std::string_view bytes, const char* codePage) {
  if (isAscii(bytes)) return std::string(bytes);
  // Nothing converted may become the QWK line end: readers would split the line there.
  return withoutLineTerminators(
      convert("CP437//TRANSLIT", codePage, bytes, Unconvertible::question, InputUnits::singleBytes)
          .value_or(std::string(bytes.size(), '?')));
}

std::string Cp437Codec::fromArgument(std::string_view host) {
  if (isAscii(host) || !isWellFormedUtf8(host)) return std::string(host);
  return transliterate(host);
}

}  // namespace quorvel
