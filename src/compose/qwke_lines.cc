/*
 * Builds the header lines for names and subjects too long for the header. Values are cut to the
 * limit on the way in, and a subject is numbered before it goes through that cut.
 */
#include "compose/qwke_lines.h"

#include "text/utf8.h"

namespace quorvel {
namespace {

std::string_view cut(std::string_view value, std::size_t limit, bool utf8) {
  return utf8 ? utf8Prefix(value, limit) : value.substr(0, limit);
}

void addLine(std::vector<std::string>& lines, std::string_view label, std::string_view value,
             bool utf8) {
  lines.push_back(std::string(label) + std::string(cut(value, kQwkeValueLimit, utf8)));
}

}  // namespace

std::string qwkeSubjectValue(std::string_view subject, int partNumber, bool utf8) {
  if (partNumber <= 1) return std::string(cut(subject, kQwkeValueLimit, utf8));
  // The number's length comes off the limit first, so it is never cut away: " 12" takes 3 bytes
  // and leaves 68 for the subject.
  const std::string number = " " + std::to_string(partNumber);
  return std::string(cut(subject, kQwkeValueLimit - number.size(), utf8)) + number;
}

std::string wholeSubjectValue(std::string_view subject, int partNumber) {
  if (partNumber <= 1) return std::string(subject);
  return std::string(subject) + " " + std::to_string(partNumber);
}

std::vector<std::string> qwkeLines(std::string_view fromName, std::string_view toName,
                                   std::string_view subject, int partNumber, QwkeOrder order,
                                   bool utf8) {
  std::vector<std::string> lines;
  const bool mail = order == QwkeOrder::mailToAddress;
  // Kept as a lambda because the same line goes either first or last, depending on the order.
  const auto from = [&] {
    if (fromName.size() > kHeaderNameWidth) addLine(lines, "From: ", fromName, utf8);
  };
  if (!mail) from();
  if (toName.size() > kHeaderNameWidth) addLine(lines, "To: ", toName, utf8);
  // The subject is measured without its number, so one of exactly 25 bytes gets no line in any
  // part.
  if (subject.size() > kHeaderNameWidth) {
    addLine(lines, "Subject: ", qwkeSubjectValue(subject, partNumber, utf8), utf8);
  }
  if (mail) from();
  // The empty line closes the header lines; without any, nothing may be put before the text.
  if (!lines.empty()) lines.emplace_back();
  return lines;
}

}  // namespace quorvel
