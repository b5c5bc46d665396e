// A packet replaced on the real disk by a new file renamed over it: the name holds the old bytes
// or the new ones, the permissions stay, a link stays a link, a post that waited on the old
// file learns that it was replaced, and nothing is left beside the packet.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "fakes/scratch_directory.h"
#include "host/posix_file_system.h"

namespace quorvel {
namespace {

std::vector<std::string> entries() {
  std::vector<std::string> names;
  DIR* directory = opendir(".");
  while (const dirent* entry = readdir(directory)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(directory);
  std::sort(names.begin(), names.end());
  return names;
}

// Opens and locks the packet as a removal does, and writes bytes into its replacement.
Result<std::unique_ptr<PacketReplacement>> replacementOf(PacketFile& packet,
                                                         const std::string& bytes) {
  EXPECT_TRUE(packet.lockExclusive().ok());
  Result<std::unique_ptr<PacketReplacement>> replacement = packet.replacement();
  if (replacement.ok()) {
    EXPECT_TRUE(replacement.value()->writeAt(0, bytes).ok());
  }
  return replacement;
}

TEST(PacketReplacement, TheNewFileTakesTheNameAndThePermissions) {
  ScratchDirectory scratch;
  ScratchDirectory::addFile("norvabbs.msg", "old bytes");
  ASSERT_EQ(0, chmod("norvabbs.msg", 0640));
  PosixFileSystem disk;
  Result<std::unique_ptr<PacketFile>> packet = disk.openPacket("NORVABBS.MSG");
  ASSERT_TRUE(packet.ok());
  // A post that opened the packet and waits for its lock.
  Result<std::unique_ptr<PacketFile>> waiting = disk.openPacket("NORVABBS.MSG");
  ASSERT_TRUE(waiting.ok());
  Result<std::unique_ptr<PacketReplacement>> replacement = replacementOf(*packet.value(), "new");
  ASSERT_TRUE(replacement.ok());
  // Until it is put in place the packet is as it was, and the new file has no name.
  EXPECT_EQ("old bytes", ScratchDirectory::bytesOf("norvabbs.msg"));
  EXPECT_EQ(std::vector<std::string>{"norvabbs.msg"}, entries());
  ASSERT_TRUE(replacement.value()->replace().ok());
  EXPECT_TRUE(replacement.value()->syncFolder().ok());
  EXPECT_EQ("new", ScratchDirectory::bytesOf("norvabbs.msg"));
  EXPECT_EQ(std::vector<std::string>{"norvabbs.msg"}, entries());
  struct stat status {};
  ASSERT_EQ(0, stat("norvabbs.msg", &status));
  EXPECT_EQ(0640u, status.st_mode & 07777);
  EXPECT_TRUE(waiting.value()->removed().value());
  EXPECT_FALSE(replacement.value()->writeAt(3, "late").ok());
  replacement.value().reset();
  EXPECT_EQ("new", ScratchDirectory::bytesOf("norvabbs.msg"));
  Result<std::unique_ptr<PacketFile>> again = disk.openPacket("NORVABBS.MSG");
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(3u, again.value()->length().value());
}

TEST(PacketReplacement, OneNotPutInPlaceLeavesNothing) {
  ScratchDirectory scratch;
  ScratchDirectory::addFile("NORVABBS.MSG", "old bytes");
  PosixFileSystem disk;
  Result<std::unique_ptr<PacketFile>> packet = disk.openPacket("NORVABBS.MSG");
  ASSERT_TRUE(packet.ok());
  {
    Result<std::unique_ptr<PacketReplacement>> replacement =
        replacementOf(*packet.value(), std::string(200000, 'x'));
    ASSERT_TRUE(replacement.ok());
  }
  EXPECT_EQ("old bytes", ScratchDirectory::bytesOf("NORVABBS.MSG"));
  EXPECT_EQ(std::vector<std::string>{"NORVABBS.MSG"}, entries());
  EXPECT_FALSE(packet.value()->removed().value());
}

TEST(PacketReplacement, ALinkStaysALinkAndItsFileIsReplaced) {
  ScratchDirectory scratch;
  ASSERT_EQ(0, mkdir("boards", 0777));
  ScratchDirectory::addFile("boards/NORVABBS.MSG", "old bytes");
  ASSERT_EQ(0, symlink("boards/NORVABBS.MSG", "NORVABBS.MSG"));
  PosixFileSystem disk;
  Result<std::unique_ptr<PacketFile>> packet = disk.openPacket("NORVABBS.MSG");
  ASSERT_TRUE(packet.ok());
  Result<std::unique_ptr<PacketReplacement>> replacement = replacementOf(*packet.value(), "new");
  ASSERT_TRUE(replacement.ok());
  ASSERT_TRUE(replacement.value()->replace().ok());
  struct stat link {};
  ASSERT_EQ(0, lstat("NORVABBS.MSG", &link));
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  EXPECT_EQ("new", ScratchDirectory::bytesOf("boards/NORVABBS.MSG"));
  EXPECT_EQ((std::vector<std::string>{"NORVABBS.MSG", "boards"}), entries());
}

TEST(PacketReplacement, AFilePutAtTheNameSinceIsNotReplaced) {
  ScratchDirectory scratch;
  ScratchDirectory::addFile("NORVABBS.MSG", "old bytes");
  PosixFileSystem disk;
  Result<std::unique_ptr<PacketFile>> packet = disk.openPacket("NORVABBS.MSG");
  ASSERT_TRUE(packet.ok());
  Result<std::unique_ptr<PacketReplacement>> replacement = replacementOf(*packet.value(), "new");
  ASSERT_TRUE(replacement.ok());
  ASSERT_EQ(0, rename("NORVABBS.MSG", "OLD.MSG"));
  ScratchDirectory::addFile("NORVABBS.MSG", "another run's");
  EXPECT_EQ(75, replacement.value()->replace().errorNumber);
  replacement.value().reset();
  EXPECT_EQ("another run's", ScratchDirectory::bytesOf("NORVABBS.MSG"));
  EXPECT_EQ((std::vector<std::string>{"NORVABBS.MSG", "OLD.MSG"}), entries());
}

TEST(PacketReplacement, OnlyAPacketOpenedForAppendingHasOne) {
  ScratchDirectory scratch;
  ScratchDirectory::addFile("NORVABBS.MSG", "old bytes");
  PosixFileSystem disk;
  Result<std::unique_ptr<PacketFile>> inspected =
      disk.openPacket("NORVABBS.MSG", PacketOpening::forInspection);
  ASSERT_TRUE(inspected.ok());
  EXPECT_EQ(75, inspected.value()->replacement().errorNumber());
}

}  // namespace
}  // namespace quorvel
