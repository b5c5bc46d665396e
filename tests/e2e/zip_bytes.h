// ZIP archives written byte by byte, for the archives no library would make: members that climb
// out of their folder, links, encrypted members, directories that lie, and deflate streams that
// inflate to gigabytes. Local headers, central directory and end records are laid out here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace quorvel::e2e {

// The CRC-32 of ZIP, reflected, as the register stands before its final inversion.
inline std::uint32_t crc32Step(std::uint32_t state, unsigned char byte) {
  static const std::array<std::uint32_t, 256> kTable = [] {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[i] = c;
    }
    return table;
  }();
  return kTable[(state ^ byte) & 0xFF] ^ (state >> 8);
}

inline std::uint32_t crc32(std::string_view bytes, std::uint32_t crc = 0) {
  std::uint32_t state = ~crc;
  for (const char c : bytes) state = crc32Step(state, static_cast<unsigned char>(c));
  return ~state;
}

// The CRC-32 after count more copies of byte, without going through them: one byte moves the
// register by an affine map over GF(2), so count of them is that map raised to count, by
// squaring. Gigabytes of filler cost a few thousand steps.
inline std::uint32_t crc32Repeated(std::uint32_t crc, unsigned char byte, std::uint64_t count) {
  struct Affine {
    std::array<std::uint32_t, 32> columns{};  // the images of the register's bits
    std::uint32_t offset = 0;
    std::uint32_t apply(std::uint32_t state) const {
      std::uint32_t image = offset;
      for (int bit = 0; bit < 32; ++bit) {
        if ((state >> bit & 1) != 0) image ^= columns[static_cast<std::size_t>(bit)];
      }
      return image;
    }
    // This map after first.
    Affine after(const Affine& first) const {
      Affine composed;
      for (std::size_t bit = 0; bit < 32; ++bit) {
        composed.columns[bit] = apply(first.columns[bit]) ^ offset;
      }
      composed.offset = apply(first.offset);
      return composed;
    }
  };
  Affine power;
  power.offset = crc32Step(0, byte);
  for (std::size_t bit = 0; bit < 32; ++bit) {
    power.columns[bit] = crc32Step(1u << bit, byte) ^ power.offset;
  }
  std::uint32_t state = ~crc;
  for (; count != 0; count >>= 1) {
    if ((count & 1) != 0) state = power.apply(state);
    power = power.after(power);
  }
  return ~state;
}

// A deflate stream of prefix followed by blocks * kBytesPerBlock copies of its last byte, at
// 2 bits per 258 bytes (deflate's best): prefix as a stored block, then blocks of length-258
// matches at distance 1, each ended on a byte by an empty stored block, so that the bytes of one
// are repeated rather than gigabytes deflated.
class DeflateFiller {
 public:
  static constexpr std::uint64_t kMatchesPerBlock = 65536;
  static constexpr std::uint64_t kBytesPerBlock = 258 * kMatchesPerBlock;

  // prefix must not be empty (the matches copy its last byte) nor over one stored block.
  static std::string stream(std::string_view prefix, std::uint64_t blocks) {
    std::string out;
    Bits bits(out);
    bits.put(0, 3);  // not the last block, stored
    bits.align();
    appendStoredLength(out, prefix.size());
    out += prefix;
    const std::string block = matchBlock();
    for (std::uint64_t i = 0; i < blocks; ++i) out += block;
    bits.put(1, 3);  // the last block: stored and empty
    bits.align();
    appendStoredLength(out, 0);
    return out;
  }

 private:
  // Bits into bytes, the first bit lowest, as deflate packs them.
  class Bits {
   public:
    explicit Bits(std::string& out) : out_(out) {}
    void put(std::uint32_t value, int count) {
      for (int i = 0; i < count; ++i) {
        if (used_ == 0) out_.push_back('\0');
        if ((value >> i & 1) != 0) out_.back() = static_cast<char>(out_.back() | 1 << used_);
        used_ = (used_ + 1) % 8;
      }
    }
    void align() { used_ = 0; }

   private:
    std::string& out_;
    int used_ = 0;
  };

  static void appendStoredLength(std::string& out, std::size_t length) {
    const auto len = static_cast<std::uint16_t>(length);
    const auto nlen = static_cast<std::uint16_t>(~len);
    out += {static_cast<char>(len & 0xFF), static_cast<char>(len >> 8),
            static_cast<char>(nlen & 0xFF), static_cast<char>(nlen >> 8)};
  }

