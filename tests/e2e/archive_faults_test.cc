// Reply archives under failing calls, end to end: the fault shim fails the n-th call of one kind
// that a run makes on its folder's files, for every call kind and every n a clean run reaches,
// once with EIO, once with ENOSPC and, for reads and writes, once with a transfer cut short.
// Each run is a two-part --rep group post to three boards (an archive with earlier messages,
// HEADERS.DAT and a door's file; one with a packet only; none yet), or a removal from the first
// archive. Whatever fails, every archive left passes unzip -t, keeps what it held and gains only
// whole messages of the run, no temporary file stays, and the exit status tells whether a
// message is missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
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
const std::string kShim = QUORVEL_FAULT_SHIM;

const std::vector<std::string> kCalls = {"open",     "openat",    "pread",  "pwrite",    "write",
                                         "fsync",    "fdatasync", "rename", "renameat2", "unlink",
                                         "unlinkat", "ftruncate", "fstat",  "close",     "flock"};

std::vector<std::string> kindsFor(const std::string& call) {
  if (call == "pread" || call == "pwrite" || call == "write") return {"EIO", "ENOSPC", "short"};
  return {"EIO", "ENOSPC"};
}

using Files = std::map<std::string, std::string>;  // a folder's or an archive's, by name

// --- Packets and HEADERS.DAT.

// What a message is whatever the minute it was written in: its header without date and time,
// and its text.
std::string identityOf(const PacketMessage& message) {
  std::string header = message.header;
  header.replace(kDateField.offset, kDateField.width, kDateField.width, ' ');
  header.replace(kTimeField.offset, kTimeField.width, kTimeField.width, ' ');
  return header + message.text;
}

// The messages with the offsets of their header records.
struct Placed {
  std::uint64_t offset;
  PacketMessage message;
};
std::optional<std::vector<Placed>> placedMessages(const std::string& packet) {
  const Result<ReplyPacketContents> contents = readReplyPacket(packet);
  if (!contents.ok()) return std::nullopt;
  std::vector<Placed> placed;
  std::uint64_t offset = kRecordSize;
  for (const PacketMessage& message : contents.value().messages) {
    placed.push_back({offset, message});
    offset += message.header.size() + message.text.size();
  }
  return placed;
}

// HEADERS.DAT's lines, each as written but the time a message was written, which two runs
// need not share.
std::vector<std::string> linesOf(const std::string& headers) {
  std::vector<std::string> lines;
  for (std::size_t begin = 0; begin < headers.size();) {
    std::size_t end = headers.find('\n', begin);
    end = end == std::string::npos ? headers.size() : end + 1;
    lines.push_back(headers.substr(begin, end - begin));
    if (lines.back().starts_with("WhenWritten:")) lines.back() = "WhenWritten: (a time)\r\n";
    begin = end;
  }
  return lines;
}

// HEADERS.DAT's sections by name, each from its line to the next section's.
std::map<std::string, std::string> sectionsOf(const std::string& headers) {
  std::map<std::string, std::string> sections;
  std::string name;
  for (const std::string& line : linesOf(headers)) {
    if (line.starts_with('[')) name = line.substr(1, line.find(']') - 1);
    sections[name] += line;
  }
  return sections;
}

std::string renamedSection(std::string section, const std::string& name) {
  return "[" + name + section.substr(section.find(']'));
}

// --- Archives, as unzip reads them.

struct ArchiveRead {
  bool tested = false;  // unzip -t passes
  Files members;        // by name; each as unzip -p gives it
  std::string problem;  // what unzip could not read
};

ArchiveRead readArchive(const ScratchDirectory& dir, const std::string& archive) {
  ArchiveRead read;
  const Outcome tested = run(kUnzip, {{"-tq", archive}, dir.path()});
  read.tested = tested.status == 0;
  if (!read.tested) read.problem = "unzip -t: " + tested.out + tested.err;
  for (const std::string& name : archiveMembers(dir, archive)) {
    const std::optional<std::string> bytes = archiveMember(dir, archive, name);
    if (!bytes) read.problem += "unzip -p cannot read " + name + "; ";
    read.members[name] = bytes.value_or("");
  }
  return read;
}

