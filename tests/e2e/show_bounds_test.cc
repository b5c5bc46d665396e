// Archives read within bounds: quorvel-show lists a large archive where it lies, copying nothing
// into TMPDIR or anywhere else, and an archive whose end records claim a million members is
// refused before libzip reads its directory, quickly and in little memory, by quorvel-show and
// as the board's packet. The archives are laid out here byte by byte, the large one mostly a hole.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "harness.h"

namespace quorvel::e2e {
namespace {

namespace fs = std::filesystem;

const std::string kBinary = QUORVEL_BINARY;
const std::string kShowBinary = QUORVEL_SHOW_BINARY;

// A little-endian field appended to out.
void put(std::string& out, std::uint64_t value, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) out.push_back(static_cast<char>(value >> (8 * i) & 0xFF));
}

std::uint32_t crcStep(std::uint32_t state, unsigned char byte) {
  static const std::array<std::uint32_t, 256> kTable = [] {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[i] = c;
    }
    return table;
  }();
  return kTable[(state ^ byte) & 0xFF] ^ (state >> 8);
}

std::uint32_t crc32(std::string_view bytes) {
  std::uint32_t state = 0xFFFFFFFF;
  for (const char c : bytes) state = crcStep(state, static_cast<unsigned char>(c));
  return ~state;
}

// The CRC-32 of count zero bytes: a zero byte moves the register by a linear map over GF(2), so
// count of them is that map raised to count, by squaring, not gigabytes gone through.
std::uint32_t crc32OfZeros(std::uint64_t count) {
  using Map = std::array<std::uint32_t, 32>;  // the images of the register's bits
  const auto apply = [](const Map& map, std::uint32_t state) {
    std::uint32_t image = 0;
    for (std::size_t bit = 0; bit < 32; ++bit) {
      if ((state >> bit & 1) != 0) image ^= map[bit];
    }
    return image;
  };
  Map power{};
  for (std::size_t bit = 0; bit < 32; ++bit) power[bit] = crcStep(1u << bit, 0);
  std::uint32_t state = 0xFFFFFFFF;
  for (; count != 0; count >>= 1) {
    if ((count & 1) != 0) state = apply(power, state);
    Map squared{};
    for (std::size_t bit = 0; bit < 32; ++bit) squared[bit] = apply(power, power[bit]);
    power = squared;
  }
  return ~state;
}

// A stored member's local header and directory entry: the fields they share, then each.
struct Member {
  std::string_view name;
  std::uint64_t size;
  std::uint32_t crc;
};

void putShared(std::string& out, const Member& m) {
  put(out, 20, 2);  // the version needed
  put(out, 0, 2);   // flags
  put(out, 0, 2);   // stored
  put(out, 12 << 11, 2);
  put(out, (2026 - 1980) << 9 | 12 << 5 | 25, 2);
  put(out, m.crc, 4);
  put(out, m.size, 4);
  put(out, m.size, 4);
  put(out, m.name.size(), 2);
  put(out, 0, 2);  // no extra field
}

void putLocalHeader(std::string& out, const Member& m) {
  out.append("PK\x03\x04", 4);
  putShared(out, m);
  out += m.name;
}

void putDirectoryEntry(std::string& out, const Member& m, std::uint64_t offset) {
  out.append("PK\x01\x02", 4);
  put(out, 20, 2);  // made by
  putShared(out, m);
  put(out, 0, 2);  // comment
  put(out, 0, 2);  // disk
  put(out, 0, 2);  // internal attributes
  put(out, 0, 4);  // external attributes
  put(out, offset, 4);
  out += m.name;
}

