// The packet stores on the real disk, each in a fresh scratch folder. One suite that bare packets
// and reply archives must both pass; the rules of reply archives, which the in-memory double must
// keep as the real store does, as the driver's tests of --rep run on the double; and what only the
// real archive store meets: a commit that fails, an archive that is none, the folder's lock. zip
// and unzip make and read the archives, so the store is never checked by itself alone.
#include "archive/archive_packet_store.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "fakes/child_process.h"
#include "fakes/fake_archive_store.h"
#include "fakes/scratch_directory.h"
#include "fakes/typed_suite.h"
#include "host/posix_file_system.h"
#include "packet/block_list.h"
#include "packet/message_header.h"
#include "packet/packet_writer.h"
#include "text/text_rules.h"

namespace quorvel {
namespace {

using Members = FakeArchiveStore::Members;

const std::string kZip = "/usr/bin/zip";
const std::string kUnzip = "/usr/bin/unzip";

struct ToolRun {
  int status = -1;
  std::string out;
};

// Runs a program of the system in the current folder: its exit status and its standard output.
ToolRun runTool(const std::vector<std::string>& arguments) {
  std::array<int, 2> ends{};
  if (pipe(ends.data()) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    dup2(ends[1], STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDERR_FILENO);
    close(ends[0]);
    close(ends[1]);
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(ends[1]);
  ToolRun result;
  std::array<char, 4096> buffer{};
  for (ssize_t got; (got = read(ends[0], buffer.data(), buffer.size())) > 0;) {
    result.out.append(buffer.data(), static_cast<std::size_t>(got));
  }
  close(ends[0]);
  int raw = 0;
  if (child > 0 && waitpid(child, &raw, 0) == child && WIFEXITED(raw)) {
    result.status = WEXITSTATUS(raw);
  }
  return result;
}

// The current folder's entry names, sorted.
std::vector<std::string> folderEntries() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Every entry of the current folder with its mode, a file's bytes and a link's target.
std::map<std::string, std::string> folderSnapshot() {
  std::map<std::string, std::string> entries;
  for (const std::string& name : folderEntries()) {
    struct stat status {};
    if (lstat(name.c_str(), &status) != 0) continue;
    std::string what = std::to_string(status.st_mode) + ":";
    if (S_ISREG(status.st_mode)) what += ScratchDirectory::bytesOf(name);
    if (S_ISLNK(status.st_mode)) what += std::filesystem::read_symlink(name).string();
    entries[name] = what;
  }
  return entries;
}

// The entries of the folder named as the store names its temporary files (".NAME.quorvel-" and
// six letters or digits), of any kind.
std::vector<std::string> temporaryFiles(const std::string& folder = ".") {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    const std::size_t mark = name.find(".quorvel-");
    if (name.starts_with(".") && mark != std::string::npos && name.size() == mark + 15) {
      names.push_back(name);
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Whether a descriptor of its own could take the exclusive lock on the file or folder now.
bool lockIsFree(const std::string& hostName) {
  const int fd = open(hostName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
  close(fd);
  return free;
}

std::string randomBytes(std::size_t count) {
  std::mt19937 generator(7);
  std::string bytes(count, '\0');
  for (char& c : bytes) c = static_cast<char>(generator() & 0xFF);
  return bytes;
}

// Makes the archive with zip, from members written into the current folder and removed again.
void zipArchive(const std::string& archive, const Members& members) {
  std::vector<std::string> arguments = {kZip, "-q", "-X", archive};
  for (const auto& [name, bytes] : members) {
    const std::filesystem::path path(name);
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    ScratchDirectory::addFile(name, bytes);
    arguments.push_back(name);
  }
  ASSERT_EQ(0, runTool(arguments).status) << archive;
  for (const auto& [name, bytes] : members) {
    std::filesystem::remove_all(*std::filesystem::path(name).begin());
  }
}

// The archive's members as unzip gives them, after unzip found the archive whole; nothing when
// there is no such file.
std::optional<Members> unzipped(const std::string& archive) {
  if (!std::filesystem::is_regular_file(archive)) return std::nullopt;
  EXPECT_EQ(0, runTool({kUnzip, "-tq", archive}).status) << archive << " is not whole";
  const ToolRun listing = runTool({kUnzip, "-Z1", archive});
  EXPECT_EQ(0, listing.status) << archive;
  Members members;
  std::size_t start = 0;
  for (std::size_t end; (end = listing.out.find('\n', start)) != std::string::npos;
       start = end + 1) {
    const std::string name = listing.out.substr(start, end - start);
    const ToolRun member = runTool({kUnzip, "-p", archive, name});
    EXPECT_EQ(0, member.status) << archive << ":" << name;
    members[name] = member.out;
  }
  return members;
}

// Names the first member that differs, rather than printing archives of random bytes.
testing::AssertionResult sameMembers(const Members& expected, const std::optional<Members>& got) {
  if (!got) return testing::AssertionFailure() << "there is no archive";
  for (const auto& [name, bytes] : expected) {
    const auto found = got->find(name);
    if (found == got->end()) return testing::AssertionFailure() << name << " is missing";
    if (found->second != bytes) return testing::AssertionFailure() << name << " changed";
  }
  for (const auto& [name, bytes] : *got) {
    if (!expected.contains(name)) return testing::AssertionFailure() << name << " was added";
  }
  return testing::AssertionSuccess();
}

// The fields of a member's headers that say what its data must give.
enum class HeaderField { crc, size };

// Writes the value into the field of the member's local and central headers, as a damaged or a
// crafted archive has it; the data stays as it is.
void patchHeaders(const std::string& archive, const std::string& member, HeaderField field,
                  std::uint32_t value) {
  std::string bytes = ScratchDirectory::bytesOf(archive);
  const auto u16 = [&](std::size_t at) {
    return static_cast<std::size_t>(static_cast<unsigned char>(bytes[at])) |
           static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + 1])) << 8;
  };
  const auto put32 = [&](std::size_t at) {
    for (std::size_t i = 0; i < 4; ++i)
      bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  int patched = 0;
  // Local header: name length at 26, name at 30, CRC at 14, size at 22. Central header: name
  // length at 28, name at 46, CRC at 16, size at 24.
  for (const auto& [signature, nameLength, name, crc, size] :
       {std::tuple{std::string_view("PK\x03\x04", 4), 26u, 30u, 14u, 22u},
        std::tuple{std::string_view("PK\x01\x02", 4), 28u, 46u, 16u, 24u}}) {
    for (std::size_t at = bytes.find(signature); at != std::string::npos;
         at = bytes.find(signature, at + 1)) {
      if (bytes.compare(at + name, u16(at + nameLength), member) != 0) continue;
      put32(at + (field == HeaderField::crc ? crc : size));
      ++patched;
    }
  }
  ASSERT_EQ(2, patched) << member;
  ScratchDirectory::addFile(archive, bytes);
}

struct Message {
  MessageHeader header;
  BlockList blocks;
  std::string records() const { return header.bytes + blocks.records; }
};

// Two records: the header and one text record.
Message messageOf(const std::string& subject) {
  SendRequest request;
  request.fromName = "TOMAS PELLIGREW";
  request.toName = "REVA HOLTMANN";
  request.subject = subject;
  request.conference = "801";
  Message m;
  m.blocks = packBlocks(std::vector<std::string>{"Hello,", "the board is back up.", "---"});
  const Result<MessageHeader> header =
      buildHeader(request, m.blocks.blockCount(), LocalTime{2026, 12, 22, 10, 14, 30, 0});
  EXPECT_TRUE(header.ok());
  if (header.ok()) m.header = header.value();
  return m;
}

std::string idRecord(std::string_view id) { return leftField(id, 128); }

// A packet as an earlier run left it: its ID record and one message.
std::string earlierPacket(std::string_view id) {
  return idRecord(id) + messageOf("Earlier").records();
}

AppendOutcome post(PacketStore& store, VerifiedPackets& verified, std::string_view id,
                   const Message& m, AppendMode mode = AppendMode::write) {
  AppendOptions options;
  options.mode = mode;
  return appendToPacket(store, verified, id, m.header, m.blocks, options);
}

// The packet as the store's own opening for inspection reads it, a few bytes at a time.
Result<std::string> readThroughStore(PacketStore& store, std::string_view id) {
  Result<std::unique_ptr<PacketFile>> opened = store.openPacket(id, PacketOpening::forInspection);
  if (!opened.ok()) return opened.status();
  PacketFile& packet = *opened.value();
  const Result<std::uint64_t> length = packet.length();
  if (!length.ok()) return length.status();
  std::string bytes;
  std::array<char, 100> buffer{};
  while (bytes.size() < length.value()) {
    const Result<std::size_t> got = packet.readAt(bytes.size(), buffer);
    if (!got.ok()) return got.status();
    if (got.value() == 0) break;
    bytes.append(buffer.data(), got.value());
  }
  (void)packet.close();
  return bytes;
}

// A store over the real disk in a scratch folder, which is the current folder while the object
// lives. Each run of the program has a disk and a store of its own: newRun() gives the next one.
// The packet's bytes are read as another program would read them.
class BareFolder {
 public:
  static constexpr const char* kSuiteName = "Bare";
  static constexpr const char* kExtension = ".MSG";
  static constexpr bool kKeepsArchives = false;
  static std::string fileOf(std::string_view id) { return std::string(id) + kExtension; }
  // What an append to the packet locks.
  static std::string lockedFile(std::string_view id) { return fileOf(id); }

  PacketStore& newRun() {
    run_.reset();
    run_ = std::make_unique<Run>();
    return run_->store;
  }
  void addPacket(std::string_view id, const std::string& bytes) {
    ScratchDirectory::addFile(fileOf(id), bytes);
  }
  std::optional<std::string> packetBytes(std::string_view id) const {
    if (!std::filesystem::is_regular_file(fileOf(id))) return std::nullopt;
    return ScratchDirectory::bytesOf(fileOf(id));
  }

 private:
  struct Run {
    PosixFileSystem disk;
    BarePacketStore store{disk};
  };
  ScratchDirectory folder_;
  std::unique_ptr<Run> run_;
};

// The real archive store in a scratch folder, made anew for each run of the program.
class RealArchiveRuns {
 public:
  PacketStore& newRun(ArchiveSyncs syncs = {}) {
    run_.reset();
    run_ = std::make_unique<Run>(syncs);
    return run_->store;
  }

 private:
  struct Run {
    explicit Run(ArchiveSyncs syncs) : store(disk, BreakSignal::never(), syncs) {}
    PosixFileSystem disk;
    ArchivePacketStore store;
  };
  ScratchDirectory folder_;
  std::unique_ptr<Run> run_;
};

class ArchiveFolder : public RealArchiveRuns {
 public:
  static constexpr const char* kSuiteName = "Archive";
  static constexpr const char* kExtension = ".REP";
  static constexpr bool kKeepsArchives = true;
  static std::string fileOf(std::string_view id) { return std::string(id) + kExtension; }
  static std::string memberOf(std::string_view id) { return std::string(id) + ".MSG"; }
  // The store locks the archive's folder for the whole run.
  static std::string lockedFile(std::string_view) { return "."; }

  void addPacket(std::string_view id, const std::string& bytes) {
    zipArchive(fileOf(id), {{memberOf(id), bytes}});
  }
  std::optional<std::string> packetBytes(std::string_view id) const {
    const std::optional<Members> members = unzipped(fileOf(id));
    if (!members || !members->contains(memberOf(id))) return std::nullopt;
    return members->at(memberOf(id));
  }
};

// Every case makes a folder of its own: the fixture holds none.
template <typename Folder>
class PacketStoreTest : public testing::Test {};

using Folders = testing::Types<BareFolder, ArchiveFolder>;
TYPED_TEST_SUITE(PacketStoreTest, Folders, SuiteNames);

TYPED_TEST(PacketStoreTest, PostsIntoANewOrAnExistingPacket) {
  const struct {
    const char* what;
    std::optional<std::string> before;
  } cases[] = {
      {"a new packet", std::nullopt},
      {"an empty packet", ""},
      {"a packet with a message", earlierPacket("NORVABBS")},
  };
  const Message first = messageOf("First");
  const Message second = messageOf("Second");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TypeParam folder;
    if (c.before) folder.addPacket("NORVABBS", *c.before);
    PacketStore& store = folder.newRun();
    VerifiedPackets verified;
    for (const Message* m : {&first, &second}) {
      const AppendOutcome outcome = post(store, verified, "NORVABBS", *m);
      EXPECT_EQ(AppendOutcome::Kind::appended, outcome.kind) << outcome.status.errorNumber;
      EXPECT_EQ(store.packetName("NORVABBS"), outcome.fileName);
    }
    EXPECT_TRUE(store.commit().empty());
    // Nothing beside the packet: no copy or temporary file is left.
    EXPECT_EQ(std::vector<std::string>{store.packetName("NORVABBS")}, folderEntries());

    const std::string expected =
        (c.before.value_or("").empty() ? idRecord("NORVABBS") : *c.before) + first.records() +
        second.records();
    EXPECT_EQ(expected, folder.packetBytes("NORVABBS"));
    const Result<std::string> read = readThroughStore(folder.newRun(), "NORVABBS");
    ASSERT_TRUE(read.ok()) << read.errorNumber();
    EXPECT_EQ(expected, read.value());
  }
}

TYPED_TEST(PacketStoreTest, AFailedWriteLeavesThePacketAsItWas) {
  // A file-size limit stops the message's write part way, as a full disk does: some bytes are
  // stored, then the write fails, and the writer cuts them back. In a child, as the limit holds
  // for the whole process (and for root as well).
  const std::string earlier = earlierPacket("NORVABBS");
  const struct {
    const char* what;
    std::optional<std::string> before;
    rlim_t limit;  // inside the new message's bytes
  } cases[] = {
      {"a new packet", std::nullopt, 200},
      {"a packet with a message", earlier, earlier.size() + 200},
  };
  const Message lost = messageOf("Lost");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TypeParam folder;
    if (c.before) folder.addPacket("NORVABBS", *c.before);
    const std::vector<std::string> entries = folderEntries();
    const int status = inChild([&] {
      PacketStore& store = folder.newRun();
      signal(SIGXFSZ, SIG_IGN);
      rlimit limit{};
      if (getrlimit(RLIMIT_FSIZE, &limit) != 0) return 100;
      const rlimit lowered{c.limit, limit.rlim_max};
      if (setrlimit(RLIMIT_FSIZE, &lowered) != 0) return 101;
      VerifiedPackets verified;
      const AppendOutcome outcome = post(store, verified, "NORVABBS", lost);
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 102;
      if (!store.commit().empty()) return 103;
      return outcome.kind == AppendOutcome::Kind::notWritten ? outcome.status.errorNumber
                                                             : 110 + static_cast<int>(outcome.kind);
    });
    EXPECT_EQ(61, status);
    EXPECT_EQ(c.before, folder.packetBytes("NORVABBS"));
    EXPECT_EQ(entries, folderEntries());  // a packet it created is gone again
  }
}

TYPED_TEST(PacketStoreTest, AnInspectionCreatesChangesAndLocksNothing) {
  TypeParam folder;
  const std::string earlier = earlierPacket("NORVABBS");
  folder.addPacket("NORVABBS", earlier);
  const std::map<std::string, std::string> before = folderSnapshot();
  const Message m = messageOf("Planned");
  PacketStore& store = folder.newRun();
  {
    Result<std::unique_ptr<PacketFile>> opened =
        store.openPacket("NORVABBS", PacketOpening::forInspection);
    ASSERT_TRUE(opened.ok()) << opened.errorNumber();
    PacketFile& packet = *opened.value();
    EXPECT_FALSE(packet.created());
    EXPECT_TRUE(packet.writeRefusal().ok());  // an append would be let through
    EXPECT_EQ(earlier.size(), packet.length().value());
    EXPECT_FALSE(packet.writeAt(earlier.size(), m.records()).ok());
    EXPECT_FALSE(packet.truncate(0).ok());
    EXPECT_TRUE(packet.lockExclusive().ok());
    EXPECT_TRUE(lockIsFree(TypeParam::lockedFile("NORVABBS")));
    EXPECT_TRUE(packet.close().ok());
  }
  {
    Result<std::unique_ptr<PacketFile>> opened =
        store.openPacket("KILNBBS", PacketOpening::forInspection);
    ASSERT_TRUE(opened.ok()) << opened.errorNumber();
    EXPECT_TRUE(opened.value()->created());
    EXPECT_EQ(0u, opened.value()->length().value());
  }
  // A dry run's plans, twice for each packet: the second goes on from what the first planned.
  VerifiedPackets verified;
  for (const char* id : {"NORVABBS", "KILNBBS", "NORVABBS", "KILNBBS"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(AppendOutcome::Kind::appended, post(store, verified, id, m, AppendMode::plan).kind);
  }
  EXPECT_TRUE(lockIsFree(TypeParam::lockedFile("NORVABBS")));
  EXPECT_TRUE(store.commit().empty());
  EXPECT_EQ(before, folderSnapshot());

  // Another run's lock is no reason to wait; a child, so that a wait cannot hang the suite.
  const int held = open(TypeParam::lockedFile("NORVABBS").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(0, flock(held, LOCK_EX));
  EXPECT_EQ(0, inChild([&] {
              PacketStore& planning = folder.newRun();
              VerifiedPackets fresh;
              return post(planning, fresh, "NORVABBS", m, AppendMode::plan).kind ==
                             AppendOutcome::Kind::appended
                         ? 0
                         : 1;
            }));
  close(held);
  EXPECT_EQ(before, folderSnapshot());
}

// An archive that is a FIFO is refused as an archive is, once, and the run goes on: only a bare
// packet's opening fails.
TYPED_TEST(PacketStoreTest, AFifoOrADanglingLinkIsRefusedAtOnce) {
  const struct {
    const char* what;
    EntryKind kind;
  } cases[] = {
      {"a FIFO", EntryKind::fifo},
      {"a dangling link", EntryKind::danglingLink},
  };
  for (const auto& c : cases) {
    for (const AppendMode mode : {AppendMode::plan, AppendMode::write}) {
      SCOPED_TRACE(testing::Message() << c.what << (mode == AppendMode::plan ? ", dry run" : ""));
      TypeParam folder;
      const std::string name = TypeParam::fileOf("NORVABBS");
      if (c.kind == EntryKind::fifo) {
        ASSERT_EQ(0, mkfifo(name.c_str(), 0666));
      } else {
        ASSERT_EQ(0, symlink("nowhere", name.c_str()));
      }
      const std::map<std::string, std::string> before = folderSnapshot();
      // In a child: an opening that waited for a FIFO's writer would never return.
      const int status = inChild([&] {
        PacketStore& store = folder.newRun();
        VerifiedPackets verified;
        const AppendOutcome outcome = post(store, verified, "NORVABBS", messageOf("Lost"), mode);
        (void)store.commit();
        if (TypeParam::kKeepsArchives && c.kind == EntryKind::fifo) {
          return outcome.kind == AppendOutcome::Kind::refused &&
                         outcome.status.cause == Cause::notRegularFile
                     ? outcome.status.errorNumber
                     : 1;
        }
        return outcome.kind == AppendOutcome::Kind::notOpened && outcome.entryKind == c.kind
                   ? outcome.status.errorNumber
                   : 1;
      });
      EXPECT_EQ(75, status);
      EXPECT_EQ(c.kind, folder.newRun().entryKind("NORVABBS"));
      // Nothing was created where the link points.
      EXPECT_EQ(before, folderSnapshot());
    }
  }
}

TYPED_TEST(PacketStoreTest, APacketReachedThroughALinkIsPostedIntoTheLinksTarget) {
  // Say the reply packets live in the mail reader's folder, and a link leads there: the messages
  // must reach the packet the reader uploads, and the link must stay a link.
  TypeParam folder;
  const std::string earlier = earlierPacket("NORVABBS");
  folder.addPacket("NORVABBS", earlier);
  const std::string name = TypeParam::fileOf("NORVABBS");
  const std::string target = "reader/" + name;
  ASSERT_EQ(0, mkdir("reader", 0755));
  ASSERT_EQ(0, rename(name.c_str(), target.c_str()));
  ASSERT_EQ(0, symlink(target.c_str(), name.c_str()));

  PacketStore& store = folder.newRun();
  VerifiedPackets verified;
  const Message m = messageOf("Posted");
  EXPECT_EQ(AppendOutcome::Kind::appended, post(store, verified, "NORVABBS", m).kind);
  EXPECT_TRUE(store.commit().empty());

  struct stat link {};
  ASSERT_EQ(0, lstat(name.c_str(), &link));
  ASSERT_TRUE(S_ISLNK(link.st_mode)) << "the link was replaced";
  EXPECT_EQ(target, std::filesystem::read_symlink(name).string());
  EXPECT_EQ(earlier + m.records(), folder.packetBytes("NORVABBS"));  // read through the link
  EXPECT_EQ((std::vector<std::string>{name, "reader"}), folderEntries());
  ASSERT_EQ(0, chdir("reader"));
  EXPECT_EQ(std::vector<std::string>{name}, folderEntries());  // no temporary file beside it
  ASSERT_EQ(0, chdir(".."));
}

TYPED_TEST(PacketStoreTest, NamesThePacketAfterItsFileAndSaysWhetherItKeepsArchives) {
  TypeParam folder;
  PacketStore& store = folder.newRun();
  EXPECT_EQ(std::string("NORVABBS") + TypeParam::kExtension, store.packetName("NORVABBS"));
  EXPECT_EQ(std::string("J\x8eGER") + TypeParam::kExtension, store.packetName("J\x8eGER"));
  EXPECT_EQ(TypeParam::kKeepsArchives, store.keepsArchives());
  EXPECT_EQ(EntryKind::missing, store.entryKind("NORVABBS"));
}

TYPED_TEST(PacketStoreTest, OnlyAnArchiveKeepsFilesBesideItsPacket) {
  TypeParam folder;
  folder.addPacket("NORVABBS", earlierPacket("NORVABBS"));
  // A file of that name beside the packet on the disk is none of the store's.
  ScratchDirectory::addFile("HEADERS.DAT", "[on disk]\r\n");
  PacketStore& store = folder.newRun();
  EXPECT_EQ(TypeParam::kKeepsArchives, store.keepsCompanions());
  ASSERT_TRUE(store.openPacket("NORVABBS", PacketOpening::forAppend).ok());
  const Result<std::optional<std::string>> read = store.companion("NORVABBS", "HEADERS.DAT");
  ASSERT_TRUE(read.ok()) << read.errorNumber();
  EXPECT_EQ(std::nullopt, read.value());
  EXPECT_EQ(TypeParam::kKeepsArchives ? 0 : 75,
            store.setCompanion("NORVABBS", "HEADERS.DAT", "[set]\r\n").errorNumber);
  EXPECT_TRUE(store.commit().empty());
  EXPECT_EQ("[on disk]\r\n", ScratchDirectory::bytesOf("HEADERS.DAT"));
}

// Reply archives as the real store keeps them, in a scratch folder, and as the in-memory double
// keeps them: the same rules for both.
// How another program changes an archive while a run posts into it.
enum class Change { replaced, inPlace };

class RealArchives : public RealArchiveRuns {
 public:
  static constexpr const char* kSuiteName = "Real";
  void addArchive(const std::string& name, const Members& members) { zipArchive(name, members); }
  // Read as unzip reads it; whatever the run did, no temporary file of the store is left.
  std::optional<Members> archive(const std::string& name) const {
    EXPECT_EQ(std::vector<std::string>{}, temporaryFiles());
    return unzipped(name);
  }
  void makeWriteProtected(const std::string& name) { ASSERT_EQ(0, chmod(name.c_str(), 0444)); }
  // As another program would: a new file renamed over it, or the same file written anew.
  void changeArchive(const std::string& name, const Members& members, Change change) {
    zipArchive("other.zip", members);
    if (change == Change::replaced) {
      ASSERT_EQ(0, rename("other.zip", name.c_str()));
    } else {
      ScratchDirectory::addFile(name, ScratchDirectory::bytesOf("other.zip"));
      ASSERT_EQ(0, unlink("other.zip"));
    }
  }
  void removeArchive(const std::string& name) { ASSERT_EQ(0, unlink(name.c_str())); }
  // Files as a run killed while it wrote the archive leaves them.
  void leaveLeftovers(const std::string& name, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      ScratchDirectory::addFile("." + name + ".quorvel-Kil1d" + std::to_string(i), "PK");
    }
  }
};

class FakeArchives {
 public:
  static constexpr const char* kSuiteName = "Fake";
  PacketStore& newRun() { return store_; }
  void addArchive(const std::string& name, const Members& members) {
    store_.addArchive(name, members);
  }
  std::optional<Members> archive(const std::string& name) const { return store_.archive(name); }
  void makeWriteProtected(const std::string& name) { store_.makeWriteProtected(name); }
  void changeArchive(const std::string& name, const Members& members, Change) {
    store_.addArchive(name, members);
  }
  void removeArchive(const std::string& name) { store_.removeArchive(name); }
  void leaveLeftovers(const std::string& name, std::size_t count) {
    store_.leaveLeftovers(name, count);
  }

 private:
  FakeArchiveStore store_;
};

template <typename Archives>
class ReplyArchiveTest : public testing::Test {};

using ArchiveKinds = testing::Types<RealArchives, FakeArchives>;
TYPED_TEST_SUITE(ReplyArchiveTest, ArchiveKinds, SuiteNames);

TYPED_TEST(ReplyArchiveTest, PostsLandAtCommitAndOtherMembersStayByteForByte) {
  const std::string earlier = earlierPacket("NORVABBS");
  for (const bool withPacket : {true, false}) {
    SCOPED_TRACE(withPacket ? "with a packet member" : "without one yet");
    TypeParam archives;
    // Incompressible, so that a member written anew rather than copied would show; a packet in a
    // folder of the archive is not the packet.
    Members before = {{"TODOOR.EXT", randomBytes(40000)},
                      {"README.TXT", "Read me\r\n"},
                      {"SUB/NORVABBS.MSG", earlier}};
    if (withPacket) before["NORVABBS.MSG"] = earlier;
    archives.addArchive("NORVABBS.REP", before);
    PacketStore& store = archives.newRun();
    VerifiedPackets verified;
    const Message m = messageOf("Posted");
    EXPECT_EQ(AppendOutcome::Kind::appended, post(store, verified, "NORVABBS", m).kind);
    EXPECT_TRUE(sameMembers(before, archives.archive("NORVABBS.REP"))) << "before the commit";

    EXPECT_TRUE(store.commit().empty());
    Members after = before;
    after["NORVABBS.MSG"] = (withPacket ? earlier : idRecord("NORVABBS")) + m.records();
    EXPECT_TRUE(sameMembers(after, archives.archive("NORVABBS.REP")));
  }
}

TYPED_TEST(ReplyArchiveTest, TheArchiveAndItsMemberAreFoundInAnyCase) {
  const std::string earlier = earlierPacket("NORVABBS");
  const struct {
    std::string archive;
    std::string member;
  } cases[] = {
      {"norvabbs.rep", "norvabbs.msg"},
      {"NorvaBbs.Rep", "NORVABBS.msg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive + ":" + c.member);
    TypeParam archives;
    archives.addArchive(c.archive, {{c.member, earlier}, {"TODOOR.EXT", "door"}});
    PacketStore& store = archives.newRun();
    VerifiedPackets verified;
    const Message m = messageOf("Posted");
    EXPECT_EQ(AppendOutcome::Kind::appended, post(store, verified, "NORVABBS", m).kind);
    EXPECT_TRUE(store.commit().empty());
    // Posted into the archive and member as they are spelt; neither is added in upper case.
    EXPECT_TRUE(sameMembers({{c.member, earlier + m.records()}, {"TODOOR.EXT", "door"}},
                            archives.archive(c.archive)));
    EXPECT_FALSE(archives.archive("NORVABBS.REP").has_value());
  }
}

TYPED_TEST(ReplyArchiveTest, AWriteProtectedArchiveIsRefusedAsAWhole) {
  const Members before = {{"NORVABBS.MSG", earlierPacket("NORVABBS")}, {"TODOOR.EXT", "door"}};
  for (const AppendMode mode : {AppendMode::plan, AppendMode::write}) {
    SCOPED_TRACE(mode == AppendMode::plan ? "dry run" : "real run");
    TypeParam archives;
    archives.addArchive("NORVABBS.REP", before);
    archives.makeWriteProtected("NORVABBS.REP");
    PacketStore& store = archives.newRun();
    const PacketOpening opening =
        mode == AppendMode::plan ? PacketOpening::forInspection : PacketOpening::forAppend;
    {
      Result<std::unique_ptr<PacketFile>> opened = store.openPacket("NORVABBS", opening);
      ASSERT_TRUE(opened.ok()) << opened.errorNumber();
      EXPECT_EQ(70, opened.value()->writeRefusal().errorNumber);
    }
    // Every message to it is refused before anything is tried; another archive takes its own.
    VerifiedPackets verified;
    const Message m = messageOf("Refused");
    for (int i = 0; i < 2; ++i) {
      const AppendOutcome outcome = post(store, verified, "NORVABBS", m, mode);
      EXPECT_EQ(AppendOutcome::Kind::refused, outcome.kind);
      EXPECT_EQ(70, outcome.status.errorNumber);
    }
    EXPECT_EQ(AppendOutcome::Kind::appended, post(store, verified, "KILNBBS", m, mode).kind);
    // Refused when it was opened, and said so then: the commit has nothing to tell.
    EXPECT_TRUE(store.commit().empty());
    EXPECT_TRUE(sameMembers(before, archives.archive("NORVABBS.REP")));
    if (mode == AppendMode::write) {
      EXPECT_TRUE(sameMembers({{"KILNBBS.MSG", idRecord("KILNBBS") + m.records()}},
                              archives.archive("KILNBBS.REP")));
    } else {
      EXPECT_FALSE(archives.archive("KILNBBS.REP").has_value());
    }
  }
}

TYPED_TEST(ReplyArchiveTest, ADryRunPutsNothingIntoAnyArchive) {
  TypeParam archives;
  const Members before = {{"NORVABBS.MSG", earlierPacket("NORVABBS")}, {"TODOOR.EXT", "door"}};
  archives.addArchive("NORVABBS.REP", before);
  PacketStore& store = archives.newRun();
  VerifiedPackets verified;
  const Message m = messageOf("Planned");
  for (const char* id : {"NORVABBS", "KILNBBS"}) {
    EXPECT_EQ(AppendOutcome::Kind::appended, post(store, verified, id, m, AppendMode::plan).kind);
  }
  const Result<std::string> read = readThroughStore(store, "NORVABBS");
  ASSERT_TRUE(read.ok()) << read.errorNumber();
  EXPECT_EQ(before.at("NORVABBS.MSG"), read.value());
  EXPECT_TRUE(store.commit().empty());
  EXPECT_TRUE(sameMembers(before, archives.archive("NORVABBS.REP")));
  EXPECT_FALSE(archives.archive("KILNBBS.REP").has_value());
}

TYPED_TEST(ReplyArchiveTest, ACompanionIsFoundInAnyCaseByEitherOpening) {
  const Members before = {{"NORVABBS.MSG", earlierPacket("NORVABBS")},
                          {"headers.dat", "[1]\r\nSender = TOMAS\r\n"},
                          {"TODOOR.EXT", "door"}};
  for (const PacketOpening opening : {PacketOpening::forInspection, PacketOpening::forAppend}) {
    SCOPED_TRACE(opening == PacketOpening::forAppend ? "for appending" : "for inspection");
    TypeParam archives;
    archives.addArchive("NORVABBS.REP", before);
    PacketStore& store = archives.newRun();
    EXPECT_TRUE(store.keepsCompanions());
    // Only for a packet the run opened.
    EXPECT_EQ(75, store.companion("NORVABBS", "HEADERS.DAT").errorNumber());
    ASSERT_TRUE(store.openPacket("NORVABBS", opening).ok());
    ASSERT_TRUE(store.openPacket("KILNBBS", opening).ok());  // no archive yet
    const struct {
      const char* id;
      const char* name;
      std::optional<std::string> bytes;
    } cases[] = {
        {"NORVABBS", "HEADERS.DAT", before.at("headers.dat")},
        {"NORVABBS", "Headers.Dat", before.at("headers.dat")},
        {"NORVABBS", "TODOOR.EXT", "door"},
        {"NORVABBS", "HEADERS.BAK", std::nullopt},
        {"KILNBBS", "HEADERS.DAT", std::nullopt},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.id) + ":" + c.name);
      const Result<std::optional<std::string>> read = store.companion(c.id, c.name);
      ASSERT_TRUE(read.ok()) << read.errorNumber();
      EXPECT_EQ(c.bytes, read.value());
    }
    // The packet member is no companion: its bytes are the run's copy.
    EXPECT_EQ(64, store.companion("NORVABBS", "norvabbs.msg").errorNumber());
    EXPECT_EQ(64, store.companion("KILNBBS", "KILNBBS.MSG").errorNumber());
    EXPECT_EQ(64, store.companion("NORVABBS", "").errorNumber());
    EXPECT_TRUE(store.commit().empty());
    EXPECT_TRUE(sameMembers(before, archives.archive("NORVABBS.REP")));
    EXPECT_FALSE(archives.archive("KILNBBS.REP").has_value());
  }
}

TYPED_TEST(ReplyArchiveTest, ACompanionSetLandsWithThePacketAtCommit) {
  const std::string earlier = earlierPacket("NORVABBS");
  const struct {
    const char* what;
    std::optional<std::string> stored;  // the companion the archive holds, by this name
    bool posted;
    std::string setAs;     // the name setCompanion is given first, then in another case
    std::string expected;  // the name it has after the commit
  } cases[] = {
      {"an existing companion, with a post", "headers.dat", true, "HEADERS.DAT", "headers.dat"},
      {"a new companion, with a post", std::nullopt, true, "HEADERS.DAT", "HEADERS.DAT"},
      {"an existing companion only", "Headers.Dat", false, "HEADERS.DAT", "Headers.Dat"},
      {"a new companion only", std::nullopt, false, "Headers.DAT", "Headers.DAT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TypeParam archives;
    // Incompressible, so that a member written anew rather than copied would show.
    Members before = {{"NORVABBS.MSG", earlier}, {"TODOOR.EXT", randomBytes(40000)}};
    if (c.stored) before[*c.stored] = "[1]\r\nSender = REVA\r\n";
    archives.addArchive("NORVABBS.REP", before);
    PacketStore& store = archives.newRun();
    const Message m = messageOf("Posted");
    if (c.posted) {
      VerifiedPackets verified;
      EXPECT_EQ(AppendOutcome::Kind::appended, post(store, verified, "NORVABBS", m).kind);
    } else {
      ASSERT_TRUE(store.openPacket("NORVABBS", PacketOpening::forAppend).ok());
    }
    const std::string set = "[1]\r\nSender = TOMAS\r\n[2]\r\nSender = TOMAS\r\n";
    EXPECT_TRUE(store.setCompanion("NORVABBS", c.setAs, "stale").ok());
    EXPECT_TRUE(store.setCompanion("NORVABBS", upperCaseAscii(c.setAs), set).ok());
    // The run reads what it set; the archive holds nothing of it before the commit.
    const Result<std::optional<std::string>> read = store.companion("NORVABBS", "headers.dat");
    ASSERT_TRUE(read.ok()) << read.errorNumber();
    EXPECT_EQ(set, read.value());
    EXPECT_TRUE(sameMembers(before, archives.archive("NORVABBS.REP"))) << "before the commit";

    EXPECT_TRUE(store.commit().empty());
    Members after = before;
    if (c.posted) after["NORVABBS.MSG"] = earlier + m.records();
    after[c.expected] = set;
    EXPECT_TRUE(sameMembers(after, archives.archive("NORVABBS.REP")));
    // The next run reads it as committed.
    PacketStore& next = archives.newRun();
    ASSERT_TRUE(next.openPacket("NORVABBS", PacketOpening::forInspection).ok());
    const Result<std::optional<std::string>> again = next.companion("NORVABBS", c.setAs);
    ASSERT_TRUE(again.ok()) << again.errorNumber();
    EXPECT_EQ(set, again.value());
    EXPECT_TRUE(next.commit().empty());
  }
}

TYPED_TEST(ReplyArchiveTest, OnlyAnArchiveOpenedForAppendingTakesACompanion) {
  const Members before = {{"NORVABBS.MSG", earlierPacket("NORVABBS")}, {"HEADERS.DAT", "[1]\r\n"}};
  const struct {
    const char* what;
    std::optional<PacketOpening> opening;  // none: not opened by the run
    bool writeProtected;
    int setError;
    int readError;  // 0: reads what the archive holds
  } cases[] = {
      {"not opened", std::nullopt, false, 75, 75},
      {"opened for inspection", PacketOpening::forInspection, false, 75, 0},
      {"write-protected, for appending", PacketOpening::forAppend, true, 70, 70},
      {"write-protected, for inspection", PacketOpening::forInspection, true, 75, 70},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TypeParam archives;
    archives.addArchive("NORVABBS.REP", before);
    if (c.writeProtected) archives.makeWriteProtected("NORVABBS.REP");
    PacketStore& store = archives.newRun();
    if (c.opening) {
      ASSERT_TRUE(store.openPacket("NORVABBS", *c.opening).ok());
    }
    EXPECT_EQ(c.setError, store.setCompanion("NORVABBS", "HEADERS.DAT", "[2]\r\n").errorNumber);
    const Result<std::optional<std::string>> read = store.companion("NORVABBS", "HEADERS.DAT");
    EXPECT_EQ(c.readError, read.errorNumber());
    if (read.ok()) {
      EXPECT_EQ(before.at("HEADERS.DAT"), read.value());
    }
    EXPECT_TRUE(store.commit().empty());
    EXPECT_TRUE(sameMembers(before, archives.archive("NORVABBS.REP")));
  }
  // Nor does the packet member or a nameless file stand in for a companion.
  TypeParam archives;
  archives.addArchive("NORVABBS.REP", before);
  PacketStore& store = archives.newRun();
  ASSERT_TRUE(store.openPacket("NORVABBS", PacketOpening::forAppend).ok());
  ASSERT_TRUE(store.openPacket("KILNBBS", PacketOpening::forAppend).ok());
  EXPECT_EQ(64, store.setCompanion("NORVABBS", "norvabbs.msg", "lost").errorNumber);
  EXPECT_EQ(64, store.setCompanion("KILNBBS", "KilnBbs.Msg", "lost").errorNumber);
  EXPECT_EQ(64, store.setCompanion("NORVABBS", "", "lost").errorNumber);
  EXPECT_TRUE(store.commit().empty());
  EXPECT_TRUE(sameMembers(before, archives.archive("NORVABBS.REP")));
  EXPECT_FALSE(archives.archive("KILNBBS.REP").has_value());
}

TYPED_TEST(ReplyArchiveTest, AMemberAndCompanionsTakenOutGoAtCommitAndAnEmptyArchiveGoes) {
  const std::string earlier = earlierPacket("NORVABBS");
  const std::string headers = "[80]\r\nUtf8 = false\r\n";
  const struct {
    const char* what;
    Members before;
    std::function<void(PacketStore&, PacketFile&)> change;
    std::optional<Members> after;  // none: no archive
  } cases[] = {
      {"the member and HEADERS.DAT out, the door's file stays",
       {{"NORVABBS.MSG", earlier}, {"headers.dat", headers}, {"TODOOR.EXT", "door"}},
       [](PacketStore& store, PacketFile& packet) {
         EXPECT_TRUE(packet.remove().ok());
         EXPECT_TRUE(store.removeCompanion("NORVABBS", "HEADERS.DAT").ok());
       },
       Members{{"TODOOR.EXT", "door"}}},
      {"nothing left: the archive goes",
       {{"NORVABBS.MSG", earlier}, {"HEADERS.DAT", headers}},
       [](PacketStore& store, PacketFile& packet) {
         EXPECT_TRUE(packet.remove().ok());
         EXPECT_TRUE(store.setCompanion("NORVABBS", "HEADERS.DAT", "set first").ok());
         EXPECT_TRUE(store.removeCompanion("NORVABBS", "headers.dat").ok());
         const Result<std::optional<std::string>> read = store.companion("NORVABBS", "HEADERS.DAT");
         ASSERT_TRUE(read.ok());
         EXPECT_FALSE(read.value()) << "a removed companion reads as none";
       },
       std::nullopt},
      {"a companion not there stays missing, one set after its removal lands",
       {{"NORVABBS.MSG", earlier}, {"HEADERS.DAT", headers}},
       [](PacketStore& store, PacketFile&) {
         EXPECT_TRUE(store.removeCompanion("NORVABBS", "HEADERS.BAK").ok());
         EXPECT_TRUE(store.removeCompanion("NORVABBS", "HEADERS.DAT").ok());
         EXPECT_TRUE(store.setCompanion("NORVABBS", "HEADERS.DAT", "[100]\r\n").ok());
       },
       Members{{"NORVABBS.MSG", earlier}, {"HEADERS.DAT", "[100]\r\n"}}},
      {"a member cut short, with nothing written, is committed so",
       {{"NORVABBS.MSG", earlier}, {"TODOOR.EXT", "door"}},
       [](PacketStore&, PacketFile& packet) { EXPECT_TRUE(packet.truncate(128).ok()); },
       Members{{"NORVABBS.MSG", idRecord("NORVABBS")}, {"TODOOR.EXT", "door"}}},
      {"a member removed and posted into again in the same run stays",
       {{"NORVABBS.MSG", earlier}},
       [](PacketStore& store, PacketFile& packet) {
         EXPECT_TRUE(packet.remove().ok());
         EXPECT_TRUE(packet.close().ok());
         Result<std::unique_ptr<PacketFile>> again =
             store.openPacket("NORVABBS", PacketOpening::forAppend);
         ASSERT_TRUE(again.ok());
         EXPECT_TRUE(again.value()->writeAt(0, idRecord("NORVABBS")).ok());
       },
       Members{{"NORVABBS.MSG", idRecord("NORVABBS")}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TypeParam archives;
    archives.addArchive("NORVABBS.REP", c.before);
    PacketStore& store = archives.newRun();
    Result<std::unique_ptr<PacketFile>> opened =
        store.openPacket("NORVABBS", PacketOpening::forAppend);
    ASSERT_TRUE(opened.ok()) << opened.errorNumber();
    c.change(store, *opened.value());
    (void)opened.value()->close();
    EXPECT_TRUE(sameMembers(c.before, archives.archive("NORVABBS.REP"))) << "before the commit";
    EXPECT_TRUE(store.commit().empty());
    if (c.after) {
      EXPECT_TRUE(sameMembers(*c.after, archives.archive("NORVABBS.REP")));
    } else {
      EXPECT_FALSE(archives.archive("NORVABBS.REP").has_value());
    }
  }
  // As setCompanion: only for an archive opened for appending, never the member.
  TypeParam archives;
  const Members before = {{"NORVABBS.MSG", earlier}, {"HEADERS.DAT", headers}};
  archives.addArchive("NORVABBS.REP", before);
  archives.addArchive("KILNBBS.REP", {{"KILNBBS.MSG", earlierPacket("KILNBBS")}});
  PacketStore& store = archives.newRun();
  EXPECT_EQ(75, store.removeCompanion("NORVABBS", "HEADERS.DAT").errorNumber);
  ASSERT_TRUE(store.openPacket("NORVABBS", PacketOpening::forAppend).ok());
  ASSERT_TRUE(store.openPacket("KILNBBS", PacketOpening::forInspection).ok());
  EXPECT_EQ(64, store.removeCompanion("NORVABBS", "norvabbs.msg").errorNumber);
  EXPECT_EQ(64, store.removeCompanion("NORVABBS", "").errorNumber);
  EXPECT_EQ(75, store.removeCompanion("KILNBBS", "KILNBBS.MSG").errorNumber);
  EXPECT_TRUE(store.commit().empty());
  EXPECT_TRUE(sameMembers(before, archives.archive("NORVABBS.REP")));
  PosixFileSystem disk;
  BarePacketStore bare(disk);
  EXPECT_EQ(75, bare.removeCompanion("NORVABBS", "HEADERS.DAT").errorNumber);
}

TYPED_TEST(ReplyArchiveTest, ACompanionOverTheLimitIsRefused) {
  const struct {
    const char* what;
    std::size_t size;
    int errorNumber;
  } cases[] = {
      {"at the limit", kMaxCompanionSize, 0},
      {"a byte over it", kMaxCompanionSize + 1, 51},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TypeParam archives;
    const std::string big(c.size, 'H');
    archives.addArchive("NORVABBS.REP",
                        {{"NORVABBS.MSG", earlierPacket("NORVABBS")}, {"HEADERS.DAT", big}});
    for (const PacketOpening opening : {PacketOpening::forInspection, PacketOpening::forAppend}) {
      PacketStore& store = archives.newRun();
      ASSERT_TRUE(store.openPacket("NORVABBS", opening).ok());
      const Result<std::optional<std::string>> read = store.companion("NORVABBS", "HEADERS.DAT");
      EXPECT_EQ(c.errorNumber, read.errorNumber());
      if (read.ok()) {
        EXPECT_TRUE(read.value() == big);  // not printed: 16 MiB
      }
      EXPECT_TRUE(store.commit().empty());
    }
  }
}

using Left = PacketStore::Failure::Left;

TYPED_TEST(ReplyArchiveTest, AnArchiveAnotherProgramChangedMeanwhileIsLeftAsThatProgramLeftIt) {
  const std::string earlier = earlierPacket("NORVABBS");
  const Members before = {{"NORVABBS.MSG", earlier}, {"TODOOR.EXT", "door"}};
  const Members theirs = {{"NORVABBS.MSG", earlier + messageOf("Theirs").records()},
                          {"TODOOR.EXT", "door"}};
  const struct {
    const char* what;
    bool existed;
    Change change;
  } cases[] = {
      {"replaced", true, Change::replaced},
      {"written anew in place", true, Change::inPlace},
      {"made where there was none", false, Change::replaced},
  };
  const Message m = messageOf("Posted");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TypeParam archives;
    if (c.existed) archives.addArchive("NORVABBS.REP", before);
    PacketStore& store = archives.newRun();
    VerifiedPackets verified;
    for (const char* id : {"NORVABBS", "KILNBBS"}) {
      EXPECT_EQ(AppendOutcome::Kind::appended, post(store, verified, id, m).kind) << id;
    }
    EXPECT_TRUE(store.setCompanion("NORVABBS", "HEADERS.DAT", "[128]\r\n").ok());
    archives.changeArchive("NORVABBS.REP", theirs, c.change);

    const std::vector<PacketStore::Failure> failures = store.commit();
    ASSERT_EQ(1u, failures.size());
    EXPECT_EQ("NORVABBS.REP", failures[0].packetName);
    EXPECT_EQ(75, failures[0].status.errorNumber);
    EXPECT_EQ(Left::changedByAnother, failures[0].left);
    EXPECT_TRUE(sameMembers(theirs, archives.archive("NORVABBS.REP")));
    // The run's other archive takes its messages.
    EXPECT_TRUE(sameMembers({{"KILNBBS.MSG", idRecord("KILNBBS") + m.records()}},
                            archives.archive("KILNBBS.REP")));
    EXPECT_TRUE(store.takeNotices().empty());
  }
}

TYPED_TEST(ReplyArchiveTest, AnArchiveRemovedMeanwhileIsWrittenAnewOnlyWhenItsPacketIsTheRunsOwn) {
  // The run's copy starts with what the old archive's packet held: unless that was nothing, a
  // new archive would either bring back what was taken away or need the run's messages picked
  // out of the copy.
  const std::string earlier = earlierPacket("NORVABBS");
  const std::string headers = "[128]\r\nSender = TOMAS\r\n";
  const struct {
    const char* what;
    std::optional<std::string> packet;  // in the archive, beside TODOOR.EXT
    bool posted;
    bool companionSet;
    bool writtenAnew;
  } cases[] = {
      {"earlier messages", earlier, true, false, false},
      {"earlier messages, a companion set", earlier, true, true, false},
      {"no packet yet", std::nullopt, true, false, true},
      {"no packet yet, a companion set", std::nullopt, true, true, true},
      {"an empty packet", "", true, false, true},
      {"only a companion set", std::nullopt, false, true, false},
  };
  const Message m = messageOf("Posted");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TypeParam archives;
    Members before = {{"TODOOR.EXT", "door"}, {"HEADERS.DAT", "[1]\r\n"}};
    if (c.packet) before["NORVABBS.MSG"] = *c.packet;
    archives.addArchive("NORVABBS.REP", before);
    PacketStore& store = archives.newRun();
    VerifiedPackets verified;
    if (c.posted) {
      EXPECT_EQ(AppendOutcome::Kind::appended, post(store, verified, "NORVABBS", m).kind);
    } else {
      ASSERT_TRUE(store.openPacket("NORVABBS", PacketOpening::forAppend).ok());
    }
    if (c.companionSet) {
      EXPECT_TRUE(store.setCompanion("NORVABBS", "HEADERS.DAT", headers).ok());
    }
    archives.removeArchive("NORVABBS.REP");

    const std::vector<PacketStore::Failure> failures = store.commit();
    const std::vector<PacketStore::Notice> notices = store.takeNotices();
    if (c.writtenAnew) {
      EXPECT_TRUE(failures.empty());
      ASSERT_EQ(1u, notices.size());
      EXPECT_EQ("NORVABBS.REP", notices[0].packetName);
      EXPECT_EQ(PacketStore::Notice::Kind::writtenAnew, notices[0].kind);
      Members anew = {{"NORVABBS.MSG", idRecord("NORVABBS") + m.records()}};
      if (c.companionSet) anew["HEADERS.DAT"] = headers;
      EXPECT_TRUE(sameMembers(anew, archives.archive("NORVABBS.REP")));
    } else {
      ASSERT_EQ(1u, failures.size());
      EXPECT_EQ("NORVABBS.REP", failures[0].packetName);
      EXPECT_EQ(53, failures[0].status.errorNumber);
      EXPECT_EQ(Left::gone, failures[0].left);
      EXPECT_TRUE(notices.empty());
      EXPECT_FALSE(archives.archive("NORVABBS.REP").has_value());
    }
  }
}

TYPED_TEST(ReplyArchiveTest, WhatAKilledRunLeftIsRemovedByTheFirstOpeningForAppending) {
  TypeParam archives;
  const Members before = {{"NORVABBS.MSG", earlierPacket("NORVABBS")}};
  archives.addArchive("NORVABBS.REP", before);
  archives.leaveLeftovers("NORVABBS.REP", 2);
  archives.leaveLeftovers("KILNBBS.REP", 1);  // a first commit of the archive, killed
  // A dry run changes nothing, so it removes nothing either.
  PacketStore& planning = archives.newRun();
  for (const char* id : {"NORVABBS", "KILNBBS"}) {
    ASSERT_TRUE(planning.openPacket(id, PacketOpening::forInspection).ok()) << id;
  }
  EXPECT_TRUE(planning.takeNotices().empty());
  EXPECT_TRUE(planning.commit().empty());

  PacketStore& store = archives.newRun();
  for (const char* id : {"NORVABBS", "KILNBBS", "NORVABBS"}) {
    ASSERT_TRUE(store.openPacket(id, PacketOpening::forAppend).ok()) << id;
  }
  const std::vector<PacketStore::Notice> notices = store.takeNotices();
  ASSERT_EQ(2u, notices.size());
  // All at the first opening, beside archives opened later too.
  const std::pair<std::string, std::size_t> expected[] = {{"KILNBBS.REP", 1}, {"NORVABBS.REP", 2}};
  for (std::size_t i = 0; i < notices.size(); ++i) {
    EXPECT_EQ(expected[i].first, notices[i].packetName);
    EXPECT_EQ(PacketStore::Notice::Kind::leftoversRemoved, notices[i].kind);
    EXPECT_EQ(expected[i].second, notices[i].count);
  }
  EXPECT_TRUE(store.takeNotices().empty());
  EXPECT_TRUE(store.commit().empty());
  EXPECT_TRUE(sameMembers(before, archives.archive("NORVABBS.REP")));
  EXPECT_FALSE(archives.archive("KILNBBS.REP").has_value());

  PacketStore& next = archives.newRun();
  ASSERT_TRUE(next.openPacket("NORVABBS", PacketOpening::forAppend).ok());
  EXPECT_TRUE(next.takeNotices().empty());
  EXPECT_TRUE(next.commit().empty());
}

// What only the double does: it takes failures into the member copies, by the archive's name,
// and fails the commits it is told to.
TEST(FakeArchiveStore, FailuresOfTheMemberCopyAreChosenByTheArchivesName) {
  FakeArchiveStore store;
  const Members before = {{"norvabbs.msg", earlierPacket("NORVABBS")}, {"TODOOR.EXT", "door"}};
  store.addArchive("norvabbs.rep", before);
  store.scratch().fail(
      {.name = "NORVABBS.REP", .call = FakeCall::write, .errorNumber = 72, .times = 1});
  // The new archive's first write stores part of its message; the cut back leaves no member.
  store.scratch().fail({.name = "MOORBBS.REP",
                        .call = FakeCall::shortWrite,
                        .errorNumber = 61,
                        .times = 1,
                        .bytesStored = 300});
  VerifiedPackets verified;
  const Message m = messageOf("Posted");
  AppendOutcome outcome = post(store, verified, "NORVABBS", m);
  EXPECT_EQ(AppendOutcome::Kind::notWritten, outcome.kind);
  EXPECT_EQ(72, outcome.status.errorNumber);
  outcome = post(store, verified, "MOORBBS", m);
  EXPECT_EQ(AppendOutcome::Kind::notWritten, outcome.kind);
  EXPECT_EQ(61, outcome.status.errorNumber);
  EXPECT_TRUE(store.commit().empty());
  EXPECT_TRUE(sameMembers(before, store.archive("norvabbs.rep")));
  EXPECT_FALSE(store.archive("MOORBBS.REP").has_value());

  // Each failed once: the next run posts.
  VerifiedPackets next;
  EXPECT_EQ(AppendOutcome::Kind::appended, post(store, next, "NORVABBS", m).kind);
  EXPECT_EQ(AppendOutcome::Kind::appended, post(store, next, "MOORBBS", m).kind);
  EXPECT_TRUE(store.commit().empty());
  EXPECT_TRUE(sameMembers(
      {{"norvabbs.msg", before.at("norvabbs.msg") + m.records()}, {"TODOOR.EXT", "door"}},
      store.archive("norvabbs.rep")));
  EXPECT_TRUE(sameMembers({{"MOORBBS.MSG", idRecord("MOORBBS") + m.records()}},
                          store.archive("MOORBBS.REP")));
}

TEST(FakeArchiveStore, AFailedCommitIsToldOnceAndNothingOfItsRunStays) {
  FakeArchiveStore store;
  const Members before = {{"norvabbs.msg", earlierPacket("NORVABBS")}, {"TODOOR.EXT", "door"}};
  store.addArchive("norvabbs.rep", before);
  store.failCommit("norvabbs.rep", 61);
  store.failCommit("KILNBBS.REP", 72);
  store.failCommit("MOORBBS.REP", 70);
  const Message m = messageOf("Lost");
  VerifiedPackets verified;
  for (const char* id : {"NORVABBS", "KILNBBS"}) {
    EXPECT_EQ(AppendOutcome::Kind::appended, post(store, verified, id, m).kind);
  }
  // Opened, but nothing posted: there is nothing to write, so nothing fails.
  EXPECT_TRUE(store.openPacket("MOORBBS", PacketOpening::forAppend).ok());
  const std::vector<PacketStore::Failure> failures = store.commit();
  ASSERT_EQ(2u, failures.size());
  EXPECT_EQ("NORVABBS.REP", failures[0].packetName);  // the run's name for it
  EXPECT_EQ(61, failures[0].status.errorNumber);
  EXPECT_EQ("KILNBBS.REP", failures[1].packetName);
  EXPECT_EQ(72, failures[1].status.errorNumber);
  EXPECT_TRUE(store.commit().empty());
  EXPECT_TRUE(sameMembers(before, store.archive("norvabbs.rep")));
  EXPECT_FALSE(store.archive("KILNBBS.REP").has_value());
  EXPECT_FALSE(store.archive("MOORBBS.REP").has_value());

  // The next run finds the archives as they are, not as the failed run left its copies.
  for (const char* id : {"NORVABBS", "KILNBBS"}) {
    SCOPED_TRACE(id);
    const Result<std::string> read = readThroughStore(store, id);
    ASSERT_TRUE(read.ok()) << read.errorNumber();
    EXPECT_EQ(std::string(id) == "NORVABBS" ? before.at("norvabbs.msg") : "", read.value());
  }
  EXPECT_TRUE(store.commit().empty());
}

TEST(FakeArchiveStore, AFailedCommitDropsTheCompanionsWithThePosts) {
  FakeArchiveStore store;
  const Members before = {{"NORVABBS.MSG", earlierPacket("NORVABBS")}, {"headers.dat", "[1]\r\n"}};
  store.addArchive("NORVABBS.REP", before);
  store.addArchive("KILNBBS.REP", before);
  store.failCommit("NORVABBS.REP", 61);
  store.failCommit("KILNBBS.REP", 75);
  VerifiedPackets verified;
  EXPECT_EQ(AppendOutcome::Kind::appended,
            post(store, verified, "NORVABBS", messageOf("Lost")).kind);
  ASSERT_TRUE(store.openPacket("KILNBBS", PacketOpening::forAppend).ok());
  for (const char* id : {"NORVABBS", "KILNBBS"}) {
    EXPECT_TRUE(store.setCompanion(id, "HEADERS.DAT", "[1]\r\n[2]\r\n").ok()) << id;
  }
  // The archive whose only change is a companion is written too, and fails as the other does.
  const std::vector<PacketStore::Failure> failures = store.commit();
  ASSERT_EQ(2u, failures.size());
  EXPECT_EQ("NORVABBS.REP", failures[0].packetName);
  EXPECT_EQ(61, failures[0].status.errorNumber);
  EXPECT_EQ("KILNBBS.REP", failures[1].packetName);
  EXPECT_EQ(75, failures[1].status.errorNumber);
  for (const char* id : {"NORVABBS", "KILNBBS"}) {
    SCOPED_TRACE(id);
    EXPECT_TRUE(sameMembers(before, store.archive(std::string(id) + ".REP")));
    // The next run finds the companion as the archive holds it, not as the failed run set it.
    ASSERT_TRUE(store.openPacket(id, PacketOpening::forInspection).ok());
    const Result<std::optional<std::string>> read = store.companion(id, "HEADERS.DAT");
    ASSERT_TRUE(read.ok()) << read.errorNumber();
    EXPECT_EQ(before.at("headers.dat"), read.value());
  }
  EXPECT_TRUE(store.commit().empty());
}

// The real store only.
class ArchivePacketStoreTest : public testing::Test, public RealArchiveRuns {};

// Makes the child a user whom modes stop, when the tests run as root: 65534, nobody, owns the
// folder and the archive. 1 when that fails.
int asUserWhomModesStop() {
  if (geteuid() != 0) return 0;
  if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) return 1;
  return 0;
}

TEST_F(ArchivePacketStoreTest, AFailedCommitLeavesTheArchiveAsItWas) {
  // Both fail libzip's writing of the new archive, the first while it writes the data, the
  // second when it creates its temporary file; in a child, as the limit and the user would hold
  // for the whole program.
  const struct {
    const char* what;
    int errorNumber;
    bool readOnlyFolder;  // else a file-size limit, as a full disk, which stops root as well
  } cases[] = {
      {"a file-size limit", 61, false},
      {"a folder turned read-only", 75, true},
  };
  // What the run changes: the packet and its companion change together or not at all.
  const struct {
    const char* what;
    bool posted;
    bool companionSet;
  } changes[] = {
      {"a post", true, false},
      {"a post and a companion", true, true},
      {"a companion only", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const bool withPacket : {true, false}) {
      SCOPED_TRACE(withPacket ? "with a packet member and a companion" : "without them yet");
      for (const auto& change : changes) {
        SCOPED_TRACE(change.what);
        // Larger than the limit: the new archive cannot be written whole.
        Members members = {{"TODOOR.EXT", randomBytes(40000)}};
        if (withPacket) {
          members["NORVABBS.MSG"] = earlierPacket("NORVABBS");
          members["HEADERS.DAT"] = "[1]\r\n";
        }
        zipArchive("NORVABBS.REP", members);
        if (c.readOnlyFolder && geteuid() == 0) {
          ASSERT_EQ(0, chown(".", 65534, 65534));
          ASSERT_EQ(0, chown("NORVABBS.REP", 65534, 65534));
        }
        const std::map<std::string, std::string> before = folderSnapshot();
        const int status = inChild([&] {
          if (c.readOnlyFolder && asUserWhomModesStop() != 0) return 1;
          PacketStore& store = newRun();
          VerifiedPackets verified;
          if (change.posted ? post(store, verified, "NORVABBS", messageOf("Lost")).kind !=
                                  AppendOutcome::Kind::appended
                            : !store.openPacket("NORVABBS", PacketOpening::forAppend).ok()) {
            return 2;
          }
          if (change.companionSet &&
              !store.setCompanion("NORVABBS", "HEADERS.DAT", "[1]\r\n[2]\r\n").ok()) {
            return 6;
          }
          if (c.readOnlyFolder) {
            if (chmod(".", 0555) != 0) return 3;
          } else {
            signal(SIGXFSZ, SIG_IGN);
            rlimit limit{};
            if (getrlimit(RLIMIT_FSIZE, &limit) != 0) return 4;
            limit.rlim_cur = 4096;
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 4;
          }
          const std::vector<PacketStore::Failure> failures = store.commit();
          if (failures.size() != 1 || failures[0].packetName != "NORVABBS.REP") return 5;
          return failures[0].status.errorNumber;
        });
        if (c.readOnlyFolder) {
          ASSERT_EQ(0, chmod(".", 0700));
        }
        EXPECT_EQ(c.errorNumber, status);
        // The archive byte for byte, and no temporary file beside it.
        EXPECT_TRUE(before == folderSnapshot());
        std::filesystem::remove("NORVABBS.REP");
      }
    }
  }
}

TEST_F(ArchivePacketStoreTest, AnArchiveThatIsNoneIsRefusedByBothOpenings) {
  const struct {
    const char* what;
    bool folder;  // else a file of these bytes
    std::string bytes;
    int errorNumber;
  } cases[] = {
      {"no ZIP archive", false, "PK\x03\x04 this is no archive", 51},
      {"an empty file", false, "", 51},
      {"a folder", true, "", 75},
  };
  for (const auto& c : cases) {
    for (const AppendMode mode : {AppendMode::plan, AppendMode::write}) {
      SCOPED_TRACE(testing::Message() << c.what << (mode == AppendMode::plan ? ", dry run" : ""));
      if (c.folder) {
        ASSERT_EQ(0, mkdir("NORVABBS.REP", 0755));
      } else {
        ScratchDirectory::addFile("NORVABBS.REP", c.bytes);
      }
      const std::map<std::string, std::string> before = folderSnapshot();
      PacketStore& store = newRun();
      VerifiedPackets verified;
      const AppendOutcome outcome = post(store, verified, "NORVABBS", messageOf("Lost"), mode);
      // Told once, as the other archives of a group run get their messages.
      EXPECT_EQ(AppendOutcome::Kind::refused, outcome.kind);
      EXPECT_EQ(c.errorNumber, outcome.status.errorNumber);
      EXPECT_TRUE(store.commit().empty());
      EXPECT_EQ(before, folderSnapshot());
      std::filesystem::remove("NORVABBS.REP");
    }
  }
}

TEST_F(ArchivePacketStoreTest, ACompanionThatGivesOtherBytesThanItClaimsIsRefused) {
  // Read by the bytes its data gives, not only by the size its headers claim: zeros, which
  // deflate to a few KiB, over the limit.
  const struct {
    const char* what;
    std::size_t size;
    HeaderField field;
    std::uint32_t value;
  } cases[] = {
      {"more than the limit, claimed small", kMaxCompanionSize + 1, HeaderField::size, 100},
      {"a damaged one", 2000, HeaderField::crc, 0x12345678},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    zipArchive("NORVABBS.REP", {{"NORVABBS.MSG", earlierPacket("NORVABBS")},
                                {"HEADERS.DAT", std::string(c.size, '\0')}});
    patchHeaders("NORVABBS.REP", "HEADERS.DAT", c.field, c.value);
    for (const PacketOpening opening : {PacketOpening::forInspection, PacketOpening::forAppend}) {
      PacketStore& store = newRun();
      ASSERT_TRUE(store.openPacket("NORVABBS", opening).ok());
      EXPECT_EQ(51, store.companion("NORVABBS", "HEADERS.DAT").errorNumber());
      EXPECT_TRUE(store.commit().empty());
    }
    std::filesystem::remove("NORVABBS.REP");
  }
}

TEST_F(ArchivePacketStoreTest, AnArchiveNotChangedIsNotWrittenAndACompanionSetIsDeflated) {
  zipArchive("NORVABBS.REP",
             {{"NORVABBS.MSG", earlierPacket("NORVABBS")}, {"HEADERS.DAT", "[1]\r\n"}});
  struct stat before {};
  ASSERT_EQ(0, stat("NORVABBS.REP", &before));
  const std::map<std::string, std::string> snapshot = folderSnapshot();
  // Opened for appending, the companion read, nothing posted or set: the same file, untouched.
  PacketStore& store = newRun();
  ASSERT_TRUE(store.openPacket("NORVABBS", PacketOpening::forAppend).ok());
  ASSERT_TRUE(store.companion("NORVABBS", "HEADERS.DAT").ok());
  EXPECT_TRUE(store.commit().empty());
  struct stat after {};
  ASSERT_EQ(0, stat("NORVABBS.REP", &after));
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(snapshot, folderSnapshot());

  std::string set;
  for (int i = 1; i <= 50; ++i) set += "[" + std::to_string(i) + "]\r\nSender = TOMAS\r\n";
  PacketStore& next = newRun();
  ASSERT_TRUE(next.openPacket("NORVABBS", PacketOpening::forAppend).ok());
  ASSERT_TRUE(next.setCompanion("NORVABBS", "HEADERS.DAT", set).ok());
  EXPECT_TRUE(next.commit().empty());
  EXPECT_EQ(set, unzipped("NORVABBS.REP").value_or(Members{})["HEADERS.DAT"]);
  const ToolRun listing = runTool({kUnzip, "-Z", "NORVABBS.REP", "HEADERS.DAT"});
  EXPECT_EQ(0, listing.status);
  EXPECT_NE(std::string::npos, listing.out.find(" def")) << listing.out;
}

TEST_F(ArchivePacketStoreTest, AnAppendHoldsTheFolderLockUntilTheCommit) {
  // Runs into the same archives take turns; one that took the lock must give it back.
  PacketStore& store = newRun();
  EXPECT_TRUE(lockIsFree("."));
  VerifiedPackets verified;
  EXPECT_EQ(AppendOutcome::Kind::appended,
            post(store, verified, "NORVABBS", messageOf("Posted")).kind);
  EXPECT_FALSE(lockIsFree("."));
  EXPECT_TRUE(store.commit().empty());
  EXPECT_TRUE(lockIsFree("."));
}

int failsWithIoError(int) {
  errno = EIO;
  return -1;
}

int cannotSyncFolders(int) {
  errno = EINVAL;
  return -1;
}

TEST_F(ArchivePacketStoreTest, AFailedSyncIsAFailedWrite) {
  const struct {
    const char* what;
    ArchiveSyncs syncs;
    int errorNumber;  // 0: none
    Left left;
    bool landed;
  } cases[] = {
      {"the new archive's sync fails", {failsWithIoError, ::fsync}, 72, Left::asItWas, false},
      {"the folder's sync fails", {::fsync, failsWithIoError}, 72, Left::notSynced, true},
      // Some file systems cannot sync a folder: what they keep is theirs to decide.
      {"a folder that cannot be synced", {::fsync, cannotSyncFolders}, 0, Left::asItWas, true},
  };
  const std::string earlier = earlierPacket("NORVABBS");
  const Message m = messageOf("Posted");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const bool existed : {true, false}) {
      SCOPED_TRACE(existed ? "an archive" : "a new archive");
      if (existed) zipArchive("NORVABBS.REP", {{"NORVABBS.MSG", earlier}});
      const std::map<std::string, std::string> before = folderSnapshot();
      PacketStore& store = newRun(c.syncs);
      VerifiedPackets verified;
      EXPECT_EQ(AppendOutcome::Kind::appended, post(store, verified, "NORVABBS", m).kind);
      const std::vector<PacketStore::Failure> failures = store.commit();
      if (c.errorNumber == 0) {
        EXPECT_TRUE(failures.empty());
      } else {
        ASSERT_EQ(1u, failures.size());
        EXPECT_EQ("NORVABBS.REP", failures[0].packetName);
        EXPECT_EQ(Status::failure(c.errorNumber, Cause::ioError), failures[0].status);
        EXPECT_EQ(c.left, failures[0].left);
      }
      EXPECT_EQ(std::vector<std::string>{}, temporaryFiles());
      if (c.landed) {
        EXPECT_TRUE(sameMembers(
            {{"NORVABBS.MSG", (existed ? earlier : idRecord("NORVABBS")) + m.records()}},
            unzipped("NORVABBS.REP")));
      } else {
        EXPECT_EQ(before, folderSnapshot());
      }
      std::filesystem::remove("NORVABBS.REP");
    }
  }
}

