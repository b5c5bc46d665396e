// quorvel-show --remove on a real disk: messages taken back out of bare packets and of reply
// archives made by real posts, the rest byte for byte (unzip -t and quorvel-show --check agree),
// refusals, bounded memory for a large packet, and removals killed at random moments while posts
// go into the same packet, which leave whole packets holding every message not removed.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "archive_files.h"
#include "harness.h"
#include "packet/packet_reader.h"
#include "text/headers_dat.h"
#include "text/record_layout.h"

namespace quorvel::e2e {
namespace {

const std::string kBinary = QUORVEL_BINARY;
const std::string kShowBinary = QUORVEL_SHOW_BINARY;

std::vector<std::string> post(const std::string& id, const std::string& subject,
                              std::vector<std::string> options = {}) {
  options.insert(options.end(), {"msg.txt", id, "Tomas;Pelligrew", "Reva;Holtmann", subject, "12"});
  return options;
}

ReplyPacketContents contentsOf(const std::string& bytes) {
  const Result<ReplyPacketContents> contents = readReplyPacket(bytes);
  EXPECT_TRUE(contents.ok()) << "not a whole packet";
  return contents.ok() ? contents.value() : ReplyPacketContents{};
}

std::vector<std::string> subjectsIn(const std::string& packet) {
  std::vector<std::string> subjects;
  for (const PacketMessage& m : contentsOf(packet).messages) {
    subjects.emplace_back(m.subject.substr(0, m.subject.find_last_not_of(' ') + 1));
  }
  return subjects;
}

// The packet without message `number` (from 1): its ID record and the other messages' records.
std::string without(const std::string& packet, std::size_t number) {
  std::string kept = packet.substr(0, kRecordSize);
  const ReplyPacketContents contents = contentsOf(packet);
  for (std::size_t i = 0; i < contents.messages.size(); ++i) {
    if (i + 1 != number) kept += contents.messages[i].header + contents.messages[i].text;
  }
  return kept;
}

const auto& member = archiveMember;

// The members' names, sorted.
std::vector<std::string> members(const ScratchDirectory& dir, const std::string& archive) {
  std::vector<std::string> names = archiveMembers(dir, archive);
  std::sort(names.begin(), names.end());
  return names;
}

void expectArchiveTestsClean(const ScratchDirectory& dir, const std::string& archive) {
  const Outcome outcome = run(kUnzip, {{"-t", archive}, dir.path()});
  EXPECT_EQ(0, outcome.status) << archive << ": " << outcome.out << outcome.err;
}

// quorvel-show --check finds nothing: the packet whole, HEADERS.DAT in step with it.
void expectCheckClean(const ScratchDirectory& dir, const std::string& file) {
  const Outcome outcome = run(kShowBinary, {{"--check", file}, dir.path()});
  EXPECT_EQ(0, outcome.status) << outcome.out << outcome.err;
}

// Adds a file to the archive with zip, as a reader adds its own.
void addToArchive(const ScratchDirectory& dir, const std::string& archive, const std::string& name,
                  const std::string& bytes) {
  dir.write(name, bytes);
  ASSERT_EQ(0, run(kZip, {{"-q", "-X", archive, name}, dir.path()}).status);
  std::filesystem::remove(dir.path() / name);
}

// The section of HEADERS.DAT named so, from its line to the next section's.
std::string sectionOf(const std::string& headers, const std::string& name) {
  const std::size_t begin = headers.find("[" + name + "]");
  if (begin == std::string::npos) return "";
  return headers.substr(begin, headers.find('[', begin + 1) - begin);
}

std::string removeLine(const std::string& file, std::size_t number, const std::string& subject,
                       const std::string& rest) {
  return file + ": message " + std::to_string(number) + " (to REVA HOLTMANN, subject \"" + subject +
         "\") removed, " + rest + "\n";
}

TEST(Removal, ABarePacketLosesTheMessageAndKeepsEveryOtherByte) {
  for (std::size_t number = 1; number <= 3; ++number) {
    SCOPED_TRACE(number);
    ScratchDirectory dir;
    dir.write("msg.txt", "Line 1\r\nLine 2\r\n");
    for (const std::string subject : {"First", "Second", "Third"}) {
      ASSERT_EQ(0, run(kBinary, {post("norvabbs", subject), dir.path()}).status);
    }
    const std::string before = dir.read("NORVABBS.MSG").value_or("");
    const std::vector<std::string> subjects = subjectsIn(before);
    const Outcome outcome =
        run(kShowBinary, {{"--remove", std::to_string(number), "norvabbs.msg"}, dir.path()});
    EXPECT_EQ(0, outcome.status) << outcome.err;
    EXPECT_EQ(removeLine("norvabbs.msg", number, subjects[number - 1], "2 left"), outcome.out);
    EXPECT_EQ("", outcome.err);
    EXPECT_EQ(without(before, number), dir.read("NORVABBS.MSG"));
    // Nothing beside it: the new packet had no name before it took the packet's.
    EXPECT_EQ((std::vector<std::string>{"NORVABBS.MSG", "msg.txt"}), dir.entries());
    expectCheckClean(dir, "NORVABBS.MSG");
  }
}

TEST(Removal, ThePacketOfTheLastMessageKeepsItsIdRecordAndTakesPostsAgain) {
  ScratchDirectory dir;
  dir.write("msg.txt", "Line 1\r\n");
  ASSERT_EQ(0, run(kBinary, {post("norvabbs", "Only"), dir.path()}).status);
  const std::string before = dir.read("NORVABBS.MSG").value_or("");
  const Outcome outcome = run(kShowBinary, {{"--remove", "1", "NORVABBS.MSG"}, dir.path()});
  EXPECT_EQ(0, outcome.status) << outcome.err;
  EXPECT_EQ(removeLine("NORVABBS.MSG", 1, "Only", "none left"), outcome.out);
  EXPECT_EQ(before.substr(0, kRecordSize), dir.read("NORVABBS.MSG"));
  ASSERT_EQ(0, run(kBinary, {post("norvabbs", "Again"), dir.path()}).status);
  EXPECT_EQ(std::vector<std::string>{"Again"}, subjectsIn(dir.read("NORVABBS.MSG").value_or("")));
}

TEST(Removal, AnArchiveKeepsItsOtherFilesAndHeadersDatInStep) {
  ScratchDirectory dir;
  dir.write("msg.txt", "Line 1\r\nLine 2\r\n");
  for (const std::string subject : {"First", "Second", "Third"}) {
    ASSERT_EQ(0,
              run(kBinary, {post("norvabbs", subject, {"--rep", "--headers"}), dir.path()}).status);
  }
  const std::string door = std::string("door\0\xE3\xFF data", 12);
  addToArchive(dir, "NORVABBS.REP", "TODOOR.EXT", door);
  const std::string packet = member(dir, "NORVABBS.REP", "NORVABBS.MSG").value_or("");
  const std::string headers = member(dir, "NORVABBS.REP", "HEADERS.DAT").value_or("");
  const ReplyPacketContents contents = contentsOf(packet);
  ASSERT_EQ(3u, contents.messages.size());
  const std::size_t second =
      kRecordSize + contents.messages[0].header.size() + contents.messages[0].text.size();
  const std::size_t third =
      second + contents.messages[1].header.size() + contents.messages[1].text.size();

  Outcome outcome = run(kShowBinary, {{"--remove", "2", "NORVABBS.REP"}, dir.path()});
  EXPECT_EQ(0, outcome.status) << outcome.err;
  EXPECT_EQ(removeLine("NORVABBS.REP", 2, "Second", "2 left"), outcome.out);
  expectArchiveTestsClean(dir, "NORVABBS.REP");
  expectCheckClean(dir, "NORVABBS.REP");
  EXPECT_EQ(without(packet, 2), member(dir, "NORVABBS.REP", "NORVABBS.MSG"));
  EXPECT_EQ(door, member(dir, "NORVABBS.REP", "TODOOR.EXT"));
  // The first section as it was, the third's under the second's name, the second's gone.
  const std::string after = member(dir, "NORVABBS.REP", "HEADERS.DAT").value_or("");
  const std::string secondName = headersSectionName(second);
  const std::string thirdName = headersSectionName(third);
  std::string moved = sectionOf(headers, thirdName);
  moved.replace(1, thirdName.size(), secondName);
  EXPECT_EQ(sectionOf(headers, "80") + moved, after);

  // The last of two, then the only one: the member and HEADERS.DAT go, the door's file stays.
  outcome = run(kShowBinary, {{"--remove", "2", "NORVABBS.REP"}, dir.path()});
  EXPECT_EQ(removeLine("NORVABBS.REP", 2, "Third", "1 left"), outcome.out);
  EXPECT_EQ(without(without(packet, 2), 2), member(dir, "NORVABBS.REP", "NORVABBS.MSG"));
  EXPECT_EQ(sectionOf(headers, "80"), member(dir, "NORVABBS.REP", "HEADERS.DAT"));
  expectCheckClean(dir, "NORVABBS.REP");
  outcome = run(kShowBinary, {{"--remove", "1", "NORVABBS.REP"}, dir.path()});
  EXPECT_EQ(0, outcome.status) << outcome.err;
  EXPECT_NE(std::string::npos, outcome.out.find("subject \"First\") removed"));
  EXPECT_TRUE(
      outcome.out.ends_with("none left: NORVABBS.MSG and HEADERS.DAT taken out of the archive\n"))
      << outcome.out;
  expectArchiveTestsClean(dir, "NORVABBS.REP");
  EXPECT_EQ(std::vector<std::string>{"TODOOR.EXT"}, members(dir, "NORVABBS.REP"));
  EXPECT_EQ(door, member(dir, "NORVABBS.REP", "TODOOR.EXT"));
}

TEST(Removal, AnArchiveThatHeldOnlyTheMessageIsRemoved) {
  ScratchDirectory dir;
  dir.write("msg.txt", "Line 1\r\n");
  ASSERT_EQ(0, run(kBinary, {post("norvabbs", "Only", {"--rep", "--headers"}), dir.path()}).status);
  Outcome outcome = run(kShowBinary, {{"-n", "--remove", "1", "NORVABBS.REP"}, dir.path()});
  EXPECT_EQ(0, outcome.status) << outcome.err;
  EXPECT_EQ((std::vector<std::string>{"HEADERS.DAT", "NORVABBS.MSG"}),
            members(dir, "NORVABBS.REP"));
  outcome = run(kShowBinary, {{"--remove", "1", "NORVABBS.REP"}, dir.path()});
  EXPECT_EQ(0, outcome.status) << outcome.err;
  EXPECT_EQ(removeLine("NORVABBS.REP", 1, "Only",
                       "none left: NORVABBS.MSG and HEADERS.DAT taken out of the archive; the "
                       "archive, holding nothing else, is removed"),
            outcome.out);
  EXPECT_EQ(std::vector<std::string>{"msg.txt"}, dir.entries());
}

TEST(Removal, RefusalsNameTheFileAndTheReasonAndChangeNothing) {
  ScratchDirectory dir;
  dir.write("msg.txt", "Line 1\r\n");
  ASSERT_EQ(0, run(kBinary, {post("norvabbs", "First"), dir.path()}).status);
  ASSERT_EQ(0, run(kBinary, {post("norvabbs", "Second"), dir.path()}).status);
  std::string damaged = dir.read("NORVABBS.MSG").value_or("");
  damaged[kRecordSize * 3 + kActiveFlagField.offset] = ' ';
  dir.write("KILNBBS.MSG", damaged);
  dir.write("MOORBBS.REP", "no archive");
  const std::string packet = dir.read("NORVABBS.MSG").value_or("");
  const struct {
    std::vector<std::string> arguments;
    int status;
    std::string err;
  } cases[] = {
      {{"--remove", "1", "KILNBBS.MSG"},
       65,
       "KILNBBS.MSG: not a whole reply packet: message 2, record 4, active flag: not 225"},
      {{"--remove", "3", "NORVABBS.MSG"}, 65, "NORVABBS.MSG: no message 3: it holds 2 messages"},
      {{"--remove", "first", "NORVABBS.MSG"},
       64,
       "quorvel-show: --remove takes a message's number, from 1 as the listing numbers them, "
       "not \"first\""},
      {{"--remove", "1", "GONEBBS.MSG"}, 66, "GONEBBS.MSG: cannot be read: no such file"},
      {{"--remove", "1", "GONEBBS.REP"}, 66, "GONEBBS.REP: cannot be read: no such file"},
      {{"--remove", "1", "MOORBBS.REP"}, 65, "MOORBBS.REP: not a readable ZIP archive"},
      {{"--dry-run", "--remove", "2", "NORVABBS.MSG"}, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    const Outcome outcome = run(kShowBinary, {c.arguments, dir.path()});
    EXPECT_EQ(c.status, outcome.status);
    EXPECT_EQ(c.err.empty() ? "" : c.err + "\n", outcome.err);
    EXPECT_EQ(packet, dir.read("NORVABBS.MSG"));
    EXPECT_EQ(damaged, dir.read("KILNBBS.MSG"));
    EXPECT_EQ((std::vector<std::string>{"KILNBBS.MSG", "MOORBBS.REP", "NORVABBS.MSG", "msg.txt"}),
              dir.entries());
  }
}

// One posted message of about 16 KiB, to be copied into large packets under other subjects.
std::string postedMessage(const std::string& id) {
  ScratchDirectory dir;
  std::string text;
  for (int i = 1; i <= 150; ++i) {
    text += "Line " + std::to_string(i) + std::string(100, '.') + "\r\n";
  }
  dir.write("msg.txt", text);
  EXPECT_EQ(0, run(kBinary, {post(id, "Template"), dir.path()}).status);
  const ReplyPacketContents contents = contentsOf(dir.read(id + ".MSG").value_or(""));
  EXPECT_FALSE(contents.messages.empty());  // the first part is the one copied
  return contents.messages.empty() ? "" : contents.messages[0].header + contents.messages[0].text;
}

std::string withSubject(std::string message, const std::string& subject) {
  std::string field = subject;
  field.resize(kSubjectField.width, ' ');
  message.replace(kSubjectField.offset, kSubjectField.width, field);
  return message;
}

// The packet ID.MSG of count copies of the message, subjects M1, M2, ..., written copy by copy so
// that a packet of many megabytes never stands in the test's own memory, which a forked program
// would count as its own.
void writeLargePacket(const ScratchDirectory& dir, const std::string& id, int count) {
  const std::string one = postedMessage(id);
  std::ofstream file(dir.path() / (id + ".MSG"), std::ios::binary);
  file << id << std::string(kRecordSize - id.size(), ' ');
  for (int i = 1; i <= count; ++i) file << withSubject(one, "M" + std::to_string(i));
}

TEST(Removal, ALargePacketIsCopiedInBoundedMemory) {
  ScratchDirectory dir;
  writeLargePacket(dir, "NORVABBS", 2500);  // about 40 MB
  ASSERT_EQ(0, run(kZip, {{"-q", "-X", "NORVABBS.REP", "NORVABBS.MSG"}, dir.path()}).status);
  std::filesystem::copy_file(dir.path() / "NORVABBS.MSG", dir.path() / "BEFORE");
  for (const std::string file : {"NORVABBS.MSG", "NORVABBS.REP"}) {
    SCOPED_TRACE(file);
    const Outcome outcome = run(kShowBinary, {{"--remove", "1250", file}, dir.path()});
    EXPECT_EQ(0, outcome.status) << outcome.err;
#if !defined(__SANITIZE_ADDRESS__)  // the sanitizer keeps freed memory in quarantine
    EXPECT_LT(outcome.maxResidentKiB, 20 * 1024);
#endif
  }
  const std::string expected = without(dir.read("BEFORE").value_or(""), 1250);
  EXPECT_EQ(expected, dir.read("NORVABBS.MSG"));
  EXPECT_EQ(expected, member(dir, "NORVABBS.REP", "NORVABBS.MSG"));
}

// The killed rounds: removals of message 1 killed at random moments while a post goes into the
// same packet. Each round leaves the messages before it, the first one perhaps gone, and the
// post's message after them.
struct KilledRounds {
  std::string file;                  // what the removal names
  std::vector<std::string> options;  // of the posts
  std::function<std::string(const ScratchDirectory&)> packetOf;
  std::function<void(const ScratchDirectory&)> check;  // everything else that must hold
  std::vector<std::string> entries;                    // the folder's, leftovers aside
  // The temporary file a run killed between naming it and renaming it leaves behind; the
  // archive store removes those of its own at its next opening, a bare one is the test's to.
  std::string leftoverPrefix;
  bool storeRemovesLeftovers = false;
};

void runKilledRounds(const KilledRounds& rounds, ScratchDirectory& dir) {
  dir.write("msg.txt", "Posted while a removal runs\r\n");
  // How long one removal takes, on a copy.
  ScratchDirectory reference;
  for (const std::string& name : dir.entries()) {
    reference.write(name, dir.read(name).value_or(""));
  }
  const auto begin = std::chrono::steady_clock::now();
  ASSERT_EQ(0, run(kShowBinary, {{"--remove", "1", rounds.file}, reference.path()}).status);
  const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - begin);

  std::mt19937 random(20261225);
  // Up to twice as long: a removal that waits for the post's lock takes longer, and some must
  // get past their rename.
  std::uniform_int_distribution<long> microseconds(0, 2 * took.count());
  std::vector<std::string> subjects = subjectsIn(rounds.packetOf(dir));
  int cut = 0;
  int removed = 0;
  std::set<std::string> leftovers;
  // The folder's entries but the leftovers, which are counted, and taken when nobody else does.
  const auto entriesBesideLeftovers = [&] {
    std::vector<std::string> others;
    for (const std::string& name : dir.entries()) {
      if (!name.starts_with(rounds.leftoverPrefix)) {
        others.push_back(name);
        continue;
      }
      leftovers.insert(name);
      if (!rounds.storeRemovesLeftovers) std::filesystem::remove(dir.path() / name);
    }
    return others;
  };
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    const std::string posted = "Post " + std::to_string(round);
    const pid_t removal = start(kShowBinary, {{"--remove", "1", rounds.file}, dir.path()});
    const pid_t poster = start(
        kBinary,
        {post(rounds.file.substr(0, rounds.file.find('.')), posted, rounds.options), dir.path()});
    usleep(static_cast<useconds_t>(microseconds(random)));
    kill(removal, SIGKILL);
    const int raw = waitForWaitStatus(removal, 60);
    if (raw != -1 && WIFSIGNALED(raw) && WTERMSIG(raw) == SIGKILL) ++cut;
    ASSERT_EQ(0, waitForExit(poster, 60));
    EXPECT_EQ(rounds.entries, entriesBesideLeftovers());
    const std::vector<std::string> now = subjectsIn(rounds.packetOf(dir));
    ASSERT_FALSE(subjects.empty());
    std::vector<std::string> expected = subjects;
    if (!now.empty() && now.front() != subjects.front()) {
      expected.erase(expected.begin());
      ++removed;
    }
    expected.push_back(posted);
    ASSERT_EQ(expected, now);
    rounds.check(dir);
    subjects = now;
  }
  EXPECT_GT(cut, 0) << "no removal was killed before its end";
  testing::Test::RecordProperty("removals cut", cut);
  testing::Test::RecordProperty("removals done", removed);
  testing::Test::RecordProperty("files left behind", static_cast<int>(leftovers.size()));
  // A removal that runs to its end leaves nothing beside the packet.
  const Outcome last = run(kShowBinary, {{"--remove", "1", rounds.file}, dir.path()});
  EXPECT_EQ(0, last.status) << last.err;
  EXPECT_EQ(rounds.entries, dir.entries());
  rounds.check(dir);
}

TEST(Removal, RemovalsKilledAtRandomMomentsLeaveWholePacketsWithEveryOtherMessage) {
  ScratchDirectory dir;
  writeLargePacket(dir, "BIG", 800);  // about 13 MB
  runKilledRounds({"BIG.MSG",
                   {},
                   [](const ScratchDirectory& d) { return d.read("BIG.MSG").value_or(""); },
                   [](const ScratchDirectory&) {},
                   {"BIG.MSG", "msg.txt"},
                   "BIG.MSG.tmp-"},
                  dir);
}

TEST(Removal, ArchiveRemovalsKilledAtRandomMomentsLeaveWholeArchivesInStep) {
  ScratchDirectory dir;
  writeLargePacket(dir, "BIG", 250);  // about 4 MB
  std::string headers;
  std::size_t offset = kRecordSize;
  for (const PacketMessage& m : contentsOf(dir.read("BIG.MSG").value_or("")).messages) {
    headers += "[" + headersSectionName(offset) + "]\r\nUtf8 = false\r\nConference: 12\r\n\r\n";
    offset += m.header.size() + m.text.size();
  }
  dir.write("HEADERS.DAT", headers);
  ASSERT_EQ(
      0, run(kZip, {{"-q", "-X", "-m", "BIG.REP", "BIG.MSG", "HEADERS.DAT"}, dir.path()}).status);
  runKilledRounds(
      {"BIG.REP",
       {"--rep"},
       [](const ScratchDirectory& d) { return member(d, "BIG.REP", "BIG.MSG").value_or(""); },
       [](const ScratchDirectory& d) {
         expectArchiveTestsClean(d, "BIG.REP");
         expectCheckClean(d, "BIG.REP");
       },
       {"BIG.REP", "msg.txt"},
       ".BIG.REP.quorvel-",
       true},
      dir);
}

}  // namespace
}  // namespace quorvel::e2e
