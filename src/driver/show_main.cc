// quorvel-show: lists what reply packets hold, message by message, so a user can check a packet
// before the offline reader uploads it.
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "packet/packet_reader.h"
#include "platform/console.h"
#include "platform/cp437_codec.h"
#include "platform/posix_sink.h"
#include "text/text_rules.h"

namespace {

void writeLine(quorvel::Console& console, std::string_view line) {
  console.writePiece(line);
  console.endLine();
}

std::string trimmed(std::string_view field) {
  return std::string(quorvel::trimTrailingBlanks(field));
}

void showPacket(quorvel::Console& out, const std::string& name,
                const quorvel::ReplyPacketContents& packet) {
  writeLine(out, name + ": packet " + packet.packetId + ", " +
                     std::to_string(packet.messages.size()) + " message(s)");
  int number = 0;
  for (const quorvel::PacketMessage& message : packet.messages) {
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

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_CTYPE, "");
  std::signal(SIGPIPE, SIG_IGN);  // a closed pipe loses the listing, not the exit status
  const quorvel::Cp437Codec codec(quorvel::Cp437Codec::localeIsUtf8());
  quorvel::PosixSink standardOutput(STDOUT_FILENO, codec);
  quorvel::PosixSink standardError(STDERR_FILENO, codec);
  quorvel::Console out(standardOutput);
  quorvel::Console err(standardError);
  if (argc < 2) {
    writeLine(err, "Usage: quorvel-show PACKET.MSG...");
    return 64;
  }
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    // Only regular files: reading a directory through a stream throws instead of failing.
    std::error_code notRegular;
    std::ifstream file;
    if (std::filesystem::is_regular_file(argv[i], notRegular)) file.open(argv[i], std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
    if (!file.is_open() || file.bad()) {
      writeLine(err, codec.fromHost(argv[i]) + ": cannot be read");
      status = 66;
      continue;
    }
    const quorvel::Result<quorvel::ReplyPacketContents> packet = quorvel::readReplyPacket(bytes);
    if (!packet.ok()) {
      writeLine(err, codec.fromHost(argv[i]) + ": not a whole reply packet");
      status = 65;
      continue;
    }
    showPacket(out, codec.fromHost(argv[i]), packet.value());
  }
  out.finish();
  err.finish();
  return status;
}
