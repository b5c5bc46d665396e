/*
 * Collects what an opened archive's directory says of its entries, by index and without opening a
 * member. A null name gives up the whole listing, while a failed attribute or status query affects
 * just that entry's flags.
 */
#include "archive/zip_members.h"

#include <sys/stat.h>

#include "archive/libzip.h"

namespace quorvel {

std::optional<std::vector<MemberFacts>> membersOf(zip_t* zip) {
  std::vector<MemberFacts> members;
  const zip_int64_t count = libZip().get_num_entries(zip, 0);
  // A negative count would turn into a huge reservation when cast; here it yields an empty list.
  members.reserve(count > 0 ? static_cast<std::size_t>(count) : 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const char* stored = libZip().get_name(zip, index, ZIP_FL_ENC_RAW);
    if (stored == nullptr) return std::nullopt;
    MemberFacts facts{stored};
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    // Only a Unix entry's mode says what kind of file it is.
    if (libZip().file_get_external_attributes(zip, index, 0, &system, &attributes) == 0 &&
        system == ZIP_OPSYS_UNIX) {
      // The mode fills the upper 16 bits: 0xA1FF0000 shifts to 0xA1FF, octal 120777, a link.
      facts.link = ((attributes >> 16) & S_IFMT) == S_IFLNK;
    }
    zip_stat_t status;
    facts.encrypted = libZip().stat_index(zip, index, 0, &status) != 0 ||
                      ((status.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 &&
                       status.encryption_method != ZIP_EM_NONE);
    members.push_back(std::move(facts));
  }
  return members;
}

std::optional<std::uint64_t> claimedSize(zip_t* zip, zip_uint64_t index) {
  zip_stat_t status;
  if (libZip().stat_index(zip, index, 0, &status) != 0 || (status.valid & ZIP_STAT_SIZE) == 0) {
    return std::nullopt;
  }
  return status.size;
}

}  // namespace quorvel
