#include "driver/show.h"

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "driver/exit_status.h"
#include "packet/packet_reader.h"
#include "text/program_info.h"
#include "text/text_rules.h"

namespace quorvel {
namespace {

constexpr std::string_view kShowProgramName = "quorvel-show";

void writeLine(Console& console, std::string_view line) {
  console.writePiece(line);
  console.endLine();
}

std::string trimmed(std::string_view field) { return std::string(trimTrailingBlanks(field)); }

// The whole file, or nothing when it cannot be opened or a read fails.
std::optional<std::string> readWhole(FileSystem& fileSystem, std::string_view name) {
  // The file systems expect names upper-cased in a to z, as the main program hands them over.
  std::string upperName(name);
  for (char& c : upperName) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  Result<std::unique_ptr<ByteSource>> opened = fileSystem.openForReading(upperName);
  if (!opened.ok()) return std::nullopt;
  ByteSource& source = *opened.value();
  std::string bytes;
  std::array<char, 64 * 1024> buffer;
  for (;;) {
    const Result<std::size_t> got = source.read(std::span<char>(buffer));
    if (!got.ok()) return std::nullopt;
    if (got.value() == 0) return bytes;
    bytes.append(buffer.data(), got.value());
  }
}

void showPacket(Console& out, const std::string& name, const ReplyPacketContents& packet) {
  writeLine(out, name + ": packet " + packet.packetId + ", " +
                     std::to_string(packet.messages.size()) + " message(s)");
  int number = 0;
  for (const PacketMessage& message : packet.messages) {
    writeLine(out, "");
    writeLine(out, "Message " + std::to_string(++number) + " (" +
                       std::to_string(message.blockCount) + " records)  " + message.date + " " +
                       message.time + "  conference " + trimmed(message.conferenceText) + " (" +
                       std::to_string(message.conferenceNumber) + ")" +
                       (message.status == '*' ? "  private" : "  public"));
    writeLine(out, "  From   : " + trimmed(message.fromName));
    writeLine(out, "  To     : " + trimmed(message.toName));
    writeLine(out, "  Subject: " + trimmed(message.subject));
    for (const std::string& line : message.lines) writeLine(out, "  | " + line);
  }
}

void showHelp(Console& out) {
  static constexpr std::string_view kLines[] = {
      "Usage: quorvel-show PACKET.MSG...",
      "List what QWK reply packets hold, so a packet can be checked before it is",
      "uploaded: the packet ID and the number of messages, then for every message",
      "its records, date, time, conference, privacy, From, To, Subject and text",
      "lines. File names are matched without regard to case.",
      "",
      "Options:",
      "  -h, --help     show this help and exit",
      "      --version  show the version and exit",
      "",
      "Exit status:",
      "  0   every packet was listed",
      "  64  no packet was named",
      "  65  a file is no whole reply packet",
      "  66  a file cannot be read",
      "After a failure the next file is listed; the status is that of the last",
      "failure.",
      "",
      "The manual page has the whole story: man quorvel-show",
  };
  for (const std::string_view line : kLines) writeLine(out, line);
}

}  // namespace

int runShow(const std::vector<std::string>& arguments, const Platform& platform) {
  if (arguments.empty()) {
    writeLine(platform.err, "Usage: quorvel-show PACKET.MSG...");
    return exitStatus::kUsage;
  }
  // Asked for in front of the names; a later "--help" is a file of that name.
  if (arguments.front() == "--help" || arguments.front() == "-h") {
    showHelp(platform.out);
    platform.out.finish();
    return exitStatus::kSuccess;
  }
  if (arguments.front() == "--version") {
    writeLine(platform.out, std::string(kShowProgramName) + " " + std::string(kVersionText));
    platform.out.finish();
    return exitStatus::kSuccess;
  }
  int status = exitStatus::kSuccess;
  for (const std::string& argument : arguments) {
    // Shown as typed; opened as the main program opens its files.
    const std::string shownName = platform.codec.fromHost(argument);
    const std::optional<std::string> bytes =
        readWhole(platform.fileSystem, platform.codec.fromArgument(argument));
    if (!bytes) {
      writeLine(platform.err, shownName + ": cannot be read");
      status = exitStatus::kNoInput;
      continue;
    }
    const Result<ReplyPacketContents> packet = readReplyPacket(*bytes);
    if (!packet.ok()) {
      writeLine(platform.err, shownName + ": not a whole reply packet");
      status = exitStatus::kDataError;
      continue;
    }
    showPacket(platform.out, shownName, packet.value());
  }
  platform.out.finish();
  platform.err.finish();
  return status;
}

}  // namespace quorvel
