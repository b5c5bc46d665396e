// quorvel-show: wires the real objects and lists the packets named on the command line.
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <exception>
#include <string>
#include <vector>

#include "archive/archive_packet_store.h"
#include "archive/board_packet_finder.h"
#include "driver/exit_status.h"
#include "driver/show.h"
#include "host/posix_file_system.h"
#include "host/posix_sink.h"
#include "host/process_environment.h"
#include "host/system_clock.h"

int main(int argc, char** argv) {
  std::setlocale(LC_CTYPE, "");
  std::signal(SIGPIPE, SIG_IGN);  // a closed pipe loses the listing, not the exit status
  const quorvel::Cp437Codec codec(quorvel::Cp437Codec::localeIsUtf8());
  quorvel::OutputOrder outputOrder;
  quorvel::PosixFileSystem fileSystem(quorvel::BreakSignal::never(), outputOrder);
  quorvel::PosixSink standardOutput(STDOUT_FILENO, codec, outputOrder);
  quorvel::PosixSink standardError(STDERR_FILENO, codec, outputOrder);
  quorvel::Console out(standardOutput);
  quorvel::Console err(standardError);
  quorvel::SystemClock clock(false);  // the listing never pauses
  const quorvel::ProcessEnvironment environment;
  // The listing reads packets and archives as files; only --remove changes them, through the
  // stores that posting uses, under their locks.
  quorvel::BarePacketStore packets(fileSystem);
  quorvel::ArchivePacketStore archives(fileSystem, quorvel::BreakSignal::never());
  quorvel::BoardPacketFinder boards(fileSystem);  // the board's own packet, to check against
  const quorvel::Platform platform{fileSystem, out,     err,      clock, environment,
                                   codec,      packets, archives, boards};
  try {
    return quorvel::runShow(std::vector<std::string>(argv + 1, argv + argc), platform);
  } catch (const std::exception&) {
    // Out of memory or a library's failure: the listing is cut short, never the process.
    static constexpr char kMessage[] = "quorvel-show: out of memory\n";
    (void)!write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
    return quorvel::exitStatus::kIoError;
  }
}
