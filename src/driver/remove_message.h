// quorvel-show --remove: takes one message back out of a reply packet before it is uploaded, from
// a bare packet or from the packet member of a reply archive, under the lock that posting takes.
// The packet is replaced in one step (a bare one by a new file renamed over it, an archive by the
// new archive its store writes), so it is either as it was or without that message, also when
// the run is killed.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace quorvel {

inline constexpr std::string_view kRemoveUsage =
    "Usage: quorvel-show [--dry-run] --remove N PACKET.MSG|ARCHIVE.REP";

struct RemoveRequest {
  std::string number;  // the message's number as typed, from 1 as the listing numbers them
  // As the host gave it: BBSID.MSG, or BBSID.REP for the member BBSID.MSG of the archive, in the
  // current folder (where posts go), letters in any case.
  std::string packet;
  bool dryRun = false;  // say what would go, change nothing
};

// The exit status: 0 when the message went (or, for a dry run, would go); 64 for a number that
// is none (digits, from 1) or a name that is no packet's in the current folder; 65 for a packet
// that is not whole, an archive without the member, or no such message; 66 when the packet
// cannot be read; 74 when the new packet or archive cannot be written (the old one stays), or
// when the folder cannot be synced after the packet was replaced.
int removeMessage(const RemoveRequest& request, const Platform& platform);

}  // namespace quorvel