// A zip archive of the members, as a reader packs its replies.
std::string zipped(const Files& members) {
  const ScratchDirectory parts;
  std::vector<std::string> arguments = {"-q", "-X", "-m", "OUT.ZIP"};
  for (const auto& [name, bytes] : members) {
    parts.write(name, bytes);
    arguments.push_back(name);
  }
  EXPECT_EQ(0, run(kZip, {arguments, parts.path()}).status);
  return parts.read("OUT.ZIP").value_or("");
}

// What unzip finds wrong with the archives of the folder before a run: an archive that stays
// byte for byte as it was is taken for whole without a look.
std::string madeWhole(const Files& folder) {
  const ScratchDirectory dir;
  std::string problems;
  for (const auto& [name, bytes] : folder) {
    if (!name.ends_with(".REP")) continue;
    dir.write(name, bytes);
    const ArchiveRead read = readArchive(dir, name);
    if (!read.problem.empty()) problems += name + ": " + read.problem;
  }
  return problems;
}

// --- The runs.

struct Case {
  std::string call;
  long nth = 0;  // 0: a clean run, under the shim
  std::string kind;

  std::string name() const {
    return nth == 0 ? call + ":0 (a clean run)" : call + ":" + std::to_string(nth) + ":" + kind;
  }
};

// The environment a run gets: the shim, its fault, where it keeps its count.
Launch launchOf(const std::vector<std::string>& arguments, const ScratchDirectory& dir,
                const Case& c, const std::optional<std::filesystem::path>& countFile) {
  Launch launch{arguments, dir.path()};
  launch.environment.push_back("LD_PRELOAD=" + kShim);
  std::string fault = c.call + ":" + std::to_string(c.nth);
  if (!c.kind.empty()) fault += ":" + c.kind;
  launch.environment.push_back("QUORVEL_FAULT=" + fault);
  launch.environment.push_back("QUORVEL_FAULT_DIR=" + dir.path().string());
  if (countFile) launch.environment.push_back("QUORVEL_FAULT_COUNT=" + countFile->string());
  launch.environment.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
  return launch;
}

// One scenario: the folder before the run, the run, and what tells a right outcome from a wrong
// one (the problems found; none when all is well).
struct Scenario {
  std::string binary;
  std::vector<std::string> arguments;
  Files before;
  std::function<std::vector<std::string>(const ScratchDirectory&, const Outcome&)> problemsAfter;
};

struct CaseResult {
  std::vector<std::string> problems;
  Outcome outcome;
};

CaseResult runCase(const Scenario& scenario, const Case& c,
                   const std::optional<std::filesystem::path>& countFile = std::nullopt) {
  ScratchDirectory dir;
  for (const auto& [name, bytes] : scenario.before) dir.write(name, bytes);
  CaseResult result;
  result.outcome = run(scenario.binary, launchOf(scenario.arguments, dir, c, countFile));
  if (result.outcome.status == -2) result.problems.push_back("the run hung");
  if (result.outcome.status >= 128) {
    result.problems.push_back("the run ended by signal " +
                              std::to_string(result.outcome.status - 128));
  }
  for (std::string& problem : scenario.problemsAfter(dir, result.outcome)) {
    result.problems.push_back(std::move(problem));
  }
  return result;
}

// Calls of the kind a clean run makes on its folder's files, as the shim counted them.
long callsInACleanRun(const Scenario& scenario, const std::string& call,
                      std::vector<std::string>& problems) {
  const ScratchDirectory counts;
  const std::filesystem::path file = counts.path() / "count";
  CaseResult clean = runCase(scenario, {call, 0, ""}, file);
  for (std::string& problem : clean.problems) problems.push_back("clean run: " + problem);
  if (clean.outcome.status != 0) problems.push_back("clean run: " + clean.outcome.err);
  const std::string count = counts.read("count").value_or("");
  return count.empty() ? 0 : std::stol(count);
}

