#include "driver/program.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/archive_commit.h"
#include "driver/board_checks.h"
#include "driver/command_line.h"
#include "driver/exit_status.h"
#include "driver/options.h"
#include "driver/reply_fields.h"
#include "driver/report.h"
#include "driver/run.h"
#include "driver/usage.h"
#include "text/error_numbers.h"
#include "text/program_info.h"
#include "text/record_layout.h"
#include "text/text_rules.h"

namespace quorvel {
namespace {

// The reference field holds 8 digits: --reply-to takes 1 to 99999999.
std::optional<std::uint32_t> replyNumber(std::string_view value) {
  const std::optional<long> number = digitsValue(value);
  if (!number || value.size() > kReferenceField.width || *number < 1) return std::nullopt;
  return static_cast<std::uint32_t>(*number);
}

// Why the options cannot go together, or none.
std::optional<std::string_view> optionConflict(const Options& options) {
  if (options.utf8 && !options.replyArchive) {
    return "--utf8 needs --rep: only a reply archive can carry the HEADERS.DAT that marks a "
           "message UTF-8";
  }
  if (options.headers && !options.replyArchive) {
    return "--headers needs --rep: HEADERS.DAT goes into the reply archive beside BBSID.MSG";
  }
  if (options.replyTo && !replyNumber(*options.replyTo)) {
    return "--reply-to takes the board's message number, 1 to 99999999";
  }
  return std::nullopt;
}

int runOnce(const ParsedArguments& parsedArguments, const Platform& platform, PacketStore& store,
            HeadersKeeper& headers) {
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
  if (const std::optional<std::string_view> conflict = optionConflict(options)) {
    badOptionExit(platform.err, *conflict);
    return exitStatus::kUsage;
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
  if (options.replyTo) parsed.request.replyTo = *replyNumber(*options.replyTo);
  // Every board numbers its own messages: one number cannot be the right one for a whole list.
  if (options.replyTo && parsed.missingField == 0 && parsed.request.mode == SendMode::group) {
    badOptionExit(platform.err,
                  "--reply-to answers one board's message: it does not go with a group list");
    return exitStatus::kUsage;
  }
  // Each board's own packet is read once for the run; a single post's board names its
  // conference in the report already.
  RunReport boardReport(platform.out, platform.err);
  BoardChecks boards(platform.boards, boardReport, options.boardProfiles, options.boardFile,
                     parsed.request.mode, options.replyArchive);
  const bool checkable = parsed.missingField == 0 && parsed.request.mode == SendMode::single &&
                         isAcceptedPacketId(parsed.request.packetId);
  HeadersSettings headerSettings;
  // A board whose own messages are marked UTF-8 takes a single post so, into its archive.
  headerSettings.utf8 = options.utf8 || (options.replyArchive && checkable &&
                                         boards.takesUtf8(parsed.request.packetId));
  headerSettings.create = options.headers || headerSettings.utf8;
  if (headerSettings.utf8 && parsed.missingField == 0) {
    takeUtf8Fields(parsed.request, parsedArguments.command);
  }
  if (parsed.request.replyTo != 0 && checkable) {
    const std::optional<std::string> inReplyTo =
        fillReplyFields(parsed.request, boards, boardReport);
    if (!inReplyTo) return exitStatus::kDataError;
    headerSettings.inReplyTo = *inReplyTo;
  }
  writeAddressingReport(platform.out, shownAddressing(parsed.request), parsed.missingField,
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
  const TextOutput output = headerSettings.utf8 ? TextOutput::utf8 : TextOutput::cp437;
  Result<TextReader> text =
      parsed.request.textFromStandardInput
          ? openStandardInputReader(platform.fileSystem, options.charset, &textCharset, output)
          : openTextReader(platform.fileSystem, parsed.request.textFileAsTyped, options.charset,
                           &textCharset, output);
  if (!text.ok()) {
    inputFileErrorExit(platform.err, platform.clock,
                       fileFailure(shownTextFile(parsed.request), text.status()));
    return exitStatus::kNoInput;
  }
  return postParts(platform, store, boards, options, std::move(parsed.request), text.value(),
                   textCharset, headers, headerSettings);
}

}  // namespace

int runProgram(const std::vector<std::string>& arguments, const Platform& platform) {
  const ParsedArguments parsedArguments = parseOptions(arguments);
  PacketStore& store = parsedArguments.options.replyArchive ? platform.archives : platform.packets;
  int status = exitStatus::kSuccess;
  HeadersKeeper headers;
  try {
    status = runOnce(parsedArguments, platform, store, headers);
  } catch (const BreakRequested&) {
    // Every file was closed on the way out; the break ends the run without a word.
    status = exitStatus::kInterrupted;
  }
  // What was posted before an error exit or a break goes into the archives too, with its
  // sections of HEADERS.DAT.
  status = commitPackets(store, headers, platform.err, status);
  platform.out.finish();
  platform.err.finish();
  // Held-back output goes out on every way out, before a break ends the process by its signal.
  platform.out.flush();
  platform.err.flush();
  return status;
}

}  // namespace quorvel