TEST_F(ArchivePacketStoreTest, WhatARunKilledWhileItWroteTheArchiveLeftIsRemovedByTheNext) {
  const std::string earlier = earlierPacket("NORVABBS");
  zipArchive("NORVABBS.REP", {{"NORVABBS.MSG", earlier}, {"TODOOR.EXT", "door"}});
  const std::map<std::string, std::string> before = folderSnapshot();
  // Killed once the new archive is written, before it is renamed over the old one.
  const int status = inChild([&] {
    PacketStore& store = newRun({+[](int) {
                                   raise(SIGKILL);
                                   return 0;
                                 },
                                 ::fsync});
    VerifiedPackets verified;
    (void)post(store, verified, "NORVABBS", messageOf("Lost"));
    (void)store.commit();
    return 0;
  });
  EXPECT_EQ(128 + SIGKILL, status);
  const std::vector<std::string> left = temporaryFiles();
  ASSERT_EQ(1u, left.size());
  EXPECT_TRUE(left[0].starts_with(".NORVABBS.REP.quorvel-")) << left[0];
  std::map<std::string, std::string> now = folderSnapshot();
  now.erase(left[0]);
  EXPECT_EQ(before, now);  // the archive as it was

  PacketStore& store = newRun();
  const Message m = messageOf("Posted");
  VerifiedPackets verified;
  EXPECT_EQ(AppendOutcome::Kind::appended, post(store, verified, "NORVABBS", m).kind);
  const std::vector<PacketStore::Notice> notices = store.takeNotices();
  ASSERT_EQ(1u, notices.size());
  EXPECT_EQ(PacketStore::Notice::Kind::leftoversRemoved, notices[0].kind);
  EXPECT_EQ(1u, notices[0].count);
  EXPECT_TRUE(store.commit().empty());
  EXPECT_EQ(std::vector<std::string>{"NORVABBS.REP"}, folderEntries());
  EXPECT_TRUE(sameMembers({{"NORVABBS.MSG", earlier + m.records()}, {"TODOOR.EXT", "door"}},
                          unzipped("NORVABBS.REP")));
}