// Runs every case in threads of their own, each in its own scratch directory.
std::vector<CaseResult> runCases(const Scenario& scenario, const std::vector<Case>& cases) {
  std::vector<CaseResult> results(cases.size());
  std::atomic<std::size_t> nextCase{0};
  const unsigned workers = std::max(2u, std::thread::hardware_concurrency());
  std::vector<std::thread> threads;
  for (unsigned w = 0; w < workers; ++w) {
    threads.emplace_back([&] {
      for (std::size_t i; (i = nextCase++) < cases.size();)
        results[i] = runCase(scenario, cases[i]);
    });
  }
  for (std::thread& thread : threads) thread.join();
  return results;
}

// --- The group post.

struct Board {
  std::string archive;
  std::string packet;                       // its member
  std::optional<std::string> packetBefore;  // none: no archive before the run
  Files membersBefore;
  std::string archiveBefore;  // its bytes, as zip made them
  // What the run puts in it, from a run without a fault: the ID record of a new packet, the new
  // messages, and their HEADERS.DAT sections (when the archive keeps one) by message.
  std::string idRecord;
  std::vector<std::string> newMessages;  // by identityOf
  std::vector<std::string> newSections;
};

const std::vector<std::string> kPost = {"--rep",  "msg.txt", "unused", "Tomas;Pelligrew",
                                        "unused", "Minutes", "#staff"};
const std::string kGroupList =
    "norvabbs Reva;Holtmann 801\r\nkilnbbs Ada 12\r\nmoorbbs Sysop 5\r\n";

// Bare packets of earlier messages, one posted run per subject.
std::string earlierPacket(const std::string& id, const std::vector<std::string>& subjects) {
  ScratchDirectory dir;
  for (const std::string& subject : subjects) {
    dir.write("old.txt", "Written before, about " + subject + "\r\n");
    EXPECT_EQ(
        0, run(kBinary, {{"-q", "old.txt", id, "Ada", "All", subject, "12"}, dir.path()}).status);
  }
  return dir.read(id + ".MSG").value_or("");
}

// One section for each message, as a reader writes them.
std::string headersFor(const std::string& packet) {
  std::string headers;
  for (const Placed& placed : placedMessages(packet).value_or(std::vector<Placed>{})) {
    headers +=
        "[" + headersSectionName(placed.offset) + "]\r\nUtf8 = false\r\nConference: 12\r\n\r\n";
  }
  return headers;
}

// A door's data file: every byte value, then bytes that do not compress.
std::string doorBytes() {
  std::string bytes;
  for (int value = 0; value < 256; ++value) bytes += static_cast<char>(value);
  std::mt19937 generator(29);
  for (int i = 0; i < 12000; ++i) bytes += static_cast<char>(generator() & 0xFF);
  return bytes;
}

