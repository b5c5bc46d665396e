// Which file a typed name opens when its upper-case twin is there too.
#include <gtest/gtest.h>

#include "harness.h"
#include "packet/packet_reader.h"

namespace quorvel::e2e {
namespace {

const std::string kBinary = QUORVEL_BINARY;
const std::string kShowBinary = QUORVEL_SHOW_BINARY;

ReplyPacketContents packetIn(const ScratchDirectory& dir, const std::string& name) {
  const Result<ReplyPacketContents> packet = readReplyPacket(dir.read(name).value_or(""));
  EXPECT_TRUE(packet.ok()) << name;
  return packet.ok() ? packet.value() : ReplyPacketContents{};
}

std::vector<std::string> packetsIn(const ScratchDirectory& dir) {
  std::vector<std::string> packets;
  for (const std::string& name : dir.entries()) {
    if (name.ends_with(".MSG") || name.ends_with(".msg")) packets.push_back(name);
  }
  return packets;
}

// NORVABBS.MSG as the program writes it, holding this many messages.
std::string packetOf(int messages) {
  ScratchDirectory dir;
  dir.write("t.txt", "Hello\n");
  for (int i = 0; i < messages; ++i) {
    EXPECT_EQ(
        0, run(kBinary, {{"t.txt", "norvabbs", "Sysop", "All", "Hi", "801"}, dir.path()}).status);
  }
  return dir.read("NORVABBS.MSG").value_or("");
}

TEST(NamesAndInput, TheNameAsTypedOpensThatFileBesideItsUpperCaseTwin) {
  const std::vector<std::pair<std::string, std::string>> texts = {{"news.txt", "typed\n"},
                                                                  {"NEWS.TXT", "upper\n"}};
  const std::vector<std::pair<std::string, std::string>> lists = {
      {"msg.txt", "Hello\n"},
      {"staff.grp", "norvabbs Reva 801\n"},
      {"STAFF.GRP", "kilnbbs Sysop 12\n"}};
  const std::vector<std::pair<std::string, std::string>> packets = {{"norvabbs.msg", packetOf(1)},
                                                                    {"NORVABBS.MSG", packetOf(2)}};
  const struct {
    const char* what;
    const std::string& binary;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> arguments;
    std::string shown;   // a line of standard output
    std::string packet;  // the one packet the run wrote into; empty: the packets stay as they were
    std::string firstLine;
  } cases[] = {
      {"the text as typed",
       kBinary,
       texts,
       {"news.txt", "norvabbs", "Tomas", "All", "News", "801"},
       "File to be sent              : NEWS.TXT\n",
       "NORVABBS.MSG",
       "typed"},
      {"the upper-cased text",
       kBinary,
       texts,
       {"NEWS.TXT", "norvabbs", "Tomas", "All", "News", "801"},
       "File to be sent              : NEWS.TXT\n",
       "NORVABBS.MSG",
       "upper"},
      {"the text in another case: its upper-case form",
       kBinary,
       texts,
       {"News.txt", "norvabbs", "Tomas", "All", "News", "801"},
       "File to be sent              : NEWS.TXT\n",
       "NORVABBS.MSG",
       "upper"},
      {"the list as typed",
       kBinary,
       lists,
       {"msg.txt", "-", "Tomas", "-", "Staff", "#staff"},
       "Processing Names In          : STAFF.GRP\n",
       "NORVABBS.MSG",
       "Hello"},
      {"the upper-cased list",
       kBinary,
       lists,
       {"msg.txt", "-", "Tomas", "-", "Staff", "#STAFF"},
       "Processing Names In          : STAFF.GRP\n",
       "KILNBBS.MSG",
       "Hello"},
      {"the packet listed as typed",
       kShowBinary,
       packets,
       {"norvabbs.msg"},
       "norvabbs.msg: packet NORVABBS, 1 message(s)\n",
       "",
       ""},
      {"the upper-cased packet listed",
       kShowBinary,
       packets,
       {"NORVABBS.MSG"},
       "NORVABBS.MSG: packet NORVABBS, 2 message(s)\n",
       "",
       ""},
      {"the packet checked as typed",
       kShowBinary,
       packets,
       {"--check", "norvabbs.msg"},
       "norvabbs.msg: 1 message(s), no problem found\n",
       "",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory dir;
    for (const auto& [name, bytes] : c.files) dir.write(name, bytes);
    const std::vector<std::string> before = packetsIn(dir);
    const Outcome outcome = run(c.binary, {c.arguments, dir.path()});
    EXPECT_EQ(0, outcome.status) << outcome.err;
    EXPECT_NE(std::string::npos, outcome.out.find(c.shown)) << outcome.out;
    for (const auto& [name, bytes] : c.files) EXPECT_EQ(bytes, dir.read(name)) << name;
    if (c.packet.empty()) {
      EXPECT_EQ(before, packetsIn(dir));
      continue;
    }
    EXPECT_EQ(std::vector<std::string>{c.packet}, packetsIn(dir));
    const ReplyPacketContents packet = packetIn(dir, c.packet);
    ASSERT_EQ(1u, packet.messages.size());
    EXPECT_EQ(c.firstLine, packet.messages[0].lines.at(0));
  }
}

}  // namespace
}  // namespace quorvel::e2e