TEST_F(ArchivePacketStoreTest, TheNextRunTellsWhichArchivesARunCutWhileWritingThemHoldsItsPostIn) {
  zipArchive("NORVABBS.REP", {{"NORVABBS.MSG", earlierPacket("NORVABBS")}});
  zipArchive("KILNBBS.REP", {{"TODOOR.EXT", "door"}});
  // Killed as the second archive is synced, the first one renamed into place already.
  const int status = inChild([&] {
    PacketStore& store = newRun({+[](int fd) {
                                   static int synced = 0;
                                   if (++synced == 2) raise(SIGKILL);
                                   return ::fsync(fd);
                                 },
                                 ::fsync});
    VerifiedPackets verified;
    for (const char* id : {"NORVABBS", "KILNBBS", "MOORBBS"}) {
      if (post(store, verified, id, messageOf("Cut")).kind != AppendOutcome::Kind::appended) {
        return 1;
      }
    }
    (void)store.commit();
    return 0;
  });
  ASSERT_EQ(128 + SIGKILL, status);
  EXPECT_EQ(1u, temporaryFiles().size());
  const std::string journal = ScratchDirectory::bytesOf(".quorvel-journal");

  // Any archive of the folder: the cut run is told of once, what the half-written archive beside
  // KILNBBS.REP says with it. The journal goes only once the notice is told: a run that could
  // not tell it (a break) leaves it for the next.
  for (const bool told : {false, true}) {
    SCOPED_TRACE(told ? "told" : "not told");
    PacketStore& store = newRun();
    ASSERT_TRUE(store.openPacket("KILNBBS", PacketOpening::forAppend).ok());
    ASSERT_TRUE(store.openPacket("NORVABBS", PacketOpening::forAppend).ok());
    const std::vector<PacketStore::Notice> notices = store.takeNotices();
    ASSERT_EQ(1u, notices.size());
    EXPECT_EQ(PacketStore::Notice::Kind::cutRunFound, notices[0].kind);
    EXPECT_EQ(std::vector<std::string>{"NORVABBS.REP"}, notices[0].holding);
    EXPECT_EQ((std::vector<std::string>{"KILNBBS.REP", "MOORBBS.REP"}), notices[0].lacking);
    EXPECT_TRUE(notices[0].unknown.empty());
    if (told) store.noticesTold();
    EXPECT_TRUE(store.commit().empty());
    EXPECT_EQ(!told, std::filesystem::exists(".quorvel-journal"));
    EXPECT_TRUE(std::filesystem::exists("KILNBBS.REP"));
    EXPECT_EQ(std::vector<std::string>{}, temporaryFiles());
  }

  // The same journal, once another program replaced one archive and took another away: of
  // those, nothing can be told.
  ScratchDirectory::addFile(".quorvel-journal", journal);
  zipArchive("KILNBBS.REP", {{"TODOOR.EXT", "a reply of the reader's"}});
  ASSERT_EQ(0, std::remove("NORVABBS.REP"));
  {
    PacketStore& store = newRun();
    ASSERT_TRUE(store.openPacket("KILNBBS", PacketOpening::forAppend).ok());
    const std::vector<PacketStore::Notice> notices = store.takeNotices();
    ASSERT_EQ(1u, notices.size());
    EXPECT_TRUE(notices[0].holding.empty());
    EXPECT_EQ(std::vector<std::string>{"MOORBBS.REP"}, notices[0].lacking);
    EXPECT_EQ((std::vector<std::string>{"NORVABBS.REP", "KILNBBS.REP"}), notices[0].unknown);
    store.noticesTold();
    EXPECT_TRUE(store.commit().empty());
  }

  // An emptied journal (a run that could not remove its own) tells of nothing, and goes.
  ScratchDirectory::addFile(".quorvel-journal", "");
  PacketStore& next = newRun();
  ASSERT_TRUE(next.openPacket("KILNBBS", PacketOpening::forAppend).ok());
  EXPECT_TRUE(next.takeNotices().empty());
  EXPECT_TRUE(next.commit().empty());
  EXPECT_EQ(std::vector<std::string>{"KILNBBS.REP"}, folderEntries());
}