  // A dynamic block whose codes hold only end-of-block and length 258 (one bit each) and
  // distance 1 (one bit), then an empty stored block to end on a byte.
  static std::string matchBlock() {
    std::string out;
    Bits bits(out);
    bits.put(0, 1);   // not the last block
    bits.put(2, 2);   // dynamic codes
    bits.put(29, 5);  // 286 literal/length codes, up to 285 (length 258)
    bits.put(0, 5);   // 1 distance code
    bits.put(14, 4);  // 18 code length codes: up to the one for length 1
    // Code-length code lengths in deflate's order 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2 14 1:
    // 18 (a run of zeros) and 1 take one bit each, 1 the code 0 and 18 the code 1.
    for (int i = 0; i < 18; ++i) bits.put(i == 2 || i == 17 ? 1 : 0, 3);
    bits.put(1, 1);  // literals 0 to 137: none
    bits.put(127, 7);
    bits.put(1, 1);  // literals 138 to 255: none
    bits.put(107, 7);
    bits.put(0, 1);  // 256, end of block: one bit, code 0
    bits.put(1, 1);  // 257 to 284: none
    bits.put(17, 7);
    bits.put(0, 1);  // 285, length 258: one bit, code 1
    bits.put(0, 1);  // distance code 0 (distance 1): one bit, code 0
    for (std::uint64_t i = 0; i < kMatchesPerBlock; ++i) {
      bits.put(1, 1);  // length 258
      bits.put(0, 1);  // distance 1
    }
    bits.put(0, 1);  // end of block
    bits.put(0, 3);  // an empty stored block: the next block starts on a byte
    bits.align();
    appendStoredLength(out, 0);
    return out;
  }
};

// Traditional PKWARE encryption of data under password, with the 12-byte header whose last byte
// is the high byte of the plain data's CRC.
inline std::string pkwareEncrypted(std::string_view data, std::string_view password,
                                   std::uint32_t crc) {
  std::uint32_t keys[3] = {0x12345678u, 0x23456789u, 0x34567890u};
  const auto update = [&keys](unsigned char plain) {
    keys[0] = crc32Step(keys[0], plain);
    keys[1] = (keys[1] + (keys[0] & 0xFF)) * 134775813u + 1;
    keys[2] = crc32Step(keys[2], static_cast<unsigned char>(keys[1] >> 24));
  };
  const auto encrypt = [&](unsigned char plain) {
    const std::uint32_t temp = (keys[2] | 2) & 0xFFFF;
    const auto cipher = static_cast<char>(plain ^ ((temp * (temp ^ 1)) >> 8 & 0xFF));
    update(plain);
    return cipher;
  };
  for (const char c : password) update(static_cast<unsigned char>(c));
  std::string out;
  for (int i = 0; i < 11; ++i) out += encrypt(static_cast<unsigned char>(0x5A + 13 * i));
  out += encrypt(static_cast<unsigned char>(crc >> 24));
  for (const char c : data) out += encrypt(static_cast<unsigned char>(c));
  return out;
}

struct ZipMember {
  std::string name;
  std::string data;          // the bytes as stored in the archive
  std::uint16_t method = 0;  // 0 stored, 8 deflated
  std::uint32_t crc = 0;
  std::uint64_t size = 0;   // the unpacked size declared, in both headers
  std::uint16_t flags = 0;  // bit 0: encrypted
  std::uint32_t unixMode = 0100644;
};

// A stored member holding bytes as a regular file.
inline ZipMember storedMember(std::string name, std::string bytes) {
  ZipMember member{std::move(name), std::move(bytes)};
  member.crc = crc32(member.data);
  member.size = member.data.size();
  return member;
}

// Where the last parts of a finished archive start, for tests that damage them.
struct ZipLayout {
  std::uint64_t directoryOffset = 0;
  std::uint64_t directorySize = 0;
  std::uint64_t endRecordOffset = 0;  // of the classic end record
};

// Writes members to out as they are added, keeping only their directory entries; finish() adds
// the directory and the end records, zip64 ones where a count or offset needs them, and sizes in
// a zip64 extra field where a size does.
class ZipWriter {
 public:
  explicit ZipWriter(std::ostream& out) : out_(out) {}

  void add(const ZipMember& member) {
    putHeaders(member, member.data.size());
    out_ << member.data;
    offset_ += member.data.size();
  }

  // A stored member of count zero bytes, skipped over rather than written: in a file, a hole,
  // so that an archive of gigabytes takes a few blocks of the disk. out must be able to seek.
  void addZeros(std::string name, std::uint64_t count) {
    ZipMember member = storedMember(std::move(name), "");
    member.crc = crc32Repeated(0, 0, count);
    member.size = count;
    putHeaders(member, count);
    out_.seekp(static_cast<std::streamoff>(count), std::ios::cur);
    offset_ += count;
  }

