// Reply packets on a real disk: new, empty, existing and torn packets, names in other cases,
// names that cannot be used, a disk that is full, and many runs posting at once.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "harness.h"
#include "packet/packet_reader.h"
#include "text/record_layout.h"

namespace quorvel::e2e {
namespace {

// Each test makes its own scratch folder, writes msg.txt into it and runs the real program there.
// It then judges the run by exit status, stderr and the bytes left on disk. Helpers on both sides
// of a post support this: record and message build packets to append to, while contentsOf parses
// what a run left. Sizes are counted in 128-byte records throughout, one ID record followed by
// messages whose first record is the header.
const std::string kBinary = QUORVEL_BINARY;
const std::string kShowBinary = QUORVEL_SHOW_BINARY;
// Tests copy this and replace entries by position: 0 is the text file, 1 the packet ID, 4 the
// subject. A semicolon stands for a space, so Sample;Message is posted as "Sample Message"; names
// also come out in capitals, the subject does not.
const std::vector<std::string> kPost = {"msg.txt",       "norvabbs",       "Tomas;Pelligrew",
                                        "Reva;Holtmann", "Sample;Message", "801"};

// Three lines of 40 bytes: with "---" and the tagline 177 bytes, two text blocks.
const std::string kThreeLines =
    std::string(40, 'a') + "\r\n" + std::string(40, 'b') + "\r\n" + std::string(40, 'c') + "\r\n";

// A packet that does not parse fails the test but does not end it; the caller gets empty contents.
// Callers therefore assert the number of messages before they index into them.
ReplyPacketContents contentsOf(const std::string& bytes) {
  Result<ReplyPacketContents> contents = readReplyPacket(bytes);
  EXPECT_TRUE(contents.ok()) << "not a whole packet";
  return contents.ok() ? contents.value() : ReplyPacketContents{};
}

// Pads with spaces to one record. Text longer than 128 bytes would be cut.
std::string record(std::string_view text) {
  std::string r(text);
  r.resize(128, ' ');
  return r;
}

// A message of blockCount records as another program may have written it: a header that holds
// only its count and active flag, then text records of fill.
std::string message(int blockCount, char fill) {
  std::string header = record("");
  const std::string count = std::to_string(blockCount);
  // Replaces exactly as many bytes as the count has digits, so the header stays 128 bytes long and
  // the rest of the field stays blank. The count includes the header itself: 9 gives one header
  // and 8 text records.
  header.replace(kBlockCountField.offset, count.size(), count);
  header[kActiveFlagField.offset] = kActiveFlag;
  return header + std::string(static_cast<std::size_t>(blockCount - 1) * 128, fill);
}

TEST(ReplyPacket, NewPacketHoldsItsIdRecordAndTheMessage) {
  ScratchDirectory dir;
  dir.write("msg.txt", kThreeLines);
  const Outcome outcome = run(kBinary, {kPost, dir.path()});
  EXPECT_EQ(0, outcome.status) << outcome.err;
  EXPECT_EQ("", outcome.err);
  EXPECT_NE(std::string::npos,
            outcome.out.find("The Message Subject is       : Sample Message           \n"));
  const std::string bytes = dir.read("NORVABBS.MSG").value_or("");
  // ID record, header and two text blocks: 4 * 128. A missing file reads as empty and stops here,
  // before substr(128) could throw.
  ASSERT_EQ(512u, bytes.size());
  EXPECT_EQ(record("NORVABBS"), bytes.substr(0, 128));
  // The fields are compared with their padding, so a wrong width fails too. The block count of 3
  // is the header plus two text blocks, and the binary conference is low byte first: 0x21 + 3 *
  // 256 = 801.
  const std::string header = bytes.substr(128, 128);
  EXPECT_EQ(" ", fieldOf(header, kStatusField));
  EXPECT_EQ("801    ", fieldOf(header, kConferenceTextField));
  EXPECT_EQ("REVA HOLTMANN            ", fieldOf(header, kToField));
  EXPECT_EQ("TOMAS PELLIGREW          ", fieldOf(header, kFromField));
  EXPECT_EQ("Sample Message           ", fieldOf(header, kSubjectField));
  // Password, reference, block count, active flag, binary conference and the blank tail.
  EXPECT_EQ(std::string(12, ' ') + "0       3     \xE1\x21\x03   ",
            header.substr(kPasswordField.offset));
  const std::string text = bytes.substr(256);
  // Each CR LF has become the single byte E3. Three lines of 41 bytes make 123, "---" with its end
  // 4 and the tagline with its end 50, together 177.
  EXPECT_EQ(std::string(40, 'a') + "\xE3" + std::string(40, 'b') + "\xE3" + std::string(40, 'c') +
                "\xE3---\xE3 \xFE QUORVEL 1.2b: This is my very favorite tagline\xE3",
            text.substr(0, 177));
  // The last block is filled up with 79 spaces.
  EXPECT_EQ(std::string(256 - 177, ' '), text.substr(177));
}

TEST(ReplyPacket, AppendsAfterWhatThePacketHolds) {
  const struct {
    std::string name;
    std::string existing;
    std::size_t recordsBefore;
  } cases[] = {
      {"NORVABBS.MSG", "", 0},
      {"NORVABBS.MSG", record("NORVABBS") + message(9, 'x'), 10},
      {"norvabbs.msg", record("NORVABBS") + message(4, 'x') + message(5, 'y'), 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " of " + std::to_string(c.recordsBefore) + " records");
    ScratchDirectory dir;
    dir.write("msg.txt", kThreeLines);
    dir.write(c.name, c.existing);
    const Outcome outcome = run(kBinary, {kPost, dir.path()});
    EXPECT_EQ(0, outcome.status) << outcome.err;
    std::vector<std::string> names = {c.name, "msg.txt"};
    // Capitals sort before small letters, so msg.txt comes after NORVABBS.MSG but before
    // norvabbs.msg. The comparison then shows that the existing file was used under its own name
    // and that no second file was left beside it.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, dir.entries());
    const std::string bytes = dir.read(c.name).value_or("");
    // An empty file first gets an ID record, so the new header is at record 1 and the file ends at
    // 4 records. With 10 records before, the header is at record 10 and the file ends at 13.
    const std::size_t before = c.recordsBefore == 0 ? 1 : c.recordsBefore;
    ASSERT_EQ((before + 3) * 128, bytes.size());
    EXPECT_EQ(c.existing, bytes.substr(0, c.existing.size()));
    EXPECT_EQ(record("NORVABBS"), bytes.substr(0, 128));
    EXPECT_EQ("801    ",
              fieldOf(std::string_view(bytes).substr(before * 128), kConferenceTextField));
  }
}

TEST(ReplyPacket, PartsFollowEachOther) {
  ScratchDirectory dir;
  dir.write("msg.txt", dosLines(80));
  ASSERT_EQ(0, run(kBinary, {kPost, dir.path()}).status);
  const ReplyPacketContents packet = contentsOf(dir.read("NORVABBS.MSG").value_or(""));
  ASSERT_EQ(2u, packet.messages.size());
  // The part number sits in the last of the subject's 25 columns.
  EXPECT_EQ("Sample Message          2", packet.messages[1].subject);
  EXPECT_EQ("Line 76", packet.messages[1].lines[3]);
}

TEST(ReplyPacket, TornIdRecordIsCompletedAndNothingIsLost) {
  ScratchDirectory dir;
  dir.write("msg.txt", kThreeLines);
  const std::string existing = "NORVABBS";
  dir.write("NORVABBS.MSG", existing);
  const Outcome outcome = run(kBinary, {kPost, dir.path()});
  EXPECT_EQ(0, outcome.status);
  EXPECT_NE(std::string::npos, outcome.err.find("NORVABBS.MSG ended in a partial record"));
  const std::string bytes = dir.read("NORVABBS.MSG").value_or("");
  // The 8 bytes present are padded to a full ID record, and the message's three records follow on
  // the record boundary.
  ASSERT_EQ(4 * 128u, bytes.size());
  EXPECT_EQ(record(existing), bytes.substr(0, 128));
  EXPECT_EQ(1u, contentsOf(bytes).messages.size());
}

TEST(ReplyPacket, NamesThatCannotBeOpenedAreTheOutputFileErrorExit) {
  const struct {
    std::string packetId;
    bool removedDirectory;
    std::string_view message;
  } cases[] = {
      {"norvabbs", true, "Output file error - Check file name and restart  76 \n"},
      {"../norvabbs", false, "Output file error - Check file name and restart  64 \n"},
      {"sub/norvabbs", false, "Output file error - Check file name and restart  64 \n"},
      {"nor*", false, "Output file error - Check file name and restart  64 \n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.packetId);
    ScratchDirectory dir;
    ScratchDirectory text;  // the text lives elsewhere when the current directory is gone
    text.write("msg.txt", kThreeLines);
    std::vector<std::string> arguments = kPost;
    arguments[0] = (text.path() / "msg.txt").string();
    arguments[1] = c.packetId;
    Launch launch{arguments, c.removedDirectory ? dir.path() / "gone" : dir.path()};
    if (c.removedDirectory) {
      // The folder must exist before it can be removed from under the program.
      std::filesystem::create_directory(launch.directory);
      launch.removeDirectoryFirst = true;
    }
    const Outcome outcome = run(kBinary, launch);
    EXPECT_EQ(73, outcome.status);
    EXPECT_EQ(0u, outcome.err.find(c.message)) << outcome.err;
    EXPECT_TRUE(dir.entries().empty());
  }
}

TEST(ReplyPacket, WriteCutShortIsTakenBackWhole) {
  // A file-size limit lets the message's first record through and refuses the rest.
  ScratchDirectory dir;
  dir.write("msg.txt", kThreeLines);
  const std::string existing = record("NORVABBS") + message(6, 'x');
  dir.write("NORVABBS.MSG", existing);
  Launch launch{kPost, dir.path()};
  // The packet already holds 7 records, 896 bytes, so 1024 leaves room for one of the three
  // records to be added.
  launch.fileSizeLimit = 1024;
  const Outcome outcome = run(kBinary, launch);
  EXPECT_EQ(74, outcome.status);
  EXPECT_NE(std::string::npos, outcome.err.find("Write error 61 in NORVABBS.MSG"));
  // The record that did fit must be gone again as well. A missing file would fail here, since an
  // empty optional equals no string.
  EXPECT_EQ(existing, dir.read("NORVABBS.MSG"));
}

TEST(ReplyPacket, MemoryDoesNotGrowWithTheText) {
  ScratchDirectory dir;
  // 20 MB in 278 parts, written line by line: the test's own memory is the child's at first.
  writeWideLines(dir.path() / "msg.txt", 20000);
  const Outcome outcome = run(kBinary, {kPost, dir.path()});
  ASSERT_EQ(0, outcome.status) << outcome.err;
  // The packet is read into memory only after the run has been measured.
  EXPECT_EQ(278u, contentsOf(dir.read("NORVABBS.MSG").value_or("")).messages.size());
#if !defined(__SANITIZE_ADDRESS__)  // the sanitizer keeps freed memory in quarantine
  // The limit of 16 MiB is below the size of the text, so a program that held all of it could not
  // pass.
  EXPECT_LT(outcome.maxResidentKiB, 16 * 1024);
#endif
}

TEST(ReplyPacket, RunsPostingAtOnceLeaveEveryMessageWhole) {
  ScratchDirectory dir;
  dir.write("msg.txt", dosLines(60));
  constexpr int kRuns = 16;
  std::vector<pid_t> children;
  for (int i = 0; i < kRuns; ++i) {
    // All children are started before any is waited for, so that their runs overlap. The packet
    // does not exist yet, so they also compete to write its one ID record.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::vector<std::string> arguments = kPost;
      arguments[4] = "Run;" + std::to_string(i);
      // _exit skips destructors and the test framework's own ending; a normal exit path could
      // remove the scratch folder while other runs still use it.
      _exit(run(kBinary, {arguments, dir.path()}).status);
    }
    children.push_back(child);
  }
  for (const pid_t child : children) {
    int raw = 0;
    ASSERT_EQ(child, waitpid(child, &raw, 0));
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0);
  }
  const ReplyPacketContents packet = contentsOf(dir.read("NORVABBS.MSG").value_or(""));
  EXPECT_EQ("NORVABBS", packet.packetId);
  ASSERT_EQ(static_cast<std::size_t>(kRuns), packet.messages.size());
  std::set<std::string> subjects;
  for (const PacketMessage& message : packet.messages) {
    subjects.insert(message.subject);
    // The 60 lines posted, "---" and the tagline.
    EXPECT_EQ(62u, message.lines.size());
  }
  // Each run has its own subject, so one message stored twice in place of another would show here
  // even though the count is right.
  EXPECT_EQ(static_cast<std::size_t>(kRuns), subjects.size());
}

TEST(ReplyPacket, BreakRequestEndsAWaitForTheLock) {
  ScratchDirectory dir;
  dir.write("msg.txt", kThreeLines);
  dir.write("NORVABBS.MSG", "");
  // Another run holds the packet's lock: this one waits for it until the break comes.
  const int held = open((dir.path() / "NORVABBS.MSG").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(0, flock(held, LOCK_EX));
  // Unlike run, start returns while the program is still going, so the signal can be sent.
  const pid_t program = start(kBinary, {kPost, dir.path()});
  usleep(300 * 1000);  // time to reach the lock; a break sent earlier ends the run just the same
  ASSERT_EQ(0, kill(program, SIGINT));
  // The lock is still held during this wait and released only afterwards, so the program cannot
  // end by getting it.
  const int status = waitForExit(program, 10);
  close(held);
  // 128 plus SIGINT's number, 2.
  EXPECT_EQ(130, status);
  // Nothing was written, not even an ID record; "missing" tells a deleted file from an empty one.
  EXPECT_EQ("", dir.read("NORVABBS.MSG").value_or("missing"));
}

TEST(ShowPacket, ListsTheMessagesOfAPacket) {
  ScratchDirectory dir;
  dir.write("msg.txt", "Hello there\r\n");
  ASSERT_EQ(0, run(kBinary, {kPost, dir.path()}).status);
  const Outcome outcome = run(kShowBinary, {{"NORVABBS.MSG"}, dir.path()});
  EXPECT_EQ(0, outcome.status) << outcome.err;
  EXPECT_EQ(0u, outcome.out.find("NORVABBS.MSG: packet NORVABBS, 1 message(s)\n"));
  EXPECT_NE(std::string::npos, outcome.out.find("  Subject: Sample Message\n"));
  EXPECT_NE(std::string::npos, outcome.out.find("  | Hello there\n"));
  // The tagline's byte FE is shown as the UTF-8 form of the black square it stands for in code
  // page 437.
  EXPECT_NE(std::string::npos, outcome.out.find("  |  \xE2\x96\xA0 QUORVEL 1.2b: This is my"));
}

TEST(ShowPacket, RefusesWhatIsNoPacket) {
  ScratchDirectory dir;
  // One whole record and 2 bytes over, so the fault is named at record 2.
  dir.write("torn.msg", std::string(130, ' '));
  std::filesystem::create_directory(dir.path() / "folder");
  const Outcome outcome = run(kShowBinary, {{"folder", "missing", "torn.msg"}, dir.path()});
  EXPECT_EQ(65, outcome.status);  // the last failure named
  // A file that fails does not stop the ones after it: each gets its line, in the order of the
  // arguments.
  EXPECT_EQ(
      "folder: cannot be read: not a regular file\nmissing: cannot be read\ntorn.msg: not a "
      "whole reply packet: "
      "record 2, size: not a whole number of 128-byte records\n",
      outcome.err);
}

}  // namespace
}  // namespace quorvel::e2e
