// Reads the members of a ZIP archive (a reply archive, BBSID.REP) through libzip, in portions.
// The archive arrives as a ByteSource, which cannot seek: it is spooled into an unnamed
// temporary file first, so memory stays bounded whatever the archive's size.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "text/status.h"
#include "text/text_reader.h"

namespace quorvel {

// The first bytes of every ZIP archive: a local file header, or the end record of an empty one.
bool looksLikeZip(std::string_view firstBytes);

class ZipReader {
 public:
  ~ZipReader();
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;

  // firstBytes were read from source already. 51 when the bytes are no ZIP archive; a failed
  // read or spool gives its own number.
  static Result<std::unique_ptr<ZipReader>> open(std::string_view firstBytes, ByteSource& source);

  // The members' names as stored (CP437 unless the archive marks them UTF-8), in archive order.
  const std::vector<std::string>& memberNames() const { return names_; }
  // The member's uncompressed bytes, in portions. 51 for a damaged member (its CRC, its data).
  Result<std::unique_ptr<ByteSource>> openMember(std::size_t index);

 private:
  struct Handle;
  explicit ZipReader(std::unique_ptr<Handle> handle, std::vector<std::string> names);

  std::unique_ptr<Handle> handle_;
  std::vector<std::string> names_;
};

}  // namespace quorvel