// The end records of a directory: ZIP64 ones first when the count needs them.
std::string endRecords(std::uint64_t members, std::uint64_t directoryBytes,
                       std::uint64_t directoryOffset) {
  std::string out;
  const bool zip64 = members > 0xFFFF;
  if (zip64) {
    out.append("PK\x06\x06", 4);
    put(out, 44, 8);  // the record's size after this field
    put(out, 45, 2);
    put(out, 45, 2);
    put(out, 0, 8);  // disks
    put(out, members, 8);
    put(out, members, 8);
    put(out, directoryBytes, 8);
    put(out, directoryOffset, 8);
    out.append("PK\x06\x07", 4);  // the locator
    put(out, 0, 4);
    put(out, directoryOffset + directoryBytes, 8);
    put(out, 1, 4);
  }
  out.append("PK\x05\x06", 4);
  put(out, 0, 4);  // disks
  put(out, zip64 ? 0xFFFF : members, 2);
  put(out, zip64 ? 0xFFFF : members, 2);
  put(out, zip64 ? 0xFFFFFFFF : directoryBytes, 4);
  put(out, zip64 ? 0xFFFFFFFF : directoryOffset, 4);
  put(out, 0, 2);  // comment
  return out;
}

// Writes bytes at offset, past the end leaving a hole.
void writeAt(const fs::path& file, std::uint64_t offset, const std::string& bytes) {
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << file;
  ASSERT_EQ(static_cast<ssize_t>(bytes.size()),
            pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)));
  close(fd);
}

// NORVABBS.MSG with one message, posted as a user posts one.
std::string postedPacket() {
  const ScratchDirectory dir;
  dir.write("t.txt", "Hello\r\n");
  EXPECT_EQ(
      0, run(kBinary, {{"-q", "t.txt", "norvabbs", "Ada", "All", "Hi", "801"}, dir.path()}).status);
  return dir.read("NORVABBS.MSG").value_or("");
}

// The packet, then filler bytes of zeros in a stored member that is a hole on the disk.
void largeArchive(const fs::path& file, const std::string& packet, std::uint64_t filler) {
  const Member msg{"NORVABBS.MSG", packet.size(), crc32(packet)};
  const Member big{"FILES.DAT", filler, crc32OfZeros(filler)};
  std::string head;
  putLocalHeader(head, msg);
  head += packet;
  const std::uint64_t bigAt = head.size();
  putLocalHeader(head, big);
  const std::uint64_t directoryOffset = head.size() + filler;
  std::string directory;
  putDirectoryEntry(directory, msg, 0);
  putDirectoryEntry(directory, big, bigAt);
  writeAt(file, 0, head);
  writeAt(file, directoryOffset, directory + endRecords(2, directory.size(), directoryOffset));
}

// The packet and a million empty members after it, all real, written as they go: 98 MB, made
// once and linked into the folders of the tests.
const fs::path& millionMembers() {
  static const ScratchDirectory dir;
  static const fs::path file = [] {
    constexpr std::uint64_t kMembers = 1'000'001;
    constexpr std::size_t kPortion = 1024 * 1024;
    const fs::path path = dir.path() / "million.zip";
    const std::string packet = postedPacket();
    std::string local;
    std::string directory;
    std::uint64_t written = 0;
    const auto add = [&](const Member& member, std::string_view bytes) {
      putDirectoryEntry(directory, member, written + local.size());
      putLocalHeader(local, member);
      local += bytes;
      if (local.size() >= kPortion) {
        writeAt(path, written, local);
        written += local.size();
        local.clear();
      }
    };
    add({"NORVABBS.MSG", packet.size(), crc32(packet)}, packet);
    std::array<char, 16> name{};
    for (std::uint64_t i = 1; i < kMembers; ++i) {
      const int length =
          std::snprintf(name.data(), name.size(), "%07llu.TXT", static_cast<unsigned long long>(i));
      add({std::string_view(name.data(), static_cast<std::size_t>(length)), 0, 0}, "");
    }
    writeAt(path, written, local);
    written += local.size();
    const std::uint64_t directoryOffset = written;
    for (std::size_t at = 0; at < directory.size(); at += kPortion) {
      writeAt(path, written, directory.substr(at, kPortion));
      written += std::min(kPortion, directory.size() - at);
    }
    writeAt(path, written, endRecords(kMembers, directory.size(), directoryOffset));
    return path;
  }();
  return file;
}

