// What a packet's state does to a post, told alike by everyone who looks at it: a dry run says
// and ends exactly as the real run would and touches nothing, for plain packets and reply
// archives, single posts and group runs; quorvel-show, quorvel-show --check and the writer agree
// on whether a packet is whole and on the record they name; an archive that cannot be written is
// named as the archive.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <sstream>

#include "archive_files.h"
#include "harness.h"

namespace quorvel::e2e {
namespace {

namespace fs = std::filesystem;

const std::string kBinary = QUORVEL_BINARY;
const std::string kShowBinary = QUORVEL_SHOW_BINARY;
const std::string kText = "Hello all,\r\nthe board is back up.\r\nTomas\r\n";
// The second board is the one in the state, so the first recipient's post comes before it.
const std::string kGroupList = "kilnbbs Sysop 12\r\nnorvabbs Reva;Holtmann 801\r\n";
constexpr uid_t kNobody = 65534;
// A post of three lines takes milliseconds; one that is silent this long is waiting.
constexpr int kHangSeconds = 5;

enum class State {
  kNew,
  kEmpty,
  kWhole,
  kCutOffLastMessage,
  kHeaderFragment,
  kTornIdRecord,
  kDamagedRecord,
  kClearedActiveFlag,
  kDanglingLink,
  kFifo,
  kDirectory,
  kReadOnly,
  kNoRoomToCreate,
};

const std::map<State, std::string> kStateNames = {
    {State::kNew, "New"},
    {State::kEmpty, "Empty"},
    {State::kWhole, "Whole"},
    {State::kCutOffLastMessage, "CutOffLastMessage"},
    {State::kHeaderFragment, "HeaderFragment"},
    {State::kTornIdRecord, "TornIdRecord"},
    {State::kDamagedRecord, "DamagedRecord"},
    {State::kClearedActiveFlag, "ClearedActiveFlag"},
    {State::kDanglingLink, "DanglingLink"},
    {State::kFifo, "Fifo"},
    {State::kDirectory, "Directory"},
    {State::kReadOnly, "ReadOnly"},
    {State::kNoRoomToCreate, "NoRoomToCreate"},
};

bool isPermissionState(State state) {
  return state == State::kReadOnly || state == State::kNoRoomToCreate;
}

std::vector<std::string> postArguments(bool dryRun, bool rep, bool group) {
  std::vector<std::string> arguments;
  if (dryRun) arguments.push_back("-n");
  if (rep) arguments.push_back("--rep");
  const std::vector<std::string> fields =
      group ? std::vector<std::string>{"msg.txt", "-", "Tomas;Pelligrew", "-", "Test", "#two"}
            : std::vector<std::string>{"msg.txt", "norvabbs", "Tomas;Pelligrew",
                                       "All",     "Test",     "801"};
  arguments.insert(arguments.end(), fields.begin(), fields.end());
  return arguments;
}

// An ID record and one whole message, as quorvel writes them; made once, so that both folders
// of a row hold the same bytes. Its text is not the one posted: a repeat would be warned of.
const std::string& wholePacket() {
  static const std::string bytes = [] {
    ScratchDirectory dir;
    dir.write("msg.txt", std::string(kText) + "An earlier message.\r\n");
    const Outcome outcome = run(kBinary, {postArguments(false, false, false), dir.path()});
    if (outcome.status != 0) throw std::runtime_error("cannot make a packet: " + outcome.err);
    return dir.read("NORVABBS.MSG").value_or("");
  }();
  return bytes;
}

std::string randomBytes(std::size_t count) {
  std::mt19937 generator(11);
  std::string bytes(count, '\0');
  for (char& c : bytes) c = static_cast<char>(generator() & 0xFF);
  return bytes;
}

// The packet's bytes for the states that are a regular file.
std::optional<std::string> packetBytes(State state) {
  const std::string& whole = wholePacket();
  switch (state) {
    case State::kEmpty:
      return "";
    case State::kWhole:
    case State::kReadOnly:
      return whole;
    case State::kCutOffLastMessage:
      return whole.substr(0, whole.size() - 128);
    case State::kHeaderFragment:
      return whole + whole.substr(128, 60);
    case State::kTornIdRecord:
      return whole.substr(0, 50);
    case State::kDamagedRecord:
      return whole.substr(0, 128) + randomBytes(200);
    case State::kClearedActiveFlag: {
      std::string bytes = whole;
      bytes[128 + 122] = ' ';
      return bytes;
    }
    default:
      return std::nullopt;
  }
}

// NORVABBS.REP holding the packet as its NORVABBS.MSG member, made by zip once per content:
// zip stores the member's time, and both folders of a row must hold the same archive.
const std::string& archiveHolding(const std::string& packet) {
  static std::map<std::string, std::string> made;
  const auto found = made.find(packet);
  if (found != made.end()) return found->second;
  ScratchDirectory dir;
  dir.write("NORVABBS.MSG", packet);
  const Outcome zipped = run(kZip, {{"-q", "-X", "NORVABBS.REP", "NORVABBS.MSG"}, dir.path()});
  if (zipped.status != 0) throw std::runtime_error("zip failed: " + zipped.err);
  return made.emplace(packet, dir.read("NORVABBS.REP").value_or("")).first->second;
}

void changeOwnerOfAll(const fs::path& top, uid_t user, gid_t group) {
  lchown(top.c_str(), user, group);
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(top)) {
    lchown(entry.path().c_str(), user, group);
  }
}

// The user the program runs as in this state: permissions mean nothing to root.
std::optional<uid_t> userFor(State state) {
  if (geteuid() == 0 && isPermissionState(state)) return kNobody;
  return std::nullopt;
}

// Puts the folder in the state: the packet (or, with --rep, the archive) and the files of the
// post, owned by the user who runs the post.
void prepare(const ScratchDirectory& dir, State state, bool rep, bool group) {
  dir.write("msg.txt", kText);
  if (group) dir.write("TWO.GRP", kGroupList);
  const fs::path target = dir.path() / (rep ? "NORVABBS.REP" : "NORVABBS.MSG");
  if (const std::optional<std::string> bytes = packetBytes(state)) {
    dir.write(target.filename().string(), rep ? archiveHolding(*bytes) : *bytes);
  }
  switch (state) {
    case State::kDanglingLink:
      fs::create_symlink("missing", target);
      break;
    case State::kFifo:
      if (mkfifo(target.c_str(), 0644) != 0) throw std::runtime_error("mkfifo failed");
      break;
    case State::kDirectory:
      fs::create_directory(target);
      break;
    case State::kReadOnly:
      chmod(target.c_str(), 0444);
      break;
    default:
      break;
  }
  if (const std::optional<uid_t> user = userFor(state)) changeOwnerOfAll(dir.path(), *user, *user);
  if (state == State::kNoRoomToCreate) chmod(dir.path().c_str(), 0555);
}

// A scratch folder that a row may close to new files; opened again first, since a user who is
// not root could not empty it otherwise.
struct StateFolder {
  ScratchDirectory dir;
  ~StateFolder() { chmod(dir.path().c_str(), 0700); }
};

// Empty when the state could be set up for its user; otherwise why not.
std::string whyNotSetUp(const ScratchDirectory& dir, State state, bool rep) {
  const std::optional<uid_t> user = userFor(state);
  if (!user) return "";
  const std::string target = rep ? "NORVABBS.REP" : "NORVABBS.MSG";
  const std::string probe = state == State::kReadOnly ? target : ".";
  Launch launch{{"-c", "test -r msg.txt && ! test -w " + probe}, dir.path()};
  launch.user = user;
  const Outcome outcome = run("/bin/sh", launch);
  if (outcome.status == 0) return "";
  return "as user " + std::to_string(*user) + ", " + probe +
         " is writable or msg.txt unreadable (status " + std::to_string(outcome.status) + ")";
}

// Everything in the folder and below it: names, file types, modes, bytes and link targets.
std::map<std::string, std::string> snapshot(const fs::path& top) {
  std::map<std::string, std::string> entries;
  const auto add = [&entries, &top](const fs::path& path) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) return;
    std::ostringstream description;
    description << std::oct << (status.st_mode & S_IFMT) << ' ' << (status.st_mode & 07777)
                << std::dec;
    if (S_ISREG(status.st_mode)) {
      std::ifstream file(path, std::ios::binary);
      description << " bytes " << file.rdbuf();
    } else if (S_ISLNK(status.st_mode)) {
      description << " -> " << fs::read_symlink(path).string();
    }
    entries[fs::relative(path, top).string()] = description.str();
  };
  add(top);
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(top)) add(entry.path());
  return entries;
}

