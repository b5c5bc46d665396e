// Reply archives on a real disk: --rep posting into new and existing BBSID.REP archives, what
// stays of an archive that cannot be written, many runs into one archive at once, and
// quorvel-show listing and checking archives. zip and unzip make and test the archives.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <chrono>
#include <csignal>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>

#include "archive_files.h"
#include "harness.h"
#include "packet/packet_reader.h"

namespace quorvel::e2e {
namespace {

// Both paths come from macros that the build must define as strings; the tests start the programs
// as separate processes, so a crash or a hang in one shows up as a bad exit status.
const std::string kBinary = QUORVEL_BINARY;
const std::string kShowBinary = QUORVEL_SHOW_BINARY;

// Arguments for one --rep run: text file, board, sender, recipient, subject, conference. The run's
// folder must already hold msg.txt. A conference such as "#staff" names a group file instead, and
// the boards and recipients then come from that file's lines.
std::vector<std::string> post(std::string id, std::string subject, std::string conference = "801") {
  return {"--rep",         "msg.txt",          std::move(id),        "Tomas;Pelligrew",
          "Reva;Holtmann", std::move(subject), std::move(conference)};
}

// A reference to the function itself, for shorter tests. An absent member gives nothing, which
// most callers turn into an empty string with value_or, so that it ends as a failed check rather
// than an exception.
const auto& member = archiveMember;

const auto& members = archiveMembers;

// unzip -t unpacks each member and compares its CRC. Its status is 0 only without errors and
// warnings, so a mere warning fails here too. The check does not stop the test, which goes on to
// its other checks.
void expectArchiveTestsClean(const ScratchDirectory& dir, const std::string& archive) {
  const Outcome outcome = run(kUnzip, {{"-t", archive}, dir.path()});
  EXPECT_EQ(0, outcome.status) << archive << ": " << outcome.out << outcome.err;
}

// An unreadable packet gives an empty ID, which then differs from the board name the caller
// expects.
std::string packetIdIn(const std::string& packet) {
  const Result<ReplyPacketContents> contents = readReplyPacket(packet);
  return contents.ok() ? contents.value().packetId : "";
}

// The fixed seed gives the same bytes on each call and each platform, since the standard defines
// this generator's output. A failure can therefore be repeated with identical archives.
std::string randomBytes(std::size_t count) {
  std::mt19937 generator(7);
  std::string bytes(count, '\0');
  for (char& c : bytes) c = static_cast<char>(generator() & 0xFF);
  return bytes;
}

// An archive made by zip: the packet as MSG member (when given) and another member.
void makeArchive(const ScratchDirectory& dir, const std::string& archive,
                 const std::string& memberName, const std::optional<std::string>& packet,
                 const std::string& otherName, const std::string& otherBytes) {
  // -q keeps zip quiet and -X leaves out extra file attributes. zip runs inside the scratch
  // folder, so the archive name may hold a subfolder, as "reader/NORVABBS.REP" does, but that
  // folder must exist first.
  std::vector<std::string> arguments = {"-q", "-X", archive, otherName};
  dir.write(otherName, otherBytes);
  // Without a packet the member name is not used at all, so a caller may pass an empty one.
  if (packet) {
    dir.write(memberName, *packet);
    arguments.push_back(memberName);
  }
  // A failed assertion returns from this helper only; the calling test goes on and fails at its
  // own checks.
  ASSERT_EQ(0, run(kZip, {arguments, dir.path()}).status);
  std::filesystem::remove(dir.path() / otherName);
  if (packet) std::filesystem::remove(dir.path() / memberName);
}

// The board is given in lower case and no archive exists yet, so the program picks both names
// itself, in upper case. The exact folder listing also shows that no bare NORVABBS.MSG and no
// temporary file stays behind.
TEST(ReplyArchive, ANewArchiveGetsUpperCaseNamesAndThePacketIdRecord) {
  ScratchDirectory dir;
  dir.write("msg.txt", "Hello\r\n");
  const Outcome outcome = run(kBinary, {post("norvabbs", "First"), dir.path()});
  EXPECT_EQ(0, outcome.status) << outcome.err;
  EXPECT_EQ("", outcome.err);
  EXPECT_EQ((std::vector<std::string>{"NORVABBS.REP", "msg.txt"}), dir.entries());
  EXPECT_EQ(std::vector<std::string>{"NORVABBS.MSG"}, members(dir, "NORVABBS.REP"));
  const std::string packet = member(dir, "NORVABBS.REP", "NORVABBS.MSG").value_or("");
  EXPECT_EQ("NORVABBS", packetIdIn(packet));
  EXPECT_EQ(std::vector<std::string>{"First"}, subjectsIn(packet));
  expectArchiveTestsClean(dir, "NORVABBS.REP");
}

// The run names the board "NorvaBBS", which matches neither spelling on disk. The program must
// therefore find the archive and its member whatever their case, and keep the names it finds
// instead of adding upper-case ones beside them.
TEST(ReplyArchive, AnExistingArchiveKeepsItsOtherMembersByteForByte) {
  const struct {
    const char* what;
    std::string archive;
    std::string memberName;
    bool withPacket;
  } cases[] = {
      {"upper case with a packet", "NORVABBS.REP", "NORVABBS.MSG", true},
      {"lower case with a packet", "norvabbs.rep", "norvabbs.msg", true},
      {"without a packet member yet", "NORVABBS.REP", "NORVABBS.MSG", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory dir;
    dir.write("msg.txt", "Hello\r\n");
    // Incompressible, so that a member rewritten rather than copied would show.
    const std::string door = randomBytes(40000);
    std::optional<std::string> packet;
    // Without --rep the program writes a bare NORVABBS.MSG. It does so in a folder of its own, so
    // that the file cannot turn up in the listing checked below.
    if (c.withPacket) {
      ScratchDirectory first;
      first.write("msg.txt", "Before\r\n");
      ASSERT_EQ(
          0,
          run(kBinary, {{"msg.txt", "norvabbs", "A", "B", "Earlier", "801"}, first.path()}).status);
      packet = first.read("NORVABBS.MSG");
    }
    makeArchive(dir, c.archive, c.memberName, packet, "TODOOR.EXT", door);
    // 0640 differs from the 0644 a new file usually gets, so a replacement file that did not take
    // over the old archive's mode would show.
    chmod((dir.path() / c.archive).c_str(), 0640);

    const Outcome outcome = run(kBinary, {post("NorvaBBS", "Second"), dir.path()});
    EXPECT_EQ(0, outcome.status) << outcome.err;
    std::vector<std::string> entries = {c.archive, "msg.txt"};
    // The listing comes back in byte order, where upper case precedes lower case: "NORVABBS.REP"
    // stands before "msg.txt", but "norvabbs.rep" after it. Sorting the expected names suits both
    // cases.
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, dir.entries());
    // Compared inside EXPECT_TRUE so that a failure does not print 40000 random bytes. A missing
    // member is an empty optional, which equals no string, so it fails as well.
    EXPECT_TRUE(door == member(dir, c.archive, "TODOOR.EXT")) << "the other member changed";
    const std::vector<std::string> names = members(dir, c.archive);
    // Exactly two members: a packet added under a second spelling of its name would make three.
    EXPECT_EQ(2u, names.size());
    EXPECT_NE(names.end(), std::find(names.begin(), names.end(), c.memberName));
    const std::string posted = member(dir, c.archive, c.memberName).value_or("");
    const std::vector<std::string> expected = c.withPacket
                                                  ? std::vector<std::string>{"Earlier", "Second"}
                                                  : std::vector<std::string>{"Second"};
    EXPECT_EQ(expected, subjectsIn(posted));
    EXPECT_EQ("NORVABBS", packetIdIn(posted));
    struct stat status {};
    ASSERT_EQ(0, stat((dir.path() / c.archive).c_str(), &status));
    EXPECT_EQ(0640u, status.st_mode & 0777);  // the archive's mode stays
    expectArchiveTestsClean(dir, c.archive);
  }
}

// norvabbs stands twice in the group with different recipients, so its one archive gets two
// messages and kilnbbs gets one. The listing has no UNUSED.REP, which shows that the board on the
// command line plays no part in a group run.
TEST(ReplyArchive, AGroupRunPostsIntoTheArchiveOfEveryRecipientsBoard) {
  ScratchDirectory dir;
  dir.write("msg.txt", "Hello\r\n");
  dir.write("STAFF.GRP", "norvabbs Reva;Holtmann 801\r\nkilnbbs Sysop 12\r\nnorvabbs Ada 802\r\n");
  const Outcome outcome = run(kBinary, {post("unused", "Minutes", "#staff"), dir.path()});
  EXPECT_EQ(0, outcome.status) << outcome.err;
  EXPECT_EQ((std::vector<std::string>{"KILNBBS.REP", "NORVABBS.REP", "STAFF.GRP", "msg.txt"}),
            dir.entries());
  EXPECT_EQ((std::vector<std::string>{"Minutes", "Minutes"}),
            subjectsIn(member(dir, "NORVABBS.REP", "NORVABBS.MSG").value_or("")));
  EXPECT_EQ(std::vector<std::string>{"Minutes"},
            subjectsIn(member(dir, "KILNBBS.REP", "KILNBBS.MSG").value_or("")));
  expectArchiveTestsClean(dir, "NORVABBS.REP");
  expectArchiveTestsClean(dir, "KILNBBS.REP");
}

TEST(ReplyArchive, AnArchiveThatCannotBeWrittenStaysWhole) {
  // fileSizeLimit works as a switch here: 0 means no limit, and another value is replaced below by
  // one worked out from the archive's real size.
  const struct {
    const char* what;
    bool readOnly;
    long fileSizeLimit;
    std::string err;
  } cases[] = {
      {"write-protected", true, 0,
       "Write error 70 in NORVABBS.REP: the archive is write-protected; the archive is as it "
       "was, nothing of this run is in it\n"},
      // Room for the member's copy beside the archive (a few records), not for the new archive.
      {"file-size limit", false, 1,
       "Write error 61 in NORVABBS.REP: the file-size limit is reached; the archive is as it "
       "was, nothing of this run is in it\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory dir;
    dir.write("msg.txt", "Hello\r\n");
    makeArchive(dir, "NORVABBS.REP", "NORVABBS.MSG", std::nullopt, "TODOOR.EXT",
                randomBytes(40000));
    const std::string before = dir.read("NORVABBS.REP").value_or("");
    // Putting a new file in place by rename needs write permission on the folder, not on the old
    // file. A mode of 0444 is thus honoured only if the program looks at the archive's own
    // permissions.
    if (c.readOnly) chmod((dir.path() / "NORVABBS.REP").c_str(), 0444);
    Launch launch{post("norvabbs", "Lost"), dir.path()};
    // The limit is 64 bytes above the old size. A new member named NORVABBS.MSG needs 30 + 12
    // bytes of local header and 46 + 12 in the central directory, 100 in all before any data, and
    // the random door file does not shrink to make room. Writing the new archive must therefore
    // fail partway.
    launch.fileSizeLimit = c.fileSizeLimit == 0 ? 0 : static_cast<long>(before.size()) + 64;
    const Outcome outcome = run(kBinary, launch);
    EXPECT_EQ(74, outcome.status);
    EXPECT_EQ(c.err, outcome.err);
    // Only a byte-for-byte comparison proves the message's promise that the archive is as it was;
    // a rewritten archive with equal members could still differ.
    EXPECT_TRUE(before == dir.read("NORVABBS.REP")) << "the archive changed";
    // No temporary file is left beside it.
    EXPECT_EQ((std::vector<std::string>{"NORVABBS.REP", "msg.txt"}), dir.entries());
  }
}

TEST(ReplyArchive, ADamagedArchiveIsNotOpened) {
  ScratchDirectory dir;
  dir.write("msg.txt", "Hello\r\n");
  // The first four bytes are the signature that opens a ZIP member, so the file begins like an
  // archive, but no central directory follows. The space after \x04 also ends the hex escape.
  dir.write("NORVABBS.REP", "PK\x03\x04 this is no archive");
  const Outcome outcome = run(kBinary, {post("norvabbs", "Lost"), dir.path()});
  EXPECT_EQ(74, outcome.status);
  // One newline means one line of error: the failure is reported once. The wording is checked only
  // for the archive's name and "damaged", so the rest may change freely.
  EXPECT_EQ(1, std::count(outcome.err.begin(), outcome.err.end(), '\n')) << outcome.err;
  EXPECT_NE(std::string::npos, outcome.err.find("NORVABBS.REP")) << outcome.err;
  EXPECT_NE(std::string::npos, outcome.err.find("damaged")) << outcome.err;
  EXPECT_EQ("PK\x03\x04 this is no archive", dir.read("NORVABBS.REP").value_or(""));
}

TEST(ReplyArchive, RunsAtOnceIntoOneArchiveEachLandExactlyOnce) {
  ScratchDirectory dir;
  dir.write("msg.txt", "Hello\r\n");
  constexpr int kRuns = 16;
  std::vector<pid_t> programs;
  for (int i = 0; i < kRuns; ++i) {
    // All sixteen are started before the first is waited for, so that they overlap and compete for
    // the same archive, which at first does not exist.
    programs.push_back(start(kBinary, {post("norvabbs", "Run" + std::to_string(i)), dir.path()}));
  }
  for (const pid_t program : programs) EXPECT_EQ(0, waitForExit(program, 60));
  std::vector<std::string> subjects =
      subjectsIn(member(dir, "NORVABBS.REP", "NORVABBS.MSG").value_or(""));
  // The order in which the runs get their turn is not fixed, so both lists are sorted, as strings:
  // Run1, Run10, Run11 and so on before Run2. Comparing whole lists catches a lost message as well
  // as a doubled one.
  std::sort(subjects.begin(), subjects.end());
  std::vector<std::string> expected;
  for (int i = 0; i < kRuns; ++i) expected.push_back("Run" + std::to_string(i));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, subjects);
  expectArchiveTestsClean(dir, "NORVABBS.REP");
  EXPECT_EQ((std::vector<std::string>{"NORVABBS.REP", "msg.txt"}), dir.entries());
}

// Each run touches four archives, so runs could also block one another between archives; the wait
// limit turns such a standstill into a failure.
TEST(ReplyArchive, GroupRunsAtOnceIntoFourArchivesEachLandExactlyOnce) {
  ScratchDirectory dir;
  dir.write("msg.txt", "Hello\r\n");
  dir.write("four.grp", "aaa Ada 1\r\nbbb Bo 2\r\nccc Cy 3\r\nddd Di 4\r\naaa Ed 1\r\n");
  constexpr int kRuns = 16;
  std::vector<pid_t> programs;
  for (int i = 0; i < kRuns; ++i) {
    // The two "x" arguments fill the places of board and recipient, which the lines of four.grp
    // supply.
    programs.push_back(start(kBinary, {{"--rep", "msg.txt", "x", "Tomas;Pelligrew", "x",
                                        "Run" + std::to_string(i), "#four"},
                                       dir.path()}));
  }
  for (const pid_t program : programs) EXPECT_EQ(0, waitForExit(program, 120));
  // Messages each run adds per board. aaa has two lines in the group, so AAA.REP ends with 16 * 2
  // = 32 messages and each other archive with 16.
  const std::map<std::string, int> perRun = {{"AAA", 2}, {"BBB", 1}, {"CCC", 1}, {"DDD", 1}};
  for (const auto& [id, count] : perRun) {
    SCOPED_TRACE(id);
    expectArchiveTestsClean(dir, id + ".REP");
    std::vector<std::string> subjects =
        subjectsIn(member(dir, id + ".REP", id + ".MSG").value_or(""));
    std::sort(subjects.begin(), subjects.end());
    std::vector<std::string> expected;
    for (int i = 0; i < kRuns; ++i) {
      for (int k = 0; k < count; ++k) expected.push_back("Run" + std::to_string(i));
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, subjects);
  }
}

TEST(ReplyArchive, AGroupRunMeetsEveryBoardsArchiveBeforeItsFirstMessage) {
  // A three-part text to three boards; the last board's archive is the odd one.
  std::string text;
  for (int i = 1; i <= 200; ++i) text += "Line " + std::to_string(i) + "\r\n";
  const std::vector<std::string> arguments = {"--rep", "msg.txt", "x",     "Tomas;Pelligrew",
                                              "x",     "Minutes", "#three"};
  std::string damaged;
  {
    ScratchDirectory earlier;
    earlier.write("msg.txt", "Earlier\r\n");
    ASSERT_EQ(
        0, run(kBinary, {{"msg.txt", "ccc", "Ada", "All", "Earlier", "3"}, earlier.path()}).status);
    damaged = earlier.read("CCC.MSG").value_or("");
    // Records are 128 bytes long and the first holds the packet ID, so the first message's header
    // starts at offset 128. Its block count is the six characters at 116 within it, bytes 244 to
    // 249 of the packet. With letters there, a reader cannot tell where the message ends.
    damaged.replace(128 + 116, 6, "xxxxxx");  // record 2 counts no blocks: no header
  }
  // The two kinds of damage have different reach. A broken packet inside a sound ZIP stops the run
  // for all three boards, while a file that is no ZIP costs only its own board the messages. The
  // status is 74 in both cases.
  const struct {
    const char* what;
    bool damagedPacket;  // else an archive libzip cannot read
    std::size_t partsToTheOthers;
  } cases[] = {
      {"a damaged packet: nothing is posted anywhere", true, 0},
      {"no readable archive: the others get every part", false, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory dir;
    dir.write("msg.txt", text);
    dir.write("three.grp", "aaa Ada 1\r\nbbb Bo 2\r\nccc Cy 3\r\n");
    // AAA has an archive and BBB has none, so "nothing posted" is seen in two ways: an archive
    // left unchanged and an archive not created.
    makeArchive(dir, "AAA.REP", "AAA.MSG", std::nullopt, "TODOOR.EXT", "door");
    if (c.damagedPacket) {
      makeArchive(dir, "CCC.REP", "CCC.MSG", damaged, "TODOOR.EXT", "door");
    } else {
      // The space after \x04 is needed: the c of "cut" is a hex digit and would otherwise become
      // part of the escape.
      dir.write("CCC.REP", "PK\x03\x04 cut short");
    }
    const std::string aaa = dir.read("AAA.REP").value_or("");
    const std::string ccc = dir.read("CCC.REP").value_or("");
    const Outcome outcome = run(kBinary, {arguments, dir.path()});
    EXPECT_EQ(74, outcome.status);
    // One line of error for the whole run, though three parts were meant for the odd board.
    EXPECT_EQ(1, std::count(outcome.err.begin(), outcome.err.end(), '\n')) << outcome.err;
    EXPECT_NE(std::string::npos, outcome.err.find("CCC.REP")) << outcome.err;
    EXPECT_EQ(ccc, dir.read("CCC.REP"));
    // ccc comes last in the group, so an untouched AAA.REP shows that its archive was looked into
    // before anything was written for the boards ahead of it.
    if (c.partsToTheOthers == 0) {
      EXPECT_EQ(aaa, dir.read("AAA.REP"));
      EXPECT_FALSE(dir.read("BBB.REP").has_value());
    } else {
      for (const std::string id : {"AAA", "BBB"}) {
        EXPECT_EQ(c.partsToTheOthers,
                  subjectsIn(member(dir, id + ".REP", id + ".MSG").value_or("")).size())
            << id;
      }
    }
  }
}

TEST(ReplyArchive, RunsKilledAtRandomMomentsLeaveWholeArchives) {
  // 84 parts to three boards, each archive holding a door's file: long enough a run that a
  // kill lands anywhere in it, the archives' writing at its end too.
  std::string text;
  for (int i = 1; i <= 6000; ++i)
    text += "Line " + std::to_string(i) + std::string(200, '.') + "\r\n";
  const std::vector<std::string> arguments = {"--rep", "msg.txt", "x",     "Tomas;Pelligrew",
                                              "x",     "Minutes", "#three"};
  const std::vector<std::string> boards = {"AAA", "BBB", "CCC"};
  ScratchDirectory dir;
  dir.write("msg.txt", text);
  dir.write("three.grp", "aaa Ada 1\r\nbbb Bo 2\r\nccc Cy 3\r\n");
  const std::string door = randomBytes(5000);
  for (const std::string& id : boards) {
    makeArchive(dir, id + ".REP", id + ".MSG", std::nullopt, "TODOOR.EXT", door);
  }
  // This first run is left to finish. It gives the time span from which the kill moments are
  // drawn, and the number of messages one complete run leaves in an archive.
  const auto begin = std::chrono::steady_clock::now();
  ASSERT_EQ(0, run(kBinary, {arguments, dir.path()}).status);
  const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - begin);
  const std::size_t parts = subjectsIn(member(dir, "AAA.REP", "AAA.MSG").value_or("")).size();
  // With a single part the remainder check in the rounds would hold for any count and could not
  // reveal half a run.
  ASSERT_GT(parts, 1u);

  // After each round a run in the same folder, posting to another board, finds what the cut run
  // left and says which boards have its messages.
  dir.write("probe.txt", "Probe\r\n");
  // The probe posts to ddd, outside the three boards, so it cannot change the counts that the next
  // round starts from.
  const std::vector<std::string> probe = {"--rep", "probe.txt", "ddd", "Ada", "All", "Probe", "1"};
  const auto postsIn = [&](const std::string& id) {
    return subjectsIn(member(dir, id + ".REP", id + ".MSG").value_or("")).size();
  };

  std::mt19937 random(20261225);
  // Delays run from 0 to the length of the uncut run. The seed is fixed, but that length is
  // measured, so the moments still differ from one test run to the next.
  std::uniform_int_distribution<long> microseconds(0, took.count());
  // cut counts runs that SIGKILL really ended; told counts the rounds in which a journal was left
  // for the probe to report.
  int cut = 0;
  int told = 0;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::map<std::string, std::size_t> before;
    for (const std::string& id : boards) before[id] = postsIn(id);
    const pid_t program = start(kBinary, {arguments, dir.path()});
    usleep(static_cast<useconds_t>(microseconds(random)));
    // The run may have ended already. As a child not yet waited for it keeps its process ID, so
    // the signal cannot reach some other process.
    kill(program, SIGKILL);
    const int raw = waitForWaitStatus(program, 60);
    // A run that finished before the signal has an ordinary exit status and is not counted; -1 is
    // kept apart because it is no wait status to take apart.
    if (raw != -1 && WIFSIGNALED(raw) && WTERMSIG(raw) == SIGKILL) ++cut;
    // Every archive is the old one or the new one: whole, its door's file byte for byte, and
    // holding whole runs only.
    std::vector<std::string> holding;
    std::vector<std::string> lacking;
    for (const std::string& id : boards) {
      SCOPED_TRACE(id);
      expectArchiveTestsClean(dir, id + ".REP");
      EXPECT_EQ(door, member(dir, id + ".REP", "TODOOR.EXT"));
      const std::size_t posts = postsIn(id);
      // With 84 parts to a run, an archive may hold 0, 84, 168 and so on. A count of 114 would
      // leave 30, the sign of a run written in part.
      EXPECT_EQ(0u, posts % parts);
      (posts > before[id] ? holding : lacking).push_back(id + ".REP");
    }
    // Looked for before the probe starts, because the probe clears away what the cut run left;
    // afterwards no name with .quorvel may remain in the folder.
    const bool journal = std::filesystem::exists(dir.path() / ".quorvel-journal");
    const Outcome probed = run(kBinary, {probe, dir.path()});
    EXPECT_EQ(0, probed.status) << probed.err;
    if (journal) {
      ++told;
      // The line names every archive once: those it says hold the cut run's messages grew,
      // those it says lack them did not, and none is one of which this cannot be told.
      const std::string start = "Warning: a run stopped while it wrote its archives: ";
      const std::size_t at = probed.err.find(start);
      ASSERT_NE(std::string::npos, at) << probed.err;
      // The rest of the line after the prefix. The prefix has 52 characters, so with the prefix at
      // 0 and the newline at 152 this takes the 100 characters from 52 on.
      const std::string line =
          probed.err.substr(at + start.size(), probed.err.find('\n', at) - at - start.size());
      std::map<std::string, std::string> said;  // archive: "in", "not in" or "unknown"
      std::string kind = "in";
      // Walks the line word by word. A known phrase at the current place sets the kind for the
      // names after it, and each word ending in .REP is filed under that kind. From "its messages
      // are in AAA.REP, BBB.REP; not in CCC.REP" come AAA and BBB as "in" and CCC as "not in".
      // Other words are passed over.
      for (std::size_t i = 0; i < line.size();) {
        for (const auto& [words, meaning] : std::vector<std::pair<std::string, std::string>>{
                 {"its messages are in ", "in"},
                 {"not in ", "not in"},
                 {"whether they are in ", "unknown"}}) {
          if (line.compare(i, words.size(), words) == 0) {
            kind = meaning;
            i += words.size();
          }
        }
        const std::size_t end = line.find_first_of(",; ", i);
        // The last name has no separator after it; npos as the length then takes everything to the
        // end of the line.
        const std::string name = line.substr(i, end == std::string::npos ? end : end - i);
        if (name.ends_with(".REP")) said[name] = kind;
        if (end == std::string::npos) break;
        i = line.find_first_not_of(",; ", end);
        if (i == std::string::npos) break;
        // After the names of unknown state the sentence goes on with "cannot", where the list of
        // archives ends.
        if (kind == "unknown" && line.compare(i, 6, "cannot") == 0) break;
      }
      // Checked before the lookups below, since said[archive] adds an empty entry for a name that
      // the line left out.
      EXPECT_EQ(boards.size(), said.size()) << line;
      for (const std::string& archive : holding) {
        EXPECT_EQ("in", said[archive]) << archive << ": " << line;
      }
      for (const std::string& archive : lacking) {
        EXPECT_EQ("not in", said[archive]) << archive << ": " << line;
      }
    } else {
      // Cut before its archives were written, or after all of them were.
      EXPECT_TRUE(holding.empty() || lacking.empty()) << probed.err;
      EXPECT_EQ(std::string::npos, probed.err.find("a run stopped")) << probed.err;
    }
    // Nothing of the cut run is left beside the archives.
    for (const std::string& entry : dir.entries()) {
      EXPECT_EQ(std::string::npos, entry.find(".quorvel")) << entry;
    }
  }
  // If each run had ended before its signal, the rounds would have passed without testing an
  // interruption at all.
  EXPECT_GT(cut, 0) << "no run was killed before its end";
  testing::Test::RecordProperty("runs cut", cut);
  testing::Test::RecordProperty("cut runs told of", told);
  // One more full run shows that the folder still takes posts after twenty interruptions.
  ASSERT_EQ(0, run(kBinary, {arguments, dir.path()}).status);
  for (const std::string& id : boards) expectArchiveTestsClean(dir, id + ".REP");
}

TEST(ReplyArchive, AGroupRunOverManyArchivesHoldsFewDescriptors) {
  // Each archive holds earlier messages, so each is read and copied; far more archives than the
  // run may hold descriptors.
  constexpr int kBoards = 120;
  ScratchDirectory dir;
  dir.write("msg.txt", "Hello\r\n");
  std::string list;
  for (int i = 0; i < kBoards; ++i) {
    const std::string id = "B" + std::to_string(1000 + i);
    list += id + " Sysop 1\r\n";
    ASSERT_EQ(
        0,
        run(kBinary, {{"--rep", "msg.txt", id, "Ada", "All", "Earlier", "1"}, dir.path()}).status);
  }
  dir.write("many.grp", list);
  Launch launch{{"--rep", "msg.txt", "x", "Ada", "x", "Minutes", "#many"}, dir.path()};
  // Set for the group run only; the runs that prepare the archives have no such limit. One
  // descriptor held per archive would need 120, so the run has to close archives as it goes.
  launch.openFileLimit = 32;
  const Outcome outcome = run(kBinary, launch);
  ASSERT_EQ(0, outcome.status) << outcome.err;
  for (int i = 0; i < kBoards; ++i) {
    const std::string id = "B" + std::to_string(1000 + i);
    EXPECT_EQ((std::vector<std::string>{"Earlier", "Minutes"}),
              subjectsIn(member(dir, id + ".REP", id + ".MSG").value_or("")))
        << id;
  }
  for (const std::string& entry : dir.entries()) {
    EXPECT_EQ(std::string::npos, entry.find(".quorvel")) << entry;
  }
}

TEST(ReplyArchive, ALinkedArchiveIsFollowedAndItsFileReplacedInItsOwnFolder) {
  ScratchDirectory dir;
  dir.write("msg.txt", "Hello\r\n");
  std::filesystem::create_directory(dir.path() / "reader");
  makeArchive(dir, "reader/NORVABBS.REP", "NORVABBS.MSG", std::nullopt, "TODOOR.EXT", "door");
  // The target is relative to the folder that holds the link, hence "reader/..." and not a path
  // from the root.
  std::filesystem::create_symlink("reader/NORVABBS.REP", dir.path() / "NORVABBS.REP");
  ASSERT_EQ(0, run(kBinary, {post("norvabbs", "Linked"), dir.path()}).status);
  // Renaming a new file onto the link's own name would turn the link into a regular file and leave
  // the reader's archive without the message. The link must survive with its target unchanged, and
  // the message must be in the file behind it.
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "NORVABBS.REP"));
  EXPECT_EQ("reader/NORVABBS.REP", std::filesystem::read_symlink(dir.path() / "NORVABBS.REP"));
  expectArchiveTestsClean(dir, "reader/NORVABBS.REP");
  EXPECT_EQ("door", member(dir, "reader/NORVABBS.REP", "TODOOR.EXT"));
  EXPECT_EQ((std::vector<std::string>{"Linked"}),
            subjectsIn(member(dir, "reader/NORVABBS.REP", "NORVABBS.MSG").value_or("")));
  EXPECT_EQ((std::vector<std::string>{"NORVABBS.REP", "msg.txt", "reader"}), dir.entries());
  // Counts the entries of the reader's folder: the archive alone, so no temporary file was left
  // next to the real file either.
  EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(dir.path() / "reader"),
                             std::filesystem::directory_iterator()));
}