// What one archive holds after a run, measured against the board: the run's messages it lacks
// (counted into `missing`) and everything wrong.
void checkBoard(const ScratchDirectory& dir, const Board& board, std::size_t& missing,
                std::vector<std::string>& problems) {
  const auto problem = [&](const std::string& what) {
    problems.push_back(board.archive + ": " + what);
  };
  const std::optional<std::string> bytes = dir.read(board.archive);
  if (!bytes) {
    if (board.packetBefore) problem("gone, with the messages it held");
    missing += board.newMessages.size();
    return;
  }
  if (board.packetBefore && *bytes == board.archiveBefore) {
    missing += board.newMessages.size();  // as it was, byte for byte
    return;
  }
  const ArchiveRead read = readArchive(dir, board.archive);
  if (!read.problem.empty()) problem(read.problem);
  std::set<std::string> names, expected = {board.packet};
  for (const auto& [name, member] : read.members) names.insert(name);
  for (const auto& [name, member] : board.membersBefore) expected.insert(name);
  if (names != expected) {
    std::ostringstream listed;
    for (const std::string& name : names) listed << name << " ";
    problem("holds the members " + listed.str());
  }
  for (const auto& [name, member] : board.membersBefore) {
    if (name == board.packet || name == "HEADERS.DAT") continue;
    if (read.members.contains(name) && read.members.at(name) != member) problem(name + " changed");
  }

  const std::string packet =
      read.members.contains(board.packet) ? read.members.at(board.packet) : "";
  const std::string earlier = board.packetBefore.value_or(board.idRecord);
  if (!packet.starts_with(earlier)) {
    problem("the packet's ID record or earlier messages changed");
    missing += board.newMessages.size();
    return;
  }
  const std::optional<std::vector<Placed>> placed = placedMessages(packet);
  if (!placed) {
    problem("the packet is no whole packet");
    missing += board.newMessages.size();
    return;
  }
  const std::size_t earlierCount = placedMessages(earlier).value_or(std::vector<Placed>{}).size();
  // The run's messages in the order it writes them, each once; some may be missing.
  std::string expectedHeaders;
  if (board.membersBefore.contains("HEADERS.DAT")) {
    expectedHeaders = board.membersBefore.at("HEADERS.DAT");
  }
  std::size_t next = 0;
  std::size_t found = 0;
  for (std::size_t i = earlierCount; i < placed->size(); ++i) {
    const std::string identity = identityOf((*placed)[i].message);
    while (next < board.newMessages.size() && board.newMessages[next] != identity) ++next;
    if (next == board.newMessages.size()) {
      problem("message " + std::to_string(i + 1) + " is none of the run's, or out of their order");
      break;
    }
    if (!board.newSections.empty()) {
      expectedHeaders +=
          renamedSection(board.newSections[next], headersSectionName((*placed)[i].offset));
    }
    ++found;
    ++next;
  }
  missing += board.newMessages.size() - found;
  if (board.membersBefore.contains("HEADERS.DAT")) {
    const std::string headers =
        read.members.contains("HEADERS.DAT") ? read.members.at("HEADERS.DAT") : "";
    if (linesOf(headers) != linesOf(expectedHeaders)) {
      problem("HEADERS.DAT is not in step with the packet:\n" + headers);
    }
  }
}

struct PostFixture {
  Scenario scenario;
  std::vector<Board> boards;
  std::string problem;  // why the fixture could not be made
};

std::vector<std::string> postProblems(const std::vector<Board>& boards, const ScratchDirectory& dir,
                                      const Outcome& outcome) {
  std::vector<std::string> problems;
  std::set<std::string> allowed = {"msg.txt", "STAFF.GRP"};
  for (const Board& board : boards) allowed.insert(board.archive);
  for (const std::string& name : dir.entries()) {
    // A journal the run could not remove is emptied, which the next run removes unsaid.
    if (name == ".quorvel-journal" && dir.read(name) == std::string()) continue;
    if (!allowed.contains(name)) problems.push_back("left in the folder: " + name);
  }
  std::size_t missing = 0;
  for (const Board& board : boards) checkBoard(dir, board, missing, problems);
  // A folder not synced after the rename is a failed write, said as such: the archive holds the
  // run's messages, but a crash may yet bring the old one back.
  const bool unsynced = outcome.status == 74 && missing == 0 &&
                        outcome.err.find("its folder could not be synced") != std::string::npos;
  if ((outcome.status != 0) != (missing > 0) && !unsynced) {
    problems.push_back("exit status " + std::to_string(outcome.status) + " with " +
                       std::to_string(missing) + " of the run's messages missing");
  }
  return problems;
}

