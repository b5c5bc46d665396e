// The one walk of a reply packet: from the packet-ID record (or from a point up to which the
// messages are known whole) header by header, by the block counts, to the end. Which records stop
// a walk is decided here and nowhere else, so the writer, the checker, the lister and the reader
// agree on every packet. The walk is fed bytes in portions of any size and does no input or
// output of its own; a reader that has no use for the text can skip it (walkPacketFile).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "text/status.h"

namespace quorvel {

enum class WalkStop {
  whole,           // every message whole (a packet of its ID record alone too)
  empty,           // not one byte
  partialRecord,   // the packet ends inside its packet-ID record
  headerFragment,  // it ends in the start of a header, cut before its block count
  pastEnd,         // the last message has fewer bytes than its block count says
  badCount,        // a header's block count is no number, or below 1
  notActive,       // a header's active flag is not 225 (nor 226 where killed messages count)
};

// Which messages the walk follows. A reply packet holds only messages to be sent; the board's own
// MESSAGES.DAT holds those it killed as well (active flag 226), and they take their blocks as any
// other, so its walk passes them as messages.
enum class WalkedMessages { toBeSent, killedToo };
inline constexpr char kKilledFlag = '\xE2';

// Where a walk may resume: the end of the last message known whole, and the messages before it.
// An offset inside the packet-ID record (0 among them) starts at the beginning.
struct WalkPoint {
  std::uint64_t offset = 0;
  int messages = 0;
  friend bool operator==(const WalkPoint&, const WalkPoint&) = default;
};

struct WalkEnd {
  WalkStop stop = WalkStop::whole;
  WalkPoint whole;           // the messages found whole, and where the last of them ends
  std::uint64_t length = 0;  // the bytes walked: the packet's length
  // What the stop is about: the message (its number; 0 for the packet as a whole) and its record
  // (1 is the packet-ID record): the header that stops the walk, the header of the message cut
  // short, or the record the fragment begins.
  int message = 0;
  std::uint64_t record = 0;
  // pastEnd: the count of the message cut short; badCount: the count read (0), or -1 when the
  // field is no number.
  int blockCount = 0;
  // The bytes that complete what was cut short: the ID record (partialRecord), the message
  // (pastEnd) or the header (headerFragment).
  std::uint64_t missingBytes = 0;

  // A record where a header belongs is none: nothing after it can be found.
  bool damaged() const { return stop == WalkStop::badCount || stop == WalkStop::notActive; }
};

// What a walk meets, in packet order. Every call is optional.
class WalkSink {
 public:
  virtual ~WalkSink() = default;
  // The whole packet-ID record (a torn one is only the walk's stop).
  virtual void idRecord(std::string_view /*record*/) {}
  // Each whole header record, before the walk decides whether it can follow it: a header that
  // stops the walk comes here too.
  virtual void header(int /*message*/, std::uint64_t /*record*/, std::string_view /*bytes*/) {}
  // The text records of the message whose header came last, in portions of any size.
  virtual void text(std::string_view /*bytes*/) {}
};

class PacketWalk {
 public:
  // sink may be null. from: where to resume (its messages are not met again).
  explicit PacketWalk(WalkSink* sink = nullptr, WalkPoint from = {},
                      WalkedMessages walked = WalkedMessages::toBeSent);

  // The packet's offset of the next byte the walk takes.
  std::uint64_t offset() const { return offset_; }
  // Text bytes from offset() on, which a reader without a sink may skip() instead of feeding.
  std::uint64_t textAhead() const;
  void skip(std::uint64_t bytes);  // at most textAhead()
  // The bytes at offset(). After a stop the walk takes nothing more.
  void feed(std::string_view bytes);
  // The walk met a header it cannot follow; finish() says which.
  bool stopped() const { return stop_ != WalkStop::whole; }
  // The packet ends at offset(). No feed may follow.
  WalkEnd finish();

 private:
  void takeHeader(std::string_view header);
  void stopAt(WalkStop stop, int message, std::uint64_t record);
  bool followed(char activeFlag) const;

  WalkSink* sink_;
  WalkedMessages walked_;
  std::uint64_t offset_ = 0;
  std::uint64_t nextHeader_ = 0;  // where the next header begins (0: the ID record comes first)
  std::string record_;            // the bytes of the ID or header record not yet complete
  int messages_ = 0;              // headers followed
  std::uint64_t lastHeaderRecord_ = 0;
  int lastBlockCount_ = 0;
  WalkStop stop_ = WalkStop::whole;
  WalkEnd end_;
};

// Up to buffer.size() bytes of the packet at offset, as many as it holds there.
Result<std::size_t> readPacketBytes(PacketFile& packet, std::uint64_t offset,
                                    std::span<char> buffer);

// Walks the packet of length bytes from `from`, reading the header records only: one positioned
// read per message (a whole ID record is not read). A `from` past the length is not this
// packet's: it walks from the start. sink, when given, hears the headers (never the text nor
// the ID record). The failure of a read.
Result<WalkEnd> walkPacketFile(PacketFile& packet, std::uint64_t length, WalkPoint from = {},
                               WalkSink* sink = nullptr);

// The whole packet at once, for the sink.
WalkEnd walkPacket(std::string_view bytes, WalkSink* sink = nullptr,
                   WalkedMessages walked = WalkedMessages::toBeSent);

}  // namespace quorvel