// Empty when the two are the same; otherwise the names that differ, without their bytes.
std::string differences(const std::map<std::string, std::string>& before,
                        const std::map<std::string, std::string>& after) {
  std::string said;
  for (const auto& [name, description] : before) {
    const auto now = after.find(name);
    if (now == after.end()) {
      said += name + " is gone; ";
    } else if (now->second != description) {
      said += name + " changed; ";
    }
  }
  for (const auto& [name, description] : after) {
    if (before.find(name) == before.end()) said += name + " is new; ";
  }
  return said;
}

struct DryRunRow {
  bool rep;
  bool group;
  State state;
};

void PrintTo(const DryRunRow& row, std::ostream* os) {
  *os << (row.rep ? "--rep " : "") << (row.group ? "group " : "") << kStateNames.at(row.state);
}

std::vector<DryRunRow> dryRunRows() {
  std::vector<DryRunRow> rows;
  for (const bool group : {false, true}) {
    for (const bool rep : {false, true}) {
      for (const auto& [state, name] : kStateNames) rows.push_back({rep, group, state});
    }
  }
  return rows;
}

std::string dryRunRowName(const testing::TestParamInfo<DryRunRow>& info) {
  return std::string(info.param.rep ? "Rep" : "Plain") + (info.param.group ? "Group" : "") + "_" +
         kStateNames.at(info.param.state);
}