TEST(ReplyArchive, ARunWaitingForAnotherOnesArchiveSaysSoOnItsTerminal) {
  ScratchDirectory dir;
  dir.write("msg.txt", "Hello\r\n");
  // Another run's hold on the folder's archives, for two seconds.
  const pid_t holder = start("/usr/bin/flock", {{dir.path().string(), "sleep", "2"}, dir.path()});
  // Half a second lets the holder get its lock first and still leaves about a second and a half in
  // which the run must wait.
  usleep(500 * 1000);
  Launch launch{post("norvabbs", "Waited"), dir.path()};
  // The waiting notice is asked for on a terminal, and what the run shows there is read from
  // outcome.out, not from err.
  launch.onTerminal = true;
  const Outcome outcome = run(kBinary, launch);
  EXPECT_EQ(0, waitForExit(holder, 10));
  EXPECT_EQ(0, outcome.status) << outcome.out;
  EXPECT_NE(std::string::npos,
            outcome.out.find("Waiting for NORVABBS.REP: another run is posting to it (Ctrl+C "
                             "gives up)"))
      << outcome.out;
  EXPECT_EQ((std::vector<std::string>{"Waited"}),
            subjectsIn(member(dir, "NORVABBS.REP", "NORVABBS.MSG").value_or("")));
}

