// What a --rep run says when another program changed an archive while it posted, when the
// archive was taken away, when its folder could not be synced and when a killed run left files
// beside it: one line each, and the exit status that goes with it.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "driver/program.h"
#include "driver/report.h"
#include "fakes/fake_host.h"
#include "fakes/fake_texts.h"
#include "packet/packet_reader.h"

namespace quorvel {
namespace {

using Members = FakeArchiveStore::Members;

// Forwards to the archives; beforeCommit acts as another program would, while the run posts.
class MeddledArchives final : public PacketStore {
 public:
  // Keeps the store by reference, so the FakeHost that owns it has to outlive this object. The
  // hook works on that same store, and what it does there is what the forwarded commit then meets.
  MeddledArchives(FakeArchiveStore& archives, std::function<void()> beforeCommit)
      : archives_(archives), beforeCommit_(std::move(beforeCommit)) {}

  std::string packetName(std::string_view id) const override { return archives_.packetName(id); }
  Result<std::unique_ptr<PacketFile>> openPacket(std::string_view id,
                                                 PacketOpening opening) override {
    return archives_.openPacket(id, opening);
  }
  EntryKind entryKind(std::string_view id) override { return archives_.entryKind(id); }
  bool keepsArchives() const override { return true; }
  bool keepsCompanions() const override { return true; }
  Result<std::optional<std::string>> companion(std::string_view id,
                                               std::string_view name) override {
    return archives_.companion(id, name);
  }
  Status setCompanion(std::string_view id, std::string_view name, std::string bytes) override {
    return archives_.setCompanion(id, name, std::move(bytes));
  }
  void leaveAsItWas(std::string_view id) override { archives_.leaveAsItWas(id); }
  std::vector<Failure> commit() override {
    // The hook has to run before the forwarded call: after it, commit would already have settled
    // its failures without the change. An empty hook is skipped, since calling an empty
    // std::function throws.
    if (beforeCommit_) beforeCommit_();
    return archives_.commit();
  }
  std::vector<Notice> takeNotices() override { return archives_.takeNotices(); }

