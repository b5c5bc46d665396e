// The end of a run: the sections of HEADERS.DAT are put beside the run's messages, what the store
// keeps for the end (the reply archives of --rep) is written, and each packet that could not be
// is named.
#pragma once

#include "packet/headers_keeping.h"
#include "platform/console.h"
#include "platform/packet_store.h"

namespace quorvel {

// Brings HEADERS.DAT in step, commits the store and writes one line to err for each packet
// whose HEADERS.DAT could not be kept in step and each that stays as it was. The run's exit
// status afterwards: 74 when a packet failed in a run that had none to report yet, else the
// status the run ended with.
int commitPackets(PacketStore& store, HeadersKeeper& headers, Console& err, int status);

}  // namespace quorvel
