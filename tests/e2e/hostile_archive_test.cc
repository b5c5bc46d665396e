// Reply archives that no board should be handed, or that nothing should read whole: members that
// leave their folder, links, encrypted members, twins, damaged directories, bombs, a million
// members, and files that are no archive. A post into one ends in 74 with one line naming it,
// the listing and the check end in failure, all in bounded memory and time, and no file anywhere
// changes. The archives are written byte by byte (zip_bytes.h): no library would make them.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "archive_files.h"
#include "harness.h"
#include "zip_bytes.h"

namespace quorvel::e2e {
namespace {

namespace fs = std::filesystem;

const std::string kBinary = QUORVEL_BINARY;
const std::string kShowBinary = QUORVEL_SHOW_BINARY;
const std::string kArchive = "NORVABBS.REP";
constexpr int kHangSeconds = 5;  // refused at once, or counted as hung: a FIFO must not block

// A packet of one message, as the program writes it.
std::string onePacket() {
  ScratchDirectory source;
  source.write("msg.txt", "Hello\r\n");
  const Outcome made =
      run(kBinary, {{"msg.txt", "norvabbs", "Ada", "All", "Earlier", "801"}, source.path()});
  EXPECT_EQ(0, made.status) << made.err;
  return source.read("NORVABBS.MSG").value_or("");
}

std::string zipOf(const std::vector<ZipMember>& members, ZipLayout* layout = nullptr) {
  std::ostringstream out;
  ZipWriter writer(out);
  for (const ZipMember& member : members) writer.add(member);
  const ZipLayout finished = writer.finish();
  if (layout != nullptr) *layout = finished;
  return out.str();
}

void writeFile(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

void climbingMember(const fs::path& archive) {
  writeFile(archive, zipOf({storedMember("NORVABBS.MSG", onePacket()), storedMember("../x", "x")}));
}

void memberFromTheRoot(const fs::path& archive) {
  writeFile(archive, zipOf({storedMember("NORVABBS.MSG", onePacket()), storedMember("/x", "x")}));
}

void linkMember(const fs::path& archive) {
  ZipMember link = storedMember("NORVABBS.MSG", "/etc/passwd");
  link.unixMode = S_IFLNK | 0777;
  writeFile(archive, zipOf({link}));
}

void encryptedMember(const fs::path& archive) {
  ZipMember packet = storedMember("NORVABBS.MSG", onePacket());
  packet.data = pkwareEncrypted(packet.data, "secret", packet.crc);
  packet.flags = 1;
  writeFile(archive, zipOf({packet}));
}

void caseTwins(const fs::path& archive) {
  const std::string packet = onePacket();
  writeFile(archive,
            zipOf({storedMember("NORVABBS.MSG", packet), storedMember("norvabbs.msg", packet)}));
}

void folderMember(const fs::path& archive) {
  ZipMember folder = storedMember("NORVABBS.MSG/", "");
  folder.unixMode = S_IFDIR | 0755;
  writeFile(archive, zipOf({folder}));
}

void directoryPastTheEnd(const fs::path& archive) {
  ZipLayout layout;
  std::string bytes = zipOf({storedMember("NORVABBS.MSG", onePacket())}, &layout);
  // The end record places the directory 64 KiB past the end of the file.
  std::string offset;
  ZipWriter::put32(offset, static_cast<std::uint32_t>(bytes.size() + 65536));
  bytes.replace(layout.endRecordOffset + 16, 4, offset);
  writeFile(archive, bytes);
}

void directoryCutShort(const fs::path& archive) {
  ZipLayout layout;
  std::string bytes = zipOf({storedMember("NORVABBS.MSG", onePacket()),
                             storedMember("TODOOR.EXT", std::string(3000, 'd'))},
                            &layout);
  bytes.resize(layout.directoryOffset + layout.directorySize / 2);
  writeFile(archive, bytes);
}

// NORVABBS.MSG: a whole packet, then 4.3 GB of its last byte, from a file of 4.2 MB. Declared,
// the sizes are true (zip64 fields, as they need); undeclared, the headers claim the packet's
// size and only inflating past it tells.
ZipMember bomb(bool declared) {
  const std::string packet = onePacket();
  constexpr std::uint64_t kBlocks = 256;
  ZipMember member{"NORVABBS.MSG", DeflateFiller::stream(packet, kBlocks), 8};
  const std::uint64_t filler = kBlocks * DeflateFiller::kBytesPerBlock;
  const char last = packet.empty() ? ' ' : packet.back();  // no packet: onePacket failed
  member.crc = crc32Repeated(crc32(packet), static_cast<unsigned char>(last), filler);
  member.size = packet.size() + (declared ? filler : 0);
  return member;
}

void bombDeclared(const fs::path& archive) { writeFile(archive, zipOf({bomb(true)})); }

void bombUndeclared(const fs::path& archive) { writeFile(archive, zipOf({bomb(false)})); }

void millionMembers(const fs::path& archive) {
  std::ofstream out(archive, std::ios::binary);
  writeMillionMembers(out, onePacket());
}

void fifo(const fs::path& archive) { ASSERT_EQ(0, mkfifo(archive.c_str(), 0644)); }

void linkToDevZero(const fs::path& archive) { fs::create_symlink("/dev/zero", archive); }

struct HostileRow {
  const char* name;
  void (*make)(const fs::path& archive);
};

void PrintTo(const HostileRow& row, std::ostream* os) { *os << row.name; }

const HostileRow kRows[] = {
    {"MemberClimbingOut", climbingMember},
    {"MemberFromTheRoot", memberFromTheRoot},
    {"LinkMember", linkMember},
    {"EncryptedMember", encryptedMember},
    {"CaseTwins", caseTwins},
    {"FolderMember", folderMember},
    {"DirectoryPastTheEnd", directoryPastTheEnd},
    {"DirectoryCutShort", directoryCutShort},
    {"BombDeclared", bombDeclared},
    {"BombUndeclared", bombUndeclared},
    {"MillionMembers", millionMembers},
    {"Fifo", fifo},
    {"LinkToDevZero", linkToDevZero},
};

std::string rowName(const testing::TestParamInfo<HostileRow>& info) { return info.param.name; }

// A regular file's size and digest, read in portions: the test must not hold a large archive
// while the program runs, as the pages of the test's memory count in the program's peak.
std::string digestOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::uint64_t size = 0;
  std::uint64_t fnv = 0xCBF29CE484222325u;  // FNV-1a
  std::string portion(1 << 16, '\0');
  while (in.read(portion.data(), static_cast<std::streamsize>(portion.size())) || in.gcount() > 0) {
    const std::string_view got(portion.data(), static_cast<std::size_t>(in.gcount()));
    for (const char c : got) fnv = (fnv ^ static_cast<unsigned char>(c)) * 0x100000001B3u;
    size += got.size();
  }
  std::ostringstream said;
  said << size << " bytes, digest " << std::hex << fnv;
  return said.str();
}

// The entry's type and mode, links not followed, and what it holds.
std::string describe(const fs::path& path) {
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0) return "absent";
  std::ostringstream said;
  said << std::oct << (status.st_mode & S_IFMT) << ' ' << (status.st_mode & 07777);
  if (S_ISREG(status.st_mode)) said << ' ' << digestOf(path);
  if (S_ISLNK(status.st_mode)) said << " -> " << fs::read_symlink(path).string();
  return said.str();
}

// Everything under top, and /x where a member named so would land.
std::map<std::string, std::string> snapshot(const fs::path& top) {
  std::map<std::string, std::string> entries = {{"/x", describe("/x")}};
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(top)) {
    entries[fs::relative(entry.path(), top).string()] = describe(entry.path());
  }
  return entries;
}

