// HEADERS.DAT kept in step with the .MSG it describes: boards that read it refuse every message
// without a section once the file is there, and take the section's Conference, To and Subject
// over the header's. Pure: the files come in as bytes and messages.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/packet_store.h"
#include "text/headers_dat.h"
#include "text/status.h"

namespace quorvel {

// A message of a packet, where its header record starts.
struct PacketMessageAt {
  std::uint64_t headerOffset = 0;
  std::uint16_t conference = 0;  // the header's binary conference
};

// The messages of the packet, walked from its start; the walk's failure when it cannot be read
// or is no whole packet.
Result<std::vector<PacketMessageAt>> messagesOfPacket(PacketFile& packet);

// The sections this run wrote messages with, by header offset.
using AddedSections = std::map<std::uint64_t, HeaderSection>;

// HEADERS.DAT after a run appended to the packet: what it held, byte for byte, plus a section
// for every message that has none (the added one for a message this run wrote, else Utf8 and
// Conference from its header, so no reader takes another message's fields for it). A section at
// an offset where this run wrote a message described what was there before, and is dropped.
// Without a file (existing none) one is made only when create is set. None: the packet goes on
// without HEADERS.DAT.
std::optional<std::string> updatedHeadersDat(std::optional<std::string_view> existing,
                                             std::span<const PacketMessageAt> messages,
                                             const AddedSections& added, bool create);

struct HeadersProblem {
  enum class Kind {
    noSection,          // a message has none: boards refuse it
    noMessage,          // a section names an offset where no message starts
    conferenceDiffers,  // its Conference is not the header's
    notCanonicalName,   // "[A0]", "[0080]": some boards do not find it
    noUtf8Key,          // a reader fails on a section without Utf8
    repeatedSection,    // two sections for one message
  };
  Kind kind = Kind::noSection;
  int message = 0;         // from 1; 0 for a section of no message
  std::string section;     // the section's name as written; empty for noSection
  std::string conference;  // conferenceDiffers: the section's value
  std::uint16_t headerConference = 0;
};
// Every inconsistency between the file and the packet's messages, in the order of the messages,
// then the sections of no message in the file's order.
std::vector<HeadersProblem> checkHeadersDat(std::string_view headersDat,
                                            std::span<const PacketMessageAt> messages);

// The sections of a run's messages, put into HEADERS.DAT beside each packet just before the
// store commits, so the file and the messages change together or not at all.
class HeadersKeeper {
 public:
  // A message the run appended to the packet of the ID at headerOffset, with its section. create:
  // HEADERS.DAT is made when the packet has none (the board reads it, or it was asked for). A
  // later message at the same offset (an earlier one was cut back) takes the offset over.
  void appended(std::string_view packetId, std::uint64_t headerOffset, HeaderSection section,
                bool create);
  // Every packet's HEADERS.DAT brought in step through a store that keeps companion files; the
  // packets whose file could not be, in the order they were first appended to. A second call has
  // nothing left to do.
  std::vector<PacketStore::Failure> keepInStep(PacketStore& store);

 private:
  struct Packet {
    std::string id;
    AddedSections added;
    bool create = false;
  };
  std::vector<Packet> packets_;
};

}  // namespace quorvel
