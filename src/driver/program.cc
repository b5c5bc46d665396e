#include "driver/program.h"

#include <string>
#include <vector>

#include "driver/archive_commit.h"
#include "driver/board_checks.h"
#include "driver/command_line.h"
#include "driver/exit_status.h"
#include "driver/options.h"
#include "driver/report.h"
#include "driver/run.h"
#include "driver/usage.h"
#include "text/error_numbers.h"
#include "text/program_info.h"

namespace quorvel {
namespace {

int runOnce(const ParsedArguments& parsedArguments, const Platform& platform, PacketStore& store) {
  if (parsedArguments.unknownOption) {
    unknownOptionExit(platform.err, platform.codec.fromArgument(*parsedArguments.unknownOption));
    return exitStatus::kUsage;
  }
  const Options& options = parsedArguments.options;
  if (options.version) {
    platform.out.writeMessageLine(std::string(kProgramName) + " " + std::string(kVersionText));
    return exitStatus::kSuccess;
  }
  if (options.help) {
    showHelp(platform.out);  // on the screen as it is: the help is read, paged or piped
    return exitStatus::kSuccess;
  }
  // Quiet runs keep standard output empty; warnings and failures still reach standard error.
  if (options.quiet) platform.out.mute();
  platform.out.clearScreen();
  std::vector<std::string> cp437Arguments;
  for (const std::string& argument : parsedArguments.command) {
    cp437Arguments.push_back(platform.codec.fromArgument(argument));
  }
  const CommandText command = commandText(cp437Arguments);
  if (command.empty()) {
    showUsage(platform.out);
    return exitStatus::kSuccess;
  }

  ParsedCommand parsed = parseCommandLine(command);
  // Each board's own packet is read once for the run; a single post's board names its
  // conference in the report already.
  RunReport boardReport(platform.out, platform.err);
  BoardChecks boards(platform.boards, boardReport, options.boardProfiles, options.boardFile,
                     parsed.request.mode);
  const bool checkable = parsed.missingField == 0 && parsed.request.mode == SendMode::single &&
                         isAcceptedPacketId(parsed.request.packetId);
  writeAddressingReport(platform.out, parsed.request, parsed.missingField,
                        checkable ? boards.profileFor(parsed.request.packetId) : nullptr);
  if (parsed.missingField != 0) {
    stopReport(platform.err, error::kArgumentOutOfRange, parsed.missingField);
    missingArgumentLine(platform.err, parsed.missingField);
    return exitStatus::kUsage;
  }

  // Nobody at a terminal would know that the run waits for a text to be typed.
  if (parsed.request.textFromStandardInput && platform.fileSystem.standardInputIsTerminal()) {
    standardInputIsTerminalLine(platform.err);
    return exitStatus::kUsage;
  }

  // A packet ID no board accepts would make a packet its board drops: nothing is written.
  if (parsed.request.mode == SendMode::single && !isAcceptedPacketId(parsed.request.packetId)) {
    outputFileErrorExit(platform.err, platform.clock, error::kBadFileName,
                        RunReport::badPacketIdReason(std::nullopt, parsed.request.packetId));
    return exitStatus::kCannotCreate;
  }

  Charset textCharset = Charset::detect;  // what the text is read as, told as it is read
  Result<TextReader> text =
      parsed.request.textFromStandardInput
          ? openStandardInputReader(platform.fileSystem, options.charset, &textCharset)
          : openTextReader(platform.fileSystem, parsed.request.textFileAsTyped, options.charset,
                           &textCharset);
  if (!text.ok()) {
    inputFileErrorExit(platform.err, platform.clock,
                       fileFailure(shownTextFile(parsed.request), text.status()));
    return exitStatus::kNoInput;
  }
  return postParts(platform, store, boards, options, std::move(parsed.request), text.value(),
                   textCharset);
}

}  // namespace

int runProgram(const std::vector<std::string>& arguments, const Platform& platform) {
  const ParsedArguments parsedArguments = parseOptions(arguments);
  PacketStore& store = parsedArguments.options.replyArchive ? platform.archives : platform.packets;
  int status = exitStatus::kSuccess;
  try {
    status = runOnce(parsedArguments, platform, store);
  } catch (const BreakRequested&) {
    // Every file was closed on the way out; the break ends the run without a word.
    status = exitStatus::kInterrupted;
  }
  // What was posted before an error exit or a break goes into the archives too.
  status = commitPackets(store, platform.err, status);
  platform.out.finish();
  platform.err.finish();
  // Held-back output goes out on every way out, before a break ends the process by its signal.
  platform.out.flush();
  platform.err.flush();
  return status;
}

}  // namespace quorvel
