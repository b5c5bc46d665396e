// The bound on what an archive's end record claims: archives laid out by hand, mostly holes, so
// that a directory of gigabytes costs nothing; each is read whole and in small portions.
#include "archive/zip_bounds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "text/error_numbers.h"

namespace quorvel {
namespace {

constexpr std::uint64_t kGiB = 1024 * 1024 * 1024;

std::string littleEndian(std::uint64_t value, std::size_t width) {
  std::string bytes;
  for (std::size_t i = 0; i < width; ++i) bytes += static_cast<char>(value >> (8 * i) & 0xFF);
  return bytes;
}

struct EndRecord {
  std::uint64_t here;  // members on this disk
  std::uint64_t all;
  std::uint64_t directoryBytes;
  std::uint64_t directoryOffset;
  std::uint64_t commentLength = 0;
};

std::string endRecord(const EndRecord& r) {
  return std::string("PK\x05\x06", 4) + littleEndian(0, 4) + littleEndian(r.here, 2) +
         littleEndian(r.all, 2) + littleEndian(r.directoryBytes, 4) +
         littleEndian(r.directoryOffset, 4) + littleEndian(r.commentLength, 2);
}

std::string zip64Locator(std::uint64_t recordOffset) {
  return std::string("PK\x06\x07", 4) + littleEndian(0, 4) + littleEndian(recordOffset, 8) +
         littleEndian(1, 4);
}

std::string zip64Record(std::uint64_t members, std::uint64_t directoryBytes,
                        std::uint64_t directoryOffset) {
  return std::string("PK\x06\x06", 4) + littleEndian(44, 8) + littleEndian(45, 2) +
         littleEndian(45, 2) + littleEndian(0, 4) + littleEndian(0, 4) + littleEndian(members, 8) +
         littleEndian(members, 8) + littleEndian(directoryBytes, 8) +
         littleEndian(directoryOffset, 8);
}

// An archive of the given size: zeros but where pieces were put.
struct SparseArchive {
  std::uint64_t size = 0;
  std::map<std::uint64_t, std::string> pieces;