 private:
  FakeArchiveStore& archives_;
  std::function<void()> beforeCommit_;
};

const std::vector<std::string> kPost = {"--rep",         "msg.txt", "norvabbs", "Tomas;Pelligrew",
                                        "Reva;Holtmann", "Notice",  "801"};

// Makes a packet with one message by running the program without --rep on a host of its own, so
// nothing of that run shows in the calling test's disk or error output. EXPECT is used because
// ASSERT needs a function returning void; without a packet the result is an empty string and the
// test goes on.
std::string earlierPacket() {
  FakeHost host;
  host.disk.addFile("MSG.TXT", dosLines(3));
  EXPECT_EQ(0, runProgram({"msg.txt", "norvabbs", "Ada", "All", "Earlier", "12"}, host.platform()));
  return host.disk.bytesOf("NORVABBS.MSG").value_or("");
}

// Runs the same post for each case, with a different event just before the commit, and compares
// the status, the error text and what the archive holds at the end. A write error goes with 74, a
// warning alone with 0.
TEST(ArchiveWords, WhatBecameOfAnArchiveIsSaidInOneLineWithItsStatus) {
  const Members before = {{"NORVABBS.MSG", earlierPacket()}, {"TODOOR.EXT", "door"}};
  // With no packet in the archive, its removal loses no earlier message: the run makes a new
  // archive, warns and ends with 0, where the same removal from before ends with 74.
  const Members doorOnly = {{"TODOOR.EXT", "door"}};
  const Members theirs = {{"NORVABBS.MSG", earlierPacket()}, {"READER.TXT", "theirs"}};
  const struct {
    const char* what;
    Members start;
    std::function<void(FakeArchiveStore&)> meddle;
    int status;
    std::string err;
    std::optional<Members> after;  // unset: checked by messages below
    // Looked at only when after is unset: 0 then means that no archive may be there, another
    // number is the count of messages in its packet. The last case expects 2, the earlier message
    // and this run's; the removal without a packet expects 1, this run's alone.
    std::size_t messagesAfter;
  } cases[] = {
      {"changed by another program", before,
       [&](FakeArchiveStore& a) { a.addArchive("NORVABBS.REP", theirs); }, 74,
       "Write error 75 in NORVABBS.REP: another program changed the archive while the run "
       "posted; it is as that program left it, nothing of this run is in it\n",
       theirs, 0},
      {"taken away with earlier messages", before,
       [](FakeArchiveStore& a) { a.removeArchive("NORVABBS.REP"); }, 74,
       "Write error 53 in NORVABBS.REP: the archive was removed while the run posted "
       "(uploaded, say); it is not made again from the old copy, and nothing of this run is "
       "in it\n",
       std::nullopt, 0},
      {"taken away without a packet", doorOnly,
       [](FakeArchiveStore& a) { a.removeArchive("NORVABBS.REP"); }, 0,
       "Warning: NORVABBS.REP was removed while the run posted (uploaded, say); a new archive "
       "holds only this run's messages\n",
       std::nullopt, 1},
      {"its folder not synced", before,
       [](FakeArchiveStore& a) {
         a.failCommit("NORVABBS.REP", 72, Cause::ioError, PacketStore::Failure::Left::notSynced);
       },
       74,
       "Write error 72 in NORVABBS.REP: input/output error; the archive holds this run's "
       "messages, but its folder could not be synced, so a crash may yet bring the old archive "
       "back\n",
       std::nullopt, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeHost host;
    host.disk.addFile("MSG.TXT", dosLines(3));
    host.archives.addArchive("NORVABBS.REP", c.start);
    MeddledArchives meddled(host.archives, [&] { c.meddle(host.archives); });
    BarePacketStore bare(host.disk);
    // Put together by hand, where the other tests use host.platform(), because the last store has
    // to be the meddling one. The other parts are the host's own or work on its disk, so the
    // results can be read from host.
    const Platform platform{host.disk,        host.out,   host.err, host.clock,
                            host.environment, host.codec, bare,     meddled};
    EXPECT_EQ(c.status, runProgram(kPost, platform));
    EXPECT_EQ(c.err, host.errSink.bytes());
    const std::optional<Members> after = host.archives.archive("NORVABBS.REP");
    if (c.after) {
      EXPECT_EQ(c.after, after);
      continue;
    }
    if (c.messagesAfter == 0) {
      EXPECT_FALSE(after.has_value());
      continue;
    }
    ASSERT_TRUE(after.has_value());
    const Result<ReplyPacketContents> packet = readReplyPacket(after->at("NORVABBS.MSG"));
    ASSERT_TRUE(packet.ok());
    EXPECT_EQ(c.messagesAfter, packet.value().messages.size());
  }
}

// Plants two leftovers and posts as usual. Clearing them is worth a warning but is no failure,
// hence the status 0; the 2 in the line is the number planted.
TEST(ArchiveWords, FilesAKilledRunLeftAreRemovedAndSaidSo) {
  FakeHost host;
  host.disk.addFile("MSG.TXT", dosLines(3));
  host.archives.leaveLeftovers("NORVABBS.REP", 2);
  EXPECT_EQ(0, runProgram(kPost, host.platform()));
  EXPECT_EQ(
      "Warning: removed 2 temporary file(s) beside NORVABBS.REP left by a run stopped while "
      "it wrote the archive; that run's messages are not in it\n",
      host.errSink.bytes());
}

// Calls noticeLine directly, with no run behind it. The lists are combined so that each joint is
// met: "not in" comes after a comma or on its own, and the unknown part follows a semicolon or,
// with both other lists empty, stands alone.
TEST(ArchiveWords, ACutRunIsToldByWhatItsJournalKnows) {
  using Notice = PacketStore::Notice;
  const struct {
    std::vector<std::string> holding, lacking, unknown;
    const char* line;
  } cases[] = {
      {{"AAA.REP"},
       {"BBB.REP", "CCC.REP"},
       {},
       "its messages are in AAA.REP, not in BBB.REP, CCC.REP"},
      {{"AAA.REP", "BBB.REP"}, {}, {}, "its messages are in AAA.REP, BBB.REP"},
      {{}, {"AAA.REP"}, {}, "its messages are not in AAA.REP"},
      {{"AAA.REP"},
       {},
       {"BBB.REP"},
       "its messages are in AAA.REP; whether they are in BBB.REP cannot be told, as it changed "
       "since it was written or read"},
      {{},
       {},
       {"AAA.REP"},
       "whether they are in AAA.REP cannot be told, as it changed since it was written or read"},
  };
  for (const auto& c : cases) {
    Notice notice{"", Notice::Kind::cutRunFound};
    notice.holding = c.holding;
    notice.lacking = c.lacking;
    notice.unknown = c.unknown;
    EXPECT_EQ(std::string("Warning: a run stopped while it wrote its archives: ") + c.line,
              noticeLine(notice));
  }
}

// Neither archive gives the run one plain packet to add to: the first has two names equal but for
// case, the second only a folder entry, marked by its closing slash. Both get the same line and
// status 74.
TEST(ArchiveWords, AnArchiveHoldingItsPacketTwiceIsNotPostedInto) {
  for (const Members& archive :
       {Members{{"NORVABBS.MSG", earlierPacket()}, {"norvabbs.msg", earlierPacket()}},
        Members{{"NORVABBS.MSG/", ""}}}) {
    FakeHost host;
    host.disk.addFile("MSG.TXT", dosLines(3));
    host.archives.addArchive("NORVABBS.REP", archive);
    EXPECT_EQ(74, runProgram(kPost, host.platform()));
    EXPECT_EQ(
        "Write error 51 in NORVABBS.REP: it holds its packet twice (names that differ only "
        "in case, or a folder of that name), and a board unpacking it may take the other "
        "one; the archive is as it was, nothing of this run is in it\n",
        host.errSink.bytes());
    // Compares all members, so a change to either packet would show; an archive that is gone fails
    // too, since an unset optional equals no value.
    EXPECT_EQ(archive, host.archives.archive("NORVABBS.REP"));
  }
}

}  // namespace
}  // namespace quorvel