class DryRun : public testing::TestWithParam<DryRunRow> {};

TEST_P(DryRun, SaysAndEndsAsTheRealRunAndTouchesNothing) {
  const DryRunRow row = GetParam();
  const StateFolder dryFolder;
  const StateFolder realFolder;
  const ScratchDirectory& dryDir = dryFolder.dir;
  const ScratchDirectory& realDir = realFolder.dir;
  prepare(dryDir, row.state, row.rep, row.group);
  prepare(realDir, row.state, row.rep, row.group);
  if (const std::string why = whyNotSetUp(dryDir, row.state, row.rep); !why.empty()) {
    GTEST_SKIP() << why;
  }
  const std::map<std::string, std::string> before = snapshot(dryDir.path());

  Launch dryLaunch{postArguments(true, row.rep, row.group), dryDir.path()};
  dryLaunch.user = userFor(row.state);
  dryLaunch.hangSeconds = kHangSeconds;
  const Outcome dry = run(kBinary, dryLaunch);
  EXPECT_EQ("", differences(before, snapshot(dryDir.path()))) << "the dry run changed the folder";
  ASSERT_NE(-2, dry.status) << "the dry run blocked; stderr so far: " << dry.err;

  Launch realLaunch{postArguments(false, row.rep, row.group), realDir.path()};
  realLaunch.user = userFor(row.state);
  realLaunch.hangSeconds = kHangSeconds;
  const Outcome real = run(kBinary, realLaunch);
  ASSERT_NE(-2, real.status) << "the real run blocked";
  EXPECT_EQ(real.status, dry.status) << "real stderr:\n" << real.err << "dry stderr:\n" << dry.err;
  EXPECT_EQ(real.err, dry.err);
}

INSTANTIATE_TEST_SUITE_P(PacketStates, DryRun, testing::ValuesIn(dryRunRows()), dryRunRowName);

// The number in the first "record N" of the text.
std::optional<int> recordNamedIn(const std::string& text) {
  static const std::regex kRecord("record ([0-9]+)");
  std::smatch match;
  if (!std::regex_search(text, match, kRecord)) return std::nullopt;
  return std::stoi(match[1].str());
}

// The record named by the first line that names one.
std::optional<int> recordOfFirstLineNamingOne(const std::string& text) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (const std::optional<int> record = recordNamedIn(line)) return record;
  }
  return std::nullopt;
}

std::string shown(const std::optional<int>& record) {
  return record ? "record " + std::to_string(*record) : "no record";
}

struct ReaderRow {
  State state;
  bool whole;
  // The record that is at fault by the way the state is made, where only one can be meant.
  std::optional<int> faultyRecord;
};

// The empty file is left out: the writer rightly takes it for a new packet (an ID record first,
// no warning) while a reader rightly finds no packet in it; AnEmptyPacketIsPostedAsANewOne holds
// both.
const ReaderRow kReaderRows[] = {
    {State::kWhole, true, std::nullopt},
    // Which record a cut-off message is named by (its header, its last) is the readers' choice.
    {State::kCutOffLastMessage, false, std::nullopt},
    {State::kHeaderFragment, false, 4},
    {State::kTornIdRecord, false, 1},
    {State::kDamagedRecord, false, 2},
    {State::kClearedActiveFlag, false, 2},
};

void PrintTo(const ReaderRow& row, std::ostream* os) { *os << kStateNames.at(row.state); }

std::string readerRowName(const testing::TestParamInfo<ReaderRow>& row) {
  return kStateNames.at(row.param.state);
}

class ReadersAgree : public testing::TestWithParam<ReaderRow> {};