  // Puts bytes at the end, growing the archive.
  SparseArchive& append(const std::string& bytes) {
    pieces[size] = bytes;
    size += bytes.size();
    return *this;
  }
  SparseArchive& skip(std::uint64_t count) {
    size += count;
    return *this;
  }
};

// A directory of the given bytes from offset 0, then its end record.
SparseArchive plainArchive(std::uint64_t members, std::uint64_t directoryBytes) {
  SparseArchive archive;
  archive.skip(directoryBytes).append(endRecord({members, members, directoryBytes, 0}));
  return archive;
}

// Members and directory past 4 GiB, so the end record holds stand-ins and a ZIP64 record the
// values; gap: the bytes between that record and its locator.
SparseArchive zip64Archive(std::uint64_t members, std::uint64_t directoryBytes,
                           std::uint64_t gap = 0) {
  SparseArchive archive;
  const std::uint64_t directoryAt = 5 * kGiB;
  archive.skip(directoryAt + directoryBytes);
  const std::uint64_t recordAt = archive.size;
  archive.append(zip64Record(members, directoryBytes, directoryAt))
      .skip(gap)
      .append(zip64Locator(recordAt))
      .append(endRecord({0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF}));
  return archive;
}

// Bytes of the archive that cannot be read: from and up to to.
struct Unreadable {
  std::uint64_t from;
  std::uint64_t to;
};

// Reads the archive at most portion bytes at a time (0: as many as asked for); a read that
// touches the unreadable bytes fails with a media error.
ArchiveReadAt readerOf(const SparseArchive& archive, std::size_t portion = 0,
                       std::optional<Unreadable> unreadable = std::nullopt) {
  return [&archive, portion, unreadable](std::uint64_t offset,
                                         std::span<char> into) -> Result<std::size_t> {
    if (offset >= archive.size) return std::size_t{0};
    std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(
        portion == 0 ? into.size() : std::min(into.size(), portion), archive.size - offset));
    if (unreadable && offset < unreadable->to && offset + count > unreadable->from) {
      return Status::failure(error::kDiskMediaError);
    }
    std::fill_n(into.data(), count, '\0');
    for (const auto& [at, bytes] : archive.pieces) {
      const std::uint64_t from = std::max(at, offset);
      const std::uint64_t to = std::min(at + bytes.size(), offset + count);
      if (from < to) {
        std::memcpy(into.data() + (from - offset), bytes.data() + (from - at),
                    static_cast<std::size_t>(to - from));
      }
    }
    return count;
  };
}

const Status kRefused = Status::failure(error::kInternalError, Cause::tooManyMembers);

struct Case {
  const char* name;
  SparseArchive archive;
  Status expected;
};

std::vector<Case> cases() {
  std::vector<Case> all;
  const auto add = [&all](const char* name, SparseArchive archive, Status expected) {
    all.push_back({name, std::move(archive), expected});
  };
  add("no end record", SparseArchive().skip(100), Status::success());
  add("an empty file", SparseArchive(), Status::success());
  add("a signature too near the end for a record",
      SparseArchive().skip(40).append(std::string("PK\x05\x06", 4) + std::string(17, '\xFF')),
      Status::success());
  add("an empty archive", SparseArchive().append(endRecord({0, 0, 0, 0})), Status::success());
  add("10,000 members", plainArchive(10'000, 460'000), Status::success());
  add("10,001 members", plainArchive(10'001, 460'046), kRefused);
  add("more members on this disk than in all",
      SparseArchive().skip(1000).append(endRecord({20'000, 5, 1000, 0})), kRefused);
  add("a directory of 4 MiB", plainArchive(10, kMaxDirectoryBytes), Status::success());
  add("a directory a byte larger", plainArchive(10, kMaxDirectoryBytes + 1), kRefused);
  // No libzip reads a directory that would run into its end record: comments and member data
  // may hold the signature and any bytes after it.
  add("a record whose directory would end past it",
      SparseArchive().skip(1000).append(endRecord({60'000, 60'000, 500, 900})), Status::success());
  {
    // The end record libzip finds last claims little; one in its comment claims more.
    const std::string inComment = endRecord({50'000, 50'000, 2000, 0});
    SparseArchive archive;
    archive.skip(2000).append(endRecord({3, 3, 2000, 0, inComment.size()})).append(inComment);
    add("a record in the comment that claims more", std::move(archive), kRefused);
  }
  {
    const std::string inComment = endRecord({3, 3, 2000, 0});
    SparseArchive archive;
    archive.skip(2000)
        .append(endRecord({50'000, 50'000, 2000, 0, inComment.size()}))
        .append(inComment);
    add("a record that claims more behind one in its comment", std::move(archive), kRefused);
  }
  {
    SparseArchive archive;
    archive.skip(100'000).append(endRecord({20'000, 20'000, 100'000, 0, 0xFFFF})).skip(0xFFFF);
    add("a record behind the longest comment", std::move(archive), kRefused);
  }
  {
    SparseArchive archive;
    archive.skip(100'000).append(endRecord({20'000, 20'000, 100'000, 0})).skip(0x10000 + 20);
    add("a record farther from the end than libzip looks", std::move(archive), Status::success());
  }
  add("stand-ins without a ZIP64 record are taken as they are",
      SparseArchive().skip(1000).append(endRecord({0xFFFF, 0xFFFF, 1000, 0})), kRefused);
  add("ZIP64: 5 members past 4 GiB", zip64Archive(5, 5 * 46), Status::success());
  add("ZIP64: 10,000 members", zip64Archive(10'000, 460'000), Status::success());
  add("ZIP64: a million members", zip64Archive(1'000'000, 46'000'000), kRefused);
  add("ZIP64: a directory of 8 GiB", zip64Archive(5, 8 * kGiB), kRefused);
  {
    SparseArchive archive = zip64Archive(5, 5 * 46);
    archive.pieces.begin()->second.replace(0, 4, "PK\x06\x05");
    add("ZIP64: the locator points at no record", std::move(archive), Status::success());
  }
  {
    SparseArchive archive;
    archive.skip(1000)
        .append(zip64Locator(20 * kGiB))
        .append(endRecord({0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF}));
    add("ZIP64: the locator points past the end", std::move(archive), Status::success());
  }
  {
    // The 16-bit count holds a value rather than a stand-in.
    SparseArchive archive;
    archive.skip(1'000'000);
    archive.append(zip64Record(5, 1'000'000, 0))
        .append(zip64Locator(1'000'000))
        .append(endRecord({30'000, 30'000, 1'000'000, 0}));
    add("ZIP64: a count of the plain record that claims more", std::move(archive), kRefused);
  }
  return all;
}

TEST(DirectoryBounds, WhatTheEndRecordsClaimIsBounded) {
  for (const Case& c : cases()) {
    for (const std::size_t portion : {std::size_t{0}, std::size_t{7}}) {
      SCOPED_TRACE(std::string(c.name) + (portion == 0 ? "" : ", 7 bytes a read"));
      EXPECT_EQ(c.expected, checkDirectoryBounds(c.archive.size, readerOf(c.archive, portion)));
    }
  }
}

TEST(DirectoryBounds, AFailedReadIsItsOwnFailure) {
  const SparseArchive plain = plainArchive(3, 138);
  // The ZIP64 record lies before the part of the end searched for end records.
  const SparseArchive zip64 = zip64Archive(5, 5 * 46, 100'000);
  const std::uint64_t recordAt = zip64.pieces.begin()->first;
  struct {
    const char* name;
    const SparseArchive& archive;
    Unreadable unreadable;
  } const failures[] = {
      {"the end of the archive", plain, {plain.size - 1, plain.size}},
      {"the ZIP64 record the locator points at", zip64, {recordAt, recordAt + 1}},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(Status::failure(error::kDiskMediaError),
              checkDirectoryBounds(f.archive.size, readerOf(f.archive, 0, f.unreadable)));
  }
  // Read, the same record is within the limits.
  EXPECT_EQ(Status::success(), checkDirectoryBounds(zip64.size, readerOf(zip64)));
}

}  // namespace
}  // namespace quorvel
