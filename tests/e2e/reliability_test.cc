// The failures a real disk shows, end to end: a failed first write, a damaged or cut-off packet,
// a failed close or cut-back, a full disk, entries that are no regular file; then runs killed at
// random moments, many runs posting at once, and inputs far larger than memory should grow.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>

#include "harness.h"
#include "packet/packet_reader.h"
#include "text/record_layout.h"
#include "text/text_rules.h"

namespace quorvel::e2e {
namespace {

const std::string kBinary = QUORVEL_BINARY;
const std::string kShim = QUORVEL_FAULT_SHIM;
const std::string kShowBinary = QUORVEL_SHOW_BINARY;
// The tests change a run by index: 0 is the text file, 4 the subject, 5 the conference or, after a
// #, the name of a group list. A semicolon stands for a space, so Reva;Holtmann comes back as REVA
// HOLTMANN in a warning.
const std::vector<std::string> kPost = {"msg.txt",        "bbs", "Tomas;Pelligrew", "Reva;Holtmann",
                                        "Sample;Message", "801"};

// A missing file and bytes that do not parse as a packet both come back as nullopt, so callers
// assert the result before they dereference it.
std::optional<ReplyPacketContents> contentsOf(const std::optional<std::string>& bytes) {
  if (!bytes) return std::nullopt;
  Result<ReplyPacketContents> contents = readReplyPacket(*bytes);
  if (!contents.ok()) return std::nullopt;
  return contents.value();
}

// Counts newline characters, so a last line without one is not counted: a result of 1 means one
// finished line of output.
std::size_t lineCount(std::string_view text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// The program run by a shell after `ulimit -f blocks`, as a user would set the limit.
Launch underFileSizeLimit(const std::vector<std::string>& arguments,
                          const std::filesystem::path& directory, int blocks) {
  // With sh -c, the word after the script becomes $0 and the rest $1 onwards, so the arguments
  // reach the program without being split or expanded again. The limit is kept across exec, and as
  // exec replaces the shell, the status seen is the program's own.
  std::vector<std::string> shell = {
      "-c", "ulimit -f " + std::to_string(blocks) + "; exec \"$0\" \"$@\"", kBinary};
  shell.insert(shell.end(), arguments.begin(), arguments.end());
  return Launch{shell, directory};
}

// With the fault shim preloaded; the sanitizers' runtime then does not come first, which is
// harmless here.
Launch withFault(const std::vector<std::string>& arguments, const std::filesystem::path& directory,
                 const std::string& call) {
  Launch launch{arguments, directory};
  // The dynamic linker resolves symbols in a preloaded library before libc, which lets the shim
  // stand in front of the call named in QUORVEL_FAULT.
  launch.environment.push_back("LD_PRELOAD=" + kShim);
  launch.environment.push_back("QUORVEL_FAULT=" + call);
  launch.environment.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
  return launch;
}

TEST(Reliability, ANewPacketThatCannotBeLookedAtLeavesNoFileBehind) {
  // Every look at a packet just made fails: single and group runs leave no empty packet.
  for (const std::string conference : {"801", "#two"}) {
    SCOPED_TRACE(conference);
    ScratchDirectory dir;
    dir.write("msg.txt", dosLines(3));
    // Each line of a group list holds a board, a recipient and a conference: #two posts to Ada in
    // BBS.MSG and then to Sysop in KILN.MSG.
    dir.write("two.grp", "bbs Ada 801\r\nkiln Sysop 12\r\n");
    std::vector<std::string> arguments = kPost;
    arguments[5] = conference;
    const Outcome outcome = run(kBinary, withFault(arguments, dir.path(), "fstat"));
    EXPECT_NE(0, outcome.status) << outcome.err;
    EXPECT_EQ((std::vector<std::string>{"msg.txt", "two.grp"}), dir.entries()) << outcome.err;
  }
}

TEST(Reliability, FailedFirstWriteLeavesNoPacketBehind) {
  ScratchDirectory dir;
  dir.write("msg.txt", dosLines(3));
  // Under a limit of 0 blocks a file can still be created but cannot take a single byte, so the
  // empty packet has to be removed again for the directory check below to hold.
  const Outcome outcome = run("/bin/sh", underFileSizeLimit(kPost, dir.path(), 0));
  EXPECT_EQ(74, outcome.status);
  EXPECT_EQ(1u, lineCount(outcome.err)) << outcome.err;
  EXPECT_NE(std::string::npos,
            outcome.err.find("Write error 61 in BBS.MSG: the file-size limit is reached;"))
      << outcome.err;
  EXPECT_EQ(std::vector<std::string>{"msg.txt"}, dir.entries());
}

TEST(Reliability, CutOffLastMessageIsCompletedAndTheNewOneStaysApart) {
  ScratchDirectory dir;
  dir.write("msg.txt", dosLines(180));
  ASSERT_EQ(0, run(kBinary, {kPost, dir.path()}).status);
  const std::optional<ReplyPacketContents> first = contentsOf(dir.read("BBS.MSG"));
  ASSERT_TRUE(first);
  const std::size_t parts = first->messages.size();
  // The checks below index messages[2], the last part, which is also the one that loses its end.
  ASSERT_EQ(3u, parts);
  // 256 bytes are two records of 128. The header of message 3 stays and still gives the full block
  // count, from which the next run works out how much is missing.
  std::filesystem::resize_file(dir.path() / "BBS.MSG",
                               std::filesystem::file_size(dir.path() / "BBS.MSG") - 256);

  const Outcome outcome = run(kBinary, {kPost, dir.path()});
  EXPECT_EQ(0, outcome.status);
  // The same text again: its parts repeat the first two, which boards may drop.
  EXPECT_EQ("Warning: message 3 of BBS.MSG ended early; it was completed with blank text to its " +
                std::to_string(first->messages[2].blockCount) +
                " records (256 bytes added), and the "
                "new message follows it\n" +
                "Warning: BBS.MSG already holds a message to REVA HOLTMANN in conference 801 with "
                "this text; "
                "boards that keep checksums of earlier posts drop the repeat (vary the text, with "
                "the date for one)\n",
            outcome.err);
  const std::optional<ReplyPacketContents> after = contentsOf(dir.read("BBS.MSG"));
  ASSERT_TRUE(after);
  // The completed message 3 remains a message of its own, so the second post starts at index 3 and
  // there are 6 in all.
  ASSERT_EQ(2 * parts, after->messages.size());
  EXPECT_EQ(first->messages[2].blockCount, after->messages[2].blockCount);
  // Part i of the first post is compared with message 3 + i. The text of messages[2] is not
  // compared with what it was, since its lost end is now blank; only its block count must match.
  for (std::size_t i = 0; i < parts; ++i) {
    EXPECT_EQ(first->messages[i].subject, after->messages[parts + i].subject);
    EXPECT_EQ(first->messages[i].lines, after->messages[parts + i].lines);
  }
}

TEST(Reliability, AFileThatIsNoPacketIsNotWrittenInto) {
  // A text under the packet's name, and a link to one: record 1 is no ID record.
  for (const bool link : {false, true}) {
    SCOPED_TRACE(link ? "a link to a text" : "a text");
    ScratchDirectory dir;
    dir.write("msg.txt", dosLines(3));
    // 200 bytes are more than one 128-byte record, so there is a full first record to judge, and
    // it is the content that gets the file refused, not a short read.
    const std::string text(200, 'x');
    dir.write(link ? "notes.txt" : "BBS.MSG", text);
    // The link's target is relative and so resolves inside the scratch directory. The final check
    // reads notes.txt itself, where a write through the link would show.
    if (link) std::filesystem::create_symlink("notes.txt", dir.path() / "BBS.MSG");
    const Outcome outcome = run(kBinary, {kPost, dir.path()});
    EXPECT_EQ(74, outcome.status);
    EXPECT_EQ(
        "BBS.MSG is no reply packet: its first record is not the packet ID; nothing was posted to "
        "it and the run stops here\n",
        outcome.err);
    EXPECT_EQ(text, dir.read(link ? "notes.txt" : "BBS.MSG"));
  }
}

TEST(Reliability, ALastHeaderThatClaimsFarMoreThanIsThereIsDamageNotCompleted) {
  ScratchDirectory dir;
  dir.write("msg.txt", dosLines(3));
  ASSERT_EQ(0, run(kBinary, {kPost, dir.path()}).status);
  // The last header claims 999,999 records: completing it would add 128 MB of blanks.
  std::string packet = dir.read("BBS.MSG").value_or("");
  // The ID record, one header and one text record make 384 bytes. The edit below covers bytes 244
  // to 249, inside the header in record 2; std::string::replace would throw if it started past the
  // end.
  ASSERT_GE(packet.size(), 3u * 128);
  packet.replace(128 + 116, 6, "999999");
  dir.write("BBS.MSG", packet);
  const Outcome outcome = run(kBinary, {kPost, dir.path()});
  EXPECT_EQ(74, outcome.status);
  EXPECT_EQ(1, std::count(outcome.err.begin(), outcome.err.end(), '\n')) << outcome.err;
  // 999,999 records of 128 bytes are 127,999,872 bytes; the digits looked for are the front of
  // that number.
  EXPECT_NE(std::string::npos,
            outcome.err.find("BBS.MSG is damaged: the header in record 2 counts 127999"))
      << outcome.err;
  EXPECT_EQ(packet, dir.read("BBS.MSG"));
}

TEST(Reliability, PacketThatCannotBeWalkedIsLeftAsItIs) {
  ScratchDirectory dir;
  dir.write("msg.txt", dosLines(3));
  ASSERT_EQ(0, run(kBinary, {kPost, dir.path()}).status);
  // Record 3 is a text record; record 4 gets a header with a block count that is no number.
  std::string damaged = dir.read("BBS.MSG").value_or("");
  ASSERT_EQ(3 * 128u, damaged.size());
  // The new record 4 is a copy of the good header in record 2 with only the block count spoilt, so
  // nothing else in it can be the reason for the refusal.
  std::string bad = damaged.substr(128, 128);
  bad.replace(kBlockCountField.offset, kBlockCountField.width, "  x2  ");
  damaged += bad;
  dir.write("BBS.MSG", damaged);
  // In group mode as well: the run ends at the damaged packet.
  dir.write("two.grp", "bbs Ada 801\r\nkiln Sysop 12\r\n");
  // Both rounds use the same packet, so the second also depends on the first having left it
  // unchanged.
  for (const std::string conference : {"801", "#two"}) {
    SCOPED_TRACE(conference);
    std::vector<std::string> arguments = kPost;
    arguments[5] = conference;
    const Outcome outcome = run(kBinary, {arguments, dir.path()});
    EXPECT_EQ(74, outcome.status);
    EXPECT_EQ(
        "BBS.MSG is damaged: record 4 is no message header, so messages cannot be added; nothing "
        "was posted to it and the run stops here; see quorvel-show --check BBS.MSG\n",
        outcome.err);
    EXPECT_EQ(damaged, dir.read("BBS.MSG"));
    // The list names bbs before kiln, so a run that stops at the damaged packet has not yet made
    // KILN.MSG.
    EXPECT_FALSE(dir.read("KILN.MSG").has_value());
  }
  // The check the line suggests names the same record.
  const Outcome check = run(kShowBinary, {{"--check", "BBS.MSG"}, dir.path()});
  // The checker exits with 65 where the posting run gave 74. Record 4 belongs to message 2 because
  // record 1 is the packet ID and message 1 takes records 2 and 3.
  EXPECT_EQ(65, check.status);
  EXPECT_NE(std::string::npos, check.out.find("BBS.MSG: message 2, record 4, block count"))
      << check.out;
}

TEST(Reliability, FailedCloseIsAFailedWrite) {
  ScratchDirectory dir;
  dir.write("msg.txt", dosLines(3));
  // An operating system may report a delayed write error only when the file is closed, so a run
  // that ignored the result of close could claim success for a message that was lost.
  const Outcome outcome = run(kBinary, withFault(kPost, dir.path(), "close"));
  EXPECT_EQ(74, outcome.status);
  EXPECT_EQ(
      "Write error 72 in BBS.MSG on closing it: the message may not all be on the disk; check "
      "the packet with quorvel-show --check\n",
      outcome.err);
}

TEST(Reliability, FailedCutBackIsReportedAndTheNextRunCompletesIt) {
  ScratchDirectory dir;
  dir.write("msg.txt", dosLines(3));
  // Three messages of two records: 7 records, and the 1024-byte limit takes one more.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(0, run(kBinary, {kPost, dir.path()}).status);
  ASSERT_EQ(7 * 128u, dir.read("BBS.MSG").value_or("").size());
  Launch launch = withFault(kPost, dir.path(), "ftruncate");
  // 1024 bytes are 8 records and 7 are in use: the new message's header still fits as record 8,
  // and its text record does not. Since ftruncate fails as well, that header stays behind.
  launch.fileSizeLimit = 1024;
  const Outcome outcome = run(kBinary, launch);
  EXPECT_EQ(74, outcome.status);
  EXPECT_EQ(
      "Write error 61 in BBS.MSG, and cutting the write back failed too: the packet now ends in a "
      "partial message, which the next run completes; the file-size limit is reached, the run "
      "stops here\n",
      outcome.err);
  EXPECT_EQ(8 * 128u, dir.read("BBS.MSG").value_or("").size());

  const Outcome next = run(kBinary, {kPost, dir.path()});
  EXPECT_EQ(0, next.status) << next.err;
  EXPECT_NE(std::string::npos, next.err.find("message 4 of BBS.MSG ended early")) << next.err;
  const std::optional<ReplyPacketContents> after = contentsOf(dir.read("BBS.MSG"));
  ASSERT_TRUE(after);
  // Three whole messages, the header completed with a blank text record, and the new post make
  // five. The new one is compared with messages[0], as messages[3] has lost its text.
  ASSERT_EQ(5u, after->messages.size());
  EXPECT_EQ(after->messages[0].lines, after->messages[4].lines);
}

TEST(Reliability, FullDiskEndsTheRunWithOneLine) {
  ScratchDirectory dir;
  dir.write("msg.txt", dosLines(400));
  dir.write("three.grp", "aaa Ada 1\r\nbbb Bo 2\r\nccc Cy 3\r\n");
  std::vector<std::string> endless = kPost;
  // /dev/zero has no end, so this run cannot finish by running out of input; the failed write has
  // to stop it.
  endless[0] = "/dev/zero";
  std::vector<std::string> group = kPost;
  group[5] = "#three";
  for (const auto& arguments : {endless, group}) {
    SCOPED_TRACE(arguments[0] + " " + arguments[5]);
    const Outcome outcome = run("/bin/sh", underFileSizeLimit(arguments, dir.path(), 0));
    EXPECT_EQ(74, outcome.status);
    // For the group, one line also means that the run gave up at the first board instead of
    // reporting the same full disk for bbb and ccc.
    EXPECT_EQ(1u, lineCount(outcome.err)) << outcome.err;
    EXPECT_NE(std::string::npos, outcome.err.find("the run stops here")) << outcome.err;
  }
  // Both runs share the directory, so one check after the loop finds an empty packet left by
  // either.
  EXPECT_EQ((std::vector<std::string>{"msg.txt", "three.grp"}), dir.entries());
}

TEST(Reliability, PacketThatIsNoRegularFileIsTheOutputFileErrorExit) {
  const struct {
    const char* what;
    std::string reason;
  } cases[] = {
      {"fifo", "BBS.MSG is a FIFO (named pipe); a reply packet must be a regular file"},
      {"device", "BBS.MSG is a device; a reply packet must be a regular file"},
      {"directory", "BBS.MSG is a directory; a reply packet must be a regular file"},
      {"dangling link",
       "BBS.MSG is a link to a file that does not exist, which is not followed; a reply packet "
       "must be a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory dir;
    dir.write("msg.txt", dosLines(3));
    const std::filesystem::path packet = dir.path() / "BBS.MSG";
    // A std::string, because comparing the const char* with a literal would compare addresses, not
    // text.
    const std::string what = c.what;
    if (what == "fifo") {
      // Opening a FIFO to write normally waits for a reader, and none comes here: a run that
      // simply opened the packet could hang instead of reporting it.
      ASSERT_EQ(0, mkfifo(packet.c_str(), 0666));
    }
    // The device is reached through a link, so the expected message shows that the run judges what
    // the link leads to. In the dangling case the target does not exist, and the directory check
    // proves that no target.msg was created.
    if (what == "device") std::filesystem::create_symlink("/dev/null", packet);
    if (what == "directory") std::filesystem::create_directory(packet);
    if (what == "dangling link") std::filesystem::create_symlink("target.msg", packet);
    const Outcome outcome = run(kBinary, {kPost, dir.path()});
    // 73 sets a packet that cannot be used as an output file apart from the 74 of failed writes
    // and damaged packets.
    EXPECT_EQ(73, outcome.status);
    EXPECT_NE(std::string::npos, outcome.err.find("Output file error")) << outcome.err;
    EXPECT_NE(std::string::npos, outcome.err.find(c.reason)) << outcome.err;
    EXPECT_EQ((std::vector<std::string>{"BBS.MSG", "msg.txt"}), dir.entries());
  }
}

// The packets of a directory by name, each read whole.
std::map<std::string, ReplyPacketContents> packetsIn(const ScratchDirectory& dir) {
  // A packet that cannot be read fails the test and is left out of the map, so the callers' checks
  // on the number of packets fail too. It has to be EXPECT here: ASSERT returns without a value
  // and does not compile in a function that returns one.
  std::map<std::string, ReplyPacketContents> packets;
  for (const std::string& name : dir.entries()) {
    if (!name.ends_with(".MSG")) continue;
    const std::optional<ReplyPacketContents> contents = contentsOf(dir.read(name));
    EXPECT_TRUE(contents) << name << " is no whole packet";
    if (contents) packets[name] = *contents;
  }
  return packets;
}

TEST(Reliability, RunsKilledAtRandomMomentsLoseOnlyWhatTheyWereWriting) {
  // 420 parts of 16 KiB to three boards: long enough a run that a kill lands inside it.
  std::string text;
  // The number in each line makes the parts differ in text, so a part stored under another part's
  // subject would be noticed.
  for (int i = 1; i <= 30000; ++i)
    text += "Line " + std::to_string(i) + std::string(200, '.') + "\r\n";
  const std::string list = "aaa Ada 1\r\nbbb Bo 2\r\nccc Cy 3\r\n";
  std::vector<std::string> arguments = kPost;
  arguments[5] = "#three";
  // What one run gives each packet, as a run that nobody stops writes it, and how long it takes.
  ScratchDirectory reference;
  reference.write("msg.txt", text);
  reference.write("three.grp", list);
  const auto begin = std::chrono::steady_clock::now();
  ASSERT_EQ(0, run(kBinary, {arguments, reference.path()}).status);
  const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - begin);
  const std::map<std::string, ReplyPacketContents> whole = packetsIn(reference);
  ASSERT_EQ(3u, whole.size());

  ScratchDirectory dir;
  dir.write("msg.txt", text);
  dir.write("three.grp", list);
  std::mt19937 random(20261223);
  // The delay runs from nothing to the full time of the undisturbed run, so a kill may come before
  // the first write, in the middle or after the end. The seed fixes the random sequence, but not
  // where in the program a kill lands.
  std::uniform_int_distribution<long> microseconds(0, took.count());
  constexpr int kRounds = 20;
  int cut = 0;
  for (int round = 0; round < kRounds; ++round) {
    // The rounds all post into the same directory, so each run also has to cope with what the
    // killed ones before it left at the end of the packets.
    const pid_t program = start(kBinary, {arguments, dir.path()});
    usleep(static_cast<useconds_t>(microseconds(random)));
    // A child that has already ended keeps its process number until it is waited for, so this
    // cannot hit another process.
    kill(program, SIGKILL);
    const int raw = waitForWaitStatus(program, 60);
    // Only runs ended by this SIGKILL count as cut; one that finished before its kill does not.
    // The check after the loop makes sure that the test did not pass without a single
    // interruption.
    if (raw != -1 && WIFSIGNALED(raw) && WTERMSIG(raw) == SIGKILL) ++cut;
  }
  EXPECT_GT(cut, 0) << "no run was killed before its end";
  testing::Test::RecordProperty("runs cut", cut);
  // This run is left to finish: it completes a message cut off by the last kill and adds one full
  // set of parts, which the loop below compares with the reference.
  const Outcome last = run(kBinary, {arguments, dir.path()});
  ASSERT_EQ(0, last.status) << last.err;
  testing::Test::RecordProperty("warnings of the last run", static_cast<int>(lineCount(last.err)));
  const std::map<std::string, ReplyPacketContents> packets = packetsIn(dir);
  ASSERT_EQ(3u, packets.size());
  for (const auto& [name, expected] : whole) {
    SCOPED_TRACE(name);
    const auto found = packets.find(name);
    ASSERT_NE(packets.end(), found);
    const std::vector<PacketMessage>& messages = found->second.messages;
    const std::size_t parts = expected.messages.size();
    // The sizes are unsigned, so with fewer messages than parts the subtraction below would wrap
    // round to a huge index. With 10 messages and 4 parts it gives indexes 6 to 9.
    ASSERT_GE(messages.size(), parts);
    // The last run's messages, whole and in order, after whatever the killed runs left.
    for (std::size_t i = 0; i < parts; ++i) {
      const PacketMessage& got = messages[messages.size() - parts + i];
      EXPECT_EQ(expected.messages[i].subject, got.subject);
      EXPECT_EQ(expected.messages[i].text, got.text);
    }
    // Every earlier message is one of the parts, whole, or a cut-off one completed with blanks.
    for (std::size_t i = 0; i + parts < messages.size(); ++i) {
      const PacketMessage& got = messages[i];
      // A leftover message is matched to its part by subject, which works because the subject
      // differs from part to part.
      const auto part =
          std::find_if(expected.messages.begin(), expected.messages.end(),
                       [&](const PacketMessage& m) { return m.subject == got.subject; });
      ASSERT_NE(expected.messages.end(), part) << "message " << i + 1;
      EXPECT_EQ(part->blockCount, got.blockCount) << "message " << i + 1;
      // Without the blanks at its end, a completed message is the beginning of its part, and so is
      // a whole one, so one prefix check covers both. If nothing but the header was written, kept
      // is empty and matches as well.
      const std::string_view kept = trimTrailingBlanks(got.text);
      EXPECT_EQ(part->text.substr(0, kept.size()), kept) << "message " << i + 1;
    }
  }
}

TEST(Reliability, ManyRunsPostingIntoManyPacketsAtOnceLoseNothing) {
  constexpr int kRuns = 32;
  constexpr int kMessages = 20;
  constexpr int kPackets = 8;
  ScratchDirectory dir;
  dir.write("msg.txt", dosLines(5));
  std::string list;
  for (int i = 0; i < kMessages; ++i) {
    // Message i goes to board i % 8: board0 gets numbers 0, 8 and 16 of each run, and board7 only
    // 7 and 15. Every run thus writes to all eight packets, in competition with the others.
    list += "board" + std::to_string(i % kPackets) + " R" + std::to_string(i) + " 1\r\n";
  }
  dir.write("load.grp", list);
  std::vector<pid_t> children;
  for (int p = 0; p < kRuns; ++p) {
    std::vector<std::string> arguments = kPost;
    // The run's number in the subject and the message's number in the recipient make each of the
    // 640 messages unique.
    arguments[4] = "Run;" + std::to_string(p);
    arguments[5] = "#load";
    // All runs are started before the first is waited for; waiting inside this loop would make
    // them post one after another.
    children.push_back(start(kBinary, {arguments, dir.path()}));
  }
  for (const pid_t child : children) EXPECT_EQ(0, waitForExit(child, 120));
  const std::map<std::string, ReplyPacketContents> packets = packetsIn(dir);
  ASSERT_EQ(static_cast<std::size_t>(kPackets), packets.size());
  std::set<std::string> seen;
  std::size_t total = 0;
  for (const auto& [name, contents] : packets) {
    for (const PacketMessage& message : contents.messages) {
      ++total;
      seen.insert(message.subject + "/" + message.toName);
      // The five text lines come back as seven entries, the last line of the text at index 4.
      // Writes of two runs mixed into each other would upset the count or that line.
      EXPECT_EQ(7u, message.lines.size()) << name;
      EXPECT_EQ("Line 5", message.lines[4]) << name;
    }
  }
  // 32 runs of 20 messages make 640. A lower total means lost messages; the right total with fewer
  // distinct ones means that some were stored twice in place of others.
  EXPECT_EQ(static_cast<std::size_t>(kRuns * kMessages), total);
  EXPECT_EQ(static_cast<std::size_t>(kRuns * kMessages), seen.size());
}

// Under the address sanitizer the body is empty, hence the maybe_unused.
void expectSmallMemory([[maybe_unused]] const Outcome& outcome) {
#if !defined(__SANITIZE_ADDRESS__)  // the sanitizer keeps freed memory in quarantine
  // 16 * 1024 KiB are 16 MiB, well below the 100 MB text, so a run that held its whole input would
  // go over.
  EXPECT_LT(outcome.maxResidentKiB, 16 * 1024);
#endif
}

TEST(Reliability, HundredMegabyteTextStaysInLittleMemory) {
  ScratchDirectory dir;
  writeWideLines(dir.path() / "msg.txt", 100000);
  const Outcome outcome = run(kBinary, {kPost, dir.path()});
  ASSERT_EQ(0, outcome.status) << outcome.err;
  expectSmallMemory(outcome);
  const std::optional<ReplyPacketContents> packet = contentsOf(dir.read("BBS.MSG"));
  ASSERT_TRUE(packet);
  std::size_t textLines = 0;
  for (const PacketMessage& message : packet->messages) {
    // Only lines of exactly 998 x's count, so other lines in a message do not add to the number,
    // and a line broken or lost where one part ends and the next begins lowers it.
    textLines += static_cast<std::size_t>(
        std::count_if(message.lines.begin(), message.lines.end(),
                      [](const std::string& line) { return line == std::string(998, 'x'); }));
  }
  EXPECT_EQ(100000u, textLines);
}

TEST(Reliability, TenMegabyteLineStaysInLittleMemory) {
  ScratchDirectory dir;
  dir.write("msg.txt", std::string(10'000'000, 'y') + "\r\nend\r\n");
  const Outcome outcome = run(kBinary, {kPost, dir.path()});
  EXPECT_NE(-2, outcome.status);
  expectSmallMemory(outcome);
  const std::optional<ReplyPacketContents> packet = contentsOf(dir.read("BBS.MSG"));
  ASSERT_TRUE(packet);
  ASSERT_FALSE(packet->messages.empty());
  const std::vector<std::string>& lines = packet->messages.back().lines;
  // Finding end as a line of its own in the last message shows that the run read on past the huge
  // line and kept its line break.
  EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), "end"));
}

TEST(Reliability, HundredThousandLineListStaysInLittleMemory) {
  constexpr int kLines = 100000;
  ScratchDirectory dir;
  dir.write("msg.txt", dosLines(2));
  {
    // The block closes the stream, and so writes out its buffer, before the program reads the
    // list.
    std::ofstream list(dir.path() / "big.grp", std::ios::binary);
    for (int i = 0; i < kLines; ++i) list << "board" << i % 4 << " R" << i << " 1\r\n";
  }
  std::vector<std::string> arguments = kPost;
  arguments[5] = "#big";
  const Outcome outcome = run(kBinary, {arguments, dir.path()});
  ASSERT_EQ(0, outcome.status) << outcome.err;
  expectSmallMemory(outcome);
  std::size_t total = 0;
  // The 100,000 entries are spread over four boards, 25,000 to each, so the total is summed over
  // the packets.
  for (const auto& [name, contents] : packetsIn(dir)) total += contents.messages.size();
  EXPECT_EQ(static_cast<std::size_t>(kLines), total);
}

}  // namespace
}  // namespace quorvel::e2e