// A folder "board" holding the archive and the text to post, beside a folder "outside".
struct Scene {
  explicit Scene(const HostileRow& row) {
    fs::create_directory(board);
    fs::create_directory(outside);
    writeFile(board / "msg.txt", "Hello\r\n");
    writeFile(outside / "x", "kept\r\n");
    writeFile(outside / "NORVABBS.MSG", "not a packet of this board\r\n");
    row.make(board / kArchive);
  }
  ScratchDirectory top;
  fs::path board = top.path() / "board";
  fs::path outside = top.path() / "outside";
};

class HostileArchive : public testing::TestWithParam<HostileRow> {};

TEST_P(HostileArchive, IsNotPostedInto) {
  const HostileRow& row = GetParam();
  const Scene scene(row);
  const std::map<std::string, std::string> before = snapshot(scene.top.path());
  Launch launch{{"--rep", "msg.txt", "norvabbs", "Tomas;Pelligrew", "Reva;Holtmann", "Lost", "801"},
                scene.board};
  launch.hangSeconds = kHangSeconds;
  const Outcome outcome = run(kBinary, launch);
  EXPECT_EQ(74, outcome.status) << said(outcome);
  EXPECT_TRUE(std::count(outcome.err.begin(), outcome.err.end(), '\n') == 1 &&
              outcome.err.back() == '\n' && outcome.err.find(kArchive) != std::string::npos)
      << "not one line naming " << kArchive << ": " << outcome.err;
  expectBoundedMemory(outcome);
  EXPECT_EQ(before, snapshot(scene.top.path()));
}

TEST_P(HostileArchive, IsNeitherListedNorChecked) {
  const HostileRow& row = GetParam();
  const Scene scene(row);
  const std::map<std::string, std::string> before = snapshot(scene.top.path());
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{kArchive}, std::vector<std::string>{"--check", kArchive}}) {
    SCOPED_TRACE(arguments.front());
    Launch launch{arguments, scene.board};
    launch.hangSeconds = kHangSeconds;
    const Outcome outcome = run(kShowBinary, launch);
    // A failure of its own: not hung (-2), not killed by a signal.
    EXPECT_TRUE(outcome.status > 0 && outcome.status < 128) << said(outcome);
    expectBoundedMemory(outcome);
    EXPECT_EQ(before, snapshot(scene.top.path()));
  }
}

INSTANTIATE_TEST_SUITE_P(Archives, HostileArchive, testing::ValuesIn(kRows), rowName);

}  // namespace
}  // namespace quorvel::e2e
