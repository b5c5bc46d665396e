/*
 * Drives runShow with argument lists against a fake file system and compares the exit status and
 * the exact bytes on both output streams. Packets are built by the shared fixtures or by posting
 * into a fake disk, then damaged where a test needs it. The table-driven tests that change files
 * install a new disk for each case and clear the sinks first, because captured bytes otherwise
 * pile up across runs. The first tests cover listing and finding files, the middle ones --check
 * and HEADERS.DAT, the last ones UTF-8 text and line ends.
 */
#include "driver/show.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>

#include "driver/show_fixtures.h"
#include "fakes/fake_host.h"
#include "text/record_layout.h"

namespace quorvel {
namespace {

using namespace showfixtures;

// Holds the fake host and the disk a run works on. The disk sits behind a pointer so that a test
// can replace it between cases, while the sinks belong to the host and must be cleared by hand.
class ShowTest : public ::testing::Test {
 protected:
  int run(const std::vector<std::string>& arguments) {
    // The disk is dereferenced at the call, so a run sees whichever file system the test installed
    // last.
    return runShow(arguments, host.platform(*disk, host.out, host.err));
  }

  FakeHost host;
  std::unique_ptr<FakeFileSystem> disk = std::make_unique<FakeFileSystem>();
  // These references bind to members of host, which therefore has to be declared before them.
  CapturingSink& outSink = host.outSink;
  CapturingSink& errSink = host.errSink;
};

TEST_F(ShowTest, ListsEveryMessageOfAPacketReadInSmallPortions) {
  disk->addFile("NORVABBS.MSG", twoMessagePacket());
  // A portion of 50 bytes is shorter than a 128-byte record, so headers and text lines are split
  // between reads and have to be put together again.
  disk->setReadPortion(50);  // the packet arrives in many reads
  EXPECT_EQ(0, run({"NORVABBS.MSG"}));
  EXPECT_EQ(kTwoMessageListing, outSink.bytes());
  EXPECT_EQ("", errSink.bytes());
}

// The cases go from a plain change of case to a stored name in mixed case that matches neither the
// typed name nor its upper-case form. In the last one the byte 0x84 stays as it is while the ASCII
// letters around it are upper case.
TEST_F(ShowTest, FindsTheFileWhateverTheCaseOfItsName) {
  const struct {
    std::string stored;
    std::string typed;
    std::string shown;  // CP437
  } cases[] = {
      {"norvabbs.msg", "NORVABBS.MSG", "NORVABBS.MSG"},
      {"NORVABBS.MSG", "norvabbs.msg", "norvabbs.msg"},
      {"Norvabbs.Msg", "nOrVaBbS.mSg", "nOrVaBbS.mSg"},
      // A typed UTF-8 name is taken to CP437 first, as the main program takes its arguments.
      {"J\x84ger.msg", "J\xC3\xA4ger.msg", "J\x84ger.msg"},
      {"J\x84GER.MSG", "J\xC3\xA4ger.msg", "J\x84ger.msg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored + " typed as " + c.typed);
    // A new disk keeps the file of an earlier case from being found in place of this one.
    disk = std::make_unique<FakeFileSystem>();
    outSink.clear();
    errSink.clear();
    disk->addFile(c.stored, twoMessagePacket());
    // The expected listing swaps the leading file name for the typed one and leaves the rest
    // alone, so the stored spelling must not show up in the output.
    EXPECT_EQ(0, run({c.typed}));
    // The listing of kTwoMessageListing under the name as typed.
    EXPECT_EQ(c.shown + kTwoMessageListing.substr(std::string_view("NORVABBS.MSG").size()),
              outSink.bytes());
    EXPECT_EQ("", errSink.bytes());
  }
}

TEST_F(ShowTest, TheNameAsTypedWinsOverItsUpperCaseTwin) {
  FakeFileSystem scratch;
  // The bytes are copied after the first post and again after the second, which gives two valid
  // packets with the same ID. Their message counts, 1 and 2, then tell which file a run has read.
  post(scratch, request("12", "Sysop", ' '), {"First\xE3"});
  const std::string oneMessage = scratch.bytesOf("NORVABBS.MSG").value_or("");
  post(scratch, request("12", "Sysop", ' '), {"Second\xE3"});
  const std::string twoMessages = scratch.bytesOf("NORVABBS.MSG").value_or("");
  const struct {
    std::vector<std::string> arguments;
    std::string shown;  // the line that tells which file was read
  } cases[] = {
      {{"norvabbs.msg"}, "norvabbs.msg: packet NORVABBS, 1 message(s)\n"},
      {{"NORVABBS.MSG"}, "NORVABBS.MSG: packet NORVABBS, 2 message(s)\n"},
      {{"Norvabbs.msg"}, "Norvabbs.msg: packet NORVABBS, 2 message(s)\n"},
      {{"--check", "norvabbs.msg"}, "norvabbs.msg: 1 message(s), no problem found\n"},
      {{"--check", "NORVABBS.MSG"}, "NORVABBS.MSG: 2 message(s), no problem found\n"},
  };
  // Both spellings exist at once. "Norvabbs.msg" matches neither exactly, and the expected count
  // of 2 shows that the upper-case file is then preferred to the lower-case one.
  disk->addFile("norvabbs.msg", oneMessage);
  disk->addFile("NORVABBS.MSG", twoMessages);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.front() + " " + c.arguments.back());
    outSink.clear();
    EXPECT_EQ(0, run(c.arguments));
    // A find result of 0 means that the output starts with the expected line; the listing that
    // follows it is not compared here.
    EXPECT_EQ(0u, outSink.bytes().find(c.shown)) << outSink.bytes();
    EXPECT_EQ("", errSink.bytes());
  }
}

TEST_F(ShowTest, ALongLineIsOneOutputLineIntoAPipeAndWrapsOnlyOnATerminal) {
  const std::string line = std::string(100, 'a') + std::string(100, 'b');
  // The 200 characters are posted as a block of 128 and a block of 72 plus the line end, so the
  // line runs on from one block into the next and must still come out as one.
  post(*disk, request("801", "Sysop", ' '), {line.substr(0, 128), line.substr(128) + "\xE3"});
  EXPECT_EQ(0, run({"NORVABBS.MSG"}));
  EXPECT_NE(std::string::npos, outSink.bytes().find("\n  | " + line + "\n")) << outSink.bytes();

  CapturingSink terminalSink(/*terminal=*/true);
  Console terminal(terminalSink);
  // The same packet is listed again and just the sink differs. Of an 80-column line the bar takes
  // 4, which leaves 76; the next row holds 80, up to character 156, and the last 44 follow.
  EXPECT_EQ(0, runShow({"NORVABBS.MSG"}, host.platform(*disk, terminal, host.err)));
  // 76 characters after the bar fill the first screen line, 80 the next, the rest a third.
  EXPECT_NE(std::string::npos,
            terminalSink.bytes().find("\n  | " + line.substr(0, 76) + "\n" + line.substr(76, 80) +
                                      "\n" + line.substr(156) + "\n"))
      << terminalSink.bytes();
}

// Status 64 stands for a call without arguments, 66 for a file that cannot be read and 65 for one
// that is read but is not a whole packet. The message carries the name as typed, even where the
// stored name is in upper case.
TEST_F(ShowTest, FilesThatCannotBeListedAreNamedWithTheirExitStatus) {
  const struct {
    const char* what;
    std::function<void(FakeFileSystem&)> setUp;
    std::vector<std::string> arguments;
    int status;
    std::string err;
  } cases[] = {
      {"no argument",
       [](FakeFileSystem&) {},
       {},
       64,
       "Usage: quorvel-show [--check] PACKET.MSG|ARCHIVE.REP...\n"},
      {"missing file",
       [](FakeFileSystem&) {},
       {"missing.msg"},
       66,
       "missing.msg: cannot be read\n"},
      {"directory",
       [](FakeFileSystem& d) { d.addDirectory("folder"); },
       {"folder"},
       66,
       "folder: cannot be read: not a regular file\n"},
      {"FIFO",
       [](FakeFileSystem& d) { d.addSpecial("BBS.REP", EntryKind::fifo); },
       {"bbs.rep"},
       66,
       "bbs.rep: cannot be read: not a regular file\n"},
      {"cannot be opened",
       [](FakeFileSystem& d) {
         d.addFile("NORVABBS.MSG", twoMessagePacket());
         d.fail({.name = "NORVABBS.MSG", .call = FakeCall::open, .errorNumber = 75});
       },
       {"NORVABBS.MSG"},
       66,
       "NORVABBS.MSG: cannot be read\n"},
      {"read fails midway",
       [](FakeFileSystem& d) {
         d.addFile("NORVABBS.MSG", twoMessagePacket());
         // The packet has six records, 768 bytes, so portions of 300 need several reads and the
         // failure can strike after data has already arrived.
         d.setReadPortion(300);
         d.fail({.name = "NORVABBS.MSG", .call = FakeCall::read, .errorNumber = 57, .after = 1});
       },
       {"NORVABBS.MSG"},
       66,
       "NORVABBS.MSG: cannot be read\n"},
      {"empty file",
       [](FakeFileSystem& d) { d.addFile("EMPTY.MSG", ""); },
       {"empty.msg"},
       65,
       "empty.msg: not a whole reply packet: record 1, size: the file holds no record\n"},
      {"torn last record",
       [](FakeFileSystem& d) { d.addFile("TORN.MSG", twoMessagePacket() + "x"); },
       {"torn.msg"},
       65,
       "torn.msg: not a whole reply packet: record 7, size: not a whole number of 128-byte "
       "records\n"},
      {"message past the end",
       [](FakeFileSystem& d) {
         // Message 2 starts at record 4 and fills the packet up to record 6. Dropping the last
         // record leaves its block count pointing past the end, while message 1 is still whole.
         const std::string packet = twoMessagePacket();
         d.addFile("CUT.MSG", packet.substr(0, packet.size() - kRecordSize));
       },
       {"cut.msg"},
       65,
       "cut.msg: not a whole reply packet: message 2, record 4, block count: runs past the end "
       "of the packet\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each setUp works on an empty disk, so a failure planted by one case cannot reach the next.
    disk = std::make_unique<FakeFileSystem>();
    outSink.clear();
    errSink.clear();
    c.setUp(*disk);
    EXPECT_EQ(c.status, run(c.arguments));
    EXPECT_EQ(c.err, errSink.bytes());
    // Nothing may be listed in these cases, not even message 1 of the cut packet, which is whole:
    // the expected output is empty although valid records come before the damage.
    EXPECT_EQ("", outSink.bytes());
  }
}

TEST_F(ShowTest, GoesOnAfterAFailureAndEndsWithTheLastFailuresStatus) {
  disk->addFile("NORVABBS.MSG", twoMessagePacket());
  // 130 bytes are one whole record and two bytes of a second, which is why the message names
  // record 2.
  disk->addFile("TORN.MSG", std::string(130, ' '));
  // The missing file would give 66 and the torn one 65. The later failure decides, and the good
  // packet between them is still listed in full.
  EXPECT_EQ(65, run({"missing.msg", "NORVABBS.MSG", "torn.msg"}));
  const std::string torn =
      "torn.msg: not a whole reply packet: record 2, size: not a whole number of 128-byte "
      "records\n";
  EXPECT_EQ("missing.msg: cannot be read\n" + torn, errSink.bytes());
  EXPECT_EQ(kTwoMessageListing, outSink.bytes());

  errSink.clear();
  outSink.clear();
  // With the order turned round the result is 66, so the status follows the order of the
  // arguments. Together with the run above, this rules out a rule that keeps the first failure.
  EXPECT_EQ(66, run({"torn.msg", "missing.msg"}));
  EXPECT_EQ(torn + "missing.msg: cannot be read\n", errSink.bytes());
}

TEST_F(ShowTest, HelpAndVersionGoToStandardOutputInsteadOfAListing) {
  disk->addFile("NORVABBS.MSG", twoMessagePacket());
  // The third argument list names a packet that exists, to show that --help wins over a listing
  // asked for in the same call.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--help"}, {"-h"}, {"--help", "NORVABBS.MSG"}}) {
    SCOPED_TRACE(arguments.size());
    outSink.clear();
    errSink.clear();
    EXPECT_EQ(0, run(arguments));
    const std::string& help = outSink.bytes();
    EXPECT_EQ(0u, help.find("Usage: quorvel-show [--check] PACKET.MSG|ARCHIVE.REP...\n"));
    for (const std::string_view fact : {"  0   ", "  64  ", "  65  ", "  66  ", " --version ",
                                        " --help ", " --check ", "man quorvel-show\n"}) {
      // The padded numbers are looked for as they stand in the table of exit statuses; the blanks
      // around them keep a digit elsewhere in the help from matching.
      EXPECT_NE(std::string::npos, help.find(fact)) << fact;
    }
    EXPECT_EQ(std::string::npos, help.find("NORVABBS"));  // nothing was listed
    EXPECT_EQ("", errSink.bytes());
  }

  outSink.clear();
  EXPECT_EQ(0, run({"--version"}));
  EXPECT_EQ("quorvel-show 1.2b\n", outSink.bytes());
  EXPECT_EQ("", errSink.bytes());
}

// The packet with bytes put at offset of the record (1: the packet-ID record).
std::string patched(std::string packet, std::size_t recordNumber, std::size_t offset,
                    std::string_view bytes) {
  // Records count from 1, so record 4 at offset 0 is byte 384. As many bytes are replaced as are
  // put in, which keeps the packet's size and the position of later records; the range has to lie
  // inside the packet.
  packet.replace((recordNumber - 1) * kRecordSize + offset, bytes.size(), bytes);
  return packet;
}

TEST_F(ShowTest, CheckNamesEveryProblemByFileMessageRecordAndField) {
  std::string packet = twoMessagePacket();  // message 1 at record 2, message 2 at record 4
  // The ID in the first record no longer agrees with the file name NORVABBS.MSG, and that is
  // reported without a message number because the record belongs to no message.
  packet = patched(packet, 1, 0, "KILNBBS ");
  packet = patched(packet, 2, kStatusField.offset, "-");
  // The letter after the digits makes the field fail as a number. Message 2 needs no such patch:
  // its conference is already outside the range in the packet as built, as the cases of the next
  // test show too.
  packet = patched(packet, 2, kConferenceTextField.offset, "801A   ");
  packet = patched(packet, 4, kDateField.offset, "12/22/26");
  packet = patched(packet, 4, kTimeField.offset, "25:00");
  packet = patched(packet, 4, kToField.offset, "SYS\x01");
  // The length is given because the second byte is NUL, at which a plain literal would end. The
  // changed binary number adds no line of its own to the expected report.
  packet = patched(packet, 4, kBinaryConferenceField.offset, std::string("\x05\x00", 2));
  // The last header's cleared flag stops the walk there, after its fields are checked.
  packet = patched(packet, 4, kActiveFlagField.offset, " ");
  // The four extra bytes begin record 7 after six whole ones. That line is expected even though
  // the walk has stopped at record 4, so the size is judged apart from the messages.
  disk->addFile("NORVABBS.MSG", packet + "torn");
  disk->setReadPortion(100);
  // Under --check the problems are the result and go to standard output, with standard error left
  // empty; the plain listing reports a broken packet on standard error instead.
  EXPECT_EQ(65, run({"--check", "norvabbs.msg"}));
  EXPECT_EQ(
      "norvabbs.msg: record 1, packet ID: not the name of the file\n"
      "norvabbs.msg: message 1, record 2, status: neither \"*\" (private) nor \" \" (public)\n"
      "norvabbs.msg: message 1, record 2, conference: not a whole number\n"
      "norvabbs.msg: message 2, record 4, conference: outside 0 to 65535\n"
      "norvabbs.msg: message 2, record 4, date: not well formed (MM-DD-YY)\n"
      "norvabbs.msg: message 2, record 4, time: not well formed (HH:MM)\n"
      "norvabbs.msg: message 2, record 4, to: holds control bytes\n"
      "norvabbs.msg: message 2, record 4, active flag: not 225\n"
      "norvabbs.msg: record 7, size: not a whole number of 128-byte records\n",
      outSink.bytes());
  EXPECT_EQ("", errSink.bytes());
}

TEST_F(ShowTest, CheckEndsWithZeroOnlyWhenEveryFileIsClean) {
  const std::string valid = twoMessagePacket();
  // A count of 9 from record 4 would reach record 12 of a packet that has 6.
  const std::string wrongCount = patched(valid, 4, kBlockCountField.offset, "9     ");
  const struct {
    const char* what;
    std::vector<std::string> arguments;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {"clean packet, in another case",
       {"--check", "norvabbs.msg"},
       0,
       "norvabbs.msg: 1 message(s), no problem found\n"
       "",
       ""},
      {"a clean and a damaged one",
       {"--check", "NORVABBS.MSG", "BAD.MSG"},
       65,
       "NORVABBS.MSG: 1 message(s), no problem found\n"
       "BAD.MSG: record 1, packet ID: not the name of the file\n"
       "BAD.MSG: message 2, record 4, conference: outside 0 to 65535\n"
       "BAD.MSG: message 2, record 4, block count: runs past the end of the packet\n",
       ""},
      {"unreadable after a damaged one",
       {"--check", "BAD.MSG", "missing.msg"},
       66,
       "BAD.MSG: record 1, packet ID: not the name of the file\n"
       "BAD.MSG: message 2, record 4, conference: outside 0 to 65535\n"
       "BAD.MSG: message 2, record 4, block count: runs past the end of the packet\n",
       "missing.msg: cannot be read\n"},
      {"empty file",
       {"--check", "EMPTY.MSG"},
       65,
       "EMPTY.MSG: record 1, size: the file holds no record\n",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    disk = std::make_unique<FakeFileSystem>();
    outSink.clear();
    errSink.clear();
    // The first three records hold the packet ID and the whole of message 1. Message 2 is left out
    // because its conference number alone would be reported as a problem.
    disk->addFile("NORVABBS.MSG", valid.substr(0, 3 * kRecordSize));
    // The packet's ID is still NORVABBS, so the name BAD.MSG adds a mismatch to the wrong block
    // count in each case that checks it.
    disk->addFile("BAD.MSG", wrongCount);
    disk->addFile("EMPTY.MSG", "");
    // A damaged packet followed by a missing file ends with 66, the status of the last failure, as
    // in a listing. The problems stay on standard output and the unreadable file is named on
    // standard error.
    EXPECT_EQ(c.status, run(c.arguments));
    EXPECT_EQ(c.out, outSink.bytes());
    EXPECT_EQ(c.err, errSink.bytes());
  }
}

TEST_F(ShowTest, ListingStopsReadingAtTheFirstBlockCountItCannotFollow) {
  // Record 2 holds no block count: nothing after it is read, however long the file.
  disk->addFile("NORVABBS.MSG", std::string(kRecordSize, ' ') + std::string(200 * 1024, '\0'));
  EXPECT_EQ(65, run({"NORVABBS.MSG"}));
  EXPECT_EQ(
      "NORVABBS.MSG: not a whole reply packet: message 1, record 2, block count: not a number\n",
      errSink.bytes());
  EXPECT_EQ(1, disk->callCount(FakeCall::read) - 1);  // the first bytes, then one portion
}

TEST_F(ShowTest, CheckMatchesHeadersDatOfAnArchiveWithItsPacket) {
  // Section names are the hexadecimal byte offsets of message headers. Message 1 starts at record
  // 2, byte 128, which is [80]; its 20 records put message 2 at record 22, byte 2688, which is
  // [a80]. The stray [a00] of one case is byte 2560, record 21, inside the text of message 1.
  const std::string packet = headersPacket();
  const std::string clean = "NORVABBS.REP:NORVABBS.MSG: 2 message(s), no problem found\n";
  const std::string prefix = "NORVABBS.REP:NORVABBS.MSG: ";
  // A packet of another board is needed for the archive with two members: HEADERS.DAT has sections
  // for the messages of NORVABBS.MSG, and the other member must pass without being held against
  // them.
  FakeFileSystem kiln;
  SendRequest toKiln = request("12", "Sysop", ' ');
  toKiln.packetId = "KILNBBS";
  post(kiln, toKiln, {"Hello\xE3"});
  const struct {
    const char* what;
    std::map<std::string, std::string> files;
    // The bare packet is checked with a HEADERS.DAT beside it on the disk that would not fit its
    // messages; the clean result shows that the file is read from an archive and not from the
    // directory.
    std::string argument;
    int status;
    std::string out;
  } cases[] = {
      {"no HEADERS.DAT",
       {{"NORVABBS.REP", zipOf({{"NORVABBS.MSG", packet}})}},
       "NORVABBS.REP",
       0,
       clean},
      {"a section for every message",
       {{"NORVABBS.REP",
         zipOf({{"NORVABBS.MSG", packet}, {"HEADERS.DAT", kFirstSection + kSecondSection}})}},
       "NORVABBS.REP",
       0,
       clean},
      {"a message without a section, in a file of lower-case name",
       {{"NORVABBS.REP", zipOf({{"NORVABBS.MSG", packet}, {"headers.dat", kFirstSection}})}},
       "NORVABBS.REP",
       65,
       prefix + "message 2: no section in headers.dat\n"},
      {"zero-padded and upper-case names",
       {{"NORVABBS.REP",
         zipOf({{"HEADERS.DAT", "[0080]\r\nUtf8 = false\r\n[A80]\r\nUtf8 = false\r\n"},
                {"NORVABBS.MSG", packet}})}},
       "NORVABBS.REP",
       65,
       prefix + "message 1: HEADERS.DAT section [0080]: not named [80], as boards look it up\n" +
           prefix +
           "message 2: HEADERS.DAT section [A80]: not named [a80], as boards look it up\n"},
      {"a section of no message",
       {{"NORVABBS.REP",
         zipOf({{"NORVABBS.MSG", packet},
                {"HEADERS.DAT", kFirstSection + "[a00]\r\nUtf8 = false\r\n" + kSecondSection}})}},
       "NORVABBS.REP",
       65,
       prefix + "HEADERS.DAT section [a00]: no message starts there\n"},
      {"a conference other than the header's",
       {{"NORVABBS.REP",
         zipOf(
             {{"NORVABBS.MSG", packet},
              {"HEADERS.DAT", kFirstSection + "[a80]\r\nUtf8 = false\r\nConference: 2002\r\n"}})}},
       "NORVABBS.REP",
       65,
       prefix + "message 2: HEADERS.DAT section [a80]: conference 2002, header 802\n"},
      {"a section without Utf8",
       {{"NORVABBS.REP", zipOf({{"NORVABBS.MSG", packet},
                                {"HEADERS.DAT", "[80]\r\nConference: 801\r\n" + kSecondSection}})}},
       "NORVABBS.REP",
       65,
       prefix + "message 1: HEADERS.DAT section [80]: no Utf8 key\n"},
      {"a message with two sections",
       {{"NORVABBS.REP", zipOf({{"NORVABBS.MSG", packet},
                                {"HEADERS.DAT", kFirstSection + kSecondSection + kFirstSection}})}},
       "NORVABBS.REP",
       65,
       prefix + "message 1: HEADERS.DAT section [80]: a second section for the message\n"},
      {"the file describes the member of the archive's ID only",
       {{"NORVABBS.REP", zipOf({{"KILNBBS.MSG", kiln.bytesOf("KILNBBS.MSG").value_or("")},
                                {"HEADERS.DAT", kFirstSection + kSecondSection},
                                {"NORVABBS.MSG", packet}})}},
       "NORVABBS.REP",
       0,
       "NORVABBS.REP:KILNBBS.MSG: 1 message(s), no problem found\n" + clean},
      {"the archive's only member, in another case",
       {{"NORVABBS.REP", zipOf({{"norvabbs.msg", packet}, {"HEADERS.DAT", kSecondSection}})}},
       "NORVABBS.REP",
       65,
       "NORVABBS.REP:norvabbs.msg: message 1: no section in HEADERS.DAT\n"},
      {"a packet whose messages cannot all be found",
       {{"NORVABBS.REP", zipOf({{"NORVABBS.MSG", packet.substr(0, packet.size() - kRecordSize)},
                                {"HEADERS.DAT", kFirstSection + kSecondSection}})}},
       "NORVABBS.REP",
       65,
       prefix + "message 2, record 22, block count: runs past the end of the packet\n" + prefix +
           "HEADERS.DAT not checked: not every message can be found\n"},
      {"a bare packet: the file beside it is no board's",
       {{"NORVABBS.MSG", packet}, {"HEADERS.DAT", "[a00]\r\n"}},
       "NORVABBS.MSG",
       0,
       "NORVABBS.MSG: 2 message(s), no problem found\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    disk = std::make_unique<FakeFileSystem>();
    outSink.clear();
    errSink.clear();
    for (const auto& [name, bytes] : c.files) disk->addFile(name, bytes);
    EXPECT_EQ(c.status, run({"--check", c.argument}));
    EXPECT_EQ(c.out, outSink.bytes());
    // Problems in HEADERS.DAT count as findings of the check, so they give 65 on standard output
    // and leave standard error empty.
    EXPECT_EQ("", errSink.bytes());
  }
}

TEST_F(ShowTest, HeadersDatThatCannotBeReadIsNamedOnceAndThePacketStillShown) {
  const std::string packet = headersPacket();
  const std::string sections = kFirstSection + kSecondSection;
  // Blank lines fill the file up to the bound, or one byte past it.
  std::string full = sections + std::string(16 * 1024 * 1024 - sections.size(), ' ');
  // Line ends are written over blanks every 1000 bytes, so the size stays at exactly 16 MiB,
  // 16777216 bytes, and the filler is many short lines.
  for (std::size_t end = sections.size() + 1000; end < full.size(); end += 1000) full[end] = '\n';
  const std::string clean = "NORVABBS.REP:NORVABBS.MSG: 2 message(s), no problem found\n";
  // The packet's own result is the same in the three cases; trouble with HEADERS.DAT changes just
  // the status and standard error. A damaged member gives 66 and an oversized one 65, and the
  // bound itself is still accepted.
  const struct {
    const char* what;
    std::string archive;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {"a damaged member",
       zipOf({{"NORVABBS.MSG", packet}, {"HEADERS.DAT", sections}}, "HEADERS.DAT"), 66, clean,
       "NORVABBS.REP:HEADERS.DAT: cannot be read\n"},
      {"16 MiB, read whole", zipOf({{"NORVABBS.MSG", packet}, {"HEADERS.DAT", full}}), 0, clean,
       ""},
      {"one byte more", zipOf({{"NORVABBS.MSG", packet}, {"HEADERS.DAT", full + "\n"}}), 65, clean,
       "NORVABBS.REP:HEADERS.DAT: larger than 16 MiB, not read\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    disk = std::make_unique<FakeFileSystem>();
    outSink.clear();
    errSink.clear();
    disk->addFile("NORVABBS.REP", c.archive);
    EXPECT_EQ(c.status, run({"--check", "NORVABBS.REP"}));
    EXPECT_EQ(c.out, outSink.bytes());
    EXPECT_EQ(c.err, errSink.bytes());
  }
}

TEST_F(ShowTest, AUtf8MessageIsListedByteForByteWithTheWholeToAndSubjectOfItsSection) {
  // 0xE3 leads many of these characters: only LF ends a line of such a message.
  const std::string text =
      "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9\xE3\x83"
      "\x88\n"
      "\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF\xE3\x80\x81\xE4\xB8\x96\xE7\x95"
      "\x8C\n";
  const std::string to = "\xE5\xB1\xB1\xE7\x94\xB0\xE5\xA4\xAA\xE9\x83\x8E";
  const std::string subject =
      "\xE4\xBB\xB6\xE5\x90\x8D\xEF\xBC\x9A a subject far longer than the header's 25 "
      "characters";
  // The literal is split after 0xE1 because a hexadecimal escape takes as many digits as follow,
  // and the "e" would be read as one of them.
  const std::string cp437Subject =
      "Gr\x81\xE1" + std::string("e an alle, mehr als 25 Zeichen lang");
  // The two sections differ in Utf8, so the first subject is CP437 and the second UTF-8. The
  // second blank after the last "Subject:" must not appear in the listing.
  const std::string sections =
      "[80]\r\nUtf8 = false\r\nSubject: " + cp437Subject +
      "\r\nConference: 801\r\n\r\n[a80]\r\nUtf8 = true\r\nSubject:  " + subject + "\r\nTo: " + to +
      "\r\nConference: 802\r\n\r\n";
  disk->addFile("NORVABBS.REP",
                zipOf({{"NORVABBS.MSG", headersPacket(text)}, {"HEADERS.DAT", sections}}));
  EXPECT_EQ(0, run({"NORVABBS.REP"}));
  std::string firstText;
  // 19 lines of 127 characters, each with its line end, fill 19 records of 128 bytes. With the
  // header that makes the 20 records shown for message 1.
  for (int line = 0; line < 19; ++line) firstText += "  | " + std::string(127, 'x') + "\n";
  // Both messages are expected with their subjects longer than the header field could hold, and
  // the second with the section's To, while From still comes from the header. The text keeps its
  // bytes unchanged.
  EXPECT_EQ(
      "NORVABBS.REP:NORVABBS.MSG: packet NORVABBS, 2 message(s)\n"
      "\n"
      "Message 1 (20 records)  12-22-26 10:14  conference 801 (801)  public\n"
      "  From   : TOMAS PELLIGREW\n"
      "  To     : REVA HOLTMANN\n"
      "  Subject: " +
          cp437Subject + "\n" + firstText +
          "\n"
          "Message 2 (2 records)  12-22-26 10:14  conference 802 (802)  public\n"
          "  From   : TOMAS PELLIGREW\n"
          "  To     : " +
          to +
          "\n"
          "  Subject: " +
          subject + "\n" + "  | " + text.substr(0, text.find('\n')) + "\n" + "  | " +
          text.substr(text.find('\n') + 1),
      outSink.bytes());
  EXPECT_EQ("", errSink.bytes());
}

TEST_F(ShowTest, AUtf8CharacterThatTwoPortionsOfTheMemberCutComesOutWhole) {
  // One line of three-byte characters across the member's first 64 KiB, which does not end
  // between two of them.
  std::string line = "x";
  // The text starts at byte 256, after the ID record and the header, so 65280 of its bytes lie in
  // the first 64 KiB. Without the "x" that is exactly 21760 characters; with it the cut falls
  // after the second byte of one.
  for (int i = 0; i < 30000; ++i) line += "\xE3\x81\x93";
  FakeFileSystem scratch;
  post(scratch, request("801", "Sysop", ' '), blocksOf(line + "\n"));
  disk->addFile("NORVABBS.REP",
                zipOf({{"NORVABBS.MSG", scratch.bytesOf("NORVABBS.MSG").value_or("")},
                       {"HEADERS.DAT", "[80]\nUtf8 = true\n"}}));
  EXPECT_EQ(0, run({"NORVABBS.REP"}));
  // The section carries no Subject, so the one in the header is shown, and the text follows as a
  // single unbroken line.
  EXPECT_NE(std::string::npos,
            outSink.bytes().find("  Subject: Sample Message\n  | " + line + "\n"))
      << outSink.bytes().substr(0, 400);
  EXPECT_EQ(std::string::npos, outSink.bytes().find('?'));
}

TEST_F(ShowTest, ALastLineWithoutItsLineEndLosesOnlyItsTrailingBlanks) {
  post(*disk, request("801", "Sysop", ' '), {"one  \xE3two   "});
  // With one byte per read, the blanks after "two" arrive before it is known whether more text
  // follows, so they can be dropped only once the end of the message is reached.
  disk->setReadPortion(1);  // the lines arrive byte by byte
  EXPECT_EQ(0, run({"NORVABBS.MSG"}));
  // The blanks after "one" stand before a line end and belong to the text; those after "two"
  // cannot be told from the padding of the record.
  EXPECT_NE(std::string::npos, outSink.bytes().find("  | one  \n  | two\n"));
  EXPECT_EQ(std::string::npos, outSink.bytes().find("two "));
}

}  // namespace
}  // namespace quorvel
