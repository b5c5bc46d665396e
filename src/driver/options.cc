#include "driver/options.h"

#include <optional>
#include <string_view>

namespace quorvel {
namespace {

// TextFile, BBSID, From, To, Subject, Conf: what follows them is the private marker.
constexpr std::size_t kFields = 6;
constexpr std::string_view kBoard = "--board";
constexpr std::string_view kReplyTo = "--reply-to";

// The options whose value may follow as the next argument; the value then.
std::optional<std::string>* separateValue(std::string_view argument, Options& options) {
  if (argument == kBoard) return &options.boardFile;
  if (argument == kReplyTo) return &options.replyTo;
  return nullptr;
}

// False when the option is not one of ours.
bool applyOption(std::string_view option, Options& options) {
  if (option == "--help" || option == "-h") {
    options.help = true;
  } else if (option == "--version") {
    options.version = true;
  } else if (option == "-q" || option == "--quiet") {
    options.quiet = true;
  } else if (option == "-n" || option == "--dry-run") {
    options.dryRun = true;
  } else if (option == "--rep") {
    options.replyArchive = true;
  } else if (option == "--no-board") {
    options.boardProfiles = false;
  } else if (option.starts_with("--board=") && option.size() > 8) {
    options.boardFile = std::string(option.substr(8));
  } else if (option.starts_with("--reply-to=")) {
    options.replyTo = std::string(option.substr(11));
  } else if (option == "--headers") {
    options.headers = true;
  } else if (option == "--utf8") {
    options.utf8 = true;
  } else if (option == "--no-qwke") {
    options.qwkeLines = false;
  } else if (option == "--charset=cp437") {
    options.charset = Charset::cp437;
  } else if (option == "--charset=utf-8" || option == "--charset=utf8") {
    options.charset = Charset::utf8;
  } else if (option == "--charset=cp1252" || option == "--charset=windows-1252") {
    options.charset = Charset::cp1252;
  } else if (option == "--charset=latin1" || option == "--charset=iso-8859-1") {
    options.charset = Charset::latin1;
  } else {
    return false;
  }
  return true;
}

}  // namespace

ParsedArguments parseOptions(const std::vector<std::string>& arguments) {
  ParsedArguments parsed;
  std::size_t first = 0;
  bool optionsEnded = false;
  for (; first < arguments.size(); ++first) {
    const std::string& argument = arguments[first];
    if (argument == "--") {
      ++first;
      optionsEnded = true;
      break;
    }
    if (argument.size() < 2 || argument[0] != '-') break;
    // The options with a separate value: the argument after them.
    if (std::optional<std::string>* value = separateValue(argument, parsed.options);
        value != nullptr && first + 1 < arguments.size()) {
      *value = arguments[++first];
      continue;
    }
    if (!applyOption(argument, parsed.options)) {
      parsed.unknownOption = argument;
      return parsed;
    }
  }
  // After the six fields, a word that is exactly one of ours is that option, never the private
  // marker: "... 801 --dry-run" must not post a real private message. Any other word there, an
  // unknown option among them, still makes the message private; "--" ends the options there too.
  for (std::size_t i = first; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (optionsEnded || i - first < kFields) {
      parsed.command.push_back(argument);
    } else if (argument == "--") {
      optionsEnded = true;
    } else if (std::optional<std::string>* value = separateValue(argument, parsed.options);
               value != nullptr && i + 1 < arguments.size()) {
      *value = arguments[++i];
    } else if (!applyOption(argument, parsed.options)) {
      parsed.command.push_back(argument);
    }
  }
  return parsed;
}

}  // namespace quorvel
