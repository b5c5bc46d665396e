// The POSIX console stream and the process's break signal, on real pipes and signals.
#include "host/posix_sink.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <string>
#include <vector>

#include "fakes/fake_sink.h"
#include "host/process_break_signal.h"
#include "platform/console.h"

namespace quorvel {
namespace {

TEST(ConsoleBreak, AnInterruptSignalReachesTheConsole) {
  installBreakHandlers();
  const ProcessBreakSignal breakSignal;
  ASSERT_EQ(0, std::raise(SIGINT));  // without the handler this would end the test program
  CapturingSink sink;
  Console console(sink, breakSignal);
  EXPECT_THROW(console.writePiece("x"), BreakRequested);
}

// What a PosixSink on a pipe sends for the piece, the line end and a raw control byte.
std::string throughPipe(bool utf8Host, std::string_view piece) {
  std::array<int, 2> pipeEnds{};
  if (pipe(pipeEnds.data()) != 0) return "pipe failed";
  const Cp437Codec codec(utf8Host);
  {
    OutputOrder order;
    PosixSink sink(pipeEnds[1], codec, order);
    EXPECT_FALSE(sink.isTerminal());
    Console console(sink);
    console.writePiece(piece);
    console.endLine();
    sink.writeControl("\x84");
  }
  close(pipeEnds[1]);
  std::array<char, 64> buffer{};
  const ssize_t count = read(pipeEnds[0], buffer.data(), buffer.size());
  close(pipeEnds[0]);
  return count > 0 ? std::string(buffer.data(), static_cast<std::size_t>(count)) : "";
}

TEST(PosixSink, ConvertsTextToUtf8AndPassesControlsAsTheyAre) {
  EXPECT_EQ("J\xc3\xa4ger \xe2\x95\x94\xe2\x95\x90\xe2\x95\x97\n\x84",
            throughPipe(true, "J\x84ger \xc9\xcd\xbb"));
}

TEST(PosixSink, ElsewhereKeepsBytesButNeverEightBitControlCodes) {
  // 0x9B would be CSI on an 8-bit terminal; 0x80 to 0x9F all go, 0xA0 and up stay.
  EXPECT_EQ("J?ger ?2J\xa4\xc9\n\x84", throughPipe(false,
                                                   "J\x84ger \x9b"
                                                   "2J\xa4\xc9"));
}

TEST(PosixSink, ACodePageByteIsConvertedWhereverItStandsInAPlainPiece) {
  // Printable ASCII takes a quick path past the conversion: a piece holding one byte above 0x7F
  // must not. 0x9B is CSI on an 8-bit terminal, 0xA4 a letter.
  const struct {
    char byte;
    std::string_view utf8;
  } bytes[] = {{'\x9b', "\xc2\xa2"}, {'\xa4', "\xc3\xb1"}};
  for (const auto& [byte, utf8] : bytes) {
    for (const std::size_t length : {7u, 8u, 9u, 17u}) {
      for (std::size_t at = 0; at < length; ++at) {
        SCOPED_TRACE(testing::Message()
                     << "byte " << int{byte} << " at " << at << " of " << length);
        std::string piece(length, 'a');
        piece[at] = byte;
        std::string eightBit = piece;
        eightBit[at] = byte == '\x9b' ? '?' : byte;
        EXPECT_EQ(eightBit + "\n\x84", throughPipe(false, piece));
        EXPECT_EQ(piece.substr(0, at) + std::string(utf8) + piece.substr(at + 1) + "\n\x84",
                  throughPipe(true, piece));
      }
    }
  }
}

}  // namespace
}  // namespace quorvel
