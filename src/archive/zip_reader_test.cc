// The reader of the archives quorvel-show lists: a file is read where it is, another source is
// copied into the folder named for it and no further than the limit, what the end record claims
// is bounded before libzip reads the directory, and a failed read is told as itself.
#include "archive/zip_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "archive/zip_bounds.h"
#include "fakes/fake_byte_source.h"
#include "fakes/scratch_directory.h"
#include "platform/positioned_source.h"
#include "text/error_numbers.h"

namespace quorvel {
namespace {

std::string littleEndian(std::uint64_t value, std::size_t width) {
  std::string bytes;
  for (std::size_t i = 0; i < width; ++i) bytes += static_cast<char>(value >> (8 * i) & 0xFF);
  return bytes;
}

std::uint32_t crc32(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (const char c : bytes) {
    crc ^= static_cast<unsigned char>(c);
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) != 0 ? 0xEDB88320 ^ (crc >> 1) : crc >> 1;
  }
  return ~crc;
}

using Members = std::vector<std::pair<std::string, std::string>>;

// A ZIP archive of stored members, laid out as zip lays them out; claimed: the member count its
// end record claims, when not theirs.
std::string storedZip(const Members& members, std::optional<std::uint64_t> claimed = {}) {
  std::string local;
  std::string directory;
  for (const auto& [name, bytes] : members) {
    const std::string common =
        littleEndian(20, 2) + littleEndian(0, 2) + littleEndian(0, 2) + littleEndian(0, 2) +
        littleEndian(0x21, 2) + littleEndian(crc32(bytes), 4) + littleEndian(bytes.size(), 4) +
        littleEndian(bytes.size(), 4) + littleEndian(name.size(), 2) + littleEndian(0, 2);
    directory += std::string("PK\x01\x02", 4) + littleEndian(20, 2) + common + littleEndian(0, 2) +
                 littleEndian(0, 2) + littleEndian(0, 2) + littleEndian(0, 4) +
                 littleEndian(local.size(), 4) + name;
    local += std::string("PK\x03\x04", 4) + common + name + bytes;
  }
  const std::uint64_t count = claimed.value_or(members.size());
  if (claimed) directory.resize(std::max<std::size_t>(directory.size(), *claimed * 46), '\0');
  return local + directory + std::string("PK\x05\x06", 4) + littleEndian(0, 4) +
         littleEndian(count, 2) + littleEndian(count, 2) + littleEndian(directory.size(), 4) +
         littleEndian(local.size(), 4) + littleEndian(0, 2);
}

// A regular file as the disk gives one. Its reads in order fail: what reads it in place never
// needs them. Reads that touch the unreadable bytes fail with a media error.
class FileBytes final : public PositionedSource {
 public:
  explicit FileBytes(std::string bytes) : bytes_(std::move(bytes)) {}

  Result<std::size_t> read(std::span<char>) override {
    return Status::failure(error::kDiskMediaError);
  }
  Result<std::uint64_t> size() override { return bytes_.size(); }
  Result<std::size_t> readAt(std::uint64_t offset, std::span<char> into) override {
    if (offset >= bytes_.size()) return std::size_t{0};
    const std::size_t count = std::min(into.size(), bytes_.size() - offset);
    if (unreadable && offset < unreadable->second && offset + count > unreadable->first) {
      return Status::failure(error::kDiskMediaError);
    }
    std::memcpy(into.data(), bytes_.data() + offset, count);
    return count;
  }

  std::optional<std::pair<std::uint64_t, std::uint64_t>> unreadable;  // from, up to

 private:
  std::string bytes_;
};

// A pipe: it can only be read in order.
class PipeBytes final : public PositionedSource {
 public:
  explicit PipeBytes(std::string bytes) : in_(std::move(bytes)) {}
  Result<std::size_t> read(std::span<char> into) override { return in_.read(into); }
  Result<std::uint64_t> size() override {
    return Status::failure(error::kPathFileAccess, Cause::notRegularFile);
  }
  Result<std::size_t> readAt(std::uint64_t, std::span<char>) override {
    return Status::failure(error::kPathFileAccess, Cause::notRegularFile);
  }

