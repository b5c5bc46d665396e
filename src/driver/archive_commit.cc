#include "driver/archive_commit.h"

#include "driver/exit_status.h"
#include "driver/report.h"

namespace quorvel {

int commitPackets(PacketStore& store, HeadersKeeper& headers, Console& err, int status) {
  const std::vector<PacketStore::Failure> unkept = headers.keepInStep(store);
  const std::vector<PacketStore::Failure> failures = store.commit();
  if (unkept.empty() && failures.empty()) return status;
  try {
    for (const PacketStore::Failure& failure : unkept) {
      err.writeMessageLine(headersNotKeptLine(failure.packetName, failure.status));
    }
    for (const PacketStore::Failure& failure : failures) {
      err.writeMessageLine(archiveNotWrittenLine(failure.packetName, failure.status));
    }
    err.finish();
  } catch (const BreakRequested&) {
    // A break during the run's last words: the status says what happened.
  }
  return status == exitStatus::kSuccess ? exitStatus::kIoError : status;
}

}  // namespace quorvel
