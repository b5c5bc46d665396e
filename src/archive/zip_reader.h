// Reads the members of a ZIP archive (a reply archive, BBSID.REP) through libzip, in portions.
// A regular file (a PositionedSource) is read where it is; any other source cannot seek, so its
// bytes are copied first into an unnamed file of a folder the caller names, up to a limit. What
// the end record claims is bounded (zip_bounds.h) before libzip reads the directory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/archive_shape.h"
#include "text/status.h"
#include "text/text_reader.h"

namespace quorvel {

// The first bytes of every ZIP archive: a local file header, or the end record of an empty one.
bool looksLikeZip(std::string_view firstBytes);

// Where an archive that cannot be read in place is copied, and how much of it may be.
struct ZipSpool {
  static constexpr std::uint64_t kMaxBytes = 256 * 1024 * 1024;

  std::string folder = "/tmp";  // a host path
  std::uint64_t limit = kMaxBytes;
};

class ZipReader {
 public:
  ~ZipReader();
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;

  // firstBytes were read from source already. A PositionedSource is read in place and must
  // outlive the reader; another source is copied under spool.folder. 51 when the bytes are no
  // ZIP archive, with Cause::tooManyMembers when its end record claims more than the limits; a
  // source larger than spool.limit is refused with 61 and Cause::fileTooLarge; a failed read or
  // copy gives its own number.
  static Result<std::unique_ptr<ZipReader>> open(std::string_view firstBytes, ByteSource& source,
                                                 const ZipSpool& spool = {});

  // The members' names as stored (CP437 unless the archive marks them UTF-8), in archive order.
  const std::vector<std::string>& memberNames() const { return names_; }
  // The same members with what their entries tell of them (links, encryption).
  const std::vector<MemberFacts>& members() const { return members_; }
  // The member's uncompressed bytes, in portions. 51 for a damaged member (its CRC, its data, more
  // bytes than its entry claims), with Cause::memberTooLarge for one that claims more than
  // kMaxPacketMember; a failed read of the archive gives its own number.
  Result<std::unique_ptr<ByteSource>> openMember(std::size_t index);

 private:
  struct Handle;
  explicit ZipReader(std::unique_ptr<Handle> handle, std::vector<MemberFacts> members);

  std::unique_ptr<Handle> handle_;
  std::vector<MemberFacts> members_;
  std::vector<std::string> names_;
};

}  // namespace quorvel