 private:
  StringSource in_;
};

const Members kMembers = {{"NORVABBS.MSG", std::string(300, 'm')},
                          {"HEADERS.DAT", "[80]\r\nUtf8 = true\r\n"}};

// Opens the archive as quorvel-show does: its first bytes read, the rest left in the source.
Result<std::unique_ptr<ZipReader>> openZip(ByteSource& source, const ZipSpool& spool) {
  std::array<char, 4> first{};
  const Result<std::size_t> got = source.read(first);
  const std::string_view firstBytes(first.data(), got.ok() ? got.value() : 0);
  return ZipReader::open(firstBytes, source, spool);
}

// The member read whole, or the error number of its opening or of a read.
Result<std::string> memberBytes(ZipReader& zip, std::size_t index) {
  Result<std::unique_ptr<ByteSource>> member = zip.openMember(index);
  if (!member.ok()) return member.status();
  std::string bytes;
  std::array<char, 100> buffer;
  for (;;) {
    const Result<std::size_t> got = member.value()->read(buffer);
    if (!got.ok()) return got.status();
    if (got.value() == 0) return bytes;
    bytes.append(buffer.data(), got.value());
  }
}

void expectMembers(ZipReader& zip) {
  ASSERT_EQ((std::vector<std::string>{"NORVABBS.MSG", "HEADERS.DAT"}), zip.memberNames());
  EXPECT_EQ(kMembers[0].second, memberBytes(zip, 0).value());
  EXPECT_EQ(kMembers[1].second, memberBytes(zip, 1).value());
}

std::vector<std::string> entriesOf(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

TEST(ZipReader, AFileIsReadInPlace) {
  // No folder to copy into: a copy would fail.
  const ZipSpool nowhere{"/nonexistent-quorvel-folder", ZipSpool::kMaxBytes};
  // A member past the end libzip searches for the end record, so that all of the file is read.
  const Members large = {{"NORVABBS.MSG", std::string(70'000, 'm')}};
  for (const Members& members : {kMembers, large}) {
    FileBytes file(storedZip(members));
    Result<std::unique_ptr<ZipReader>> opened = openZip(file, nowhere);
    ASSERT_TRUE(opened.ok()) << opened.errorNumber();
    ASSERT_EQ(members.size(), opened.value()->memberNames().size());
    for (std::size_t i = 0; i < members.size(); ++i) {
      const Result<std::string> bytes = memberBytes(*opened.value(), i);
      ASSERT_TRUE(bytes.ok()) << bytes.errorNumber();
      EXPECT_EQ(members[i].second, bytes.value());
    }
  }
}

TEST(ZipReader, ASourceThatCannotSeekIsCopiedIntoTheFolderNamedAndLeavesNothingThere) {
  const ScratchDirectory scratch;
  const std::string archive = storedZip(kMembers);
  for (const bool pipe : {false, true}) {
    SCOPED_TRACE(pipe ? "a pipe" : "a plain source");
    std::unique_ptr<ByteSource> source =
        pipe ? std::unique_ptr<ByteSource>(std::make_unique<PipeBytes>(archive))
             : std::unique_ptr<ByteSource>(std::make_unique<StringSource>(archive));
    Result<std::unique_ptr<ZipReader>> opened =
        openZip(*source, {scratch.directory(), ZipSpool::kMaxBytes});
    ASSERT_TRUE(opened.ok()) << opened.errorNumber();
    EXPECT_EQ(std::vector<std::string>(), entriesOf(scratch.directory()));
    expectMembers(*opened.value());
    opened.value().reset();
    EXPECT_EQ(std::vector<std::string>(), entriesOf(scratch.directory()));
  }
  StringSource lost(archive);
  EXPECT_EQ(error::kFileNotFound,
            openZip(lost, {scratch.directory() + "/missing", ZipSpool::kMaxBytes}).errorNumber());
}

TEST(ZipReader, ACopyGoesNoFurtherThanTheLimit) {
  const ScratchDirectory scratch;
  const std::string archive = storedZip(kMembers);
  const struct {
    std::uint64_t limit;
    Status expected;
  } limits[] = {
      {archive.size(), Status::success()},
      {archive.size() - 1, Status::failure(error::kDiskFull, Cause::fileTooLarge)},
      {3, Status::failure(error::kDiskFull, Cause::fileTooLarge)},  // not even the first bytes
  };
  for (const auto& l : limits) {
    SCOPED_TRACE(l.limit);
    StringSource source(archive);
    EXPECT_EQ(l.expected, openZip(source, {scratch.directory(), l.limit}).status());
    EXPECT_EQ(std::vector<std::string>(), entriesOf(scratch.directory()));
  }
  // The limit bounds what the source gives, not what it is said to hold: it never ends.
  EndlessSource endless;
  EXPECT_EQ(Status::failure(error::kDiskFull, Cause::fileTooLarge),
            ZipReader::open("PK\x03\x04", endless, {scratch.directory(), 1024 * 1024}).status());
  EXPECT_LE(endless.delivered(), 2 * 1024 * 1024);
}

TEST(ZipReader, AnEndRecordThatClaimsTooManyMembersIsRefusedBeforeLibzipReadsIt) {
  const ScratchDirectory scratch;
  const ZipSpool spool{scratch.directory(), ZipSpool::kMaxBytes};
  // The directory past the members' entries is zeros, which libzip refuses once it reads them.
  const struct {
    std::uint64_t claimed;
    Status expected;
  } claims[] = {
      {kMaxArchiveMembers, Status::failure(error::kInternalError)},
      {kMaxArchiveMembers + 1, Status::failure(error::kInternalError, Cause::tooManyMembers)},
  };
  for (const auto& c : claims) {
    const std::string archive = storedZip(kMembers, c.claimed);
    FileBytes file(archive);
    StringSource stream(archive);
    for (ByteSource* source :
         {static_cast<ByteSource*>(&file), static_cast<ByteSource*>(&stream)}) {
      SCOPED_TRACE(std::to_string(c.claimed) + (source == &file ? " in place" : " copied"));
      EXPECT_EQ(c.expected, openZip(*source, spool).status());
    }
  }
}

TEST(ZipReader, AFailedReadInPlaceIsToldAsItself) {
  // Longer than the end libzip reads to find the end record.
  const Members large = {{"NORVABBS.MSG", std::string(200'000, 'm')}};
  const std::string archive = storedZip(large);
  const ZipSpool nowhere{"/nonexistent-quorvel-folder", ZipSpool::kMaxBytes};
  const struct {
    const char* name;
    std::pair<std::uint64_t, std::uint64_t> unreadable;
    int opening;  // the error number of the opening, 0 when it opens
    int reading;  // that of reading the member
  } failures[] = {
      {"the end record", {archive.size() - 1, archive.size()}, error::kDiskMediaError, 0},
      // Beyond the end searched for the end record: libzip meets it when it compares headers.
      {"the member's local header", {0, 4}, error::kDiskMediaError, 0},
      {"the member's data", {100'000, 100'001}, 0, error::kDiskMediaError},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.name);
    FileBytes file(archive);
    file.unreadable = f.unreadable;
    Result<std::unique_ptr<ZipReader>> opened = openZip(file, nowhere);
    EXPECT_EQ(f.opening, opened.errorNumber());
    if (opened.ok()) {
      EXPECT_EQ(f.reading, memberBytes(*opened.value(), 0).errorNumber());
    }
  }
}

}  // namespace
}  // namespace quorvel
