/*
 * Checks the wording of failures at two levels. The first test calls failureReason directly with a
 * status and a kind of line, and compares the phrase. The second runs the whole program on a fake
 * host, once for each pairing of a failing step with a host reason, and compares the exit status
 * and the start of standard error. The failure that is set up and the text that is expected are
 * made from the same HostReason row, so a new row is tried on every step without further code. A
 * host is built afresh for each run, so no failure carries over.
 */
#include "driver/failure_words.h"

#include <gtest/gtest.h>

#include <functional>

#include "driver/program.h"
#include "fakes/fake_host.h"
#include "fakes/fake_texts.h"

namespace quorvel {
namespace {

TEST(FailureWords, TheHostsReasonWhenItGaveOneElseTheWordsForTheNumber) {
  using enum FailureLine;
  // The numbers are written out, not taken from the error constants, so a changed constant shows
  // up here. Error 61 without a cause is tried on all four lines, and 72 on runStops shows the
  // fallback to the file line's words.
  const struct {
    Status failure;
    FailureLine line;
    const char* words;
  } cases[] = {
      // The reason wins over the number, on every line.
      {Status::failure(61, Cause::noSpace), fullDisk, "no space left on the device"},
      {Status::failure(61, Cause::quotaExceeded), file, "the disk quota is exceeded"},
      {Status::failure(61, Cause::fileTooLarge), file, "the file-size limit is reached"},
      {Status::failure(61, Cause::fileTooLarge), archive, "the file-size limit is reached"},
      {Status::failure(61, Cause::fileTooLarge), fullDisk, "the file-size limit is reached"},
      {Status::failure(61, Cause::fileTooLarge), runStops, "the file-size limit is reached"},
      {Status::failure(70, Cause::readOnlyFileSystem), file, "the file system is read-only"},
      {Status::failure(70, Cause::readOnlyFileSystem), archive, "the file system is read-only"},
      {Status::failure(75, Cause::accessDenied), file, "permission denied"},
      {Status::failure(75, Cause::notPermitted), file, "operation not permitted"},
      {Status::failure(72, Cause::ioError), archive, "input/output error"},
      {Status::failure(64, Cause::nameTooLong), file, "the name is too long"},
      {Status::failure(76, Cause::notADirectory), file,
       "a name on its path is a file, not a directory"},
      {Status::failure(67, Cause::tooManyOpenFiles), archive, "too many files are open"},
      // No reason: each line says what it always said of the number.
      {Status::failure(7), file, "out of memory"},
      {Status::failure(51), file, "error 51"},
      {Status::failure(53), file, "no such file"},
      {Status::failure(61), file,
       "no space left on the device (or the file-size limit was reached)"},
      {Status::failure(64), file, "not a valid file name"},
      {Status::failure(67), file, "too many files are open"},
      {Status::failure(68), file, "no such device"},
      {Status::failure(70), file, "in use, locked or write-protected"},
      {Status::failure(72), file, "input/output error"},
      {Status::failure(74), file, "on another device"},
      {Status::failure(75), file, "permission denied"},
      {Status::failure(76), file, "a directory on its path does not exist"},
      {Status::failure(241), file, "error 241"},
      {Status::failure(7), archive, "out of memory"},
      {Status::failure(51), archive, "the archive is damaged"},
      {Status::failure(53), archive, "input/output error"},
      {Status::failure(61), archive, "the disk is full"},
      {Status::failure(70), archive, "the archive is write-protected"},
      {Status::failure(72), archive, "input/output error"},
      {Status::failure(75), archive, "permission denied"},
      {Status::failure(76), archive, "the folder is gone"},
      {Status::failure(61), fullDisk, "the disk is full or the file-size limit is reached"},
      {Status::failure(61), runStops, "the disk is full"},
      {Status::failure(72), runStops, "input/output error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "error " << c.failure.errorNumber << " cause "
                 << static_cast<int>(c.failure.cause) << " line " << static_cast<int>(c.line));
    EXPECT_EQ(c.words, failureReason(c.failure, c.line));
  }
}

// The reasons a user must tell apart to mend them, with the error numbers the host gives them
// when a write fails and when any other call does.
struct HostReason {
  // Only names the case in the trace.
  const char* errnoName;
  Cause cause;
  // For the steps that write: packet write, short write, packet close and archive commit.
  int writeNumber;
  // For opens and reads. A full disk that is 61 on a write is 75 here.
  int otherNumber;
  // Must match causeWords letter for letter, as the whole line is compared.
  std::string words;
};
// The first three rows give 61 on a write and so take the branch of the expected texts where the
// run stops; the last three give 70 or 75 and take the other.
const HostReason kHostReasons[] = {
    {"ENOSPC", Cause::noSpace, 61, 75, "no space left on the device"},
    {"EDQUOT", Cause::quotaExceeded, 61, 75, "the disk quota is exceeded"},
    {"EFBIG", Cause::fileTooLarge, 61, 75, "the file-size limit is reached"},
    {"EROFS", Cause::readOnlyFileSystem, 70, 70, "the file system is read-only"},
    {"EACCES", Cause::accessDenied, 75, 75, "permission denied"},
    {"EPERM", Cause::notPermitted, 75, 75, "operation not permitted"},
};

std::string number(int n) { return std::to_string(n); }

TEST(FailureWords, EveryLineThatTellsAFailureTellsTheHostsReason) {
  // In order: text file, board, sender, recipient, subject, conference. The program opens msg.txt
  // as MSG.TXT, so the failures below are set on upper-case names.
  const std::vector<std::string> post = {"msg.txt", "norvabbs", "Tomas", "All", "Notice", "801"};
  // "#staff" in the conference's place sends the message by STAFF.GRP, whose line names board,
  // recipient and conference; x and y only fill their places.
  const std::vector<std::string> toList = {"msg.txt", "x", "Tomas", "y", "Notice", "#staff"};
  std::vector<std::string> toArchive = post;
  toArchive.insert(toArchive.begin(), "--rep");
  const struct {
    const char* path;
    std::vector<std::string> arguments;
    // Sets the failure up on the host: the disk, or the archives.
    std::function<void(FakeHost&, const HostReason&)> fail;
    int status;
    // Standard error from its start, for the reason given.
    std::function<std::string(const HostReason&)> err;
  } cases[] = {
      {"packet write", post,
       [](FakeHost& host, const HostReason& r) {
         host.disk.fail({"NORVABBS.MSG", FakeCall::write, r.writeNumber, r.cause});
       },
       74,
       [](const HostReason& r) {
         const std::string start = "Write error " + number(r.writeNumber) + " in NORVABBS.MSG: ";
         // Only 61 stops the run, and then the reason stands inside the line. With 70 or 75 the
         // line ends first and the reason follows on a line of its own.
         return r.writeNumber == 61 ? start + r.words +
                                          "; the message was not posted, the packet is as it "
                                          "was, and the run stops here\n"
                                    : start +
                                          "the message was not posted, the packet is as it was\n"
                                          "NORVABBS.MSG: " +
                                          r.words + "\n";
       }},
      {"packet open or create", post,
       [](FakeHost& host, const HostReason& r) {
         host.disk.fail({"NORVABBS.MSG", FakeCall::open, r.otherNumber, r.cause});
       },
       73,
       [](const HostReason& r) {
         // The blanks around the number, two before and one after, are part of the comparison.
         return "Output file error - Check file name and restart  " + number(r.otherNumber) +
                " \nNORVABBS.MSG: " + r.words + "\n";
       }},
      {"packet write that could not be cut back", post,
       [](FakeHost& host, const HostReason& r) {
         // Eight letters and 120 blanks fill one 128-byte record, so the packet exists before the
         // run and has something to be cut back to.
         host.disk.addFile("NORVABBS.MSG", "NORVABBS" + std::string(120, ' '));
         // 100 bytes are less than a record, so part of a message stays when the truncate below
         // fails.
         host.disk.fail({.name = "NORVABBS.MSG",
                         .call = FakeCall::shortWrite,
                         .errorNumber = r.writeNumber,
                         .cause = r.cause,
                         .bytesStored = 100});
         // This failure has its own number, 72, and no cause; the expected line still reports the
         // number and reason of the write.
         host.disk.fail({"NORVABBS.MSG", FakeCall::truncate, 72});
       },
       74,
       [](const HostReason& r) {
         // With 70 or 75 the reason is not told at all; the line ends after "completes".
         return "Write error " + number(r.writeNumber) +
                " in NORVABBS.MSG, and cutting the write back failed too: the packet now ends "
                "in a partial message, which the next run completes" +
                (r.writeNumber == 61 ? "; " + r.words + ", the run stops here" : "") + "\n";
       }},
      {"packet close", post,
       [](FakeHost& host, const HostReason& r) {
         host.disk.fail({"NORVABBS.MSG", FakeCall::close, r.writeNumber, r.cause});
       },
       74,
       [](const HostReason& r) {
         // As with the cut-back, the reason appears with 61 alone.
         return "Write error " + number(r.writeNumber) +
                " in NORVABBS.MSG on closing it: the message may not all be on the disk; check "
                "the packet with quorvel-show --check" +
                (r.writeNumber == 61 ? "; " + r.words + ", the run stops here" : "") + "\n";
       }},
      {"archive commit", toArchive,
       [](FakeHost& host, const HostReason& r) {
         host.archives.failCommit("NORVABBS.REP", r.writeNumber, r.cause);
       },
       74,
       [](const HostReason& r) {
         // One form for all the numbers: the reason stands inside the line whether or not the disk
         // is full.
         return "Write error " + number(r.writeNumber) + " in NORVABBS.REP: " + r.words +
                "; the archive is as it was, nothing of this run is in it\n";
       }},
      {"text open", post,
       [](FakeHost& host, const HostReason& r) {
         host.disk.fail({"MSG.TXT", FakeCall::open, r.otherNumber, r.cause});
       },
       66,
       [](const HostReason& r) {
         return "Input file error - Check file name and restart\nMSG.TXT: " + r.words + "\n";
       }},
      {"text read", post,
       [](FakeHost& host, const HostReason& r) {
         host.disk.fail({"MSG.TXT", FakeCall::read, r.otherNumber, r.cause});
       },
       74,
       [](const HostReason& r) {
         return "Read error " + number(r.otherNumber) + " in MSG.TXT: part 1 was not sent\n" +
                "MSG.TXT: " + r.words + "\n";
       }},
      {"group list open", toList,
       [](FakeHost& host, const HostReason& r) {
         host.disk.fail({"STAFF.GRP", FakeCall::open, r.otherNumber, r.cause});
       },
       66,
       [](const HostReason& r) {
         return "Group Input file error - Check file name and restart\nSTAFF.GRP: " + r.words +
                "\n";
       }},
      {"group list read", toList,
       [](FakeHost& host, const HostReason& r) {
         host.disk.fail({"STAFF.GRP", FakeCall::read, r.otherNumber, r.cause});
       },
       74,
       [](const HostReason& r) {
         return "Read error " + number(r.otherNumber) +
                " in STAFF.GRP at line 1: part 1 not sent to the rest of the list\nSTAFF.GRP: " +
                r.words + "\n";
       }},
  };
  // Nine steps times six reasons make 54 runs.
  for (const auto& c : cases) {
    for (const HostReason& reason : kHostReasons) {
      SCOPED_TRACE(std::string(c.path) + " failing with " + reason.errnoName);
      FakeHost host;
      // Both files are there in each run, so the failure that c.fail sets up is the one thing that
      // goes wrong.
      host.disk.addFile("MSG.TXT", dosLines(3));
      host.disk.addFile("STAFF.GRP", "norvabbs Reva 801\r\n");
      c.fail(host, reason);
      // The status depends on the step alone, not on the reason.
      EXPECT_EQ(c.status, runProgram(c.arguments, host.platform()));
      const std::string expected = c.err(reason);
      // Only the start is compared; the program may print more after it.
      EXPECT_EQ(expected, host.errSink.bytes().substr(0, expected.size()));
    }
  }
}

}  // namespace
}  // namespace quorvel