TEST_F(ArchivePacketStoreTest, ARunKilledJustAfterARenameIsToldAsHoldingItsPostThere) {
  zipArchive("NORVABBS.REP", {{"NORVABBS.MSG", earlierPacket("NORVABBS")}});
  zipArchive("KILNBBS.REP", {{"KILNBBS.MSG", earlierPacket("KILNBBS")}});
  // Killed as the folder is synced after the first rename.
  const int status = inChild([&] {
    PacketStore& store = newRun({::fsync, +[](int) {
                                   raise(SIGKILL);
                                   return 0;
                                 }});
    VerifiedPackets verified;
    for (const char* id : {"NORVABBS", "KILNBBS"}) {
      if (post(store, verified, id, messageOf("Cut")).kind != AppendOutcome::Kind::appended) {
        return 1;
      }
    }
    (void)store.commit();
    return 0;
  });
  ASSERT_EQ(128 + SIGKILL, status);
  PacketStore& store = newRun();
  ASSERT_TRUE(store.openPacket("KILNBBS", PacketOpening::forAppend).ok());
  const std::vector<PacketStore::Notice> notices = store.takeNotices();
  ASSERT_EQ(1u, notices.size());
  EXPECT_EQ(std::vector<std::string>{"NORVABBS.REP"}, notices[0].holding);
  EXPECT_EQ(std::vector<std::string>{"KILNBBS.REP"}, notices[0].lacking);
  EXPECT_TRUE(notices[0].unknown.empty());
  EXPECT_TRUE(store.commit().empty());
}

