// Header records for the packet tests: a blank record with the fields a test cares about, so a
// packet of any shape can be laid out record by record.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "text/record_layout.h"
#include "text/text_rules.h"

namespace quorvel::test_records {

inline std::string headerRecord(int blockCount, std::uint16_t conference,
                                std::string_view to = "") {
  std::string record = blanks(static_cast<int>(kRecordSize));
  record.replace(kToField.offset, kToField.width, leftField(to, static_cast<int>(kToField.width)));
  record.replace(kBlockCountField.offset, kBlockCountField.width,
                 leftField(std::to_string(blockCount), static_cast<int>(kBlockCountField.width)));
  record[kActiveFlagField.offset] = kActiveFlag;
  record[kBinaryConferenceField.offset] = static_cast<char>(conference & 0xFF);
  record[kBinaryConferenceField.offset + 1] = static_cast<char>(conference >> 8);
  return record;
}

// A message of count records whose header is blank but for its subject, the letter, and the
// fields a walk needs, and whose text records are the letter: one that shows where it ended up.
inline std::string markedMessage(char letter, int count, std::string_view to = "") {
  std::string record = blanks(static_cast<int>(kRecordSize));
  record.replace(kToField.offset, to.size(), to);
  record.replace(kSubjectField.offset, 1, 1, letter);
  record.replace(kBlockCountField.offset, kBlockCountField.width,
                 leftField(std::to_string(count), static_cast<int>(kBlockCountField.width)));
  record[kActiveFlagField.offset] = kActiveFlag;
  for (int i = 1; i < count; ++i) record += std::string(kRecordSize, letter);
  return record;
}

}  // namespace quorvel::test_records
