/*
 * Checks that held output comes out in the right order, in large pieces, and before the program
 * waits for something. The first tests put BufferedSink on streams that record each write; sinks
 * that share one OutputOrder must keep their common order. The later tests give PosixFileSystem
 * and SystemClock an output that counts its flushes. In the lock, FIFO and pipe tests the flush
 * itself brings about what the wait is for, so without it the test would hang instead of failing a
 * check.
 */
#include "platform/buffered_sink.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "fakes/redirected_input.h"
#include "fakes/scratch_directory.h"
#include "host/posix_file_system.h"
#include "host/system_clock.h"
#include "platform/console.h"

namespace quorvel {
namespace {

// Every write that reached the descriptor, and which stream made it, in order.
struct Writes {
  struct Write {
    char stream;
    std::string bytes;
    bool operator==(const Write&) const = default;
  };
  // One list shared by the streams of a test, so the order between streams is kept as well as the
  // order within each.
  std::vector<Write> all;
};

class RecordingStream final : public RawStream {
 public:
  RecordingStream(Writes& writes, char name, bool terminal = false)
      : writes_(writes), name_(name), terminal_(terminal) {}
  void writeAll(std::string_view bytes) override {
    // Copied, because the view is only good for the duration of the call.
    writes_.all.push_back({name_, std::string(bytes)});
  }
  bool isTerminal() const override { return terminal_; }