TEST(ReplyArchive, AnArchiveHoldingItsPacketTwiceIsRefusedAndChecked) {
  ScratchDirectory dir;
  dir.write("msg.txt", "Hello\r\n");
  ASSERT_EQ(
      0,
      run(kBinary, {{"msg.txt", "norvabbs", "Ada", "All", "Earlier", "801"}, dir.path()}).status);
  // The same packet under two names that differ only in case. This needs a file system that tells
  // the two apart.
  std::filesystem::copy_file(dir.path() / "NORVABBS.MSG", dir.path() / "norvabbs.msg");
  ASSERT_EQ(0,
            run(kZip, {{"-q", "NORVABBS.REP", "NORVABBS.MSG", "norvabbs.msg"}, dir.path()}).status);
  std::filesystem::remove(dir.path() / "NORVABBS.MSG");
  std::filesystem::remove(dir.path() / "norvabbs.msg");
  const std::optional<std::string> before = dir.read("NORVABBS.REP");

  // Posting is refused outright, since a message added to one of the twins could be lost if the
  // board unpacks the other. The check below reports the same state without changing anything.
  const Outcome posted = run(kBinary, {post("norvabbs", "Notice"), dir.path()});
  EXPECT_EQ(74, posted.status);
  EXPECT_EQ(
      "Write error 51 in NORVABBS.REP: it holds its packet twice (names that differ only "
      "in case, or a folder of that name), and a board unpacking it may take the other "
      "one; the archive is as it was, nothing of this run is in it\n",
      posted.err);
  EXPECT_EQ(before, dir.read("NORVABBS.REP"));

  const Outcome checked = run(kShowBinary, {{"--check", "NORVABBS.REP"}, dir.path()});
  EXPECT_EQ(65, checked.status);
  EXPECT_NE(std::string::npos,
            checked.err.find("NORVABBS.REP: holds NORVABBS.MSG twice (names that differ only in "
                             "case, or a folder of that name): a board may unpack the other one"))
      << checked.err;
}