TEST_F(ArchivePacketStoreTest, AJournalNamesOnlyArchivesOfItsFolderAndAnythingElseIsPassedOver) {
  zipArchive("NORVABBS.REP", {{"NORVABBS.MSG", earlierPacket("NORVABBS")}});
  ASSERT_EQ(0, mkdir("sub", 0755));
  ScratchDirectory::addFile("sub/KEPT.REP", "kept");
  // Lines that are none of ours, cut short, or name what is no archive of the folder; and an
  // inode past 2^63, which some file systems give.
  ScratchDirectory::addFile(
      ".quorvel-journal",
      "pending none ../sub/KEPT.REP\npending none /etc/passwd\npending none \n"
      "pending none A\x1b[2JB.REP\npending 1 2 3\nsomething else\n"
      "pending 9223372036854775808 1 2 3 4 5 NORVABBS.REP\npending none LOST.R");
  PacketStore& store = newRun();
  ASSERT_TRUE(store.openPacket("NORVABBS", PacketOpening::forAppend).ok());
  const std::vector<PacketStore::Notice> notices = store.takeNotices();
  ASSERT_EQ(1u, notices.size());
  EXPECT_TRUE(notices[0].holding.empty());
  EXPECT_TRUE(notices[0].lacking.empty());
  EXPECT_EQ(std::vector<std::string>{"NORVABBS.REP"}, notices[0].unknown);
  store.noticesTold();
  EXPECT_TRUE(store.commit().empty());
  EXPECT_EQ("kept", ScratchDirectory::bytesOf("sub/KEPT.REP"));
  EXPECT_FALSE(std::filesystem::exists(".quorvel-journal"));
}