std::vector<std::string> entriesOf(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

std::string said(const Outcome& outcome) {
  return "status " + std::to_string(outcome.status) + ", peak " +
         std::to_string(outcome.maxResidentKiB) + " KiB, stderr: " + outcome.err;
}

void expectLittleMemory([[maybe_unused]] const Outcome& outcome) {
#if !defined(__SANITIZE_ADDRESS__)  // the sanitizer keeps freed memory in quarantine
  EXPECT_LT(outcome.maxResidentKiB, 16 * 1024) << said(outcome);
#endif
}

TEST(ShowBounds, ALargeArchiveIsListedWhereItLiesAndNothingIsCopied) {
  const ScratchDirectory dir;
  const std::string packet = postedPacket();
  ASSERT_FALSE(packet.empty());
  // 3 GiB on its face, a few blocks on the disk.
  largeArchive(dir.path() / "NORVABBS.REP", packet, std::uint64_t{3} << 30);
  fs::create_directory(dir.path() / "tmp");
  const struct {
    std::vector<std::string> arguments;
    std::string firstLine;
  } runs[] = {
      {{"NORVABBS.REP"}, "NORVABBS.REP:NORVABBS.MSG: packet NORVABBS, 1 message(s)\n"},
      {{"--check", "NORVABBS.REP"}, "NORVABBS.REP:NORVABBS.MSG: 1 message(s), no problem found\n"},
  };
  for (const auto& r : runs) {
    SCOPED_TRACE(r.arguments.front());
    Launch launch{r.arguments, dir.path()};
    launch.environment.push_back("TMPDIR=" + (dir.path() / "tmp").string());
    // No copy fits anywhere, TMPDIR, /tmp or beside the archive.
    launch.fileSizeLimit = 1024 * 1024;
    const Outcome outcome = run(kShowBinary, launch);
    EXPECT_EQ(0, outcome.status) << said(outcome);
    EXPECT_EQ("", outcome.err);
    EXPECT_EQ(r.firstLine, outcome.out.substr(0, outcome.out.find('\n') + 1));
    EXPECT_EQ(std::vector<std::string>(), entriesOf(dir.path() / "tmp"));
    EXPECT_EQ((std::vector<std::string>{"NORVABBS.REP", "tmp"}), dir.entries());
  }
}

TEST(ShowBounds, AMillionMembersAreRefusedQuicklyInLittleMemory) {
  const ScratchDirectory dir;
  fs::create_hard_link(millionMembers(), dir.path() / "NORVABBS.REP");
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"NORVABBS.REP"},
        std::vector<std::string>{"--check", "NORVABBS.REP"}}) {
    SCOPED_TRACE(arguments.front());
    const auto started = std::chrono::steady_clock::now();
    const Outcome outcome = run(kShowBinary, {arguments, dir.path()});
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(65, outcome.status) << said(outcome);
    EXPECT_EQ("NORVABBS.REP: not read: it holds more than 10,000 members\n", outcome.err);
    EXPECT_EQ("", outcome.out);
    expectLittleMemory(outcome);
    EXPECT_LT(took, std::chrono::seconds(5));
  }
}

TEST(ShowBounds, ABoardPacketOfAMillionMembersIsNotRead) {
  const ScratchDirectory dir;
  fs::create_hard_link(millionMembers(), dir.path() / "KILNBBS.QWK");
  dir.write("t.txt", "Hello\r\n");
  const Outcome outcome =
      run(kBinary, {{"t.txt", "kilnbbs", "Ada", "Reva", "A subject", "12"}, dir.path()});
  EXPECT_EQ(0, outcome.status) << said(outcome);
  EXPECT_EQ(
      "Warning: KILNBBS.QWK cannot be read as the board's packet (it holds more than 10,000 "
      "members); posts to the board are not checked against it\n",
      outcome.err);
  expectLittleMemory(outcome);
  EXPECT_TRUE(dir.read("KILNBBS.MSG").has_value());
}

}  // namespace
}  // namespace quorvel::e2e
