#include "driver/program.h"

#include <optional>
#include <string>

#include "compose/message_part.h"
#include "driver/command_line.h"
#include "driver/exit_status.h"
#include "driver/usage.h"
#include "group/group_sender.h"
#include "packet/block_list.h"
#include "packet/message_header.h"
#include "packet/packet_writer.h"
#include "text/error_numbers.h"
#include "text/program_info.h"
#include "text/text_rules.h"

namespace quorvel {

namespace {

constexpr std::string_view kSubjectLabel = "The Message Subject is       : ";
constexpr std::string_view kTaglineVariable = "QUORVEL_TAGLINE";

// The tagline text: the override from the environment when one is set, else the default.
std::string taglineText(const Platform& platform) {
  const std::optional<std::string> value = platform.environment.variable(kTaglineVariable);
  if (!value || value->empty()) return std::string(kDefaultTagline);
  return platform.codec.fromArgument(*value).substr(0, kTaglineOverrideLimit);
}

// One run of the program, from an opened text file to the last part.
class Run {
 public:
  Run(const Platform& platform, SendRequest request, TextReader& text)
      : platform_(platform), request_(std::move(request)), text_(text) {}

  // Posts every part; returns the exit status.
  int postParts();

 private:
  AfterSend sendOne(const SendRequest& request);
  AfterSend sendToEveryRecipient();
  void warnOfUnixLineEnds();

  const Platform& platform_;
  SendRequest request_;
  TextReader& text_;
  const BlockList* blocks_ = nullptr;  // the current part's text blocks
  RunStatus status_;
  std::optional<int> errorExitStatus_;  // set when an error exit ended the run
  bool warnedOfUnixLineEnds_ = false;
};

int Run::postParts() {
  const std::string tagline = taglineText(platform_);
  MessagePart part;
  request_.partNumber = 1;
  for (;;) {
    part.lines.clear();
    if (part.readCount > 0) addContinuedFromBanner(part);
    const Result<bool> textRemains = readPart(part, text_);
    warnOfUnixLineEnds();
    if (!textRemains.ok()) {
      platform_.err.writeMessageLine("Read error " + std::to_string(textRemains.errorNumber()) +
                                     " in " + request_.textFile + ": part " +
                                     std::to_string(request_.partNumber) + " was not sent");
      status_.record(exitStatus::kIoError);
      break;
    }
    completePart(part, textRemains.value(), tagline);
    const BlockList blocks = packBlocks(part);
    blocks_ = &blocks;
    const AfterSend after =
        request_.mode == SendMode::group ? sendToEveryRecipient() : sendOne(request_);
    blocks_ = nullptr;
    if (after == AfterSend::stopRun) return *errorExitStatus_;
    closePart(part, textRemains.value(), request_.subject, request_.partNumber);
    if (!textRemains.value()) break;
  }
  return status_.status();
}

AfterSend Run::sendOne(const SendRequest& request) {
  Console& err = platform_.err;
  const Result<MessageHeader> header =
      buildHeader(request, blocks_->blockCount(), platform_.clock.now());
  if (!header.ok()) {
    err.writeMessageLine("Conference " + request.conference +
                         " is outside -32768 to 32767: the message to " + request.toName + " in " +
                         request.packetId + " was not posted");
    status_.record(exitStatus::kDataError);
    return AfterSend::goOn;
  }
  // Boards file a reply by its 7-byte conference text, not by the binary number.
  const ConferenceFiling filing = conferenceFiling(request.conference);
  if (!filing.plainWholeNumber || filing.filedUnder != header.value().conferenceNumber()) {
    err.writeMessageLine(
        "Warning: conference " + request.conference +
        (filing.plainWholeNumber ? " has over 7 characters" : " is no whole number") +
        "; boards file it under " + std::to_string(filing.filedUnder));
  }
  platform_.out.writePiece(kSubjectLabel);
  platform_.out.writePiece(header.value().subjectField());
  platform_.out.endLine();

  const AppendOutcome outcome =
      appendToPacket(platform_.fileSystem, request.packetId, header.value(), *blocks_);
  switch (outcome.kind) {
    case AppendOutcome::Kind::notOpened:
      outputFileErrorExit(err, platform_.clock, outcome.errorNumber);
      errorExitStatus_ = exitStatus::kCannotCreate;
      return AfterSend::stopRun;
    case AppendOutcome::Kind::notWritten:
      err.writeMessageLine("Write error " + std::to_string(outcome.errorNumber) + " in " +
                           outcome.fileName +
                           ": the message was not posted, the packet is as it was");
      status_.record(exitStatus::kIoError);
      return AfterSend::goOn;
    case AppendOutcome::Kind::appended:
      if (outcome.completedPartialRecord) {
        err.writeMessageLine("Warning: " + outcome.fileName +
                             " ended in a partial record; it was filled up with blanks");
      }
      return AfterSend::goOn;
  }
  return AfterSend::goOn;
}

AfterSend Run::sendToEveryRecipient() {
  const GroupPass pass = sendToGroup(
      request_, platform_.fileSystem, platform_.out, platform_.err,
      [this](const SendRequest& request) { return sendOne(request); },
      [this] { status_.record(exitStatus::kDataError); });
  if (!pass.listOpened) {
    groupFileErrorExit(platform_.err, platform_.clock);
    errorExitStatus_ = exitStatus::kNoInput;
    return AfterSend::stopRun;
  }
  if (pass.stoppedRun) return AfterSend::stopRun;
  if (pass.readFailed) status_.record(exitStatus::kIoError);
  return AfterSend::goOn;
}

void Run::warnOfUnixLineEnds() {
  if (warnedOfUnixLineEnds_ || !text_.sawBareLineFeed()) return;
  warnedOfUnixLineEnds_ = true;
  platform_.err.writeMessageLine(
      "Warning: " + request_.textFile +
      " has Unix line ends: it is posted as long lines without parts. Convert it to DOS "
      "line ends first (for example with unix2dos) to post it line by line.");
}

int runOnce(const std::vector<std::string>& arguments, const Platform& platform) {
  if (arguments.size() == 1 && arguments[0] == "--version") {
    platform.out.writeMessageLine(std::string(kProgramName) + " " + std::string(kVersionText));
    return exitStatus::kSuccess;
  }
  platform.out.clearScreen();
  std::vector<std::string> cp437Arguments;
  for (const std::string& argument : arguments) {
    cp437Arguments.push_back(platform.codec.fromArgument(argument));
  }
  const std::string command = commandText(cp437Arguments);
  const bool helpAsked =
      arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h");
  if (command.empty() || helpAsked) {
    showUsage(platform.out);
    return exitStatus::kSuccess;
  }

  ParsedCommand parsed = parseCommandLine(command, platform.out);
  if (!parsed.request) {
    stopReport(platform.err, error::kArgumentOutOfRange, parsed.missingField);
    return exitStatus::kUsage;
  }

  Result<TextReader> text = openTextReader(platform.fileSystem, parsed.request->textFile);
  if (!text.ok()) {
    inputFileErrorExit(platform.err, platform.clock);
    return exitStatus::kNoInput;
  }
  Run run(platform, std::move(*parsed.request), text.value());
  return run.postParts();
}

}  // namespace

int runProgram(const std::vector<std::string>& arguments, const Platform& platform) {
  int status = exitStatus::kSuccess;
  try {
    status = runOnce(arguments, platform);
  } catch (const BreakRequested&) {
    // Every file was closed on the way out; the break ends the run without a word.
    status = exitStatus::kInterrupted;
  }
  platform.out.finish();
  platform.err.finish();
  return status;
}

}  // namespace quorvel