TEST_F(ArchivePacketStoreTest, AJournalThatIsAFifoOrALinkIsNeitherWaitedForNorFollowed) {
  for (const bool fifo : {true, false}) {
    SCOPED_TRACE(fifo ? "a FIFO" : "a link");
    zipArchive("NORVABBS.REP", {{"NORVABBS.MSG", earlierPacket("NORVABBS")}});
    zipArchive("KILNBBS.REP", {{"KILNBBS.MSG", earlierPacket("KILNBBS")}});
    if (fifo) {
      ASSERT_EQ(0, mkfifo(".quorvel-journal", 0600));
    } else {
      ScratchDirectory::addFile("elsewhere", "kept");
      ASSERT_EQ(0, symlink("elsewhere", ".quorvel-journal"));
    }
    // In a child: a journal opened for writing would wait for the FIFO's reader for ever.
    EXPECT_EQ(0, inChild([&] {
                PacketStore& store = newRun();
                VerifiedPackets verified;
                for (const char* id : {"NORVABBS", "KILNBBS"}) {
                  if (post(store, verified, id, messageOf("Posted")).kind !=
                      AppendOutcome::Kind::appended) {
                    return 1;
                  }
                }
                return store.commit().empty() ? 0 : 2;
              }));
    if (!fifo) {
      EXPECT_EQ("kept", ScratchDirectory::bytesOf("elsewhere"));
    }
    // Each packet grew by the message: the run wrote its archives without a journal.
    for (const std::string id : {"NORVABBS", "KILNBBS"}) {
      const std::optional<Members> members = unzipped(id + ".REP");
      ASSERT_TRUE(members.has_value()) << id;
      EXPECT_EQ(earlierPacket(id).size() + messageOf("Posted").records().size(),
                members->at(id + ".MSG").size())
          << id;
    }
    std::filesystem::remove(".quorvel-journal");
    std::filesystem::remove("elsewhere");
  }
}

