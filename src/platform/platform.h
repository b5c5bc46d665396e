// Everything the program needs from its host, as references: main wires in the real objects,
// tests the fakes.
#pragma once

#include "codec/cp437_codec.h"
#include "platform/board_packets.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/file_system.h"
#include "platform/packet_store.h"

namespace quorvel {

struct Platform {
  FileSystem& fileSystem;
  Console& out;  // the report, subject lines, group lines; the usage screen when asked for
  Console& err;  // failures, warnings, error exits
  Clock& clock;
  const Environment& environment;
  const Cp437Codec& codec;
  // Where the reply packets go: bare packets, or reply archives (--rep).
  PacketStore& packets;
  PacketStore& archives;
  // The board's own last packet, which says what the board takes. None is wired by default: a
  // Platform made without boards finds no packet.
  BoardPackets& boards = BoardPackets::none();
};

}  // namespace quorvel
