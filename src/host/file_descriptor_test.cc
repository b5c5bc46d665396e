/*
 * Follows real descriptors through moves, assignment, release and close, and asks the system
 * whether each is still open. The system may give a closed number to the next open, so no test
 * opens anything between a close and the check that relies on it.
 */
#include "host/file_descriptor.h"

#include <fcntl.h>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// Reading the descriptor's flags changes nothing and fails only when the number is not open.
bool isOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

int openNull() { return open("/dev/null", O_RDONLY | O_CLOEXEC); }

TEST(FileDescriptor, TheLastOwnerClosesItOnce) {
  const int raw = openNull();
  ASSERT_GE(raw, 0);
  {
    FileDescriptor first(raw);
    FileDescriptor second(std::move(first));
    EXPECT_FALSE(first.valid());
    EXPECT_EQ(raw, second.get());
    FileDescriptor third;
    third = std::move(second);
    EXPECT_FALSE(second.valid());
    EXPECT_TRUE(isOpen(raw));  // moved, not closed
  }
  EXPECT_FALSE(isOpen(raw));
}

TEST(FileDescriptor, AssignmentClosesWhatWasHeld) {
  const int kept = openNull();
  const int replaced = openNull();
  ASSERT_GE(kept, 0);
  ASSERT_GE(replaced, 0);
  FileDescriptor target(replaced);
  // The temporary gives up its descriptor in the move, so its destructor closes nothing and kept
  // stays open.
  target = FileDescriptor(kept);
  EXPECT_FALSE(isOpen(replaced));
  EXPECT_TRUE(isOpen(kept));
  EXPECT_EQ(0, target.close());
  EXPECT_FALSE(isOpen(kept));
  EXPECT_EQ(0, target.close());  // nothing held: nothing closed
}

TEST(FileDescriptor, ReleaseHandsItOverAndCloseReportsErrno) {
  const int raw = openNull();
  ASSERT_GE(raw, 0);
  {
    FileDescriptor owner(raw);
    EXPECT_EQ(raw, owner.release());
  }
  EXPECT_TRUE(isOpen(raw));
  ASSERT_EQ(0, ::close(raw));
  FileDescriptor stale(raw);  // already closed behind its back
  EXPECT_EQ(EBADF, stale.close());
}

}  // namespace
}  // namespace quorvel
