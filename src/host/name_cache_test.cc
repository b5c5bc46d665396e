/*
 * Checks name lookup against real files in a scratch directory, first on the cache alone and then
 * through PosixFileSystem. Most tests wrap the real lister so that each directory read is
 * recorded, and the recorded list shows whether an answer came from a direct probe, a kept path, a
 * kept listing or a fresh read. Renaming files behind the cache's back shows when stale answers
 * are given and when they are replaced.
 */
#include "host/name_cache.h"

#include <cstdio>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/scratch_directory.h"
#include "host/posix_file_system.h"
#include "text/error_numbers.h"

namespace quorvel {
namespace {

// The real directories, each listing counted by the directory it read.
NameCache countingCache(std::vector<std::string>& listed) {
  // The lambda holds a reference, so the vector must outlive the cache and everything the cache is
  // handed to. The directory is recorded before it is read, so a failed read would count too.
  return NameCache([&listed](const std::string& directory) {
    listed.push_back(directory);
    return NameCache::listDirectory(directory);
  });
}

class NameCacheTest : public testing::Test {
 protected:
  ScratchDirectory scratch_;
  std::vector<std::string> listed_;
};

TEST_F(NameCacheTest, AFolderIsListedOnceForAllNamesAndAnExactNameNeedsNoListing) {
  ScratchDirectory::addFile("norvabbs.msg", "");
  ScratchDirectory::addFile("Kilnbbs.Msg", "");
  ScratchDirectory::addFile("EXACT.MSG", "");
  for (int i = 0; i < 50; ++i) ScratchDirectory::addFile("other" + std::to_string(i), "");
  NameCache names = countingCache(listed_);

  const Result<NameCache::HostPath> exact = names.resolve("EXACT.MSG");
  ASSERT_TRUE(exact.ok());
  EXPECT_EQ("EXACT.MSG", exact.value().path);
  EXPECT_TRUE(listed_.empty());

  // The first row reads the directory; the later ones need no further read. NEW.MSG is missing,
  // yet the listing already kept is enough to tell, and the last two rows repeat names whose paths
  // are kept.
  const struct {
    const char* name;
    const char* path;
    bool exists;
  } lookups[] = {
      {"NORVABBS.MSG", "norvabbs.msg", true}, {"KILNBBS.MSG", "Kilnbbs.Msg", true},
      {"NEW.MSG", "NEW.MSG", false},          {"NORVABBS.MSG", "norvabbs.msg", true},
      {"KILNBBS.MSG", "Kilnbbs.Msg", true},
  };
  for (const auto& lookup : lookups) {
    SCOPED_TRACE(lookup.name);
    const Result<NameCache::HostPath> resolved = names.resolve(lookup.name);
    ASSERT_TRUE(resolved.ok());
    EXPECT_EQ(lookup.path, resolved.value().path);
    EXPECT_EQ(lookup.exists, resolved.value().exists);
  }
  EXPECT_EQ(std::vector<std::string>{"."}, listed_);
}

// Needs a file system that tells case apart, since both files must exist side by side. "News.txt"
// has no exact entry, so its upper-cased form wins over "news.txt" before any listing is
// considered.
TEST_F(NameCacheTest, ATypedNameAndItsUpperCaseNeedNoListing) {
  ScratchDirectory::addFile("news.txt", "");
  ScratchDirectory::addFile("NEWS.TXT", "");
  NameCache names = countingCache(listed_);
  const struct {
    const char* name;
    const char* path;
  } lookups[] = {{"news.txt", "news.txt"}, {"News.txt", "NEWS.TXT"}};
  for (const auto& lookup : lookups) {
    SCOPED_TRACE(lookup.name);
    const Result<NameCache::HostPath> resolved = names.resolve(lookup.name);
    ASSERT_TRUE(resolved.ok());
    EXPECT_EQ(lookup.path, resolved.value().path);
  }
  EXPECT_TRUE(listed_.empty());
}

TEST_F(NameCacheTest, AForgottenNameIsLookedUpAfresh) {
  ScratchDirectory::addFile("norvabbs.msg", "");
  NameCache names = countingCache(listed_);
  ASSERT_EQ("norvabbs.msg", names.resolve("NORVABBS.MSG").value().path);
  ASSERT_EQ(0, std::rename("norvabbs.msg", "NorvaBBS.msg"));
  // The kept path is returned although the rename has left nothing there: resolve does not check
  // the disk again for a known name.
  EXPECT_EQ("norvabbs.msg", names.resolve("NORVABBS.MSG").value().path);  // not asked again
  EXPECT_TRUE(names.resolve("NORVABBS.MSG").value().known);
  names.forget("NORVABBS.MSG");
  const Result<NameCache::HostPath> again = names.resolve("NORVABBS.MSG");
  EXPECT_EQ("NorvaBBS.msg", again.value().path);
  EXPECT_FALSE(again.value().known);
  // One read for the first lookup and one after forget; the two lookups between them added none.
  EXPECT_EQ(2u, listed_.size());
}

TEST_F(NameCacheTest, DirectoriesOnTheWayAreListedOnceEach) {
  ASSERT_EQ(0, mkdir("Boards", 0777));
  ScratchDirectory::addFile("Boards/norvabbs.msg", "");
  ScratchDirectory::addFile("Boards/kilnbbs.msg", "");
  NameCache names = countingCache(listed_);
  EXPECT_EQ("Boards/norvabbs.msg", names.resolve("BOARDS/NORVABBS.MSG").value().path);
  EXPECT_EQ("Boards/kilnbbs.msg", names.resolve("BOARDS/KILNBBS.MSG").value().path);
  // The second name is new to the cache and is walked from the start, but both directories it
  // passes through are already listed.
  EXPECT_EQ((std::vector<std::string>{".", "Boards"}), listed_);
  // NONE is not the last component, so its absence is an error rather than a path to create.
  EXPECT_EQ(error::kPathNotFound, names.resolve("NONE/X.MSG").errorNumber());
}

// Through the file system: the packet a run appends to is found once, and found again where it
// went when opening its old path fails.
TEST_F(NameCacheTest, APacketMovedToAnotherCaseIsFoundAgainNotCreatedAnew) {
  ScratchDirectory::addFile("norvabbs.msg", "");
  PosixFileSystem fileSystem(BreakSignal::never(), PendingOutput::none(), countingCache(listed_));
  // The length is read under the lock and used as the write offset, so the three calls write at 0,
  // 4 and 8. A fatal assertion in here leaves only the lambda, not the test.
  const auto append = [&fileSystem](std::string_view bytes) {
    Result<std::unique_ptr<PacketFile>> packet = fileSystem.openPacket("NORVABBS.MSG");
    ASSERT_TRUE(packet.ok()) << packet.errorNumber();
    ASSERT_TRUE(packet.value()->lockExclusive().ok());
    const Result<std::uint64_t> length = packet.value()->length();
    ASSERT_TRUE(length.ok());
    ASSERT_TRUE(packet.value()->writeAt(length.value(), bytes).ok());
    ASSERT_TRUE(packet.value()->close().ok());
  };
  append("one ");
  append("two ");
  EXPECT_EQ(1u, listed_.size());
  ASSERT_EQ(0, std::rename("norvabbs.msg", "NorvaBBS.msg"));
  append("three");
  // The third opening misses at the old path, and finding the new spelling takes exactly one more
  // read.
  EXPECT_EQ(2u, listed_.size());
  EXPECT_EQ("one two three", ScratchDirectory::bytesOf("NorvaBBS.msg"));
  EXPECT_NE(0, access("norvabbs.msg", F_OK)) << "the old path must not be created anew";

  // A missing packet is looked for in the listing already read, and once created, found.
  for (int i = 0; i < 3; ++i) {
    // Each packet is released at the end of its pass, before the next opening. The kept listing
    // predates the file, but the exact spelling is probed on disk, so the file is seen without
    // another read.
    Result<std::unique_ptr<PacketFile>> created = fileSystem.openPacket("FRESH.MSG");
    ASSERT_TRUE(created.ok());
  }
  EXPECT_EQ(2u, listed_.size());
  EXPECT_EQ(0, access("FRESH.MSG", F_OK));
}

// A file put at a packet's path since its first opening is checked by the length after the
// lock: the text being read never becomes a packet.
TEST_F(NameCacheTest, ATextMovedOntoAPacketPathIsStillRefused) {
  ScratchDirectory::addFile("P.MSG", "");
  ScratchDirectory::addFile("TEXT.TXT", "text");
  PosixFileSystem fileSystem;
  ASSERT_TRUE(fileSystem.openPacket("P.MSG").ok());
  // The text has to stay open to the end of the test, because the refusal concerns a file that is
  // still being read.
  Result<std::unique_ptr<ByteSource>> text = fileSystem.openForReading("TEXT.TXT");
  ASSERT_TRUE(text.ok());
  // The rename replaces the empty packet, so the path now leads to the open text.
  ASSERT_EQ(0, std::rename("TEXT.TXT", "P.MSG"));
  Result<std::unique_ptr<PacketFile>> packet = fileSystem.openPacket("P.MSG");
  // Opening succeeds by path alone; the refusal comes only from length.
  ASSERT_TRUE(packet.ok());
  EXPECT_EQ(error::kPermissionDenied, packet.value()->length().errorNumber());
}

}  // namespace
}  // namespace quorvel
