/*
 * Picks the phrase that ends a failure message by trying three sources in order: the words for the
 * status's cause, the row for its error number in a constant table, and a general fallback. An
 * empty string_view stands for "no words here" at each stage and sends the lookup on to the next.
 * The kind of line matters only once the cause has given nothing, so a known cause reads the same
 * everywhere. The views point at string literals and become a std::string on return.
 */
#include "driver/failure_words.h"

#include <string_view>

#include "text/error_numbers.h"

namespace quorvel {
namespace {

// A switch, so that a cause added without its words does not build.
std::string_view causeWords(Cause cause) {
  switch (cause) {
    // No cause: the empty view sends failureReason on to the error number.
    case Cause::none:
      return {};
    case Cause::noSpace:
      return "no space left on the device";
    case Cause::quotaExceeded:
      return "the disk quota is exceeded";
    case Cause::fileTooLarge:
      return "the file-size limit is reached";
    case Cause::readOnlyFileSystem:
      return "the file system is read-only";
    case Cause::accessDenied:
      return "permission denied";
    case Cause::notPermitted:
      return "operation not permitted";
    case Cause::ioError:
      return "input/output error";
    case Cause::nameTooLong:
      return "the name is too long";
    case Cause::notADirectory:
      return "a name on its path is a file, not a directory";
    case Cause::tooManyOpenFiles:
      return "too many files are open";
    case Cause::zipLibraryMissing:
      return "the ZIP library libzip cannot be loaded (install the package libzip4)";
    case Cause::ambiguousMember:
      return "it holds its packet twice (names that differ only in case, or a folder of that "
             "name), and a board unpacking it may take the other one";
    case Cause::tooManyMembers:
      return "it holds more than 10,000 members";
    case Cause::unsafeMember:
      return "a member's name leads out of the folder it is unpacked in";
    case Cause::linkMember:
      return "a member is a symbolic link";
    case Cause::encryptedMember:
      return "a member is encrypted";
    case Cause::twinMembers:
      return "two members' names differ only in case, and a board unpacking it onto a disk "
             "blind to case keeps one of them";
    case Cause::folderMember:
      return "a member is a folder";
    case Cause::memberTooLarge:
      return "its packet is larger than 256 MiB";
    case Cause::noRoomForMember:
      return "its packet would not fit in the space left beside it";
    case Cause::notRegularFile:
      return "it is not a regular file";
  }
  // Reached for a value outside the enumerators, which then counts as no cause.
  return {};
}

// What each line says of a number without a cause; empty: what that line says of any number it
// has no words for (fullDisk and runStops: the file line's words).
struct NumberWords {
  int number;
  std::string_view file;
  std::string_view archive;
  std::string_view fullDisk;
  std::string_view runStops;
};

// The order of the rows is free, but a number needs a single row: failureReason leaves the loop at
// the first match, so a second row would never be read.
constexpr NumberWords kNumberWords[] = {
    {error::kOutOfMemory, "out of memory", "out of memory", {}, {}},
    {error::kInternalError, {}, "the archive is damaged", {}, {}},
    {error::kFileNotFound, "no such file", {}, {}, {}},
    {error::kDiskFull, "no space left on the device (or the file-size limit was reached)",
     "the disk is full", "the disk is full or the file-size limit is reached", "the disk is full"},
    {error::kBadFileName, "not a valid file name", {}, {}, {}},
    {error::kTooManyFiles, "too many files are open", {}, {}, {}},
    {error::kDeviceUnavailable, "no such device", {}, {}, {}},
    {error::kPermissionDenied,
     "in use, locked or write-protected",
     "the archive is write-protected",
     {},
     {}},
    {error::kDiskMediaError, "input/output error", {}, {}, {}},
    {error::kRenameAcrossDisks, "on another device", {}, {}, {}},
    {error::kPathFileAccess, "permission denied", "permission denied", {}, {}},
    {error::kPathNotFound, "a directory on its path does not exist", "the folder is gone", {}, {}},
};

// Only fullDisk and runStops borrow the file words. An empty archive entry stays empty, so
// kFileNotFound on the archive line ends as "input/output error" and not as "no such file".
std::string_view numberWords(const NumberWords& row, FailureLine line) {
  switch (line) {
    case FailureLine::file:
      return row.file;
    case FailureLine::archive:
      return row.archive;
    case FailureLine::fullDisk:
      return row.fullDisk.empty() ? row.file : row.fullDisk;
    case FailureLine::runStops:
      return row.runStops.empty() ? row.file : row.runStops;
  }
  return {};
}

}  // namespace

// Never returns an empty text. Error 51 without a cause shows the path: its row has no file words,
// so the file line gives "error 51", while the archive line gives "the archive is damaged".
std::string failureReason(Status failure, FailureLine line) {
  if (const std::string_view words = causeWords(failure.cause); !words.empty()) {
    return std::string(words);
  }
  for (const NumberWords& row : kNumberWords) {
    if (row.number != failure.errorNumber) continue;
    if (const std::string_view words = numberWords(row, line); !words.empty()) {
      return std::string(words);
    }
    // The number has had its row; empty words there go on to the fallback below.
    break;
  }
  // A number no line has words for: the archive line guesses the likeliest, the others name it.
  if (line == FailureLine::archive) return "input/output error";
  return "error " + std::to_string(failure.errorNumber);
}

}  // namespace quorvel