TEST(ReplyArchive, ALargeArchiveIsPostedIntoInBoundedMemory) {
  ScratchDirectory dir;
  dir.write("msg.txt", "Hello\r\n");
  // 40 MB of messages in the packet member; zip makes it small, the program must not hold it.
  std::string one;
  {
    ScratchDirectory first;
    first.write("msg.txt", "x\r\n");
    ASSERT_EQ(0,
              run(kBinary, {{"msg.txt", "norvabbs", "A", "B", "Old", "801"}, first.path()}).status);
    // Dropping the first 128 bytes, the packet ID record, leaves the records of a single message,
    // which can be repeated to build a packet of any size.
    one = first.read("NORVABBS.MSG").value_or("").substr(128);
  }
  ASSERT_FALSE(one.empty());
  // If one message takes 256 bytes, 40 MiB holds 41943040 / 256 = 163840 copies.
  const std::size_t copies = 40u * 1024 * 1024 / one.size();
  {
    // Written and freed before the program starts: its memory is measured from the fork on.
    std::string packet = "NORVABBS" + std::string(120, ' ');
    packet.reserve(packet.size() + copies * one.size());
    for (std::size_t i = 0; i < copies; ++i) packet += one;
    makeArchive(dir, "NORVABBS.REP", "NORVABBS.MSG", packet, "TODOOR.EXT", "door");
  }
  const Outcome outcome = run(kBinary, {post("norvabbs", "New"), dir.path()});
  EXPECT_EQ(0, outcome.status) << outcome.err;
  // The bound is half the size of the unpacked packet, so a program that held the whole member in
  // memory would go over it.
  expectBoundedMemory(outcome, 20 * 1024);
  const std::string posted = member(dir, "NORVABBS.REP", "NORVABBS.MSG").value_or("");
  // This must hold before the loop, which reads at offsets up to the end of the last copy; beyond
  // the end of the string compare would throw.
  ASSERT_GT(posted.size(), 128 + copies * one.size());
  for (std::size_t i = 0; i < copies; ++i) {
    // Copy i starts at 128 + i times the message's length, so the old messages must keep both
    // their bytes and their places, with the new one after them. The loop stops at the first
    // difference, to avoid thousands of failures from one shift.
    if (posted.compare(128 + i * one.size(), one.size(), one) != 0) {
      ADD_FAILURE() << "message " << i + 1 << " changed";
      break;
    }
  }
  const Result<ReplyPacketContents> contents = readReplyPacket(posted);
  ASSERT_TRUE(contents.ok());
  EXPECT_EQ(copies + 1, contents.value().messages.size());
  // The reader gives the subject with the padding of its field, so only its first three characters
  // are compared.
  EXPECT_EQ("New", contents.value().messages.back().subject.substr(0, 3));
}

