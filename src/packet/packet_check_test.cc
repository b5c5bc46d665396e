/*
 * Feeds hand-made packets to the checker and compares the full list of problems. Most cases start
 * from one valid packet of six records and overwrite a single field, so what is reported can be
 * traced to that change. Comparing whole lists also fixes the order of the problems and shows that
 * nothing else was found. Two further tests cover what follows a stop and packets fed in pieces.
 */
#include "packet/packet_check.h"

#include <gtest/gtest.h>

#include <functional>

#include "packet/message_header.h"
#include "text/record_layout.h"

namespace quorvel {

// Has to be in the namespace of PacketProblem, outside the unnamed one, for gtest to find it by
// argument-dependent lookup. Field and kind are printed as positions in their enums: field 11 with
// kind 8 is a block count past the end.
void PrintTo(const PacketProblem& p, std::ostream* os) {
  *os << "{message " << p.message << ", record " << p.record << ", field "
      << static_cast<int>(p.field) << ", kind " << static_cast<int>(p.kind) << "}";
}

namespace {

// Pads with blanks to 128 bytes, and would cut a longer text to that size.
std::string record(std::string_view text) {
  std::string r(text);
  r.resize(kRecordSize, ' ');
  return r;
}

// Builds the header with the production code, so that its text and binary conference agree until a
// test changes one of them. The time is fixed to keep the bytes the same from run to run.
std::string headerRecord(std::string conference, char status, int blockCount) {
  SendRequest r;
  r.packetId = "NORVABBS";
  r.conference = std::move(conference);
  r.toName = "REVA HOLTMANN";
  r.fromName = "TOMAS PELLIGREW";
  r.subject = "Sample Message";
  r.statusFlag = status;
  const Result<MessageHeader> header =
      buildHeader(r, blockCount, LocalTime{2026, 12, 22, 10, 14, 30, 0});
  EXPECT_TRUE(header.ok());
  // A failed build is recorded above; a blank record then keeps the packet's layout, so the other
  // records stay at their numbers.
  return header.ok() ? header.value().bytes : record("");
}

// NORVABBS: a public message of two records (records 2-3), a private one of three (4-6).
std::string validPacket() {
  // The counts 2 and 3 include the header records. With the ID record that makes 6 records, or 768
  // bytes.
  return record("NORVABBS") + headerRecord("801", ' ', 2) + record("Hello\xE3") +
         headerRecord("12", '*', 3) + record("a\xE3") + record("b\xE3");
}

// The packet with bytes put at a record's offset (record 1 is the packet-ID record).
std::string patched(std::size_t recordNumber, std::size_t offset, std::string_view bytes) {
  // Overwrites without changing the length, so later records stay in place. Record 4 begins at (4
  // - 1) * 128 = 384.
  std::string packet = validPacket();
  packet.replace((recordNumber - 1) * kRecordSize + offset, bytes.size(), bytes);
  return packet;
}

std::string inField(std::size_t recordNumber, Field field, std::string_view bytes) {
  std::string value(bytes);
  // Filled up to the field's width, so nothing of the old value is left behind a shorter new one.
  // An empty value blanks the whole field.
  value.resize(field.width, ' ');
  return patched(recordNumber, field.offset, value);
}

TEST(PacketCheck, AValidPacketHasNoProblemWhateverTheCaseOfItsName) {
  // Both sides of the name may vary: upper, lower and mixed case, a directory, and a member inside
  // an archive.
  for (const char* name :
       {"NORVABBS.MSG", "norvabbs.msg", "dir/NorvaBBS.Msg", "A.REP:NORVABBS.MSG"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(std::vector<PacketProblem>{}, checkPacket(name, validPacket()));
  }
  // A packet of its ID record alone holds no message, which is no fault.
  EXPECT_EQ(std::vector<PacketProblem>{}, checkPacket("NORVABBS.MSG", record("norvabbs")));
}

TEST(PacketCheck, EachProblemIsNamedByMessageRecordFieldAndKind) {
  using F = CheckedField;
  using K = ProblemKind;
  // Used for the cases that change the packet's length; the others patch a copy of their own.
  const std::string valid = validPacket();
  // Message 2 begins at record 4 and the packet ends at record 6. A count of 4 would need record
  // 7, and with five records left even its true count of 3 reaches too far. One byte more makes
  // 769 bytes, so record 7 is torn. Binary 0x0D is 13, against 12 in the text. Values with a NUL
  // are built with an explicit length, since a plain literal would end at the first one.
  const struct {
    const char* what;
    std::string bytes;
    std::vector<PacketProblem> problems;
  } cases[] = {
      {"empty file", "", {{0, 1, F::size, K::empty}}},
      {"torn last record", valid + "x", {{0, 7, F::size, K::partialRecord}}},
      {"shorter than a record", "NORVABBS", {{0, 1, F::size, K::partialRecord}}},
      {"ID of another board",
       inField(1, {0, 128}, "KILNBBS"),
       {{0, 1, F::packetId, K::idMismatch}}},
      {"ID after a blank",
       inField(1, {0, 128}, " NORVABBS"),
       {{0, 1, F::packetId, K::idTooLong},
        {0, 1, F::packetId, K::idCharacters},
        {0, 1, F::packetId, K::idMismatch}}},
      {"ID of characters boards refuse",
       inField(1, {0, 128}, "A.B"),
       {{0, 1, F::packetId, K::idCharacters}, {0, 1, F::packetId, K::idMismatch}}},
      {"blank ID", inField(1, {0, 128}, ""), {{0, 1, F::packetId, K::idEmpty}}},
      {"ID over 8 characters",
       inField(1, {0, 128}, "NORVABBS1"),
       {{0, 1, F::packetId, K::idTooLong}, {0, 1, F::packetId, K::idMismatch}}},
      {"block count not a number",
       inField(4, kBlockCountField, "3x"),
       {{2, 4, F::blockCount, K::notANumber}}},
      {"block count blank",
       inField(2, kBlockCountField, ""),
       {{1, 2, F::blockCount, K::notANumber}}},
      {"block count 0", inField(2, kBlockCountField, "0"), {{1, 2, F::blockCount, K::belowOne}}},
      {"block count past the end",
       inField(4, kBlockCountField, "4"),
       {{2, 4, F::blockCount, K::pastEnd}}},
      // Two records too few for the first message: record 4 is read as text.
      {"last message cut", valid.substr(0, 5 * kRecordSize), {{2, 4, F::blockCount, K::pastEnd}}},
      {"active flag", inField(2, kActiveFlagField, " "), {{1, 2, F::activeFlag, K::notActive}}},
      {"status letter", inField(4, kStatusField, "-"), {{2, 4, F::status, K::unknownStatus}}},
      {"status NUL",
       inField(2, kStatusField, std::string(1, '\0')),
       {{1, 2, F::status, K::unknownStatus}}},
      {"conference with a letter",
       inField(2, kConferenceTextField, "801A"),
       {{1, 2, F::conferenceText, K::notWholeNumber}}},
      {"conference blank",
       inField(2, kConferenceTextField, ""),
       {{1, 2, F::conferenceText, K::notWholeNumber}}},
      {"conference decimal",
       inField(2, kConferenceTextField, "12.5"),
       {{1, 2, F::conferenceText, K::notWholeNumber}}},
      {"conference negative",
       inField(2, kConferenceTextField, "-1"),
       {{1, 2, F::conferenceText, K::outOfRange}}},
      {"conference over 65535",
       inField(2, kConferenceTextField, "70000"),
       {{1, 2, F::conferenceText, K::outOfRange}}},
      {"conference text not the binary one",
       inField(2, kConferenceTextField, "802"),
       {{1, 2, F::conferenceText, K::disagrees}}},
      {"binary conference not the text",
       inField(4, kBinaryConferenceField, std::string("\x0D\x00", 2)),
       {{2, 4, F::conferenceText, K::disagrees}}},
      {"date month 13", inField(2, kDateField, "13-22-26"), {{1, 2, F::date, K::malformed}}},
      {"date slashes", inField(2, kDateField, "12/22/26"), {{1, 2, F::date, K::malformed}}},
      {"date four-digit year", inField(2, kDateField, "12-22-2"), {{1, 2, F::date, K::malformed}}},
      {"time hour 24", inField(4, kTimeField, "24:00"), {{2, 4, F::time, K::malformed}}},
      {"time without colon", inField(4, kTimeField, "10.14"), {{2, 4, F::time, K::malformed}}},
      {"control byte in the recipient",
       inField(2, kToField, "REVA\x07"),
       {{1, 2, F::toName, K::controlBytes}}},
      {"DEL in the subject",
       inField(4, kSubjectField, "Sample\x7F"),
       {{2, 4, F::subject, K::controlBytes}}},
      {"NUL in the sender",
       inField(4, kFromField, std::string("TOMAS\0", 6)),
       {{2, 4, F::fromName, K::controlBytes}}},
      {"tab in the reference",
       inField(2, kReferenceField, "0\t"),
       {{1, 2, F::reference, K::controlBytes}}},
      // Text records are text: a control byte there, or an "active flag" column, is no problem.
      {"text record left alone", patched(5, 0, std::string("\x01\x02", 2)), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The ID is matched against this name, so the ID cases differ from it on purpose and the
    // others must not report a mismatch.
    EXPECT_EQ(c.problems, checkPacket("NORVABBS.MSG", c.bytes));
  }
}

// The stop comes from feed and the size problem from finish, hence their order. The packet has 768
// + 128 + 4 = 900 bytes, and 900 / 128 + 1 gives record 8.
TEST(PacketCheck, ABlockCountThatCannotBeFollowedEndsTheWalkButNotTheSizeCheck) {
  // Record 4 is no header; the junk after it is not checked as headers, the torn end still is.
  const std::string bytes =
      inField(4, kBlockCountField, "x") + std::string(kRecordSize, '\x01') + "torn";
  const std::vector<PacketProblem> expected = {
      {2, 4, CheckedField::blockCount, ProblemKind::notANumber},
      {0, 8, CheckedField::size, ProblemKind::partialRecord}};
  EXPECT_EQ(expected, checkPacket("NORVABBS.MSG", bytes));
}

TEST(PacketCheck, FedInAnyPortionsItFindsWhatTheWholeShows) {
  // Combines a problem found in a header with one that shows only at the end, so both feed and
  // finish have something to report.
  const std::string bytes = inField(4, kDateField, "99-99-99") + "x";
  const std::vector<PacketProblem> whole = checkPacket("NORVABBS.MSG", bytes);
  // Makes sure there is something to compare; two empty lists would agree without showing
  // anything.
  ASSERT_EQ(2u, whole.size());
  // The sizes lie just below, on and just above the record length of 128, so records are split at
  // shifting places. 1 gives single bytes, and 1000 exceeds the 769 bytes and feeds them at once.
  for (const std::size_t portion : {1u, 7u, 127u, 128u, 129u, 1000u}) {
    SCOPED_TRACE(portion);
    PacketChecker checker("NORVABBS");
    std::vector<PacketProblem> found;
    // substr shortens the last piece by itself when less than a full portion is left.
    for (std::size_t at = 0; at < bytes.size(); at += portion) {
      for (const PacketProblem& p : checker.feed(std::string_view(bytes).substr(at, portion))) {
        found.push_back(p);
      }
    }
    // Called once after the last piece; the torn record cannot be reported before the end is
    // known.
    for (const PacketProblem& p : checker.finish()) found.push_back(p);
    EXPECT_EQ(whole, found);
  }
}

TEST(PacketCheck, PacketIdOfFileName) {
  // The case of the name is kept; it is the checker that ignores it when comparing.
  EXPECT_EQ("NORVABBS", packetIdOfFileName("NORVABBS.MSG"));
  EXPECT_EQ("norvabbs", packetIdOfFileName("sub/dir/norvabbs.msg"));
  // The dot before the colon must not count: the path is cut first, and the extension is sought in
  // what remains.
  EXPECT_EQ("KILN", packetIdOfFileName("NORVA.REP:KILN.MSG"));
  EXPECT_EQ("NOEXT", packetIdOfFileName("NOEXT"));
}

}  // namespace
}  // namespace quorvel
