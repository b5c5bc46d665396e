// The board's own packets: the rules the finder and its double share, run against both (the
// real finder in a fresh scratch folder, its archives made by zip), then what only the real
// finder meets: members in any case, folders, files that are no archive, damaged and hostile
// archives, and that nothing is waited for or changed.
#include "archive/board_packet_finder.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "fakes/child_process.h"
#include "fakes/fake_board_packets.h"
#include "fakes/scratch_directory.h"
#include "fakes/typed_suite.h"
#include "host/posix_file_system.h"
#include "text/error_numbers.h"

namespace quorvel {
namespace {

using Members = std::map<std::string, std::string>;  // by stored name

const std::string kZip = "/usr/bin/zip";
const std::string kStaging = ".staging";

// Makes the archive with zip from the members, written into a folder of their own first so that
// they never mix with what the test puts in the current folder. extra: zip's options ("-0").
void zipArchive(const std::string& archive, const Members& members,
                const std::vector<std::string>& extra = {}) {
  const std::filesystem::path path = std::filesystem::absolute(archive);
  std::filesystem::create_directories(path.parent_path());
  std::filesystem::create_directory(kStaging);
  std::vector<std::string> arguments = {kZip, "-q", "-X"};
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  arguments.push_back(path.string());
  for (const auto& [name, bytes] : members) {
    const std::filesystem::path member = std::filesystem::path(kStaging) / name;
    std::filesystem::create_directories(member.parent_path());
    ScratchDirectory::addFile(member.string(), bytes);
    arguments.push_back(name);
  }
  const pid_t child = fork();
  if (child == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    if (chdir(kStaging.c_str()) != 0) _exit(126);
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int raw = 0;
  const bool zipped =
      child > 0 && waitpid(child, &raw, 0) == child && WIFEXITED(raw) && WEXITSTATUS(raw) == 0;
  std::filesystem::remove_all(kStaging);
  ASSERT_TRUE(zipped) << archive;
}

void setModified(const std::string& name, std::chrono::seconds modified) {
  const struct timespec times[2] = {{0, UTIME_OMIT}, {modified.count(), 0}};
  ASSERT_EQ(0, utimensat(AT_FDCWD, name.c_str(), times, AT_SYMLINK_NOFOLLOW)) << name;
}

// The three files a packet may hold, under their usual names, and its further files.
struct Files {
  std::optional<std::string> controlDat = std::nullopt;
  std::optional<std::string> doorId = std::nullopt;
  std::optional<std::string> toreaderExt = std::nullopt;
  Members others = {{"MESSAGES.DAT", std::string(128, ' ')}};
};

const std::string kControlDat = "Vert BBS\r\n...\r\n";
const std::string kDoorId = "DOOR = VertMail\r\nMIXEDCASE = YES\r\n";
const std::string kToreaderExt = "ALIAS Tomas\r\nAREA 1 a\r\n";
const Files kAllThree{kControlDat, kDoorId, kToreaderExt};

Members membersOf(const Files& files) {
  Members members = files.others;
  if (files.controlDat) members["CONTROL.DAT"] = *files.controlDat;
  if (files.doorId) members["DOOR.ID"] = *files.doorId;
  if (files.toreaderExt) members["TOREADER.EXT"] = *files.toreaderExt;
  return members;
}

// A folder of board packets on the real disk: the scratch folder, the current folder while the
// object lives. Packets are added before the finder first looks, as a run finds them.
class RealBoards {
 public:
  static constexpr const char* kSuiteName = "Real";

  void add(const std::string& name, const Files& files, std::chrono::seconds modified) {
    zipArchive(name, membersOf(files));
    setModified(name, modified);
  }
  BoardPackets& boards() { return finder_; }

 private:
  ScratchDirectory folder_;
  PosixFileSystem disk_;
  BoardPacketFinder finder_{disk_};
};

class FakeBoards {
 public:
  static constexpr const char* kSuiteName = "Fake";

  void add(const std::string& name, const Files& files, std::chrono::seconds modified) {
    boards_.addPacket(
        name, {files.controlDat, files.doorId, files.toreaderExt, modified, {}, files.others});
  }
  BoardPackets& boards() { return boards_; }

 private:
  FakeBoardPackets boards_;
};

struct Stored {
  std::string name;
  Files files = kAllThree;
  std::chrono::seconds modified{1'000'000};
};

// What a call should give: the packet's name and the files of stored[from] when it succeeds, the
// name failedName() gives when it fails with errorNumber, nothing when name is empty.
struct Expected {
  std::string name;
  int errorNumber = 0;
  std::size_t from = 0;
};

void expectFiles(const Files& wanted, const BoardPacketFiles& got) {
  EXPECT_EQ(wanted.controlDat.value_or("(none)"), got.controlDat);
  EXPECT_EQ(wanted.doorId, got.doorId);
  EXPECT_EQ(wanted.toreaderExt, got.toreaderExt);
}

template <typename Side>
void expectFound(Side& side, const std::vector<Stored>& stored,
                 const Result<std::optional<BoardPacketFiles>>& found, const Expected& expected) {
  if (expected.errorNumber != 0) {
    ASSERT_FALSE(found.ok());
    EXPECT_EQ(expected.errorNumber, found.errorNumber());
    EXPECT_EQ(expected.name, side.boards().failedName());
    return;
  }
  ASSERT_TRUE(found.ok()) << found.errorNumber() << " " << side.boards().failedName();
  if (expected.name.empty()) {
    EXPECT_FALSE(found.value().has_value());
    return;
  }
  ASSERT_TRUE(found.value().has_value());
  EXPECT_EQ(expected.name, found.value()->name);
  expectFiles(stored[expected.from].files, *found.value());
}

template <typename Side>
class BoardPacketsTest : public testing::Test {};

using Sides = testing::Types<RealBoards, FakeBoards>;
TYPED_TEST_SUITE(BoardPacketsTest, Sides, SuiteNames);

TYPED_TEST(BoardPacketsTest, FindsTheNewestPacketForTheId) {
  using std::chrono::seconds;
  const std::string overLimit(kMaxBoardPacketFileSize + 1, 'x');
  const std::string atLimit(kMaxBoardPacketFileSize, 'x');
  const struct {
    const char* what;
    std::vector<Stored> stored;
    const char* id;
    Expected expected;
  } cases[] = {
      {"upper case", {{"VERT.QWK"}}, "VERT", {"VERT.QWK"}},
      {"lower case, named as found", {{"vert.qwk"}}, "vert", {"vert.qwk"}},
      {"an ID in another case", {{"VERT.QWK"}}, "Vert", {"VERT.QWK"}},
      {"a numbered copy in mixed case", {{"Vert.Qw3"}}, "VERT", {"Vert.Qw3"}},
      {"the newer numbered copy",
       {{"VERT.QWK", kAllThree, seconds(100)}, {"VERT.QW1", {"newer"}, seconds(200)}},
       "VERT",
       {"VERT.QW1", 0, 1}},
      {"the newer plain packet",
       {{"VERT.QW1", {"older"}, seconds(200)},
        {"VERT.QWK", kAllThree, seconds(300)},
        {"vert.qw9", {"oldest"}, seconds(100)}},
       "VERT",
       {"VERT.QWK", 0, 1}},
      {"equal times: the plain packet",
       {{"VERT.QW2", {"copy"}, seconds(100)}, {"VERT.QWK", kAllThree, seconds(100)}},
       "VERT",
       {"VERT.QWK", 0, 1}},
      {"equal times: the lower number",
       {{"VERT.QW5", {"five"}, seconds(100)}, {"VERT.QW2", {"two"}, seconds(100)}},
       "VERT",
       {"VERT.QW2", 0, 1}},
      {"none for the ID",
       {{"KILN.QWK"}, {"VERT.REP"}, {"VERT.QW0"}, {"VERTX.QWK"}, {"VERT.QWK.BAK"}},
       "VERT",
       {}},
      {"an empty folder", {}, "VERT", {}},
      {"CONTROL.DAT and nothing else", {{"VERT.QWK", {kControlDat}}}, "VERT", {"VERT.QWK"}},
      {"no CONTROL.DAT", {{"VERT.QWK", {std::nullopt, kDoorId}}}, "VERT", {"VERT.QWK", 53}},
      {"the newest lacks CONTROL.DAT: no older one instead",
       {{"VERT.QWK", kAllThree, seconds(100)}, {"VERT.QW1", {std::nullopt}, seconds(200)}},
       "VERT",
       {"VERT.QW1", 53}},
      {"CONTROL.DAT at the limit", {{"VERT.QWK", {atLimit}}}, "VERT", {"VERT.QWK"}},
      {"CONTROL.DAT over the limit", {{"VERT.QWK", {overLimit}}}, "VERT", {"VERT.QWK", 51}},
      {"DOOR.ID over the limit",
       {{"VERT.QWK", {kControlDat, overLimit}}},
       "VERT",
       {"VERT.QWK", 51}},
      {"TOREADER.EXT over the limit",
       {{"VERT.QWK", {kControlDat, kDoorId, overLimit}}},
       "VERT",
       {"VERT.QWK", 51}},
      {"an ID that leads out of the folder", {{"VERT.QWK"}}, "../VERT", {"../VERT.QWK", 64}},
      {"an ID too long for a board", {{"VERTBOARD.QWK"}}, "VERTBOARD", {"VERTBOARD.QWK", 64}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TypeParam side;
    for (const Stored& s : c.stored) side.add(s.name, s.files, s.modified);
    expectFound(side, c.stored, side.boards().find(c.id), c.expected);
  }
}

TYPED_TEST(BoardPacketsTest, OpensThePacketAPathNames) {
  const struct {
    const char* what;
    std::vector<Stored> stored;
    const char* path;
    Expected expected;
  } cases[] = {
      {"a renamed download, named as typed", {{"vert-old.zip"}}, "VERT-OLD.ZIP", {"VERT-OLD.ZIP"}},
      {"in a folder, in any case", {{"boards/VERT.QWK"}}, "BOARDS/vert.qwk", {"BOARDS/vert.qwk"}},
      {"nothing there", {{"VERT.QWK"}}, "KILN.QWK", {"KILN.QWK", 53}},
      {"no CONTROL.DAT", {{"VERT.QWK", {std::nullopt}}}, "VERT.QWK", {"VERT.QWK", 53}},
      {"no name", {{"VERT.QWK"}}, "", {"", 64}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TypeParam side;
    for (const Stored& s : c.stored) side.add(s.name, s.files, s.modified);
    const Result<BoardPacketFiles> opened = side.boards().open(c.path);
    if (c.expected.errorNumber != 0) {
      ASSERT_FALSE(opened.ok());
      EXPECT_EQ(c.expected.errorNumber, opened.errorNumber());
      EXPECT_EQ(c.expected.name, side.boards().failedName());
      continue;
    }
    ASSERT_TRUE(opened.ok()) << opened.errorNumber();
    EXPECT_EQ(c.expected.name, opened.value().name);
    expectFiles(c.stored[c.expected.from].files, opened.value());
  }
}

// A later call that fails names its own packet, not the one before it.
TYPED_TEST(BoardPacketsTest, FailedNameIsTheLastFailures) {
  TypeParam side;
  side.add("VERT.QWK", {std::nullopt}, std::chrono::seconds(100));
  side.add("KILN.QWK", {std::nullopt}, std::chrono::seconds(100));
  EXPECT_FALSE(side.boards().find("VERT").ok());
  EXPECT_EQ("VERT.QWK", side.boards().failedName());
  EXPECT_FALSE(side.boards().find("KILN").ok());
  EXPECT_EQ("KILN.QWK", side.boards().failedName());
}

// All a source gives, read in portions of a few KiB.
Result<std::string> readAll(ByteSource& source) {
  std::string bytes;
  std::vector<char> buffer(4096);
  for (;;) {
    const Result<std::size_t> got = source.read(std::span<char>(buffer));
    if (!got.ok()) return got.status();
    if (got.value() == 0) return bytes;
    bytes.append(buffer.data(), got.value());
  }
}

const std::string kMessagesDat = std::string(128, 'c') + std::string(256, 'm');
const std::string kHeadersDat = "[80]\r\nUtf8 = false\r\n\r\n";

// The further files of a packet find or open gave, found as the three are.
TYPED_TEST(BoardPacketsTest, OpensFurtherFilesOfThePacket) {
  const struct {
    const char* what;
    Members others;
    const char* file;
    std::optional<std::string> expected;  // nothing: no such file
  } cases[] = {
      {"as named", {{"MESSAGES.DAT", kMessagesDat}}, "MESSAGES.DAT", kMessagesDat},
      {"in another case", {{"headers.dat", kHeadersDat}}, "HEADERS.DAT", kHeadersDat},
      {"spelled exactly, beside one in another case",
       {{"HEADERS.DAT", kHeadersDat}, {"headers.dat", "lower"}},
       "HEADERS.DAT",
       kHeadersDat},
      {"empty", {{"HEADERS.DAT", ""}}, "HEADERS.DAT", ""},
      {"none of that name", {{"MESSAGES.DAT", kMessagesDat}}, "HEADERS.DAT", std::nullopt},
      {"none in a name it begins",
       {{"MESSAGES.DAT.BAK", kMessagesDat}},
       "MESSAGES.DAT",
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TypeParam side;
    side.add("VERT.QWK", {kControlDat, {}, {}, c.others}, std::chrono::seconds(100));
    const Result<std::optional<BoardPacketFiles>> found = side.boards().find("VERT");
    ASSERT_TRUE(found.ok() && found.value().has_value());
    const Result<BoardPacketFiles> opened = side.boards().open("vert.qwk");
    ASSERT_TRUE(opened.ok());
    for (const BoardPacketFiles* packet : {&*found.value(), &opened.value()}) {
      Result<std::unique_ptr<ByteSource>> file = side.boards().openFile(*packet, c.file);
      ASSERT_TRUE(file.ok()) << file.errorNumber();
      if (!c.expected) {
        EXPECT_EQ(nullptr, file.value());
        continue;
      }
      ASSERT_NE(nullptr, file.value());
      const Result<std::string> bytes = readAll(*file.value());
      ASSERT_TRUE(bytes.ok()) << bytes.errorNumber();
      EXPECT_EQ(*c.expected, bytes.value());
    }
  }
}

TEST(BoardPackets, NoneOpensNoFurtherFile) {
  const Result<std::unique_ptr<ByteSource>> file = BoardPackets::none().openFile(
      BoardPacketFiles{"VERT.QWK", kControlDat, {}, {}}, "MESSAGES.DAT");
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(nullptr, file.value());
}

TEST(FakeBoardPackets, FailsAsTheTestChooses) {
  FakeBoardPackets boards;
  boards.addPacket(
      "vert.qw1",
      {kControlDat, {}, {}, std::chrono::seconds(100), Status::failure(error::kPathFileAccess)});
  const Result<std::optional<BoardPacketFiles>> found = boards.find("VERT");
  ASSERT_FALSE(found.ok());
  EXPECT_EQ(error::kPathFileAccess, found.errorNumber());
  EXPECT_EQ("vert.qw1", boards.failedName());
}

// The real finder alone, in a scratch folder of its own.
class BoardPacketFinderTest : public testing::Test {
 protected:
  Result<std::optional<BoardPacketFiles>> find(std::string_view id) { return finder_.find(id); }
  Result<BoardPacketFiles> open(std::string_view path) { return finder_.open(path); }
  Result<std::unique_ptr<ByteSource>> openFile(const BoardPacketFiles& packet,
                                               std::string_view file) {
    return finder_.openFile(packet, file);
  }
  std::string failedName() const { return finder_.failedName(); }

 private:
  ScratchDirectory folder_;
  PosixFileSystem disk_;
  BoardPacketFinder finder_{disk_};
};

TEST_F(BoardPacketFinderTest, FindsMembersInAnyCase) {
  zipArchive("VERT.QWK",
             {{"control.dat", kControlDat}, {"Door.Id", kDoorId}, {"toreader.ext", kToreaderExt}});
  const Result<std::optional<BoardPacketFiles>> found = find("VERT");
  ASSERT_TRUE(found.ok()) << found.errorNumber();
  ASSERT_TRUE(found.value().has_value());
  expectFiles(kAllThree, *found.value());
}

TEST_F(BoardPacketFinderTest, MemberSpelledExactlyWinsOverOneInAnotherCase) {
  zipArchive("VERT.QWK", {{"control.dat", "lower"}, {"CONTROL.DAT", kControlDat}});
  const Result<std::optional<BoardPacketFiles>> found = find("VERT");
  ASSERT_TRUE(found.ok() && found.value().has_value());
  EXPECT_EQ(kControlDat, found.value()->controlDat);
}

// A CONTROL.DAT in a folder of the archive is not the packet's.
TEST_F(BoardPacketFinderTest, MembersInAFolderOfTheArchiveDoNotCount) {
  zipArchive("VERT.QWK", {{"VERT/CONTROL.DAT", kControlDat}});
  const Result<std::optional<BoardPacketFiles>> found = find("VERT");
  ASSERT_FALSE(found.ok());
  EXPECT_EQ(error::kFileNotFound, found.errorNumber());
}

TEST_F(BoardPacketFinderTest, ReadsAFolderAsAPacket) {
  const std::string overLimit(kMaxBoardPacketFileSize + 1, 'x');
  const struct {
    const char* what;
    Members files;
    int errorNumber;
  } cases[] = {
      {"all three, in any case",
       {{"control.dat", kControlDat}, {"Door.Id", kDoorId}, {"TOREADER.EXT", kToreaderExt}},
       0},
      {"no CONTROL.DAT", {{"DOOR.ID", kDoorId}}, error::kFileNotFound},
      {"DOOR.ID over the limit", {{"CONTROL.DAT", kControlDat}, {"DOOR.ID", overLimit}}, 51},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = std::string("Vert-") + std::to_string(&c - cases);
    std::filesystem::create_directory(folder);
    for (const auto& [name, bytes] : c.files) ScratchDirectory::addFile(folder + "/" + name, bytes);
    const std::string path = "./" + folder + "/";  // as a shell completes it
    const Result<BoardPacketFiles> opened = open(path);
    if (c.errorNumber != 0) {
      ASSERT_FALSE(opened.ok());
      EXPECT_EQ(c.errorNumber, opened.errorNumber());
      EXPECT_EQ(path, failedName());
      continue;
    }
    ASSERT_TRUE(opened.ok()) << opened.errorNumber();
    EXPECT_EQ(path, opened.value().name);
    expectFiles(kAllThree, opened.value());
  }
}

// Nothing may wait: a FIFO would wait for a writer, a device could be read for ever.
TEST(BoardPacketFinder, RefusesWhatIsNoRegularFileAtOnce) {
  const struct {
    const char* what;
    std::function<void()> make;
    const char* path;  // for open; nullptr: find("VERT")
    const char* failedName;
  } cases[] = {
      {"a FIFO found", [] { ASSERT_EQ(0, mkfifo("vert.qwk", 0600)); }, nullptr, "vert.qwk"},
      {"a FIFO opened", [] { ASSERT_EQ(0, mkfifo("vert.qwk", 0600)); }, "VERT.QWK", "VERT.QWK"},
      {"a directory found", [] { std::filesystem::create_directory("VERT.QWK"); }, nullptr,
       "VERT.QWK"},
      {"a dangling link found", [] { std::filesystem::create_symlink("gone.qwk", "VERT.QWK"); },
       nullptr, "VERT.QWK"},
      {"a device opened", [] {}, "/dev/zero", "/dev/zero"},
      {"a FIFO as CONTROL.DAT of a folder",
       [] {
         std::filesystem::create_directory("vert");
         ASSERT_EQ(0, mkfifo("vert/CONTROL.DAT", 0600));
       },
       "vert", "vert"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ScratchDirectory folder;
    c.make();
    const int status = inChild([&] {
      PosixFileSystem disk;
      BoardPacketFinder finder(disk);
      const Status failure =
          c.path == nullptr ? finder.find("VERT").status() : finder.open(c.path).status();
      if (failure.ok()) return 1;
      if (finder.failedName() != c.failedName) return 2;
      return failure.errorNumber == error::kPathFileAccess ? 0 : 3;
    });
    EXPECT_EQ(0, status) << "1: not refused, 2: another name, 3: another error, 142: waited";
  }
}

// Where the first member's data starts in an archive of zip -X: after its 30-byte local header
// and its name.
std::size_t firstMemberData(const std::string& name) { return 30 + name.size(); }

// Makes the archive say that its member at index (in archive order) holds size bytes: in the
// member's local header and in its central directory entry.
void declareSize(std::string& archive, std::size_t index, std::uint32_t size) {
  const auto nth = [&](const char* signature, std::size_t n) {
    std::size_t at = archive.find(signature);
    while (n-- > 0 && at != std::string::npos) at = archive.find(signature, at + 4);
    return at;
  };
  for (const auto& [at, sizeOffset] : {std::pair{nth("PK\3\4", index), std::size_t{22}},
                                       std::pair{nth("PK\1\2", index), std::size_t{24}}}) {
    ASSERT_NE(std::string::npos, at);
    for (std::size_t i = 0; i < 4; ++i) {
      archive[at + sizeOffset + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
    }
  }
}

TEST_F(BoardPacketFinderTest, RefusesADamagedArchive) {
  zipArchive("whole.zip", {{"CONTROL.DAT", kControlDat}}, {"-0"});
  const std::string whole = ScratchDirectory::bytesOf("whole.zip");
  std::string badCrc = whole;
  badCrc[firstMemberData("CONTROL.DAT")] ^= 0x20;
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"no ZIP at all", "Vert BBS\r\nthis is no archive\r\n"},
      {"an empty file", ""},
      {"cut in half", whole.substr(0, whole.size() / 2)},
      {"CONTROL.DAT damaged", badCrc},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "VERT.QW" + std::to_string(1 + (&c - cases));
    ScratchDirectory::addFile(name, c.bytes);
    const Result<BoardPacketFiles> opened = open(name);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(error::kInternalError, opened.errorNumber());
    EXPECT_EQ(name, failedName());
  }
}

// A member is refused by the size its archive gives it before a byte is read: 2 MiB of zeros
// deflate to a few KiB, so its size on disk says nothing.
TEST_F(BoardPacketFinderTest, RefusesAMemberDeclaredOverTheLimit) {
  const std::string zeros(2 * 1024 * 1024, '\0');
  const struct {
    const char* what;
    std::string member;
    std::string bytes;
    std::optional<std::uint32_t> declared;  // the size the archive is made to give it
  } cases[] = {
      {"CONTROL.DAT of 2 MiB", "CONTROL.DAT", zeros, std::nullopt},
      {"TOREADER.EXT of 2 MiB", "TOREADER.EXT", zeros, std::nullopt},
      // Deflated, so that libzip reads it whole: a stored member shorter than it says is damaged.
      {"said to be 2 MiB, holding 4 KiB", "DOOR.ID", std::string(4096, ' '), 2 * 1024 * 1024},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "VERT.QW" + std::to_string(1 + (&c - cases));
    Members members = {{"CONTROL.DAT", kControlDat}};
    members[c.member] = c.bytes;
    zipArchive(name, members);
    if (c.declared) {
      std::string bytes = ScratchDirectory::bytesOf(name);
      // zip stores the members in the order it was given them, the map's.
      const auto index =
          static_cast<std::size_t>(std::distance(members.begin(), members.find(c.member)));
      declareSize(bytes, index, *c.declared);
      ScratchDirectory::addFile(name, bytes);
    }
    const Result<BoardPacketFiles> opened = open(name);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(error::kInternalError, opened.errorNumber());
  }
}

// A ZIP archive of one member, CONTROL.DAT, that inflates to count zeros while the archive says it
// holds 10 bytes: made by hand, as zip would take as long to make it as to read it. Its deflate
// stream is one block of fixed codes, a zero and then copies of 258 bytes at distance 1, 13 bits
// each; its CRC is left 0, as nothing reads that far.
std::string deflatedZerosArchive(std::uint64_t count) {
  std::string data;
  unsigned held = 0;
  int heldBits = 0;
  const auto bits = [&](unsigned value, int length, bool codeOrder) {
    for (int i = 0; i < length; ++i) {
      held |= ((value >> (codeOrder ? length - 1 - i : i)) & 1U) << heldBits;
      if (++heldBits == 8) {
        data.push_back(static_cast<char>(held));
        held = 0;
        heldBits = 0;
      }
    }
  };
  bits(1, 1, false);    // the last block
  bits(1, 2, false);    // of fixed codes
  bits(0x30, 8, true);  // the literal 0
  for (std::uint64_t made = 1; made + 258 <= count; made += 258) {
    bits(0xC5, 8, true);  // length 258
    bits(0, 5, true);     // distance 1
  }
  bits(0, 7, true);  // the end of the block
  if (heldBits != 0) data.push_back(static_cast<char>(held));

  const auto le = [](std::uint64_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    return out;
  };
  const std::string name = "CONTROL.DAT";
  // version 2.0, no flags, deflated, 1980-01-01, CRC, sizes, name length, no extra field.
  const std::string fields = le(20, 2) + le(0, 2) + le(8, 2) + le(0, 2) + le(0x21, 2) + le(0, 4) +
                             le(data.size(), 4) + le(10, 4) + le(name.size(), 2) + le(0, 2);
  const std::string local = le(0x04034b50, 4) + fields + name + data;
  const std::string central = le(0x02014b50, 4) + le(20, 2) + fields + le(0, 2) + le(0, 2) +
                              le(0, 2) + le(0, 4) + le(0, 4) + name;
  return local + central + le(0x06054b50, 4) + le(0, 2) + le(0, 2) + le(1, 2) + le(1, 2) +
         le(central.size(), 4) + le(local.size(), 4) + le(0, 2);
}

// An archive may give far more than it says and takes on disk: reading stops at the limit rather
// than hold all it gives.
TEST(BoardPacketFinder, StopsReadingAMemberAtTheLimit) {
  const ScratchDirectory folder;
  ScratchDirectory::addFile("VERT.QWK", deflatedZerosArchive(std::uint64_t{256} << 20));
  const int status = inChild([] {
    struct rusage before {};
    getrusage(RUSAGE_SELF, &before);
    PosixFileSystem disk;
    BoardPacketFinder finder(disk);
    const Result<std::optional<BoardPacketFiles>> found = finder.find("VERT");
    struct rusage after {};
    getrusage(RUSAGE_SELF, &after);
    if (found.ok() || found.errorNumber() != error::kInternalError) return 1;
    return after.ru_maxrss - before.ru_maxrss < 64 * 1024 ? 0 : 2;  // in KiB
  });
  EXPECT_EQ(0, status) << "1: not refused, 2: it was held whole, 142: read for ever";
}

TEST_F(BoardPacketFinderTest, OpensFurtherFilesOfAFolder) {
  std::filesystem::create_directory("Vert");
  ScratchDirectory::addFile("Vert/control.dat", kControlDat);
  ScratchDirectory::addFile("Vert/messages.dat", kMessagesDat);
  ScratchDirectory::addFile("Vert/Headers.Dat", kHeadersDat);
  std::filesystem::create_directory("Vert/ATTACH.DAT");
  const Result<BoardPacketFiles> opened = open("./vert/");
  ASSERT_TRUE(opened.ok()) << opened.errorNumber();
  const struct {
    const char* file;
    std::optional<std::string> expected;
    int errorNumber;
  } cases[] = {
      {"MESSAGES.DAT", kMessagesDat, 0},
      {"headers.dat", kHeadersDat, 0},
      {"TOREADER.EXT", std::nullopt, 0},
      {"ATTACH.DAT", std::nullopt, error::kPathFileAccess},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    Result<std::unique_ptr<ByteSource>> file = openFile(opened.value(), c.file);
    if (c.errorNumber != 0) {
      ASSERT_FALSE(file.ok());
      EXPECT_EQ(c.errorNumber, file.errorNumber());
      EXPECT_EQ("./vert/", failedName());
      continue;
    }
    ASSERT_TRUE(file.ok()) << file.errorNumber();
    if (!c.expected) {
      EXPECT_EQ(nullptr, file.value());
      continue;
    }
    ASSERT_NE(nullptr, file.value());
    const Result<std::string> bytes = readAll(*file.value());
    ASSERT_TRUE(bytes.ok());
    EXPECT_EQ(*c.expected, bytes.value());
  }
}

// The packet's file is looked at again when a further file is opened: what took its place since
// it was read is refused at once, as the packet itself would be.
TEST(BoardPacketFinder, RefusesFurtherFilesThatAreNoRegularFileAtOnce) {
  const auto archive = [] { zipArchive("VERT.QWK", membersOf(kAllThree)); };
  const auto folder = [] {
    std::filesystem::create_directory("vert");
    ScratchDirectory::addFile("vert/CONTROL.DAT", kControlDat);
  };
  const struct {
    const char* what;
    std::function<void()> make;
    const char* path;
    std::function<void()> change;  // after the packet was read
  } cases[] = {
      {"MESSAGES.DAT of a folder a FIFO", folder, "vert",
       [] { ASSERT_EQ(0, mkfifo("vert/MESSAGES.DAT", 0600)); }},
      {"the archive a FIFO since", archive, "VERT.QWK",
       [] {
         std::filesystem::remove("VERT.QWK");
         ASSERT_EQ(0, mkfifo("VERT.QWK", 0600));
       }},
      {"the archive a directory since", archive, "VERT.QWK",
       [] {
         std::filesystem::remove("VERT.QWK");
         std::filesystem::create_directory("VERT.QWK");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ScratchDirectory scratch;
    c.make();
    const int status = inChild([&] {
      PosixFileSystem disk;
      BoardPacketFinder finder(disk);
      const Result<BoardPacketFiles> opened = finder.open(c.path);
      if (!opened.ok()) return 4;
      c.change();
      const Result<std::unique_ptr<ByteSource>> file =
          finder.openFile(opened.value(), "MESSAGES.DAT");
      if (file.ok()) return 1;
      if (finder.failedName() != c.path) return 2;
      return file.errorNumber() == error::kPathFileAccess ? 0 : 3;
    });
    EXPECT_EQ(0, status)
        << "1: not refused, 2: another name, 3: another error, 4: not opened, 142: waited";
  }
}

// What goes wrong in an archive once it was read shows when a further file is opened or read.
TEST_F(BoardPacketFinderTest, AFurtherFileOfADamagedArchiveFails) {
  zipArchive("whole.zip", {{"CONTROL.DAT", kControlDat}, {"MESSAGES.DAT", kMessagesDat}}, {"-0"});
  const std::string whole = ScratchDirectory::bytesOf("whole.zip");
  std::string badCrc = whole;
  // zip stores the members in the order it was given them: MESSAGES.DAT follows CONTROL.DAT.
  const std::size_t messages = whole.find("MESSAGES.DAT");
  ASSERT_NE(std::string::npos, messages);
  badCrc[messages + std::string("MESSAGES.DAT").size() + 100] ^= 0x20;
  const struct {
    const char* what;
    std::string since;
  } cases[] = {
      {"no ZIP any more", "Vert BBS\r\nthis is no archive\r\n"},
      {"MESSAGES.DAT damaged", badCrc},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory::addFile("VERT.QWK", whole);
    const Result<BoardPacketFiles> opened = open("VERT.QWK");
    ASSERT_TRUE(opened.ok()) << opened.errorNumber();
    ScratchDirectory::addFile("VERT.QWK", c.since);
    Result<std::unique_ptr<ByteSource>> file = openFile(opened.value(), "MESSAGES.DAT");
    const Status failure = file.ok() ? readAll(*file.value()).status() : file.status();
    ASSERT_FALSE(failure.ok());
    EXPECT_EQ(error::kInternalError, failure.errorNumber);
  }
}

// A further file is read in portions as it is asked for, never held whole: MESSAGES.DAT may be
// hundreds of megabytes. Its records say their number, so every byte can be checked as it comes;
// the check allocates nothing, so what the child holds is the reader's.
TEST(BoardPacketFinder, ReadsAFurtherFileInPortions) {
  constexpr std::size_t kRecords = 384 * 1024;  // 48 MiB
  using Record = std::array<char, 128>;
  const auto makeRecord = [](std::size_t i, Record& record) {
    record.fill(' ');
    const int length = std::snprintf(record.data(), record.size(), "record %zu", i);
    record[static_cast<std::size_t>(length)] = ' ';  // where snprintf ended it
  };
  const ScratchDirectory folder;
  {
    std::string messages;
    messages.reserve(kRecords * 128);
    Record record{};
    for (std::size_t i = 0; i < kRecords; ++i) {
      makeRecord(i, record);
      messages.append(record.data(), record.size());
    }
    zipArchive("VERT.QWK", {{"CONTROL.DAT", kControlDat}, {"MESSAGES.DAT", messages}});
  }
  const int status = inChild([&] {
    PosixFileSystem disk;
    BoardPacketFinder finder(disk);
    const Result<std::optional<BoardPacketFiles>> found = finder.find("VERT");
    if (!found.ok() || !found.value()) return 1;
    struct rusage before {};
    getrusage(RUSAGE_SELF, &before);
    Result<std::unique_ptr<ByteSource>> file = finder.openFile(*found.value(), "messages.dat");
    if (!file.ok() || file.value() == nullptr) return 1;
    std::vector<char> buffer(64 * 1024);
    Record expected{};
    std::size_t offset = 0;
    for (;;) {
      const Result<std::size_t> got = file.value()->read(std::span<char>(buffer));
      if (!got.ok()) return 1;
      if (got.value() == 0) break;
      for (std::size_t i = 0; i < got.value(); ++i, ++offset) {
        if (offset % 128 == 0) makeRecord(offset / 128, expected);
        if (buffer[i] != expected[offset % 128]) return 2;
      }
    }
    if (offset != kRecords * 128) return 2;
    struct rusage after {};
    getrusage(RUSAGE_SELF, &after);
    return after.ru_maxrss - before.ru_maxrss < 16 * 1024 ? 0 : 3;  // in KiB
  });
  EXPECT_EQ(0, status) << "1: not opened or not read, 2: other bytes, 3: it was held whole";
}

// MESSAGES.DAT may be of any size: it is not what a post needs, and is never read.
TEST_F(BoardPacketFinderTest, PassesOverMessagesDat) {
  zipArchive("VERT.QWK",
             {{"CONTROL.DAT", kControlDat}, {"MESSAGES.DAT", std::string(3 * 1024 * 1024, ' ')}});
  const Result<std::optional<BoardPacketFiles>> found = find("VERT");
  ASSERT_TRUE(found.ok()) << found.errorNumber();
  EXPECT_TRUE(found.value().has_value());
}

// A packet that may only be read is read; the folder is left as it was, to the nanosecond.
TEST_F(BoardPacketFinderTest, ChangesNothing) {
  zipArchive("VERT.QWK", membersOf(kAllThree));
  zipArchive("VERT.QW1", {{"DOOR.ID", kDoorId}});
  setModified("VERT.QWK", std::chrono::seconds(100));
  ASSERT_EQ(0, chmod("VERT.QWK", 0444));
  const auto snapshot = [] {
    std::map<std::string, std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
      struct stat status {};
      lstat(entry.path().c_str(), &status);
      entries[entry.path().filename().string()] =
          std::to_string(status.st_mode) + " " + std::to_string(status.st_size) + " " +
          std::to_string(status.st_mtim.tv_sec) + "." + std::to_string(status.st_mtim.tv_nsec) +
          " " + ScratchDirectory::bytesOf(entry.path().string());
    }
    return entries;
  };
  const auto before = snapshot();
  EXPECT_FALSE(find("VERT").ok());  // VERT.QW1 is newer and has no CONTROL.DAT
  EXPECT_TRUE(open("VERT.QWK").ok());
  EXPECT_FALSE(open("KILN.QWK").ok());
  EXPECT_EQ(before, snapshot());
}

}  // namespace
}  // namespace quorvel
