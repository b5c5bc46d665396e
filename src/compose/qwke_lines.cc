#include "compose/qwke_lines.h"

namespace quorvel {
namespace {

void addLine(std::vector<std::string>& lines, std::string_view label, std::string_view value) {
  lines.push_back(std::string(label) + std::string(value.substr(0, kQwkeValueLimit)));
}

}  // namespace

std::string qwkeSubjectValue(std::string_view subject, int partNumber) {
  if (partNumber <= 1) return std::string(subject.substr(0, kQwkeValueLimit));
  const std::string number = " " + std::to_string(partNumber);
  return std::string(subject.substr(0, kQwkeValueLimit - number.size())) + number;
}

std::vector<std::string> qwkeLines(std::string_view fromName, std::string_view toName,
                                   std::string_view subject, int partNumber, QwkeOrder order) {
  std::vector<std::string> lines;
  const bool mail = order == QwkeOrder::mailToAddress;
  const auto from = [&] {
    if (fromName.size() > kHeaderNameWidth) addLine(lines, "From: ", fromName);
  };
  if (!mail) from();
  if (toName.size() > kHeaderNameWidth) addLine(lines, "To: ", toName);
  if (subject.size() > kHeaderNameWidth) {
    addLine(lines, "Subject: ", qwkeSubjectValue(subject, partNumber));
  }
  if (mail) from();
  if (!lines.empty()) lines.emplace_back();
  return lines;
}

}  // namespace quorvel
