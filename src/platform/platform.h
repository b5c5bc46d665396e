// Everything the program needs from its host, as references: main wires in the real objects,
// tests the fakes.
#pragma once

#include "codec/cp437_codec.h"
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
};

}  // namespace quorvel