 private:
  Writes& writes_;
  char name_;
  bool terminal_;
};

TEST(BufferedSink, HoldsBytesUntilTheOtherStreamWritesSoBothKeepTheirOrder) {
  Writes writes;
  RecordingStream outStream(writes, 'o'), errStream(writes, 'e');
  const Cp437Codec codec(false);
  // Shared by both sinks: through it, a write to one makes the other give up what it holds.
  // Declared before the sinks, so it is still there when their destructors run.
  OutputOrder order;
  BufferedSink out(outStream, codec, order), err(errStream, codec, order);
  out.writeText("report ");
  out.writeControl("\n");
  out.writeText("more");
  EXPECT_TRUE(writes.all.empty()) << "a pipe gets large pieces, not one write per piece";
  // The first bytes for the error stream push out what the output sink holds, "report " to "more"
  // in one piece. The "!" below does the same to the warning.
  err.writeText("warning");
  err.writeControl("\n");
  out.writeText("!");
  order.flushOutput();
  const std::vector<Writes::Write> expected = {
      {'o', "report \nmore"}, {'e', "warning\n"}, {'o', "!"}};
  EXPECT_EQ(expected, writes.all);
  order.flushOutput();  // nothing held: nothing written
  EXPECT_EQ(3u, writes.all.size());
}

TEST(BufferedSink, AFullBufferIsWrittenInOnePieceAndNoByteIsLost) {
  Writes writes;
  RecordingStream stream(writes, 'o');
  const Cp437Codec codec(true);
  OutputOrder order;
  std::string sent;
  {
    BufferedSink sink(stream, codec, order);
    const std::string piece(100, 'x');
    // Fills the buffer at least three times over in pieces of 100 bytes, without assuming that the
    // buffer's size is a multiple of 100.
    while (sent.size() < 3 * BufferedSink::kBufferSize) {
      sink.writeText(piece);
      sent += piece;
    }
    sink.writeText(std::string(BufferedSink::kBufferSize + 5, 'y'));  // larger than the buffer
    sent += std::string(BufferedSink::kBufferSize + 5, 'y');
  }  // the end of the sink writes the rest
  std::string received;
  for (const Writes::Write& write : writes.all) {
    // The largest write allowed is the oversized piece going out whole.
    EXPECT_LE(write.bytes.size(), BufferedSink::kBufferSize + 5);
    received += write.bytes;
  }
  EXPECT_EQ(sent, received);
  // A little more than four buffers' worth was sent, so five writes leave room for the full
  // buffers and one remainder, but not for a write per piece.
  EXPECT_LE(writes.all.size(), 5u);
}

TEST(BufferedSink, OnATerminalEachLineIsWrittenWhenItEnds) {
  Writes writes;
  RecordingStream stream(writes, 'o', /*terminal=*/true);
  const Cp437Codec codec(true);
  OutputOrder order;
  BufferedSink sink(stream, codec, order);
  Console console(sink);
  EXPECT_TRUE(console.isTerminal());
  console.writePiece("File to be sent : ");
  console.writePiece("A.TXT");
  // A terminal changes when bytes are written only at a line end; an unfinished line is held as on
  // a pipe.
  EXPECT_TRUE(writes.all.empty());
  console.endLine();
  ASSERT_EQ(1u, writes.all.size());
  EXPECT_EQ("File to be sent : A.TXT\n", writes.all[0].bytes);
  // Of the 85 letters, 80 fill the screen line and are written with its line end. The other 5 are
  // held, so there is one new write and not two.
  console.writePiece(std::string(85, 'w'));  // wraps: the first screen line ends inside it
  EXPECT_EQ(2u, writes.all.size());
  EXPECT_EQ(std::string(80, 'w') + "\n", writes.all[1].bytes);
}

TEST(BufferedSink, ConvertsAndGuardsTheBytesLikeTheStreamDid) {
  // With UTF-8, 0x84 becomes the two bytes of a small a with diaeresis, and 0xC9 the three bytes
  // of a box corner. Without it, bytes pass as they are, except that 0x84 and 0x9B become question
  // marks: a terminal may take 0x80 to 0x9F as control codes, and 0x9B followed by 2J would clear
  // its screen. That literal is split because the 2 would otherwise be read as part of the hex
  // escape.
  const struct {
    bool utf8;
    std::string cp437;
    std::string shown;
  } cases[] = {
      {true, "J\x84ger \xc9", "J\xc3\xa4ger \xe2\x95\x94"},
      {false,
       "J\x84ger \x9b"
       "2J\xa4",
       "J?ger ?2J\xa4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    Writes writes;
    RecordingStream stream(writes, 'o');
    const Cp437Codec codec(c.utf8);
    OutputOrder order;
    BufferedSink sink(stream, codec, order);
    sink.writeText(c.cp437);
    // The stream is no terminal and the text is short, so nothing would reach it before the end of
    // the sink without this.
    sink.flush();
    ASSERT_EQ(1u, writes.all.size());
    EXPECT_EQ(c.shown, writes.all[0].bytes);
  }
}

// Counts the flushes asked for, and does what the test needs done at the first one.
class CountingOutput final : public PendingOutput {
 public:
  template <typename F>
  explicit CountingOutput(F atFirst) : atFirst_(atFirst) {}
  void flushOutput() override {
    // Counted before the action runs, and the action runs once only: a second flush must not close
    // the descriptor or write the text again.
    if (++flushes == 1) atFirst_();
  }
  int flushes = 0;

 private:
  std::function<void()> atFirst_;
};

// Each test gets a scratch directory of its own, so the fixed names used below do not meet files
// from another test.
class Waits : public testing::Test {
 private:
  ScratchDirectory directory_;
};

TEST_F(Waits, APacketLockWaitWritesTheHeldOutputFirstAndAFreeLockDoesNot) {
  // A flock lock belongs to the opening it was taken through. The packet opened later has an
  // opening of its own, so it has to wait even though both are in the same process.
  const int holder = open("LOCKED.MSG", O_RDWR | O_CREAT, 0666);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(0, flock(holder, LOCK_EX));
  // The wait ends only because the flush releases the other holder's lock.
  CountingOutput output([holder] { close(holder); });
  PosixFileSystem fileSystem(BreakSignal::never(), output);

  // The free packet comes first: a flush here would release the other lock too early, and the
  // check for 0 flushes shows that there was none.
  Result<std::unique_ptr<PacketFile>> free = fileSystem.openPacket("FREE.MSG");
  ASSERT_TRUE(free.ok());
  ASSERT_TRUE(free.value()->lockExclusive().ok());
  EXPECT_EQ(0, output.flushes);

  Result<std::unique_ptr<PacketFile>> locked = fileSystem.openPacket("LOCKED.MSG");
  ASSERT_TRUE(locked.ok());
  ASSERT_TRUE(locked.value()->lockExclusive().ok());
  EXPECT_EQ(1, output.flushes);
}

TEST_F(Waits, AReadFromAFifoWritesTheHeldOutputFirst) {
  ASSERT_EQ(0, mkfifo("TEXT.FIFO", 0666));
  // It also keeps a writing end open, so a read of the empty FIFO waits for data instead of
  // reporting the end.
  const int writer = open("TEXT.FIFO", O_RDWR);  // so opening it for reading does not wait
  ASSERT_GE(writer, 0);
  // The data arrives only with the flush: a read before it would wait for good.
  CountingOutput output([writer] { EXPECT_EQ(3, write(writer, "hi\n", 3)); });
  PosixFileSystem fileSystem(BreakSignal::never(), output);
  Result<std::unique_ptr<ByteSource>> source = fileSystem.openForReading("TEXT.FIFO");
  ASSERT_TRUE(source.ok());
  std::array<char, 16> buffer{};
  const Result<std::size_t> count = source.value()->read(buffer);
  ASSERT_TRUE(count.ok());
  EXPECT_EQ("hi\n", std::string(buffer.data(), count.value()));
  // At least one, because the number of flushes around a read is not fixed; only that one came
  // before the data is.
  EXPECT_GE(output.flushes, 1);
  close(writer);
}

TEST_F(Waits, AReadFromAPipeOnStandardInputWritesTheHeldOutputFirst) {
  RedirectedInput input;
  // Empty but kept open, so the read has to wait. With the writing end closed it would see the end
  // of the input at once.
  input.pipe("", /*keepOpen=*/true);
  // The text arrives only with the flush, as a person watching types it after the report.
  CountingOutput output([&input] { EXPECT_EQ(3, write(input.writer(), "hi\n", 3)); });
  PosixFileSystem fileSystem(BreakSignal::never(), output);
  Result<std::unique_ptr<ByteSource>> source = fileSystem.openStandardInput();
  ASSERT_TRUE(source.ok());
  std::array<char, 16> buffer{};
  const Result<std::size_t> count = source.value()->read(buffer);
  ASSERT_TRUE(count.ok());
  EXPECT_EQ("hi\n", std::string(buffer.data(), count.value()));
  EXPECT_GE(output.flushes, 1);
}

TEST(SystemClockPause, WritesTheHeldOutputBeforeThePause) {
  CountingOutput output([] {});
  // The real wait is turned off to keep the test quick; the flush must happen all the same.
  SystemClock clock(/*pauseReallyWaits=*/false, output);
  clock.pauseFiveSeconds();
  EXPECT_EQ(1, output.flushes);
}

}  // namespace
}  // namespace quorvel
