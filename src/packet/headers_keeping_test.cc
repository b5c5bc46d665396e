/*
 * Checks the offsets read from a packet, the text made for HEADERS.DAT and the problems found in
 * one. A fake disk serves only the packet walk; the other tests call updatedHeadersDat and
 * checkHeadersDat directly with literal bytes and hand-written message lists, so HeadersKeeper and
 * the store are not exercised here. The last test also feeds the output of one function to the
 * other to show that they agree.
 */
#include "packet/headers_keeping.h"

#include <gtest/gtest.h>

#include "fakes/fake_file_system.h"
#include "packet/test_records.h"
#include "text/record_layout.h"
#include "text/text_rules.h"

namespace quorvel {
namespace {

using test_records::headerRecord;

const std::string kText = leftField("Hello\xE3", 128);

TEST(HeadersKeeping, MessagesOfAPacketAreItsHeaderOffsets) {
  FakeFileSystem disk;
  // The first number of each header counts its records, itself included: the one at 0x80 with two
  // records puts the next at 0x180, and that one's three put the last at 0x300.
  disk.addFile("NORVABBS.MSG", leftField("NORVABBS", 128) + headerRecord(2, 801) + kText +
                                   headerRecord(3, 2001) + kText + kText + headerRecord(1, 7));
  auto packet = disk.openPacket("NORVABBS.MSG", PacketOpening::forInspection);
  ASSERT_TRUE(packet.ok());
  const Result<std::vector<PacketMessageAt>> messages = messagesOfPacket(*packet.value());
  ASSERT_TRUE(messages.ok());
  ASSERT_EQ(messages.value().size(), 3u);
  EXPECT_EQ(messages.value()[0].headerOffset, 0x80u);
  EXPECT_EQ(messages.value()[0].conference, 801);
  EXPECT_EQ(messages.value()[1].headerOffset, 0x180u);
  EXPECT_EQ(messages.value()[1].conference, 2001);
  EXPECT_EQ(messages.value()[2].headerOffset, 0x300u);

  // A packet that is not whole gives no offsets to describe.
  disk.addFile("KILNBBS.MSG", leftField("KILNBBS", 128) + headerRecord(3, 1) + kText);
  // The header claims three records but one text record follows. Opening still works, so the walk
  // is what has to fail.
  auto torn = disk.openPacket("KILNBBS.MSG", PacketOpening::forInspection);
  ASSERT_TRUE(torn.ok());
  EXPECT_FALSE(messagesOfPacket(*torn.value()).ok());
}

HeaderSection ours(std::string subject) {
  HeaderSection section;
  section.conference = 801;
  section.subject = std::move(subject);
  return section;
}

// The offsets of the packet above. Messages come in rising order, the order in which new sections
// are appended.
const std::vector<PacketMessageAt> kThree = {{0x80, 801}, {0x180, 2001}, {0x300, 801}};

TEST(HeadersKeeping, EarlierSectionsStayByteForByteAndEveryMessageGetsOne) {
  const struct {
    const char* what;
    std::optional<std::string> existing;
    AddedSections added;
    bool create;
    std::optional<std::string> expected;
  } cases[] = {
      {"no file, none asked for", std::nullopt, {{0x300, ours("New")}}, false, std::nullopt},
      {"no file, one made: every message described",
       std::nullopt,
       {{0x300, ours("New")}},
       true,
       "[80]\r\nUtf8 = false\r\nConference: 801\r\n\r\n"
       "[180]\r\nUtf8 = false\r\nConference: 2001\r\n\r\n"
       "[300]\r\nUtf8 = false\r\nSubject:  New\r\nConference: 801\r\n\r\n"},
      {"sections kept as written, LF line ends followed",
       "; made by a reader\n[80]\nutf8=false\nConference:801\n[180]\nUtf8 = false\n"
       "Conference: 2001\nX-Own: kept\n",
       {{0x300, ours("New")}},
       false,
       "; made by a reader\n[80]\nutf8=false\nConference:801\n[180]\nUtf8 = false\n"
       "Conference: 2001\nX-Own: kept\n"
       "[300]\nUtf8 = false\nSubject:  New\nConference: 801\n\n"},
      {"a message without a section gets one, an upper-case name counts",
       "[80]\r\nUtf8 = false\r\n\r\n[180]",
       {},
       false,
       "[80]\r\nUtf8 = false\r\n\r\n[180]\r\n[300]\r\nUtf8 = false\r\nConference: 801\r\n\r\n"},
      {"a stale section where this run wrote is replaced, one of no message kept",
       "[80]\nUtf8 = false\n[180]\nUtf8 = false\n[300]\nSubject: gone\n[900]\nSubject: x\n",
       {{0x300, ours("New")}},
       false,
       "[80]\nUtf8 = false\n[180]\nUtf8 = false\n[900]\nSubject: x\n"
       "[300]\nUtf8 = false\nSubject:  New\nConference: 801\n\n"},
  };
  for (const auto& c : cases) {
    // Keeps no file apart from an empty one: none may yield none, while an empty text is an
    // existing file.
    const std::optional<std::string_view> existing =
        c.existing ? std::optional<std::string_view>(*c.existing) : std::nullopt;
    EXPECT_EQ(updatedHeadersDat(existing, kThree, c.added, c.create), c.expected) << c.what;
  }
}

TEST(HeadersKeeping, CheckNamesEveryInconsistency) {
  using Kind = HeadersProblem::Kind;
  // The first [180] lacks Utf8 and differs from 2001, the second is complete but repeated, 0x300
  // has no section, and 0xA00 has no message.
  const std::string file =
      "[80]\nUtf8 = false\nConference: 801\n"
      "[180]\nConference: 2002\n"
      "[180]\nUtf8 = false\n"
      "[A00]\nUtf8 = false\n";
  const std::vector<PacketMessageAt> messages = {{0x80, 801}, {0x180, 2001}, {0x300, 801}};
  const std::vector<HeadersProblem> problems = checkHeadersDat(file, messages);
  // A00 counts once: the spelling of a name is tested only for sections that found a message.
  ASSERT_EQ(problems.size(), 5u);
  EXPECT_EQ(problems[0].kind, Kind::noUtf8Key);
  EXPECT_EQ(problems[0].message, 2);
  EXPECT_EQ(problems[1].kind, Kind::conferenceDiffers);
  EXPECT_EQ(problems[1].conference, "2002");
  EXPECT_EQ(problems[1].headerConference, 2001);
  EXPECT_EQ(problems[2].kind, Kind::repeatedSection);
  EXPECT_EQ(problems[2].message, 2);
  EXPECT_EQ(problems[3].kind, Kind::noSection);
  EXPECT_EQ(problems[3].message, 3);
  EXPECT_EQ(problems[4].kind, Kind::noMessage);
  EXPECT_EQ(problems[4].section, "A00");

  // Upper-case hex finds its message (as case-blind readers do) but is named.
  const std::vector<HeadersProblem> upper =
      checkHeadersDat("[80]\nUtf8 = true\n[1A0]\nUtf8 = false\n", {{{0x80, 1}, {0x1a0, 1}}});
  // Neither section has a Conference key, and that alone is not reported.
  ASSERT_EQ(upper.size(), 1u);
  EXPECT_EQ(upper[0].kind, Kind::notCanonicalName);
  EXPECT_EQ(upper[0].message, 2);

  // With nothing added each message gets a plain section, and create must be true or there would
  // be no value to dereference.
  const std::string made = *updatedHeadersDat(std::nullopt, messages, {}, true);
  EXPECT_TRUE(checkHeadersDat(made, messages).empty());
}

}  // namespace
}  // namespace quorvel
