// Runs with --rep on the in-memory archives, which keep the real store's rules (the suite of
// src/archive/packet_store_test.cc runs both on the same cases): when messages land in the
// archives, what a run says and ends with when an archive cannot be written, the dry run, and
// every call of the member copies failing in turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "driver/fault_matrix.h"
#include "driver/program.h"
#include "fakes/fake_host.h"
#include "fakes/fake_texts.h"
#include "packet/packet_reader.h"

namespace quorvel {
namespace {

using fault_matrix::forEachFailure;
using fault_matrix::messageKeys;
using fault_matrix::missingAfterGrowth;

using Members = FakeArchiveStore::Members;
using Archives = std::map<std::string, std::optional<Members>>;  // unset: no such archive

const std::vector<std::string> kArchiveNames = {"NORVABBS.REP", "KILNBBS.REP", "MOORBBS.REP"};

std::string memberOf(const std::string& archive) {
  return archive.substr(0, archive.size() - 4) + ".MSG";
}

// A bare packet of earlier runs: count messages, each its own subject.
std::string earlierPacket(const std::string& id, int count) {
  FakeHost host;
  host.disk.addFile("MSG.TXT", dosLines(3));
  for (int i = 1; i <= count; ++i) {
    EXPECT_EQ(0, runProgram({"msg.txt", id, "Ada", "All", "Earlier;" + std::to_string(i), "12"},
                            host.platform()));
  }
  return host.disk.bytesOf(id + ".MSG").value_or("");
}

// A door's data file: bytes of every value, which a text-only copy would change.
std::string doorBytes() {
  std::string bytes;
  for (int i = 0; i < 3000; ++i) bytes += static_cast<char>((i * 7919) % 251);
  return bytes;
}

// Subject, sender, recipient, flag and text of each message: what tells one from another.

// The messages of the archive's packet member; none when there is no archive or member, and a
// failure when the member is no whole packet.
std::vector<std::string> messagesIn(const std::optional<Members>& archive,
                                    const std::string& member) {
  if (!archive || !archive->contains(member)) return {};
  const Result<ReplyPacketContents> contents = readReplyPacket(archive->at(member));
  EXPECT_TRUE(contents.ok()) << member << " is no whole packet";
  return contents.ok() ? messageKeys(contents.value()) : std::vector<std::string>{};
}

// "recipient|subject" of each message, runs of blanks made one and trailing ones dropped: what a
// test names them by ("Minutes 2" for the second part).
std::vector<std::string> addressesIn(const std::optional<Members>& archive,
                                     const std::string& member) {
  std::vector<std::string> addresses;
  if (!archive || !archive->contains(member)) return addresses;
  const Result<ReplyPacketContents> contents = readReplyPacket(archive->at(member));
  EXPECT_TRUE(contents.ok()) << member << " is no whole packet";
  if (!contents.ok()) return addresses;
  const auto trimmed = [](const std::string& field) {
    std::string words;
    for (const char c : field) {
      if (c != ' ' || (!words.empty() && words.back() != ' ')) words += c;
    }
    if (words.ends_with(' ')) words.pop_back();
    return words;
  };
  for (const PacketMessage& m : contents.value().messages) {
    addresses.push_back(trimmed(m.toName) + "|" + trimmed(m.subject));
  }
  return addresses;
}

// A host whose text is 100 lines, two parts, and whose group list names four recipients on three
// boards.
struct Board {
  FakeHost host;
  Board() {
    host.disk.addFile("MSG.TXT", dosLines(100));
    host.disk.addFile("STAFF.GRP",
                      "norvabbs Reva;Holtmann 801\r\nkilnbbs Sysop 12\r\nnorvabbs Ada 801 P\r\n"
                      "moorbbs Cy 3\r\n");
  }
  int run(const std::vector<std::string>& arguments) {
    return runProgram(arguments, host.platform());
  }
  Archives archives() const {
    Archives all;
    for (const std::string& name : kArchiveNames) all[name] = host.archives.archive(name);
    return all;
  }
};

const std::vector<std::string> kGroupRun = {"--rep",  "msg.txt", "unused", "Tomas;Pelligrew",
                                            "unused", "Minutes", "#staff"};
const std::vector<std::string> kSinglePost = {
    "--rep", "msg.txt", "norvabbs", "Tomas;Pelligrew", "Reva;Holtmann", "Notice", "801"};

// Forwards to the archives and keeps what they held when the run committed.
class WatchedArchives final : public PacketStore {
 public:
  explicit WatchedArchives(FakeArchiveStore& archives) : archives_(archives) {}

