// The files quorvel-show is given, read as its listing reads them: a packet, or a reply archive
// of packets with the HEADERS.DAT that describes one of them; the board's profile for the names
// of conferences; the words of the problems a check finds. What is done with each packet (list,
// check, export, describe in JSON) is the caller's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "board/board_profile.h"
#include "driver/exit_status.h"
#include "packet/headers_keeping.h"
#include "packet/packet_check.h"
#include "packet/packet_walk.h"
#include "platform/platform.h"

namespace quorvel {

class ZipReader;

// Opens the file's bytes anew: a packet is read twice when it is listed, once to know that it
// is whole and how many messages it holds, then to show them.
using Opener = std::function<Result<std::unique_ptr<ByteSource>>()>;

// Reads the whole source in portions, handing each to take; false when a read failed. take
// returns false to stop early.
bool readPortions(ByteSource& source, const std::function<bool(std::string_view)>& take);

// "message 2, record 4, block count: not a number": where the problem is, and what it is.
std::string problemText(const PacketProblem& problem);
std::string problemLine(const std::string& name, const PacketProblem& problem);

// HEADERS.DAT as an archive holds it beside the .MSG member it describes.
struct ArchiveHeaders {
  std::string member;  // its name as stored
  std::string bytes;
};

// What --check names in HEADERS.DAT against the messages of its packet, each in the words of
// a check line: "message 2: HEADERS.DAT section [a80]: conference 2002, header 802".
std::vector<std::string> headersProblemTexts(const ArchiveHeaders& headers,
                                             std::span<const PacketMessageAt> messages,
                                             const WalkEnd& walked);

// What a message's section in HEADERS.DAT changes in its listing.
struct ListedSection {
  bool utf8 = false;  // text and fields are UTF-8, lines end at LF
  std::optional<std::string> to;
  std::optional<std::string> subject;
};
// By header offset; only the sections that change anything.
using ListedSections = std::map<std::uint64_t, ListedSection>;

// The sections as a board finds them: by the name it looks up (lower-case hex, which --check
// asks for), the first of each key. Of two sections of one name (which --check names) the first
// that changes anything counts.
ListedSections listedSections(std::string_view headersDat);

// The header offsets and conferences of the messages, for the check of HEADERS.DAT.
class MessageOffsets final : public WalkSink {
 public:
  explicit MessageOffsets(std::vector<PacketMessageAt>& messages) : messages_(messages) {}
  void header(int, std::uint64_t record, std::string_view bytes) override;

 private:
  std::vector<PacketMessageAt>& messages_;
};

// Opens each file named and hands every packet in it to packet(); what cannot be read is named
// on standard error and counts in the exit status.
class ShowFiles {
 public:
  explicit ShowFiles(const Platform& platform) : platform_(platform) {}
  virtual ~ShowFiles() = default;
  ShowFiles(const ShowFiles&) = delete;
  ShowFiles& operator=(const ShowFiles&) = delete;

  // One file as named on the command line: a packet, or an archive of packets.
  void file(const std::string& argument);
  // That of the last file that failed, else 0.
  int status() const { return status_; }

 protected:
  // name: as shown (an archive's member as ARCHIVE:MEMBER); expectedId: the ID its name
  // promises; firstBytes: what was read of source already; headers: HEADERS.DAT beside the
  // packet in its archive. described: the packet the file is about (a bare packet, or the
  // archive's member of its ID or its only one), the one HEADERS.DAT describes.
  virtual void packet(const std::string& name, const std::string& expectedId, const Opener& open,
                      std::string_view firstBytes, ByteSource& source,
                      const ArchiveHeaders* headers, bool described) = 0;
  // Whether an archive's member is read at all; described as for packet().
  virtual bool takes(bool /*described*/) const { return true; }
  // Every failure line goes out here: "NAME: what", with its exit status.
  virtual void failed(const std::string& name, std::string_view what, int status);

  // The profile of the board whose packet ID the file names, when its own packet is in the
  // folder and can be read; looked up once per ID. It only names the conferences.
  const std::optional<BoardProfile>& boardProfile(const std::string& packetId);
  void cannotBeRead(const std::string& name) {
    failed(name, "cannot be read", exitStatus::kNoInput);
  }
  void damaged(const std::string& name, std::string_view what) {
    failed(name, what, exitStatus::kDataError);
  }
  void record(int status) { status_ = status; }

  const Platform& platform_;

 private:
  void archive(const std::string& name, std::string_view firstBytes, ByteSource& source);
  // The archive's member whole, up to 16 MiB; none, the failure named, when it cannot be.
  std::optional<ArchiveHeaders> archiveHeaders(const std::string& archiveName, ZipReader& zip,
                                               std::size_t index);

  int status_ = exitStatus::kSuccess;
  std::map<std::string, std::optional<BoardProfile>> boards_;
};

}  // namespace quorvel
