// The packets and archives quorvel-show's tests read: messages posted as the writer posts them,
// and ZIP archives made by hand, so a test shows what a board's file looks like.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fakes/fake_file_system.h"
#include "packet/block_list.h"
#include "packet/message_header.h"
#include "packet/packet_writer.h"
#include "text/record_layout.h"

namespace quorvel::showfixtures {

inline SendRequest request(std::string conference, std::string toName, char statusFlag) {
  SendRequest r;
  r.packetId = "NORVABBS";
  r.conference = std::move(conference);
  r.toName = std::move(toName);
  r.fromName = "TOMAS PELLIGREW";
  r.subject = "Sample Message";
  r.statusFlag = statusFlag;
  return r;
}

inline void post(FakeFileSystem& disk, const SendRequest& r, std::vector<std::string> textBlocks) {
  BarePacketStore store(disk);
  BlockList blocks;
  blocks = BlockList::fromTextBlocks(textBlocks);
  const Result<MessageHeader> header =
      buildHeader(r, blocks.blockCount(), LocalTime{2026, 12, 22, 10, 14, 30, 0});
  ASSERT_TRUE(header.ok());
  ASSERT_EQ(AppendOutcome::Kind::appended,
            appendToPacket(store, r.packetId, header.value(), blocks).kind);
}

// NORVABBS.MSG with a public message of three lines and a private one of two records.
inline std::string twoMessagePacket() {
  FakeFileSystem scratch;
  post(scratch, request("801", "Reva Holtmann", ' '), {"Hello\xE3\xE3World\xE3"});
  post(scratch, request("-1", "Sysop", '*'),
       {std::string(60, 'a') + "\xE3" + std::string(66, 'b') + "\xE3", "Thanks\xE3"});
  return scratch.bytesOf("NORVABBS.MSG").value_or("");
}

inline const std::string kTwoMessageListing =
    "NORVABBS.MSG: packet NORVABBS, 2 message(s)\n"
    "\n"
    "Message 1 (2 records)  12-22-26 10:14  conference 801 (801)  public\n"
    "  From   : TOMAS PELLIGREW\n"
    "  To     : REVA HOLTMANN\n"
    "  Subject: Sample Message\n"
    "  | Hello\n"
    "  | \n"
    "  | World\n"
    "\n"
    "Message 2 (3 records)  12-22-26 10:14  conference -1 (65535)  private\n"
    "  From   : TOMAS PELLIGREW\n"
    "  To     : SYSOP\n"
    "  Subject: Sample Message\n"
    "  | " +
    std::string(60, 'a') +
    "\n"
    "  | " +
    std::string(66, 'b') +
    "\n"
    "  | Thanks\n";

// The text cut into records as the writer cuts it.
inline std::vector<std::string> blocksOf(std::string_view text) {
  std::vector<std::string> blocks;
  for (std::size_t at = 0; at < text.size(); at += kRecordSize) {
    blocks.emplace_back(text.substr(at, kRecordSize));
  }
  return blocks;
}

// NORVABBS.MSG of two messages: at 0x80 one of 20 records (conference 801), at 0xa80, a name
// with a letter, one with secondText (conference 802).
inline std::string headersPacket(std::string_view secondText = "Thanks\xE3") {
  FakeFileSystem scratch;
  post(scratch, request("801", "Reva Holtmann", ' '),
       std::vector<std::string>(19, std::string(127, 'x') + "\xE3"));
  post(scratch, request("802", "Sysop", ' '), blocksOf(secondText));
  return scratch.bytesOf("NORVABBS.MSG").value_or("");
}

inline std::uint32_t crc32Of(std::string_view bytes) {
  static const std::array<std::uint32_t, 256> kTable = [] {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t crc = n;
      for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
      table[n] = crc;
    }
    return table;
  }();
  std::uint32_t crc = 0xFFFFFFFF;
  for (const char c : bytes)
    crc = (crc >> 8) ^ kTable[(crc ^ static_cast<unsigned char>(c)) & 0xFF];
  return ~crc;
}

using ZipMembers = std::vector<std::pair<std::string, std::string>>;

// A ZIP archive of the members in this order, stored uncompressed, as any archiver may write
// it; the member named brokenCrc gets a wrong checksum, which shows only when it is read.
inline std::string zipOf(const ZipMembers& members, std::string_view brokenCrc = {}) {
  const auto le = [](std::string& to, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) to += static_cast<char>(value >> (8 * i) & 0xFF);
  };
  std::string archive;
  std::string directory;
  for (const auto& [name, bytes] : members) {
    const std::uint32_t crc = crc32Of(bytes) ^ (name == brokenCrc ? 1u : 0u);
    const auto size = static_cast<std::uint32_t>(bytes.size());
    const auto nameSize = static_cast<std::uint32_t>(name.size());
    const auto offset = static_cast<std::uint32_t>(archive.size());
    // version 2.0, no flags, stored, 1980-01-01 00:00
    le(archive, 0x04034B50, 4), le(archive, 20, 2), le(archive, 0, 2), le(archive, 0, 2);
    le(archive, 0, 2), le(archive, 0x21, 2), le(archive, crc, 4), le(archive, size, 4);
    le(archive, size, 4), le(archive, nameSize, 2), le(archive, 0, 2);
    archive += name + bytes;
    le(directory, 0x02014B50, 4), le(directory, 20, 2), le(directory, 20, 2);
    le(directory, 0, 2), le(directory, 0, 2), le(directory, 0, 2), le(directory, 0x21, 2);
    le(directory, crc, 4), le(directory, size, 4), le(directory, size, 4);
    le(directory, nameSize, 2), le(directory, 0, 2), le(directory, 0, 2), le(directory, 0, 2);
    le(directory, 0, 2), le(directory, 0, 4), le(directory, offset, 4);
    directory += name;
  }
  const auto count = static_cast<std::uint32_t>(members.size());
  const auto directoryAt = static_cast<std::uint32_t>(archive.size());
  archive += directory;
  le(archive, 0x06054B50, 4), le(archive, 0, 2), le(archive, 0, 2), le(archive, count, 2);
  le(archive, count, 2), le(archive, static_cast<std::uint32_t>(directory.size()), 4);
  le(archive, directoryAt, 4), le(archive, 0, 2);
  return archive;
}

// The sections of headersPacket's messages as a board writes them.
inline const std::string kFirstSection = "[80]\r\nUtf8 = false\r\nConference: 801\r\n\r\n";
inline const std::string kSecondSection = "[a80]\r\nUtf8 = false\r\nConference: 802\r\n\r\n";

}  // namespace quorvel::showfixtures