  std::string packetName(std::string_view id) const override { return archives_.packetName(id); }
  Result<std::unique_ptr<PacketFile>> openPacket(std::string_view id,
                                                 PacketOpening opening) override {
    return archives_.openPacket(id, opening);
  }
  EntryKind entryKind(std::string_view id) override { return archives_.entryKind(id); }
  bool keepsArchives() const override { return archives_.keepsArchives(); }
  bool keepsCompanions() const override { return archives_.keepsCompanions(); }
  Result<std::optional<std::string>> companion(std::string_view id,
                                               std::string_view name) override {
    return archives_.companion(id, name);
  }
  Status setCompanion(std::string_view id, std::string_view name, std::string bytes) override {
    return archives_.setCompanion(id, name, std::move(bytes));
  }
  std::vector<Failure> commit() override {
    ++commits;
    for (const std::string& name : kArchiveNames) {
      atCommit[name] = archives_.archive(name);
      copiesAtCommit[name] = archives_.scratch().bytesOf(name);
    }
    return archives_.commit();
  }

  int commits = 0;
  Archives atCommit;
  std::map<std::string, std::optional<std::string>> copiesAtCommit;

 private:
  FakeArchiveStore& archives_;
};

TEST(ArchiveRun, MessagesLandInTheArchiveOnlyAtTheCommit) {
  Board board;
  const Members before = {{"NORVABBS.MSG", earlierPacket("NORVABBS", 1)},
                          {"TODOOR.EXT", doorBytes()}};
  board.host.archives.addArchive("NORVABBS.REP", before);
  WatchedArchives watched(board.host.archives);
  FakeHost& host = board.host;
  BarePacketStore bare(host.disk);
  const Platform platform{host.disk,        host.out,   host.err, host.clock,
                          host.environment, host.codec, bare,     watched};
  EXPECT_EQ(0, runProgram(kSinglePost, platform)) << host.errSink.bytes();
  EXPECT_EQ("", host.errSink.bytes());

  EXPECT_EQ(1, watched.commits);
  // Until the commit the message was in the copy only.
  EXPECT_EQ(before, watched.atCommit["NORVABBS.REP"]);
  const std::optional<std::string> copy = watched.copiesAtCommit["NORVABBS.REP"];
  ASSERT_TRUE(copy.has_value());
  EXPECT_EQ(before.at("NORVABBS.MSG"), copy->substr(0, before.at("NORVABBS.MSG").size()));
  const std::optional<Members> after = host.archives.archive("NORVABBS.REP");
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(*copy, after->at("NORVABBS.MSG"));
  EXPECT_EQ(before.at("TODOOR.EXT"), after->at("TODOOR.EXT"));
  EXPECT_EQ(
      (std::vector<std::string>{"ALL|Earlier 1", "REVA HOLTMANN|Notice", "REVA HOLTMANN|Notice 2"}),
      addressesIn(after, "NORVABBS.MSG"));
  // Nothing went to a bare packet.
  EXPECT_FALSE(host.disk.exists("NORVABBS.MSG"));
}

TEST(ArchiveRun, AGroupRunPostsIntoTheArchiveOfEachRecipientsBoard) {
  Board board;
  board.host.disk.addFile(
      "STAFF.GRP", "norvabbs Reva;Holtmann 801\r\nkilnbbs Sysop 12\r\nnorvabbs Ada 801 P\r\n");
  const Members door = {{"TODOOR.EXT", doorBytes()}};
  board.host.archives.addArchive("NORVABBS.REP", door);
  EXPECT_EQ(0, board.run(kGroupRun)) << board.host.errSink.bytes();
  EXPECT_EQ("", board.host.errSink.bytes());

  const Archives after = board.archives();
  ASSERT_TRUE(after.at("NORVABBS.REP").has_value());
  // The door's member as it was, and only the packet added.
  Members others = *after.at("NORVABBS.REP");
  EXPECT_EQ(1u, others.erase("NORVABBS.MSG"));
  EXPECT_EQ(door, others);
  // Every part to every recipient, part by part.
  EXPECT_EQ((std::vector<std::string>{"REVA HOLTMANN|Minutes", "ADA|Minutes",
                                      "REVA HOLTMANN|Minutes 2", "ADA|Minutes 2"}),
            addressesIn(after.at("NORVABBS.REP"), "NORVABBS.MSG"));
  EXPECT_EQ((std::vector<std::string>{"SYSOP|Minutes", "SYSOP|Minutes 2"}),
            addressesIn(after.at("KILNBBS.REP"), "KILNBBS.MSG"));
  EXPECT_EQ(1u, after.at("KILNBBS.REP")->size());
  const Result<ReplyPacketContents> norva =
      readReplyPacket(after.at("NORVABBS.REP")->at("NORVABBS.MSG"));
  ASSERT_TRUE(norva.ok());
  EXPECT_EQ("NORVABBS", norva.value().packetId);
  EXPECT_EQ(' ', norva.value().messages[0].status);
  EXPECT_EQ('*', norva.value().messages[1].status);
  EXPECT_FALSE(after.at("MOORBBS.REP").has_value());
}

// The one stderr line of an archive that stays as it was.
testing::AssertionResult oneArchiveLine(const std::string& err, const std::string& archive,
                                        int errorNumber) {
  const std::string start = "Write error " + std::to_string(errorNumber) + " in " + archive + ": ";
  const std::string end = "; the archive is as it was, nothing of this run is in it\n";
  if (std::count(err.begin(), err.end(), '\n') != 1 || !err.starts_with(start) ||
      !err.ends_with(end)) {
    return testing::AssertionFailure() << "not one line naming " << archive << ": " << err;
  }
  return testing::AssertionSuccess();
}

TEST(ArchiveRun, AWriteProtectedArchiveIsToldOnceAndTheOtherBoardsGetTheirMessages) {
  Board board;
  const Members before = {{"NORVABBS.MSG", earlierPacket("NORVABBS", 1)},
                          {"TODOOR.EXT", doorBytes()}};
  board.host.archives.addArchive("NORVABBS.REP", before);
  board.host.archives.makeWriteProtected("NORVABBS.REP");
  // Two recipients in it and two parts: four messages refused, one line.
  EXPECT_EQ(74, board.run(kGroupRun));
  const std::string err = board.host.errSink.bytes();
  EXPECT_TRUE(oneArchiveLine(err, "NORVABBS.REP", 70));
  EXPECT_NE(std::string::npos, err.find("write-protected")) << err;

  const Archives after = board.archives();
  EXPECT_EQ(before, after.at("NORVABBS.REP"));
  EXPECT_EQ((std::vector<std::string>{"SYSOP|Minutes", "SYSOP|Minutes 2"}),
            addressesIn(after.at("KILNBBS.REP"), "KILNBBS.MSG"));
  EXPECT_EQ((std::vector<std::string>{"CY|Minutes", "CY|Minutes 2"}),
            addressesIn(after.at("MOORBBS.REP"), "MOORBBS.MSG"));
}

TEST(ArchiveRun, ABoardWhosePacketCannotTakeTheRunStopsItBeforeAnyBoardGetsAMessage) {
  // The last board's packet: its second record is no message header.
  std::string damaged = earlierPacket("MOORBBS", 1);
  damaged.replace(128, 128, std::string(128, 'x'));
  const struct {
    const char* what;
    std::string member;
    const char* line;
  } cases[] = {
      {"a damaged packet", damaged, "MOORBBS.REP"},
      {"a text under the packet's name", std::string(300, 't'), "MOORBBS.REP"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Board board;
    const Members before = {{"NORVABBS.MSG", earlierPacket("NORVABBS", 1)}, {"TODOOR.EXT", "door"}};
    board.host.archives.addArchive("NORVABBS.REP", before);
    board.host.archives.addArchive("MOORBBS.REP", {{"MOORBBS.MSG", c.member}});
    EXPECT_EQ(74, board.run(kGroupRun));
    const std::string err = board.host.errSink.bytes();
    EXPECT_EQ(1, std::count(err.begin(), err.end(), '\n')) << err;
    EXPECT_NE(std::string::npos, err.find(c.line)) << err;
    // No board holds part of the post.
    const Archives after = board.archives();
    EXPECT_EQ(before, after.at("NORVABBS.REP"));
    EXPECT_FALSE(after.at("KILNBBS.REP").has_value());
    EXPECT_EQ((Members{{"MOORBBS.MSG", c.member}}), after.at("MOORBBS.REP"));
  }
}

TEST(ArchiveRun, AFailedCommitNamesTheArchiveInOneLineAndLeavesItAsItWas) {
  for (const int errorNumber : {61, 70, 72, 75}) {
    SCOPED_TRACE(errorNumber);
    Board board;
    const Members before = {{"NORVABBS.MSG", earlierPacket("NORVABBS", 1)},
                            {"TODOOR.EXT", doorBytes()}};
    board.host.archives.addArchive("NORVABBS.REP", before);
    board.host.archives.failCommit("NORVABBS.REP", errorNumber);
    EXPECT_EQ(74, board.run(kGroupRun));
    EXPECT_TRUE(oneArchiveLine(board.host.errSink.bytes(), "NORVABBS.REP", errorNumber));
    const Archives after = board.archives();
    EXPECT_EQ(before, after.at("NORVABBS.REP"));
    EXPECT_EQ(2u, addressesIn(after.at("KILNBBS.REP"), "KILNBBS.MSG").size());
    EXPECT_EQ(2u, addressesIn(after.at("MOORBBS.REP"), "MOORBBS.MSG").size());
  }
}

TEST(ArchiveRun, ADryRunTellsWhatTheRealRunTellsAndCommitsNothing) {
  const struct {
    const char* what;
    std::function<void(FakeArchiveStore&)> prepare;
    std::vector<std::string> arguments;
    int status;  // of both runs
  } cases[] = {
      {"a post into a new archive", [](FakeArchiveStore&) {}, kSinglePost, 0},
      {"a post into an existing archive",
       [](FakeArchiveStore& archives) {
         archives.addArchive("NORVABBS.REP", {{"NORVABBS.MSG", earlierPacket("NORVABBS", 2)},
                                              {"TODOOR.EXT", doorBytes()}});
       },
       kSinglePost, 0},
      {"a group run into existing and new archives",
       [](FakeArchiveStore& archives) {
         archives.addArchive("NORVABBS.REP", {{"TODOOR.EXT", doorBytes()}});
         archives.addArchive("KILNBBS.REP", {{"KILNBBS.MSG", earlierPacket("KILNBBS", 1)}});
       },
       kGroupRun, 0},
      {"a group run with a write-protected archive",
       [](FakeArchiveStore& archives) {
         archives.addArchive("NORVABBS.REP", {{"NORVABBS.MSG", earlierPacket("NORVABBS", 1)}});
         archives.makeWriteProtected("NORVABBS.REP");
       },
       kGroupRun, 74},
      {"a group run into a damaged packet",
       [](FakeArchiveStore& archives) {
         // The ID record, then a record where a header belongs that is none.
         archives.addArchive("KILNBBS.REP",
                             {{"KILNBBS.MSG", std::string("KILNBBS") + std::string(121, ' ') +
                                                  std::string(128, 'x')}});
       },
       kGroupRun, 74},
      {"a conference that boards would misfile",
       [](FakeArchiveStore&) {},
       {"--rep", "msg.txt", "norvabbs", "Tomas", "All", "Notice", "1a"},
       65},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Board real;
    c.prepare(real.host.archives);
    EXPECT_EQ(c.status, real.run(c.arguments)) << real.host.errSink.bytes();

    Board dry;
    c.prepare(dry.host.archives);
    const Archives before = dry.archives();
    // A dry run that wrote into an archive would hear of it at the commit.
    for (const std::string& name : kArchiveNames) dry.host.archives.failCommit(name, 72);
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.begin(), "-n");
    EXPECT_EQ(c.status, dry.run(arguments));
    EXPECT_EQ(real.host.errSink.bytes(), dry.host.errSink.bytes());
    EXPECT_EQ(before, dry.archives());

    // It names the archive of each message the real run posted.
    const Archives posted = real.archives();
    const std::string out = dry.host.outSink.bytes();
    for (const std::string& name : kArchiveNames) {
      SCOPED_TRACE(name);
      std::size_t lines = 0;
      const std::string line = "records to " + name + ": to ";
      for (std::size_t at = out.find(line); at != std::string::npos; at = out.find(line, at + 1)) {
        ++lines;
      }
      const std::size_t postedMessages =
          posted.at(name) == before.at(name)
              ? 0
              : messagesIn(posted.at(name), memberOf(name)).size() -
                    messagesIn(before.at(name), memberOf(name)).size();
      EXPECT_EQ(postedMessages, lines);
    }
  }
}

// The fault table: the group run of two parts to four recipients on three boards, into
// KILNBBS.REP, which holds two earlier messages and other members, NORVABBS.REP with one, and a
// new MOORBBS.REP, with one call of the member copies failing.
Archives archivesBefore() {
  static const Archives before = {
      {"KILNBBS.REP", Members{{"KILNBBS.MSG", earlierPacket("KILNBBS", 2)},
                              {"TODOOR.EXT", doorBytes()},
                              {"README.TXT", "Read me first\r\n"}}},
      {"NORVABBS.REP", Members{{"NORVABBS.MSG", earlierPacket("NORVABBS", 1)}}},
      {"MOORBBS.REP", std::nullopt},
  };
  return before;
}

struct RunResult {
  int status = 0;
  Archives archives;
  std::string err;
  std::map<FakeCall, int> copyCalls;  // made on the member copies, failed ones included
};

void addArchivesBefore(Board& board) {
  for (const auto& [name, members] : archivesBefore()) {
    if (members) board.host.archives.addArchive(name, *members);
  }
}

RunResult runWith(const std::vector<FakeFailure>& failures) {
  Board board;
  addArchivesBefore(board);
  for (const FakeFailure& failure : failures) board.host.archives.scratch().fail(failure);
  RunResult result;
  result.status = board.run(kGroupRun);
  result.err = board.host.errSink.bytes();
  result.archives = board.archives();
  for (const FakeCall call :
       {FakeCall::open, FakeCall::read, FakeCall::length, FakeCall::write, FakeCall::truncate,
        FakeCall::lock, FakeCall::close, FakeCall::remove}) {
    result.copyCalls[call] = board.host.archives.scratch().callCount(call);
  }
  return result;
}

// Checks every archive against the clean run's; the number of messages missing.
std::size_t checkArchives(const RunResult& result, const RunResult& clean) {
  std::size_t missing = 0;
  for (const auto& [name, before] : archivesBefore()) {
    SCOPED_TRACE(name);
    const std::string member = memberOf(name);
    const std::optional<Members>& now = result.archives.at(name);
    const std::vector<std::string> wanted = messagesIn(clean.archives.at(name), member);
    const std::string original = before && before->contains(member) ? before->at(member) : "";
    const std::size_t originalMessages = messagesIn(before, member).size();
    if (!now || !now->contains(member)) {
      // Only an archive that was new may still be missing, and only a member that was.
      EXPECT_EQ(before, now);
      missing += wanted.size() - originalMessages;
      continue;
    }
    // The other members as they were.
    Members others = *now;
    others.erase(member);
    Members othersBefore = before.value_or(Members{});
    othersBefore.erase(member);
    EXPECT_EQ(othersBefore, others);
    missing += missingAfterGrowth(original, now->at(member), wanted);
  }
  return missing;
}

TEST(ArchiveRunFaultInjection, EveryFailingCallLeavesWholeMessagesAndATrueStatus) {
  const RunResult clean = runWith({});
  ASSERT_EQ(0, clean.status) << clean.err;
  ASSERT_EQ(0u, checkArchives(clean, clean));
  // Two parts to four recipients: eight messages beside the earlier ones.
  std::size_t posted = 0;
  for (const auto& [name, before] : archivesBefore()) {
    posted += messagesIn(clean.archives.at(name), memberOf(name)).size() -
              messagesIn(before, memberOf(name)).size();
  }
  ASSERT_EQ(8u, posted);
  int runs = 0;
  // Calls on all copies together: counts past one copy's calls fail nothing.
  forEachFailure(
      kArchiveNames, [&](FakeCall call) { return clean.copyCalls.at(call); },
      [&](const FakeFailure& failure) {
        const RunResult result = runWith({failure});
        ++runs;
        const std::size_t missing = checkArchives(result, clean);
        if (missing != 0) {
          EXPECT_NE(0, result.status) << result.err;
        }
        // A failed close may have lost what was written, so it is reported even when the fake
        // kept it.
        if (failure.call != FakeCall::close && result.status != 0) {
          EXPECT_NE(0u, missing) << result.err;
        }
        return !testing::Test::HasFailure();
      });
  testing::Test::RecordProperty("runs", runs);
}

TEST(ArchiveRunFaultInjection, AFailedCutBackLeavesTheArchiveAsItWasForTheNextRun) {
  for (const std::string& archive : kArchiveNames) {
    const std::string member = memberOf(archive);
    const std::optional<Members> before = archivesBefore().at(archive);
    const std::string original = before ? before->at(member) : "";
    for (const std::size_t stored : fault_matrix::kStored) {
      SCOPED_TRACE(testing::Message() << archive << ", " << stored << " bytes stored");
      Board board;
      addArchivesBefore(board);
      // The first write to the copy stores part of the message, and it cannot be taken back; the
      // disk is full, so the run stops there. A copy that ends in part of a message would reach
      // the board torn: the archive stays as it was, and the commit says so.
      FakeFileSystem& copies = board.host.archives.scratch();
      copies.fail({.name = archive,
                   .call = FakeCall::shortWrite,
                   .errorNumber = 61,
                   .times = 1,
                   .bytesStored = stored});
      copies.fail({.name = archive, .call = FakeCall::remove, .errorNumber = 72, .times = 1});
      copies.fail({.name = archive, .call = FakeCall::truncate, .errorNumber = 72, .times = 1});
      EXPECT_EQ(74, board.run(kGroupRun));
      const std::string err = board.host.errSink.bytes();
      EXPECT_NE(std::string::npos,
                err.find("Write error 72 in " + archive +
                         ": input/output error; the archive is as it was, nothing of this run "
                         "is in it\n"))
          << err;
      EXPECT_NE(std::string::npos,
                err.find(", and cutting the write back failed too: the run's copy of its packet "
                         "ends in a partial message, so the archive is not written"))
          << err;
      EXPECT_EQ(before, board.host.archives.archive(archive));

      // The next run posts its own messages whole after the archive's.
      board.host.errSink.clear();
      EXPECT_EQ(0, board.run(kGroupRun)) << board.host.errSink.bytes();
      const std::optional<Members> after = board.host.archives.archive(archive);
      ASSERT_TRUE(after.has_value() && after->contains(member));
      const std::string& afterBytes = after->at(member);
      EXPECT_LT(original.size(), afterBytes.size());
      EXPECT_EQ(original, afterBytes.substr(0, original.size()));
      EXPECT_TRUE(readReplyPacket(afterBytes).ok());
    }
  }
}

}  // namespace
}  // namespace quorvel