TEST_F(ArchivePacketStoreTest, ArchivesReachedByALinkAndDirectlyInOneFolderTakeOneLock) {
  zipArchive("NORVABBS.REP", {{"NORVABBS.MSG", earlierPacket("NORVABBS")}});
  zipArchive("KILNBBS.REP", {{"KILNBBS.MSG", earlierPacket("KILNBBS")}});
  ASSERT_EQ(0, symlink("NORVABBS.REP", "MOORBBS.REP"));
  // In a child: a second lock of the same folder would wait for the first for ever.
  EXPECT_EQ(0, inChild([&] {
              PacketStore& store = newRun();
              for (const char* id : {"MOORBBS", "KILNBBS"}) {
                if (!store.openPacket(id, PacketOpening::forAppend).ok()) return 1;
              }
              return store.commit().empty() ? 0 : 2;
            }));
}

TEST_F(ArchivePacketStoreTest, OnlyRegularFilesOfTheStoresOwnNamesAreTakenForLeftovers) {
  zipArchive("NORVABBS.REP", {{"NORVABBS.MSG", earlierPacket("NORVABBS")}});
  enum class Kind { file, folder, link };
  const struct {
    const char* name;
    Kind kind;
    bool removed;
  } entries[] = {
      {".NORVABBS.REP.quorvel-a1B2c3", Kind::file, true},
      {".NORVABBS.REP.quorvel-a1B2c", Kind::file, false},
      {".NORVABBS.REP.quorvel-a1B2c3d", Kind::file, false},
      {".NORVABBS.REP.quorvel-a1B-c3", Kind::file, false},
      {".NORVABBS.REP.quorvel-F0lder", Kind::folder, false},
      {".NORVABBS.REP.quorvel-L1nk00", Kind::link, false},
      {".KILNBBS.REP.quorvel-a1B2c3", Kind::file, true},       // another archive's, not opened
      {".KILNBBS.REP.quorvel-copy-a1B2c3", Kind::file, true},  // a copy, which tells nothing
      {"NORVABBS.REP.quorvel-a1B2c3", Kind::file, false},
      {"NORVABBS.REP.a1B2c3", Kind::file, false},  // libzip's own
  };
  std::vector<std::string> kept = {"NORVABBS.REP"};
  for (const auto& entry : entries) {
    switch (entry.kind) {
      case Kind::file:
        ScratchDirectory::addFile(entry.name, "PK");
        break;
      case Kind::folder:
        ASSERT_EQ(0, mkdir(entry.name, 0755));
        break;
      case Kind::link:
        ASSERT_EQ(0, symlink("NORVABBS.REP", entry.name));
        break;
    }
    if (!entry.removed) kept.push_back(entry.name);
  }
  std::sort(kept.begin(), kept.end());
  PacketStore& store = newRun();
  ASSERT_TRUE(store.openPacket("NORVABBS", PacketOpening::forAppend).ok());
  const std::vector<PacketStore::Notice> notices = store.takeNotices();
  ASSERT_EQ(2u, notices.size());
  EXPECT_EQ("KILNBBS.REP", notices[0].packetName);
  EXPECT_EQ(1u, notices[0].count);
  EXPECT_EQ("NORVABBS.REP", notices[1].packetName);
  EXPECT_EQ(1u, notices[1].count);
  EXPECT_TRUE(store.commit().empty());
  EXPECT_EQ(kept, folderEntries());
}

