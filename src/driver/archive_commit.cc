#include "driver/archive_commit.h"

#include "driver/exit_status.h"
#include "driver/report.h"

namespace quorvel {

int commitPackets(PacketStore& store, HeadersKeeper& headers, Console& err, int status) {
  const std::vector<PacketStore::Failure> unkept = headers.keepInStep(store);
  // What the openings found (a cut run's journal, which the commit removes) is told first, so
  // that a run killed while it commits leaves it for the next one.
  std::vector<PacketStore::Notice> notices = store.takeNotices();
  try {
    for (const PacketStore::Notice& notice : notices) err.writeMessageLine(noticeLine(notice));
    if (!notices.empty()) err.finish();
    store.noticesTold();
  } catch (const BreakRequested&) {
    // The archives are written all the same: a break stops the words, not the commit, and what
    // was not told stays for the next run.
  }
  const std::vector<PacketStore::Failure> failures = store.commit();
  notices = store.takeNotices();
  if (unkept.empty() && failures.empty() && notices.empty()) return status;
  try {
    for (const PacketStore::Notice& notice : notices) err.writeMessageLine(noticeLine(notice));
    for (const PacketStore::Failure& failure : unkept) {
      err.writeMessageLine(headersNotKeptLine(failure.packetName, failure.status));
    }
    for (const PacketStore::Failure& failure : failures) {
      err.writeMessageLine(archiveFailureLine(failure));
    }
    err.finish();
  } catch (const BreakRequested&) {
    // A break during the run's last words: the status says what happened.
  }
  if (unkept.empty() && failures.empty()) return status;
  return status == exitStatus::kSuccess ? exitStatus::kIoError : status;
}

}  // namespace quorvel