TEST(ShowArchive, ListsAndChecksEveryPacketMemberOfAnArchive) {
  ScratchDirectory dir;
  dir.write("msg.txt", "Hello\r\n");
  makeArchive(dir, "NORVABBS.REP", "NORVABBS.MSG", std::nullopt, "TODOOR.EXT", "door");
  ASSERT_EQ(0, run(kBinary, {post("norvabbs", "Listed"), dir.path()}).status);

  // The name is typed in lower case while the file is in upper case. The listing must find it, and
  // it repeats the archive's name as typed, with the member's name as stored.
  const Outcome listing = run(kShowBinary, {{"norvabbs.rep"}, dir.path()});
  EXPECT_EQ(0, listing.status) << listing.err;
  EXPECT_EQ(0u, listing.out.find("norvabbs.rep:NORVABBS.MSG: packet NORVABBS, 1 message(s)\n"))
      << listing.out;
  EXPECT_NE(std::string::npos, listing.out.find("  Subject: Listed\n"));

  const Outcome check = run(kShowBinary, {{"--check", "NORVABBS.REP"}, dir.path()});
  EXPECT_EQ(0, check.status) << check.err;
  EXPECT_EQ("NORVABBS.REP:NORVABBS.MSG: 1 message(s), no problem found\n", check.out);

  // A member named after another board is a packet that board would refuse.
  ScratchDirectory other;
  ScratchDirectory source;
  source.write("msg.txt", "Hello\r\n");
  ASSERT_EQ(0, run(kBinary, {{"msg.txt", "norvabbs", "A", "B", "S", "801"}, source.path()}).status);
  // The packet's first record says NORVABBS but the member is called KILNBBS.MSG, which the check
  // reports as a fault of record 1.
  makeArchive(other, "KILNBBS.REP", "KILNBBS.MSG", source.read("NORVABBS.MSG"), "TODOOR.EXT",
              "door");
  const Outcome wrong = run(kShowBinary, {{"--check", "KILNBBS.REP"}, other.path()});
  EXPECT_EQ(65, wrong.status);
  EXPECT_EQ("KILNBBS.REP:KILNBBS.MSG: record 1, packet ID: not the name of the file\n", wrong.out);

  makeArchive(other, "EMPTY.REP", "", std::nullopt, "TODOOR.EXT", "door");
  const Outcome none = run(kShowBinary, {{"EMPTY.REP"}, other.path()});
  // A problem found inside a packet is listed on standard output, while an archive with no packet
  // is an error on stderr; the status is 65 for both.
  EXPECT_EQ(65, none.status);
  EXPECT_EQ("EMPTY.REP: holds no .MSG member\n", none.err);
}

