/*
 * Checks that a message's key changes with its conference, recipient or text but not with trailing
 * blanks, and that reading a packet back yields the same keys. Expected keys come from whole
 * strings through keyOf, while the packet test reaches postKey through the walk.
 */
#include "packet/repeated_posts.h"

#include <gtest/gtest.h>

#include "fakes/fake_file_system.h"
#include "packet/test_records.h"
#include "text/record_layout.h"
#include "text/text_rules.h"

namespace quorvel {
namespace {

using test_records::headerRecord;

const std::string kNotice = "Meeting at six\xE3---\xE3";

std::uint64_t keyOf(std::uint16_t conference, std::string_view to, std::string_view text) {
  return postKey(conference, to, textDigest(text));
}

TEST(RepeatedPosts, AKeyTellsConferenceRecipientAndTextApartButNotThePadding) {
  const std::uint64_t key = keyOf(801, "REVA HOLTMANN", kNotice);
  EXPECT_EQ(key, keyOf(801, "REVA HOLTMANN" + blanks(12), leftField(kNotice, 256)));
  EXPECT_NE(key, keyOf(802, "REVA HOLTMANN", kNotice));
  EXPECT_NE(key, keyOf(801, "ADA LINDQVIST", kNotice));
  EXPECT_NE(key, keyOf(801, "REVA HOLTMANN", "Meeting at seven\xE3---\xE3"));
  // Blanks inside the text count; portions, and blanks cut by one, do not.
  EXPECT_NE(key, keyOf(801, "REVA HOLTMANN", "Meeting  at six\xE3---\xE3"));
  // The notice has 19 bytes. Cut by 8, the first portion ends in the blank after "Meeting", which
  // is held back until the next portion shows it to be text.
  for (const std::size_t cut : {1u, 7u, 8u, 9u}) {
    TextDigest split;
    const std::string text = leftField(kNotice, 300);
    for (std::size_t at = 0; at < text.size(); at += cut) split.add(text.substr(at, cut));
    EXPECT_EQ(textDigest(kNotice), split.value()) << cut;
  }
}

TEST(RepeatedPosts, ThePacketsKeysLeaveOutTheMessageJustWrittenAndOneCutShort) {
  const std::string first = headerRecord(2, 801, "REVA HOLTMANN") + leftField(kNotice, 128);
  const std::string second = headerRecord(2, 12, "ALL") + leftField("Other\xE3", 128);
  const std::string id = leftField("NORVABBS", 128);
  FakeFileSystem disk;
  disk.addFile("NORVABBS.MSG", id + first + second + first);
  auto packet = disk.openPacket("NORVABBS.MSG", PacketOpening::forInspection);
  ASSERT_TRUE(packet.ok());
  // The id record takes 128 bytes and each message 256, so the third header starts at 640.
  const auto keys = postKeysOfPacket(*packet.value(), 128 + 512);  // the last one left out
  ASSERT_TRUE(keys.ok());
  EXPECT_EQ(2u, keys.value().size());
  EXPECT_TRUE(keys.value().contains(keyOf(801, "REVA HOLTMANN", kNotice)));
  EXPECT_TRUE(keys.value().contains(keyOf(12, "ALL", "Other\xE3")));

  // The count of 3 includes the header, but only 19 bytes follow it instead of two text records.
  disk.addFile("KILNBBS.MSG", id + second + headerRecord(3, 801, "REVA HOLTMANN") + kNotice);
  auto torn = disk.openPacket("KILNBBS.MSG", PacketOpening::forInspection);
  ASSERT_TRUE(torn.ok());
  // Headers start at multiples of 128, so this offset skips none.
  const auto tornKeys = postKeysOfPacket(*torn.value(), UINT64_MAX);
  ASSERT_TRUE(tornKeys.ok());
  EXPECT_EQ(1u, tornKeys.value().size());
  EXPECT_FALSE(tornKeys.value().contains(keyOf(801, "REVA HOLTMANN", kNotice)));
}

}  // namespace
}  // namespace quorvel