const PostFixture& postFixture() {
  static const PostFixture fixture = [] {
    PostFixture f;
    const std::string norva = earlierPacket("NORVABBS", {"Earlier", "Agenda", "Notes"});
    const std::string kiln = earlierPacket("KILNBBS", {"Earlier"});
    f.boards = {
        {"NORVABBS.REP",
         "NORVABBS.MSG",
         norva,
         {{"NORVABBS.MSG", norva}, {"HEADERS.DAT", headersFor(norva)}, {"TODOOR.EXT", doorBytes()}},
         "",
         "",
         {},
         {}},
        {"KILNBBS.REP", "KILNBBS.MSG", kiln, {{"KILNBBS.MSG", kiln}}, "", "", {}, {}},
        {"MOORBBS.REP", "MOORBBS.MSG", std::nullopt, {}, "", "", {}, {}},
    };
    f.scenario.binary = kBinary;
    f.scenario.arguments = kPost;
    f.scenario.before = {{"msg.txt", dosLines(120)}, {"STAFF.GRP", kGroupList}};
    for (Board& board : f.boards) {
      if (!board.packetBefore) continue;
      board.archiveBefore = zipped(board.membersBefore);
      f.scenario.before[board.archive] = board.archiveBefore;
    }
    if (const std::string made = madeWhole(f.scenario.before); !made.empty()) f.problem = made;

    // What the run puts into each archive, from a run without the shim.
    ScratchDirectory reference;
    for (const auto& [name, bytes] : f.scenario.before) reference.write(name, bytes);
    const Outcome clean = run(kBinary, {kPost, reference.path()});
    if (clean.status != 0) f.problem = "a run without a fault fails: " + clean.err;
    for (Board& board : f.boards) {
      const ArchiveRead read = readArchive(reference, board.archive);
      const std::string packet =
          read.members.contains(board.packet) ? read.members.at(board.packet) : "";
      const std::vector<Placed> placed = placedMessages(packet).value_or(std::vector<Placed>{});
      const std::size_t earlier =
          placedMessages(board.packetBefore.value_or("")).value_or(std::vector<Placed>{}).size();
      if (!read.tested || placed.size() != earlier + 2) {
        f.problem += board.archive + " does not take two parts in a run without a fault; ";
        continue;
      }
      board.idRecord = packet.substr(0, kRecordSize);
      const std::map<std::string, std::string> sections =
          sectionsOf(read.members.contains("HEADERS.DAT") ? read.members.at("HEADERS.DAT") : "");
      for (std::size_t i = earlier; i < placed.size(); ++i) {
        board.newMessages.push_back(identityOf(placed[i].message));
        if (!board.membersBefore.contains("HEADERS.DAT")) continue;
        const auto section = sections.find(headersSectionName(placed[i].offset));
        if (section == sections.end()) {
          f.problem += board.archive + ": no HEADERS.DAT section for a message of the run; ";
          continue;
        }
        board.newSections.push_back(section->second);
      }
    }
    const std::vector<Board> boards = f.boards;
    f.scenario.problemsAfter = [boards](const ScratchDirectory& dir, const Outcome& outcome) {
      return postProblems(boards, dir, outcome);
    };
    // The clean run passes its own checks.
    for (const std::string& problem : postProblems(boards, reference, clean)) {
      f.problem += "a run without a fault: " + problem + "; ";
    }
    return f;
  }();
  return fixture;
}

// --- The removal.

struct RemovalFixture {
  Scenario scenario;
  std::string problem;
};

constexpr std::size_t kRemoved = 2;  // of three: the third's section takes the second's name

