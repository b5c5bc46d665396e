#include "driver/options.h"

#include <string_view>

namespace quorvel {
namespace {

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
  } else if (option == "--no-qwke") {
    options.qwkeLines = false;
  } else if (option == "--charset=cp437") {
    options.charset = Charset::cp437;
  } else if (option == "--charset=utf-8" || option == "--charset=utf8") {
    options.charset = Charset::utf8;
  } else {
    return false;
  }
  return true;
}

}  // namespace

ParsedArguments parseOptions(const std::vector<std::string>& arguments) {
  ParsedArguments parsed;
  std::size_t first = 0;
  for (; first < arguments.size(); ++first) {
    const std::string& argument = arguments[first];
    if (argument == "--") {
      ++first;
      break;
    }
    if (argument.size() < 2 || argument[0] != '-') break;
    if (!applyOption(argument, parsed.options)) {
      parsed.unknownOption = argument;
      return parsed;
    }
  }
  parsed.command.assign(arguments.begin() + static_cast<std::ptrdiff_t>(first), arguments.end());
  return parsed;
}

}  // namespace quorvel
