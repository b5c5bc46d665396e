#include "driver/show.h"

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "driver/exit_status.h"
#include "packet/packet_reader.h"
#include "text/text_rules.h"

namespace quorvel {
namespace {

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

// One line on what keeps the packet from taking more messages; false when something does.
bool checkPacket(Console& out, Console& err, const std::string& name, std::string_view bytes) {
  using Problem = PacketCheck::Problem;
  const PacketCheck check = checkReplyPacket(bytes);
  const std::string record = "record " + std::to_string(check.record);
  const std::string message = "message " + std::to_string(check.messages + 1);
  switch (check.problem) {
    case Problem::none:
      out.writeMessageLine(name + ": whole, " + std::to_string(check.messages) + " message(s)");
      return true;
    case Problem::empty:
      err.writeMessageLine(name + ": empty");
      break;
    case Problem::tornIdRecord:
      err.writeMessageLine(name +
                           ": the packet-ID record is cut short; the next post completes it");
      break;
    case Problem::notAHeader:
      err.writeMessageLine(name + ": " + record + " is no message header (" +
                           std::to_string(check.messages) +
                           " whole message(s) before it); QUORVEL will not add to this packet");
      break;
    case Problem::cutOff:
      err.writeMessageLine(name + ": " + message + " (from " + record + ") counts " +
                           std::to_string(check.blockCount) +
                           " records but the packet ends before; the next post completes it");
      break;
    case Problem::tornHeader:
      err.writeMessageLine(name + ": ends in the start of a message header at " + record +
                           "; the next post writes over it");
      break;
  }
  return false;
}

}  // namespace

int runShow(const std::vector<std::string>& arguments, const Platform& platform) {
  if (arguments.empty()) {
    writeLine(platform.err, "Usage: quorvel-show [--check] PACKET.MSG...");
    return exitStatus::kUsage;
  }
  // --check: one line per packet on whether it takes more messages, instead of the listing.
  const bool checkOnly = arguments.front() == "--check";
  if (checkOnly && arguments.size() == 1) {
    writeLine(platform.err, "Usage: quorvel-show [--check] PACKET.MSG...");
    return exitStatus::kUsage;
  }
  int status = exitStatus::kSuccess;
  for (std::size_t i = checkOnly ? 1 : 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // Shown as typed; opened as the main program opens its files.
    const std::string shownName = platform.codec.fromHost(argument);
    const std::optional<std::string> bytes =
        readWhole(platform.fileSystem, platform.codec.fromArgument(argument));
    if (!bytes) {
      writeLine(platform.err, shownName + ": cannot be read");
      status = exitStatus::kNoInput;
      continue;
    }
    if (checkOnly) {
      if (!checkPacket(platform.out, platform.err, shownName, *bytes)) {
        status = exitStatus::kDataError;
      }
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
