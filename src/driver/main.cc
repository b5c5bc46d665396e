// The only place that knows which objects are real.
#include <unistd.h>

#include <clocale>
#include <string>
#include <vector>

#include "archive/archive_packet_store.h"
#include "archive/board_packet_finder.h"
#include "driver/exit_status.h"
#include "driver/program.h"
#include "host/posix_file_system.h"
#include "host/posix_sink.h"
#include "host/process_break_signal.h"
#include "host/process_environment.h"
#include "host/system_clock.h"
#include "platform/break_signal.h"

int main(int argc, char** argv) {
  // Only the character type: number reading must not depend on the user's decimal point.
  std::setlocale(LC_CTYPE, "");
  quorvel::installBreakHandlers();
  const quorvel::Cp437Codec codec(quorvel::Cp437Codec::localeIsUtf8());
  const quorvel::ProcessBreakSignal breakSignal;
  // Both streams may go to one terminal: they keep their order through one OutputOrder.
  quorvel::OutputOrder outputOrder;
  quorvel::PosixFileSystem fileSystem(breakSignal, outputOrder);
  quorvel::BarePacketStore packets(fileSystem);
  quorvel::ArchivePacketStore archives(fileSystem, breakSignal);  // for --rep
  quorvel::BoardPacketFinder boards(fileSystem);                  // the board's own last packet
  quorvel::PosixSink standardOutput(STDOUT_FILENO, codec, outputOrder, breakSignal);
  quorvel::PosixSink standardError(STDERR_FILENO, codec, outputOrder, breakSignal);
  quorvel::Console out(standardOutput, breakSignal);
  quorvel::Console err(standardError, breakSignal);
  quorvel::SystemClock clock(isatty(STDERR_FILENO) == 1, outputOrder);
  const quorvel::ProcessEnvironment environment;
  const quorvel::Platform platform{fileSystem, out,     err,      clock, environment,
                                   codec,      packets, archives, boards};
  const int status = quorvel::runProgram(std::vector<std::string>(argv + 1, argv + argc), platform);
  // The run has unwound, closing every file, and finished both streams: end the Unix way, by
  // the signal itself, so a shell stops a loop over many runs (it takes exit(130) as a break
  // the program handled). 130 stays the answer should the signal not end the process.
  if (status == quorvel::exitStatus::kInterrupted) quorvel::raiseBreakSignalAgain();
  return status;
}