const RemovalFixture& removalFixture() {
  static const RemovalFixture fixture = [] {
    RemovalFixture f;
    const std::string packet = earlierPacket("NORVABBS", {"Earlier", "Agenda", "Notes"});
    const std::string headers = headersFor(packet);
    const Files members = {
        {"NORVABBS.MSG", packet}, {"HEADERS.DAT", headers}, {"TODOOR.EXT", doorBytes()}};
    const std::vector<Placed> placed = placedMessages(packet).value_or(std::vector<Placed>{});
    if (placed.size() != 3) f.problem = "the earlier packet does not hold three messages";
    // The packet and HEADERS.DAT without the message, as a removal leaves them.
    Files after = members;
    std::string kept = packet.substr(0, kRecordSize);
    std::string keptHeaders;
    for (std::size_t i = 0; i < placed.size(); ++i) {
      if (i + 1 == kRemoved) continue;
      const std::uint64_t offset = kept.size();
      kept += placed[i].message.header + placed[i].message.text;
      keptHeaders +=
          "[" + headersSectionName(offset) + "]\r\nUtf8 = false\r\nConference: 12\r\n\r\n";
    }
    after["NORVABBS.MSG"] = kept;
    after["HEADERS.DAT"] = keptHeaders;

    f.scenario.binary = kShowBinary;
    f.scenario.arguments = {"--remove", std::to_string(kRemoved), "NORVABBS.REP"};
    f.scenario.before = {{"NORVABBS.REP", zipped(members)}};
    if (const std::string made = madeWhole(f.scenario.before); !made.empty()) f.problem += made;
    const std::string archiveBefore = f.scenario.before.at("NORVABBS.REP");
    f.scenario.problemsAfter = [members, after, archiveBefore](const ScratchDirectory& dir,
                                                               const Outcome& outcome) {
      std::vector<std::string> problems;
      bool removed = false;
      const std::vector<std::string> entries = dir.entries();
      if (entries != std::vector<std::string>{"NORVABBS.REP"}) {
        std::ostringstream listed;
        for (const std::string& name : entries) listed << name << " ";
        problems.push_back("the folder holds " + listed.str());
      }
      const std::optional<std::string> bytes = dir.read("NORVABBS.REP");
      if (!bytes) {
        problems.push_back("NORVABBS.REP is gone");
      } else if (*bytes != archiveBefore) {
        const ArchiveRead read = readArchive(dir, "NORVABBS.REP");
        if (!read.problem.empty()) problems.push_back(read.problem);
        removed = read.members == after;
        if (!removed && read.members != members) {
          problems.push_back("NORVABBS.REP holds neither every message nor all but message " +
                             std::to_string(kRemoved) + ", each member in step");
        }
      }
      const bool unsynced = removed && outcome.status == 74 &&
                            outcome.err.find("the folder cannot be synced") != std::string::npos;
      if ((outcome.status == 0) != removed && !unsynced) {
        problems.push_back("exit status " + std::to_string(outcome.status) + " and message " +
                           std::to_string(kRemoved) + (removed ? " removed" : " still there"));
      }
      return problems;
    };

    // A removal without the shim leaves what the check takes for removed.
    ScratchDirectory reference;
    for (const auto& [name, bytes] : f.scenario.before) reference.write(name, bytes);
    const Outcome clean = run(kShowBinary, {f.scenario.arguments, reference.path()});
    for (const std::string& problem : f.scenario.problemsAfter(reference, clean)) {
      f.problem += "a removal without a fault: " + problem + "; ";
    }
    return f;
  }();
  return fixture;
}

// --- The matrix.

class ArchiveFaults : public testing::TestWithParam<std::tuple<std::string, std::string>> {};

TEST_P(ArchiveFaults, EveryArchiveStaysWholeAndTheStatusTellsWhatIsMissing) {
  const auto& [scenarioName, call] = GetParam();
  const Scenario* scenario = nullptr;
  if (scenarioName == "post") {
    ASSERT_EQ("", postFixture().problem);
    scenario = &postFixture().scenario;
  } else {
    ASSERT_EQ("", removalFixture().problem);
    scenario = &removalFixture().scenario;
  }
  std::vector<std::string> cleanProblems;
  const long count = callsInACleanRun(*scenario, call, cleanProblems);
  for (const std::string& problem : cleanProblems) ADD_FAILURE() << problem;
  if (count == 0) GTEST_SKIP() << "a clean run makes no " << call << " call on its folder's files";
  RecordProperty("calls", static_cast<int>(count));

  std::vector<Case> cases;
  for (const std::string& kind : kindsFor(call)) {
    for (long n = 1; n <= count; ++n) cases.push_back({call, n, kind});
  }
  const std::vector<CaseResult> results = runCases(*scenario, cases);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    if (results[i].problems.empty()) continue;
    std::ostringstream report;
    for (const std::string& problem : results[i].problems) report << "\n  " << problem;
    ADD_FAILURE() << scenarioName << " " << cases[i].name() << ", exit status "
                  << results[i].outcome.status << ":" << report.str()
                  << "\n  the program said: " << results[i].outcome.err;
  }
}

std::string caseName(const testing::TestParamInfo<ArchiveFaults::ParamType>& tested) {
  return std::get<0>(tested.param) + "_" + std::get<1>(tested.param);
}

INSTANTIATE_TEST_SUITE_P(Calls, ArchiveFaults,
                         testing::Combine(testing::Values("post", "remove"),
                                          testing::ValuesIn(kCalls)),
                         caseName);

}  // namespace
}  // namespace quorvel::e2e
