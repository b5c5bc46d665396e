/*
 * Turns the outcome of one append into the words the user sees and a verdict on whether the run
 * goes on. Most outcomes are worded by the RunReport; a file that could not be opened goes through
 * the output-file error exit instead. The only state kept between calls is the set of refused
 * archives already told.
 */
#include "driver/append_report.h"

#include "driver/exit_status.h"
#include "driver/usage.h"
#include "text/error_numbers.h"

namespace quorvel {

AppendVerdict AppendReport::tell(const AppendOutcome& outcome) {
  using Then = AppendVerdict::Then;
  const std::string& name = outcome.fileName;
  const Status failure = outcome.status;
  // Once a write failed for lack of space, every later one would fail the same way.
  const bool diskFull = failure.errorNumber == error::kDiskFull;
  // Shared by the three kinds where a full disk decides: it stops the run, any other error lets it
  // go on, and both record kIoError.
  const AppendVerdict failed{diskFull ? Then::stopRun : Then::goOn, exitStatus::kIoError};
  switch (outcome.kind) {
    case AppendOutcome::Kind::appended:
      // These checks are independent, so one append can give several warnings and still record
      // status 0.
      if (outcome.completedPartialRecord) report_.partialRecordCompleted(name);
      if (outcome.droppedHeaderBytes != 0) {
        report_.headerFragmentDropped(name, outcome.droppedHeaderBytes);
      }
      if (outcome.completedMessage != 0) {
        report_.lastMessageCompleted(name, outcome.completedMessage, outcome.completedBlockCount,
                                     outcome.completedBytes);
      }
      return {Then::goOn, 0};
    case AppendOutcome::Kind::notOpened:
      outputFileErrorExit(
          err_, clock_, failure.errorNumber,
          outcome.entryKind == EntryKind::regularFile || outcome.entryKind == EntryKind::missing
              ? fileFailure(name, failure)
              : RunReport::notRegularFileReason(name, outcome.entryKind));
      return {Then::errorExit, exitStatus::kCannotCreate};
    case AppendOutcome::Kind::refused:
      // An archive is refused as a whole, once; a bare packet message by message, as a write.
      if (!keepsArchives_) {
        report_.writeFailed(name, failure);
      } else if (refusedArchives_.insert(name).second) {
        // insert reports true only for a new name, so four refused messages to one archive give
        // one line, yet each returns kIoError.
        report_.archiveNotWritten(name, failure);
      }
      return {Then::goOn, exitStatus::kIoError};
    case AppendOutcome::Kind::notWritten:
      if (diskFull) {
        report_.diskFull(name, failure);
      } else {
        report_.writeFailed(name, failure);
      }
      return failed;
    case AppendOutcome::Kind::notRead:
      report_.packetReadFailed(name, failure);
      return {Then::goOn, exitStatus::kIoError};
    case AppendOutcome::Kind::damaged:
      if (outcome.overclaimedBytes != 0) {
        report_.packetOverclaims(name, outcome.damagedRecord, outcome.overclaimedBytes);
      } else {
        report_.packetDamaged(name, outcome.damagedRecord);
      }
      // Stops the run, unlike a failed read, which goes on to the next part or recipient.
      return {Then::stopRun, exitStatus::kIoError};
    case AppendOutcome::Kind::notAPacket:
      report_.noPacket(name);
      return {Then::stopRun, exitStatus::kIoError};
    case AppendOutcome::Kind::partialLeft:
      report_.partialMessageLeft(name, failure, diskFull, keepsArchives_);
      return failed;
    case AppendOutcome::Kind::notClosed:
      report_.closeFailed(name, failure, diskFull);
      return failed;
  }
  // Reached only by a kind that matches no case; without a default, compilers can warn about an
  // enumerator left out.
  return {Then::goOn, 0};
}

}  // namespace quorvel