TEST_F(ArchivePacketStoreTest, TheNewArchiveKeepsTheOldModeAndOwnerButNoSetIdBit) {
  const struct {
    mode_t before;
    mode_t after;
  } cases[] = {
      {04755, 0755},
      {02770, 0770},
      {06640, 0640},
      {01606, 01606},
  };
  const std::string earlier = earlierPacket("NORVABBS");
  const Message m = messageOf("Posted");
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::oct << c.before);
    zipArchive("NORVABBS.REP", {{"NORVABBS.MSG", earlier}});
    // Another user's archive, where the tests run as root.
    if (geteuid() == 0) {
      ASSERT_EQ(0, chown("NORVABBS.REP", 65534, 65534));
    }
    ASSERT_EQ(0, chmod("NORVABBS.REP", c.before));
    struct stat before {};
    ASSERT_EQ(0, stat("NORVABBS.REP", &before));
    PacketStore& store = newRun();
    VerifiedPackets verified;
    EXPECT_EQ(AppendOutcome::Kind::appended, post(store, verified, "NORVABBS", m).kind);
    EXPECT_TRUE(store.commit().empty());
    struct stat after {};
    ASSERT_EQ(0, stat("NORVABBS.REP", &after));
    EXPECT_NE(before.st_ino, after.st_ino);  // written anew
    EXPECT_EQ(c.after, after.st_mode & 07777) << std::oct << (after.st_mode & 07777);
    EXPECT_EQ(before.st_uid, after.st_uid);
    EXPECT_EQ(before.st_gid, after.st_gid);
    EXPECT_TRUE(sameMembers({{"NORVABBS.MSG", earlier + m.records()}}, unzipped("NORVABBS.REP")));
    std::filesystem::remove("NORVABBS.REP");
  }
  // A new archive has the mode of a new file.
  const mode_t mask = umask(022);
  PacketStore& store = newRun();
  VerifiedPackets verified;
  EXPECT_EQ(AppendOutcome::Kind::appended, post(store, verified, "NORVABBS", m).kind);
  EXPECT_TRUE(store.commit().empty());
  umask(mask);
  struct stat created {};
  ASSERT_EQ(0, stat("NORVABBS.REP", &created));
  EXPECT_EQ(mode_t{0644}, created.st_mode & 07777);
}

TEST_F(ArchivePacketStoreTest, AnArchiveReachedThroughALinkIsReplacedWhereTheLinkLeads) {
  // The temporary file goes into the target's folder, where the rename can replace it; a link
  // that leads elsewhere by the commit leads to another program's archive.
  const std::string earlier = earlierPacket("NORVABBS");
  const Message m = messageOf("Posted");
  for (const bool repointed : {false, true}) {
    SCOPED_TRACE(repointed ? "the link leads elsewhere by the commit" : "the link stays");
    ASSERT_EQ(0, mkdir("reader", 0755));
    zipArchive("reader/NORVABBS.REP", {{"NORVABBS.MSG", earlier}});
    zipArchive("reader/OTHER.REP", {{"NORVABBS.MSG", earlier}, {"TODOOR.EXT", "door"}});
    ASSERT_EQ(0, symlink("reader/NORVABBS.REP", "NORVABBS.REP"));
    struct stat before {};
    ASSERT_EQ(0, stat("reader/NORVABBS.REP", &before));
    const std::map<std::string, std::string> snapshot = [] {
      EXPECT_EQ(0, chdir("reader"));
      std::map<std::string, std::string> entries = folderSnapshot();
      EXPECT_EQ(0, chdir(".."));
      return entries;
    }();
    PacketStore& store = newRun();
    VerifiedPackets verified;
    EXPECT_EQ(AppendOutcome::Kind::appended, post(store, verified, "NORVABBS", m).kind);
    if (repointed) {
      ASSERT_EQ(0, unlink("NORVABBS.REP"));
      ASSERT_EQ(0, symlink("reader/OTHER.REP", "NORVABBS.REP"));
    }
    const std::vector<PacketStore::Failure> failures = store.commit();

    EXPECT_EQ("reader/" + std::string(repointed ? "OTHER.REP" : "NORVABBS.REP"),
              std::filesystem::read_symlink("NORVABBS.REP").string());
    EXPECT_EQ((std::vector<std::string>{"NORVABBS.REP", "reader"}), folderEntries());
    ASSERT_EQ(0, chdir("reader"));
    EXPECT_EQ((std::vector<std::string>{"NORVABBS.REP", "OTHER.REP"}), folderEntries());
    if (repointed) {
      ASSERT_EQ(1u, failures.size());
      EXPECT_EQ(Left::changedByAnother, failures[0].left);
      EXPECT_EQ(snapshot, folderSnapshot());
    } else {
      EXPECT_TRUE(failures.empty());
      struct stat after {};
      ASSERT_EQ(0, stat("NORVABBS.REP", &after));
      EXPECT_NE(before.st_ino, after.st_ino);
      EXPECT_TRUE(sameMembers({{"NORVABBS.MSG", earlier + m.records()}}, unzipped("NORVABBS.REP")));
    }
    ASSERT_EQ(0, chdir(".."));
    std::filesystem::remove_all("reader");
    std::filesystem::remove("NORVABBS.REP");
  }
}

TEST_F(ArchivePacketStoreTest, ACopyAFailedWriteLeftTornIsNotCommitted) {
  // Under a file-size limit a write of the copy fails part way, and so does a cut-back that would
  // grow the copy past it: the calls the writer makes when its cut-back fails. In a child, as the
  // limit holds for the whole program.
  const struct {
    const char* what;
    bool cutBackFails;
    int errorNumber;  // of the commit; 0: none
  } cases[] = {
      {"the cut-back fails", true, 61},
      {"the cut-back succeeds", false, 0},
  };
  const std::string earlier = earlierPacket("NORVABBS");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Members before = {{"NORVABBS.MSG", earlier}, {"TODOOR.EXT", "door"}};
    zipArchive("NORVABBS.REP", before);
    const std::map<std::string, std::string> snapshot = folderSnapshot();
    const int status = inChild([&] {
      PacketStore& store = newRun();
      Result<std::unique_ptr<PacketFile>> opened =
          store.openPacket("NORVABBS", PacketOpening::forAppend);
      if (!opened.ok()) return 100;
      PacketFile& packet = *opened.value();
      signal(SIGXFSZ, SIG_IGN);
      rlimit limit{};
      if (getrlimit(RLIMIT_FSIZE, &limit) != 0) return 101;
      const rlimit lowered{earlier.size() + 200, limit.rlim_max};
      if (setrlimit(RLIMIT_FSIZE, &lowered) != 0) return 101;
      if (packet.writeAt(earlier.size(), messageOf("Torn").records() + std::string(500, ' '))
              .ok()) {
        return 102;
      }
      const bool cut =
          packet.truncate(c.cutBackFails ? earlier.size() + 1000 : earlier.size()).ok();
      if (cut == c.cutBackFails || setrlimit(RLIMIT_FSIZE, &limit) != 0) return 103;
      const std::vector<PacketStore::Failure> failures = store.commit();
      if (failures.empty()) return 0;
      return failures.size() == 1 && failures[0].left == Left::asItWas
                 ? failures[0].status.errorNumber
                 : 104;
    });
    EXPECT_EQ(c.errorNumber, status);
    if (c.cutBackFails) {
      EXPECT_EQ(snapshot, folderSnapshot());  // byte for byte, nothing beside it
    } else {
      EXPECT_TRUE(sameMembers(before, unzipped("NORVABBS.REP")));
      EXPECT_EQ(std::vector<std::string>{"NORVABBS.REP"}, folderEntries());
    }
    std::filesystem::remove("NORVABBS.REP");
  }
}

}  // namespace
}  // namespace quorvel
