// Packets and archives that another program changes while a run posts into them: the text comes
// from a FIFO, so that the run waits after its first part while the test plays the other
// program (an offline reader adding a reply, an upload taking the archive away, a reader
// rewriting its packet), then ends the text.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "archive_files.h"
#include "harness.h"

namespace quorvel::e2e {
namespace {

namespace fs = std::filesystem;

const std::string kBinary = QUORVEL_BINARY;

// A packet of one earlier message, as a run of the program writes it.
std::string earlierPacket(const ScratchDirectory& dir) {
  dir.write("earlier.txt", "Earlier\r\n");
  EXPECT_EQ(0,
            run(kBinary, {{"earlier.txt", "norvabbs", "Ada", "All", "Earlier", "801"}, dir.path()})
                .status);
  const std::string packet = dir.read("NORVABBS.MSG").value_or("");
  fs::remove(dir.path() / "NORVABBS.MSG");
  fs::remove(dir.path() / "earlier.txt");
  return packet;
}

void zipInto(const ScratchDirectory& dir, const std::string& archive, const std::string& name,
             const std::string& bytes) {
  dir.write(name, bytes);
  ASSERT_EQ(0, run(kZip, {{"-q", "-X", archive, name}, dir.path()}).status);
  fs::remove(dir.path() / name);
}

// Whether some run holds the folder's lock: an archive of the folder is open for posting.
bool folderLocked(const ScratchDirectory& dir) {
  const int fd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  const bool locked = flock(fd, LOCK_EX | LOCK_NB) != 0;
  if (!locked) flock(fd, LOCK_UN);
  close(fd);
  return locked;
}

// Runs the program with its text from a FIFO: the first part and a line of the second, then
// meanwhile() once the run has posted the first part, then the rest.
Outcome runWithChangeAfterPartOne(const ScratchDirectory& dir,
                                  const std::vector<std::string>& arguments,
                                  const std::function<void()>& meanwhile,
                                  const std::function<bool()>& partOnePosted) {
  const fs::path fifo = dir.path() / "msg.txt";
  EXPECT_EQ(0, mkfifo(fifo.c_str(), 0600));
  Launch launch{arguments, dir.path()};
  const fs::path err = dir.path() / "err.txt";
  launch.arguments.insert(launch.arguments.begin(), {"-c", "exec \"$0\" \"$@\" 2>err.txt"});
  launch.arguments.insert(launch.arguments.begin() + 2, kBinary);
  const pid_t program = start("/bin/sh", launch);
  const int writer = open(fifo.c_str(), O_WRONLY);
  EXPECT_GE(writer, 0);
  const std::string first = dosLines(76);
  EXPECT_EQ(static_cast<ssize_t>(first.size()), write(writer, first.data(), first.size()));
  for (int tenths = 0; tenths < 100 && !partOnePosted(); ++tenths) usleep(100 * 1000);
  usleep(300 * 1000);  // the part's message goes into the run's copy
  meanwhile();
  const std::string rest = dosLines(100).substr(first.size());
  EXPECT_EQ(static_cast<ssize_t>(rest.size()), write(writer, rest.data(), rest.size()));
  close(writer);
  Outcome outcome;
  outcome.status = waitForExit(program, 30);
  outcome.err = dir.read("err.txt").value_or("");
  fs::remove(err);
  fs::remove(fifo);
  return outcome;
}

// Part 2's subject: the part number at the end of the field.
const std::string kPartTwo = "Minutes                 2";

const std::vector<std::string> kArchivePost = {"--rep", "msg.txt", "norvabbs", "Ada",
                                               "All",   "Minutes", "801"};

TEST(ChangedMeanwhile, AnArchiveAnotherProgramChangesIsLeftAsThatProgramLeftIt) {
  const std::string changed =
      "Write error 75 in NORVABBS.REP: another program changed the archive while the run "
      "posted; it is as that program left it, nothing of this run is in it\n";
  const struct {
    const char* what;
    std::function<void(const ScratchDirectory&)> change;
    std::string err;
  } cases[] = {
      {"zip adds a reply, as readers do: a new archive renamed over the old",
       [](const ScratchDirectory& dir) { zipInto(dir, "NORVABBS.REP", "READER.TXT", "mine"); },
       changed},
      {"the same bytes written again in place, a second later",
       [](const ScratchDirectory& dir) {
         const std::string bytes = dir.read("NORVABBS.REP").value_or("");
         dir.write("NORVABBS.REP", bytes);
         const timespec later[2] = {{0, UTIME_OMIT}, {time(nullptr) + 1, 0}};
         ASSERT_EQ(0, utimensat(AT_FDCWD, (dir.path() / "NORVABBS.REP").c_str(), later, 0));
       },
       changed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory dir;
    const std::string earlier = earlierPacket(dir);
    zipInto(dir, "NORVABBS.REP", "NORVABBS.MSG", earlier);
    std::optional<std::string> left;
    const Outcome outcome = runWithChangeAfterPartOne(
        dir, kArchivePost,
        [&] {
          c.change(dir);
          left = dir.read("NORVABBS.REP");
        },
        [&] { return folderLocked(dir); });
    EXPECT_EQ(74, outcome.status);
    EXPECT_EQ(c.err, outcome.err);
    // Byte for byte what the other program left, which unzip reads whole.
    EXPECT_EQ(left, dir.read("NORVABBS.REP"));
    EXPECT_EQ(0, run("/usr/bin/unzip", {{"-tq", "NORVABBS.REP"}, dir.path()}).status);
    EXPECT_EQ(earlier, archiveMember(dir, "NORVABBS.REP", "NORVABBS.MSG"));
    EXPECT_EQ((std::vector<std::string>{"NORVABBS.REP"}), dir.entries());
  }
}

TEST(ChangedMeanwhile, AnArchiveTakenAwayIsNeverMadeAgainFromTheOldCopy) {
  const struct {
    const char* what;
    bool packetBefore;  // else the archive held a door's file only
    int status;
    std::string err;
    std::vector<std::string> subjectsAfter;  // empty: no archive after the run
  } cases[] = {
      {"an archive with earlier messages",
       true,
       74,
       "Write error 53 in NORVABBS.REP: the archive was removed while the run posted (uploaded, "
       "say); it is not made again from the old copy, and nothing of this run is in it\n",
       {}},
      {"an archive without a packet",
       false,
       0,
       "Warning: NORVABBS.REP was removed while the run posted (uploaded, say); a new archive "
       "holds only this run's messages\n",
       {"Minutes", kPartTwo}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory dir;
    const std::string earlier = earlierPacket(dir);
    if (c.packetBefore) {
      zipInto(dir, "NORVABBS.REP", "NORVABBS.MSG", earlier);
    } else {
      zipInto(dir, "NORVABBS.REP", "TODOOR.EXT", "door");
    }
    fs::create_directory(dir.path() / "sent");
    const std::string uploaded = dir.read("NORVABBS.REP").value_or("");
    const Outcome outcome = runWithChangeAfterPartOne(
        dir, kArchivePost,
        [&] { fs::rename(dir.path() / "NORVABBS.REP", dir.path() / "sent" / "NORVABBS.REP"); },
        [&] { return folderLocked(dir); });
    EXPECT_EQ(c.status, outcome.status);
    EXPECT_EQ(c.err, outcome.err);
    EXPECT_EQ(uploaded, dir.read("sent/NORVABBS.REP"));
    if (c.subjectsAfter.empty()) {
      EXPECT_EQ((std::vector<std::string>{"sent"}), dir.entries());
    } else {
      EXPECT_EQ(0, run("/usr/bin/unzip", {{"-tq", "NORVABBS.REP"}, dir.path()}).status);
      EXPECT_EQ(std::vector<std::string>{"NORVABBS.MSG"}, archiveMembers(dir, "NORVABBS.REP"));
      EXPECT_EQ(c.subjectsAfter,
                subjectsIn(archiveMember(dir, "NORVABBS.REP", "NORVABBS.MSG").value_or("")));
    }
  }
}

TEST(ChangedMeanwhile, APacketRewrittenWholeBetweenTwoPartsIsWalkedAnew) {
  ScratchDirectory dir;
  const std::string earlier = earlierPacket(dir);
  // A packet of three messages, of which a reader then keeps the first one only.
  std::string three = earlier;
  for (int i = 0; i < 2; ++i) three += earlier.substr(128);
  dir.write("NORVABBS.MSG", three);
  const Outcome outcome = runWithChangeAfterPartOne(
      dir, {"msg.txt", "norvabbs", "Ada", "All", "Minutes", "801"},
      [&] {
        // As readers do: a new file renamed over the packet, holding the first message and
        // part 1 of this run.
        const std::string now = dir.read("NORVABBS.MSG").value_or("");
        dir.write("NEW.MSG", earlier + now.substr(three.size()));
        fs::rename(dir.path() / "NEW.MSG", dir.path() / "NORVABBS.MSG");
      },
      [&] { return dir.read("NORVABBS.MSG").value_or("").size() > three.size(); });
  EXPECT_EQ(0, outcome.status) << outcome.err;
  EXPECT_EQ("", outcome.err);
  EXPECT_EQ((std::vector<std::string>{"Earlier", "Minutes", kPartTwo}),
            subjectsIn(dir.read("NORVABBS.MSG").value_or("")));
}

}  // namespace
}  // namespace quorvel::e2e
