// The Platform of fakes, wired in one place: what the driver's unit tests run on. A test that
// needs another disk or console for one run gets a Platform around them from the same host.
#pragma once

#include <deque>

#include "codec/cp437_codec.h"
#include "fakes/fake_archive_store.h"
#include "fakes/fake_board_packets.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_environment.h"
#include "fakes/fake_file_system.h"
#include "fakes/fake_sink.h"
#include "platform/platform.h"

namespace quorvel {

class FakeHost {
 public:
  // The host's own disk and consoles.
  Platform platform() { return platform(disk, out, err); }
  // The host's clock, environment, codec, archives and board packets around the disk and
  // consoles given: bare packets go to that disk.
  Platform platform(FileSystem& onDisk, Console& toOut, Console& toErr) {
    packets_.emplace_back(onDisk);
    return Platform{onDisk, toOut,           toErr,    clock, environment,
                    codec,  packets_.back(), archives, boards};
  }

  FakeFileSystem disk;
  CapturingSink outSink;
  CapturingSink errSink;
  Console out{outSink};
  Console err{errSink};
  FakeClock clock;
  FakeEnvironment environment;
  Cp437Codec codec{/*hostIsUtf8=*/true};
  FakeArchiveStore archives;
  FakeBoardPackets boards;

 private:
  std::deque<BarePacketStore> packets_;  // one for each disk a platform was wired around
};

}  // namespace quorvel
