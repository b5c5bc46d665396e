#include "host/errno_mapping.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace quorvel {
namespace {

TEST(ErrnoMapping, HostFailuresBecomeTheNumbersUsersKnow) {
  using enum FileOperation;
  const struct {
    int errnoValue;
    FileOperation operation;
    int number;
  } cases[] = {
      {ENOENT, open, 53},  {ENOTDIR, open, 76}, {ELOOP, open, 76},   {EMFILE, open, 67},
      {ENFILE, open, 67},  {EACCES, open, 75},  {EPERM, open, 75},   {EISDIR, read, 75},
      {EROFS, open, 70},   {ETXTBSY, open, 70}, {EAGAIN, write, 70}, {EWOULDBLOCK, write, 70},
      {EBUSY, open, 70},   {EIO, read, 72},     {EIO, write, 72},    {ENXIO, open, 68},
      {ENODEV, open, 68},  {EXDEV, open, 74},   {ENOMEM, read, 7},   {ENAMETOOLONG, open, 64},
      {ENOSPC, write, 61}, {EDQUOT, write, 61}, {EFBIG, write, 61},  {ENOSPC, open, 75},
      {EDQUOT, open, 75},  {EBADF, read, 51},   {EINVAL, write, 51}, {ECONNRESET, read, 75},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "errno " << c.errnoValue << " operation " << static_cast<int>(c.operation));
    EXPECT_EQ(c.number, errorNumberForErrno(c.errnoValue, c.operation));
  }
}

}  // namespace
}  // namespace quorvel
