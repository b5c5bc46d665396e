// Archives read within bounds: quorvel-show lists a large archive where it lies, copying nothing
// into TMPDIR or anywhere else, and an archive whose end records claim a million members is
// refused before libzip reads its directory, quickly and in little memory, by quorvel-show and
// as the board's packet. The archives are written byte by byte (zip_bytes.h), the large one
// mostly a hole.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive_files.h"
#include "harness.h"
#include "zip_bytes.h"

namespace quorvel::e2e {
namespace {

namespace fs = std::filesystem;

const std::string kBinary = QUORVEL_BINARY;
const std::string kShowBinary = QUORVEL_SHOW_BINARY;

// NORVABBS.MSG with one message, posted as a user posts one.
std::string postedPacket() {
  const ScratchDirectory dir;
  dir.write("t.txt", "Hello\r\n");
  EXPECT_EQ(
      0, run(kBinary, {{"-q", "t.txt", "norvabbs", "Ada", "All", "Hi", "801"}, dir.path()}).status);
  return dir.read("NORVABBS.MSG").value_or("");
}

// The packet, then filler bytes of zeros in a stored member that is a hole on the disk.
void largeArchive(const fs::path& file, const std::string& packet, std::uint64_t filler) {
  std::ofstream out(file, std::ios::binary);
  ZipWriter writer(out);
  writer.add(storedMember("NORVABBS.MSG", packet));
  writer.addZeros("FILES.DAT", filler);
  writer.finish();
}

// The packet and empty members to a million (writeMillionMembers), made once and linked into the
// folders of the tests: 90 MB written for each would slow the unoptimised build.
const fs::path& millionMembers() {
  static const ScratchDirectory dir;
  static const fs::path file = [] {
    const fs::path path = dir.path() / "million.zip";
    std::ofstream out(path, std::ios::binary);
    writeMillionMembers(out, postedPacket());
    return path;
  }();
  return file;
}

std::vector<std::string> entriesOf(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

TEST(ShowBounds, ALargeArchiveIsListedWhereItLiesAndNothingIsCopied) {
  const ScratchDirectory dir;
  const std::string packet = postedPacket();
  ASSERT_FALSE(packet.empty());
  // 3 GiB on its face, a few blocks on the disk.
  largeArchive(dir.path() / "NORVABBS.REP", packet, std::uint64_t{3} << 30);
  fs::create_directory(dir.path() / "tmp");
  const struct {
    std::vector<std::string> arguments;
    std::string firstLine;
  } runs[] = {
      {{"NORVABBS.REP"}, "NORVABBS.REP:NORVABBS.MSG: packet NORVABBS, 1 message(s)\n"},
      {{"--check", "NORVABBS.REP"}, "NORVABBS.REP:NORVABBS.MSG: 1 message(s), no problem found\n"},
  };
  for (const auto& r : runs) {
    SCOPED_TRACE(r.arguments.front());
    Launch launch{r.arguments, dir.path()};
    launch.environment.push_back("TMPDIR=" + (dir.path() / "tmp").string());
    // No copy fits anywhere, TMPDIR, /tmp or beside the archive.
    launch.fileSizeLimit = 1024 * 1024;
    const Outcome outcome = run(kShowBinary, launch);
    EXPECT_EQ(0, outcome.status) << said(outcome);
    EXPECT_EQ("", outcome.err);
    EXPECT_EQ(r.firstLine, outcome.out.substr(0, outcome.out.find('\n') + 1));
    EXPECT_EQ(std::vector<std::string>(), entriesOf(dir.path() / "tmp"));
    EXPECT_EQ((std::vector<std::string>{"NORVABBS.REP", "tmp"}), dir.entries());
  }
}

TEST(ShowBounds, AMillionMembersAreRefusedQuicklyInLittleMemory) {
  const ScratchDirectory dir;
  fs::create_hard_link(millionMembers(), dir.path() / "NORVABBS.REP");
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"NORVABBS.REP"},
        std::vector<std::string>{"--check", "NORVABBS.REP"}}) {
    SCOPED_TRACE(arguments.front());
    const auto started = std::chrono::steady_clock::now();
    const Outcome outcome = run(kShowBinary, {arguments, dir.path()});
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(65, outcome.status) << said(outcome);
    EXPECT_EQ("NORVABBS.REP: not read: it holds more than 10,000 members\n", outcome.err);
    EXPECT_EQ("", outcome.out);
    expectBoundedMemory(outcome);
    EXPECT_LT(took, std::chrono::seconds(5));
  }
}

TEST(ShowBounds, ABoardPacketOfAMillionMembersIsNotRead) {
  const ScratchDirectory dir;
  fs::create_hard_link(millionMembers(), dir.path() / "KILNBBS.QWK");
  dir.write("t.txt", "Hello\r\n");
  const Outcome outcome =
      run(kBinary, {{"t.txt", "kilnbbs", "Ada", "Reva", "A subject", "12"}, dir.path()});
  EXPECT_EQ(0, outcome.status) << said(outcome);
  EXPECT_EQ(
      "Warning: KILNBBS.QWK cannot be read as the board's packet (it holds more than 10,000 "
      "members); posts to the board are not checked against it\n",
      outcome.err);
  expectBoundedMemory(outcome);
  EXPECT_TRUE(dir.read("KILNBBS.MSG").has_value());
}

}  // namespace
}  // namespace quorvel::e2e