  ZipLayout finish() {
    ZipLayout layout{offset_, directory_.size(), 0};
    out_ << directory_;
    offset_ += directory_.size();
    std::string().swap(directory_);
    const bool zip64 = count_ > 0xFFFF || layout.directoryOffset > kMax32;
    const auto count16 = static_cast<std::uint16_t>(count_ > 0xFFFF ? 0xFFFF : count_);
    const auto offset32 = static_cast<std::uint32_t>(
        layout.directoryOffset > kMax32 ? kMax32 : layout.directoryOffset);
    std::string end;
    if (zip64) {
      const std::uint64_t recordOffset = offset_;
      put32(end, 0x06064B50);
      put64(end, 44);  // the record's size after this field
      put16(end, 45);
      put16(end, 45);
      put32(end, 0);
      put32(end, 0);
      put64(end, count_);
      put64(end, count_);
      put64(end, layout.directorySize);
      put64(end, layout.directoryOffset);
      put32(end, 0x07064B50);  // the locator
      put32(end, 0);
      put64(end, recordOffset);
      put32(end, 1);
    }
    layout.endRecordOffset = offset_ + end.size();
    put32(end, 0x06054B50);
    put16(end, 0);
    put16(end, 0);
    put16(end, count16);
    put16(end, count16);
    put32(end, static_cast<std::uint32_t>(layout.directorySize));
    put32(end, offset32);
    put16(end, 0);  // comment
    out_ << end;
    offset_ += end.size();
    return layout;
  }

  // Little-endian fields, also for tests that patch a finished archive.
  static void put16(std::string& out, std::uint16_t value) {
    out += {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
  }
  static void put32(std::string& out, std::uint32_t value) {
    put16(out, static_cast<std::uint16_t>(value & 0xFFFF));
    put16(out, static_cast<std::uint16_t>(value >> 16));
  }
  static void put64(std::string& out, std::uint64_t value) {
    put32(out, static_cast<std::uint32_t>(value & 0xFFFFFFFF));
    put32(out, static_cast<std::uint32_t>(value >> 32));
  }

 private:
  static constexpr std::uint32_t kMax32 = 0xFFFFFFFF;
  // Version 4.5 made on Unix, so that readers take the mode from the external attributes.
  static constexpr std::uint16_t kMadeOnUnix = 3 << 8 | 45;
  static constexpr std::uint16_t kDosTime = 12 << 11;                           // 12:00:00
  static constexpr std::uint16_t kDosDate = (2026 - 1980) << 9 | 12 << 5 | 25;  // 2026-12-25

  // Writes the member's local header and keeps its directory entry, both appended in place: a
  // million members must not cost a million strings in an unoptimised build.
  void putHeaders(const ZipMember& member, std::uint64_t stored) {
    const bool zip64 = member.size > kMax32 || stored > kMax32;
    // The fields both headers hold, from the version needed to the extra field's length.
    const auto putShared = [&](std::string& out) {
      put16(out, zip64 ? 45 : 20);
      put16(out, member.flags);
      put16(out, member.method);
      put16(out, kDosTime);
      put16(out, kDosDate);
      put32(out, member.crc);
      put32(out, zip64 ? kMax32 : static_cast<std::uint32_t>(stored));
      put32(out, zip64 ? kMax32 : static_cast<std::uint32_t>(member.size));
      put16(out, static_cast<std::uint16_t>(member.name.size()));
      put16(out, zip64 ? 20 : 0);  // the extra field: a zip64 one of 4 + 16 bytes
    };
    const auto putNameAndExtra = [&](std::string& out) {
      out += member.name;
      if (!zip64) return;
      put16(out, 1);
      put16(out, 16);
      put64(out, member.size);
      put64(out, stored);
    };
    local_.clear();
    put32(local_, 0x04034B50);
    putShared(local_);
    putNameAndExtra(local_);

    const bool folder = (member.unixMode & 0170000) == 0040000;
    put32(directory_, 0x02014B50);
    put16(directory_, kMadeOnUnix);
    putShared(directory_);
    put16(directory_, 0);  // comment
    put16(directory_, 0);  // disk
    put16(directory_, 0);  // internal attributes
    put32(directory_, member.unixMode << 16 | (folder ? 0x10 : 0));
    put32(directory_, static_cast<std::uint32_t>(offset_));
    putNameAndExtra(directory_);

    out_ << local_;
    offset_ += local_.size();
    ++count_;
  }

  std::ostream& out_;
  std::string local_;
  std::string directory_;
  std::uint64_t offset_ = 0;
  std::uint64_t count_ = 0;
};

// packet as NORVABBS.MSG, then empty members to a million in all, real ones, written as they
// go: 90 MB, which a reader must refuse before reading its directory.
inline void writeMillionMembers(std::ostream& out, const std::string& packet) {
  ZipWriter writer(out);
  writer.add(storedMember("NORVABBS.MSG", packet));
  ZipMember empty = storedMember("", "");
  std::array<char, 16> name{};
  for (int i = 1; i < 1'000'000; ++i) {
    std::snprintf(name.data(), name.size(), "M%06d", i);
    empty.name = name.data();
    writer.add(empty);
  }
  writer.finish();
}

}  // namespace quorvel::e2e
