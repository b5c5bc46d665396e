// The end of a run: what the store keeps for the end (the reply archives of --rep) is written,
// and each packet that could not be is named.
#pragma once

#include "platform/console.h"
#include "platform/packet_store.h"

namespace quorvel {

// Commits the store and writes one line to err for each packet that stays as it was. The run's
// exit status afterwards: 74 when a packet failed in a run that had none to report yet, else the
// status the run ended with.
int commitPackets(PacketStore& store, Console& err, int status);

}  // namespace quorvel