TEST_P(ReadersAgree, OnWhetherThePacketIsWholeAndOnTheRecord) {
  const ReaderRow row = GetParam();
  ScratchDirectory dir;
  prepare(dir, row.state, false, false);
  const Outcome show = run(kShowBinary, {{"NORVABBS.MSG"}, dir.path()});
  const Outcome check = run(kShowBinary, {{"--check", "NORVABBS.MSG"}, dir.path()});
  const Outcome writer = run(kBinary, {postArguments(false, false, false), dir.path()});
  SCOPED_TRACE("show (" + std::to_string(show.status) + "): " + show.err + "--check (" +
               std::to_string(check.status) + "): " + check.out + "writer (" +
               std::to_string(writer.status) + "): " + writer.err);

  if (row.whole) {
    EXPECT_EQ(0, show.status);
    EXPECT_EQ(0, check.status);
    EXPECT_EQ(0, writer.status);
    EXPECT_EQ("", writer.err);
    return;
  }
  EXPECT_EQ(65, show.status);
  EXPECT_EQ(65, check.status);
  const std::optional<int> writerRecord = recordNamedIn(writer.err);
  if (writer.status == 74) {
    EXPECT_TRUE(writerRecord) << "the writer refused without naming a record";
  } else if (writer.status == 0) {
    EXPECT_EQ(0u, writer.err.find("Warning: ")) << "the writer took it for whole";
    EXPECT_NE(std::string::npos, writer.err.find("NORVABBS.MSG"));
  } else {
    ADD_FAILURE() << "the writer neither refused (74) nor warned (0)";
  }

  const std::optional<int> showRecord = recordNamedIn(show.err);
  const std::optional<int> checkRecord = recordOfFirstLineNamingOne(check.out);
  EXPECT_TRUE(showRecord) << "quorvel-show names no record";
  EXPECT_TRUE(checkRecord) << "quorvel-show --check names no record";
  EXPECT_EQ(shown(checkRecord), shown(showRecord)) << "show and --check name different records";
  if (writerRecord) {
    EXPECT_EQ(shown(checkRecord), shown(writerRecord)) << "the writer names another record";
  }
  if (row.faultyRecord) {
    EXPECT_EQ(shown(row.faultyRecord), shown(checkRecord)) << "not the record at fault";
  }
}

INSTANTIATE_TEST_SUITE_P(PacketStates, ReadersAgree, testing::ValuesIn(kReaderRows), readerRowName);

TEST(PacketStates, AnEmptyPacketIsPostedAsANewOne) {
  ScratchDirectory dir;
  prepare(dir, State::kEmpty, false, false);
  EXPECT_EQ(65, run(kShowBinary, {{"NORVABBS.MSG"}, dir.path()}).status);
  EXPECT_EQ(65, run(kShowBinary, {{"--check", "NORVABBS.MSG"}, dir.path()}).status);
  const Outcome writer = run(kBinary, {postArguments(false, false, false), dir.path()});
  EXPECT_EQ(0, writer.status);
  EXPECT_EQ("", writer.err);
  const std::string bytes = dir.read("NORVABBS.MSG").value_or("");
  ASSERT_EQ(wholePacket().size(), bytes.size());
  EXPECT_EQ(wholePacket().substr(0, 128), bytes.substr(0, 128)) << "no ID record first";
  const Outcome check = run(kShowBinary, {{"--check", "NORVABBS.MSG"}, dir.path()});
  EXPECT_EQ(0, check.status) << check.out;
}

TEST(PacketStates, AnArchiveThatCannotBeWrittenIsNamedInOneLine) {
  const struct {
    State state;
    bool folderClosed;  // besides: no new file may be made beside the archive either
  } cases[] = {
      {State::kNoRoomToCreate, false},
      {State::kReadOnly, false},
      {State::kReadOnly, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(kStateNames.at(c.state) + (c.folderClosed ? " in a closed folder" : ""));
    const StateFolder folder;
    const ScratchDirectory& dir = folder.dir;
    prepare(dir, c.state, true, false);
    if (c.folderClosed) chmod(dir.path().c_str(), 0555);
    if (const std::string why = whyNotSetUp(dir, c.state, true); !why.empty()) GTEST_SKIP() << why;
    const std::map<std::string, std::string> before = snapshot(dir.path());
    Launch launch{postArguments(false, true, false), dir.path()};
    launch.user = userFor(c.state);
    const Outcome outcome = run(kBinary, launch);
    EXPECT_EQ(74, outcome.status) << outcome.err;
    EXPECT_EQ(1, std::count(outcome.err.begin(), outcome.err.end(), '\n'));
    EXPECT_TRUE(outcome.err.ends_with('\n')) << "not exactly one line:\n" << outcome.err;
    const std::string line = outcome.err.substr(0, outcome.err.find('\n'));
    EXPECT_NE(std::string::npos, line.find("NORVABBS.REP")) << line;
    EXPECT_EQ(std::string::npos, line.find("NORVABBS.MSG")) << line;
    // The reasons a user is told for a file that may not be written, not an error number alone.
    static const std::regex kReason("permission denied|write-protected|read-only",
                                    std::regex::icase);
    EXPECT_TRUE(std::regex_search(line, kReason)) << line;
    EXPECT_EQ("", differences(before, snapshot(dir.path()))) << "the folder changed";
  }
}

}  // namespace
}  // namespace quorvel::e2e