TEST(ShowArchive, AHugeSparseFileIsNeverReadIntoMemory) {
  ScratchDirectory dir;
  {
    std::ofstream file(dir.path() / "HUGE.MSG", std::ios::binary);
    file << "HUGE";
  }
  // Growing the file leaves a hole that reads as zeros and takes almost no disk space. 1 GiB is a
  // multiple of the 128-byte record, so the 5 extra bytes make the length one that no whole packet
  // has.
  std::filesystem::resize_file(dir.path() / "HUGE.MSG", 1024L * 1024 * 1024 + 5);
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"HUGE.MSG"}, std::vector<std::string>{"--check", "HUGE.MSG"}}) {
    SCOPED_TRACE(arguments.size());
    const Outcome outcome = run(kShowBinary, {arguments, dir.path()});
    EXPECT_EQ(65, outcome.status) << outcome.err;
    expectBoundedMemory(outcome, 20 * 1024);
  }
}

TEST(ReplyArchive, WhatIsNoRegularFileIsRefusedByTheListingAndTheCheckAtOnce) {
  ScratchDirectory dir;
  // Opening a FIFO for reading blocks until a writer comes, and none does; /dev/zero, linked
  // below, never reaches an end. Either would hang a program that opened or read the name without
  // first asking what kind of file it is.
  ASSERT_EQ(0, mkfifo((dir.path() / "BBS.REP").c_str(), 0644));
  std::filesystem::create_symlink("/dev/zero", dir.path() / "ZERO.REP");
  std::filesystem::create_directory(dir.path() / "DIR.MSG");
  // Each name is tried with and without --check, six runs in all, and both ways must give the same
  // status and the same words.
  for (const std::string name : {"BBS.REP", "ZERO.REP", "DIR.MSG"}) {
    for (const bool check : {false, true}) {
      SCOPED_TRACE(name + (check ? " --check" : ""));
      Launch launch{
          check ? std::vector<std::string>{"--check", name} : std::vector<std::string>{name},
          dir.path()};
      launch.hangSeconds = 5;  // refused at once, or counted as hung
      const Outcome outcome = run(kShowBinary, launch);
      EXPECT_EQ(66, outcome.status);
      EXPECT_EQ(name + ": cannot be read: not a regular file\n", outcome.err);
    }
  }
}

