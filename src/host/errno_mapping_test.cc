/*
 * Checks both translations against tables. The expected numbers are written out instead of taken
 * from the named constants, so a changed constant fails here too. The second test also goes
 * through failureFromErrno, to see that number and cause end up together in one Status.
 */
#include "host/errno_mapping.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "host/posix_io.h"

namespace quorvel {
namespace {

TEST(ErrnoMapping, HostFailuresBecomeTheNumbersUsersKnow) {
  using enum FileOperation;
  // ENOSPC and EDQUOT are listed twice because the operation decides: 61 when writing, 75 when
  // opening. ECONNRESET has no case of its own and stands for the default.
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

TEST(ErrnoMapping, TheHostsReasonIsKeptBesideTheNumber) {
  const struct {
    int errnoValue;
    Cause cause;
  } cases[] = {
      {ENOSPC, Cause::noSpace},
      {EDQUOT, Cause::quotaExceeded},
      {EFBIG, Cause::fileTooLarge},
      {EROFS, Cause::readOnlyFileSystem},
      {EACCES, Cause::accessDenied},
      {EPERM, Cause::notPermitted},
      {EIO, Cause::ioError},
      {ENAMETOOLONG, Cause::nameTooLong},
      {ENOTDIR, Cause::notADirectory},
      {EMFILE, Cause::tooManyOpenFiles},
      {ENFILE, Cause::tooManyOpenFiles},
      // The number says all there is to say of these.
      {ENOENT, Cause::none},
      {EISDIR, Cause::none},
      {EBUSY, Cause::none},
      {ECONNRESET, Cause::none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "errno " << c.errnoValue);
    EXPECT_EQ(c.cause, causeForErrno(c.errnoValue));
    // A failure of any operation carries it, beside the number that operation gives.
    for (const FileOperation operation :
         {FileOperation::open, FileOperation::read, FileOperation::write}) {
      // The number may change with the operation but the cause may not: ENOSPC gives 75 for open
      // and read and 61 for write, with noSpace each time. The numbers are compared with
      // errorNumberForErrno, so this checks agreement; the table in the test above checks the
      // values.
      const Status failure = failureFromErrno(c.errnoValue, operation);
      EXPECT_EQ(errorNumberForErrno(c.errnoValue, operation), failure.errorNumber);
      EXPECT_EQ(c.cause, failure.cause);
    }
  }
}

}  // namespace
}  // namespace quorvel