TEST(ReplyArchive, WithoutLibzipTheRunAndTheListingSayWhatIsMissing) {
  ScratchDirectory dir;
  dir.write("msg.txt", "Hello\r\n");
  makeArchive(dir, "NORVABBS.REP", "NORVABBS.MSG", std::nullopt, "TODOOR.EXT", "door");
  const std::string before = dir.read("NORVABBS.REP").value_or("");
  // Both programs need the library for an archive, but they end differently: 73 for the run that
  // posts, 66 for the listing, the status it also gives for a file it cannot read.
  for (const std::string& binary : {kBinary, kShowBinary}) {
    SCOPED_TRACE(binary);
    Launch launch{
        binary == kBinary ? post("norvabbs", "Lost") : std::vector<std::string>{"NORVABBS.REP"},
        dir.path()};
    // The preloaded library takes its place ahead of the others in the started program alone, and
    // QUORVEL_FAULT tells it which failure to stage. The system's own libzip is left as it is.
    launch.environment.push_back("LD_PRELOAD=" + std::string(QUORVEL_FAULT_SHIM));
    launch.environment.push_back("QUORVEL_FAULT=libzip");
    // The sanitizers' runtime then does not come first, which is harmless here.
    launch.environment.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
    const Outcome outcome = run(binary, launch);
    EXPECT_EQ(binary == kBinary ? 73 : 66, outcome.status);
    EXPECT_NE(std::string::npos,
              outcome.err.find("NORVABBS.REP: the ZIP library libzip cannot be loaded (install the "
                               "package libzip4)\n"))
        << outcome.err;
    EXPECT_TRUE(before == dir.read("NORVABBS.REP")) << "the archive changed";
  }
}

}  // namespace
}  // namespace quorvel::e2e
