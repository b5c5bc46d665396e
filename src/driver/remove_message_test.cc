// quorvel-show --remove on the fakes: the first, a middle and the last message taken out of bare
// packets and archives, HEADERS.DAT kept in step, every refusal, the dry run, and every call of
// the disk or the member copy failing in turn, which leaves the packet as it was or without
// exactly that message, and an exit status that says which.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "driver/fault_matrix.h"
#include "driver/show.h"
#include "fakes/fake_host.h"
#include "packet/test_records.h"
#include "text/record_layout.h"
#include "text/text_rules.h"

namespace quorvel {
namespace {

using Members = FakeArchiveStore::Members;

// A message to ALL of count records, its subject and text the letter.
std::string message(char letter, int count) {
  // Addressed to ALL with a one-letter subject, so that the line the program prints tells which
  // message it took. Removal::described trims the trailing blanks of both header fields, which is
  // why the expected lines show only ALL and the letter.
  return test_records::markedMessage(letter, count, "ALL");
}

// One record of 128 bytes, so the first message starts at 0x80, and a packet of this record alone
// holds no message.
const std::string kId = leftField("NORVABBS", 128);
// Two records are 0x100 bytes, so B follows at 0x180; B's three are 0x180 bytes more, which puts C
// at 0x300. The three lengths differ, so the offsets left after a removal depend on which message
// went.
const std::string kA = message('A', 2);  // at 0x80
const std::string kB = message('B', 3);  // at 0x180
const std::string kC = message('C', 1);  // at 0x300
// 1 + 2 + 3 + 1 records, 896 bytes. The tests form the expected packet by leaving one term out of
// this sum, so a lost or shifted byte shows as a difference.
const std::string kPacket = kId + kA + kB + kC;

// The name is the hexadecimal offset of the message's header in the packet, without a prefix. The
// blank line at the end belongs to the section: when section 80 goes from in front of [Extra], the
// text left must begin with [Extra] itself.
std::string section(std::string_view name, char subject) {
  return "[" + std::string(name) + "]\r\nUtf8 = false\r\nSubject:  " + subject + "\r\n\r\n";
}
// The names must agree with the offsets of kA, kB and kC in kPacket; change a message's record
// count and they change too. Taking out A, 0x100 bytes long, turns 180 into 80 and 300 into 200.
const std::string kHeaders = section("80", 'A') + section("180", 'B') + section("300", 'C');
// The length is given because the fifth byte is a NUL, where a plain literal would end after four
// bytes. With a byte above 0x7F as well, it shows that a member beside the packet is kept byte for
// byte.
const std::string kDoor = std::string("door\0data\xE3", 10);

struct Shown {
  int status = 0;
  std::string out;
  std::string err;
};

// Enters by runShow and not by removeMessage, so the reading of the options is tested too. The
// sinks belong to the host and keep what earlier runs wrote: a second run on the same host returns
// the first one's output in front of its own.
Shown show(FakeHost& host, const std::vector<std::string>& arguments) {
  Shown run;
  run.status = runShow(arguments, host.platform());
  run.out = host.outSink.bytes();
  run.err = host.errSink.bytes();
  return run;
}

// In any case of letters, as targetOf compares the extension, so a name typed in lower case is
// sent to the right fake.
bool isArchive(const std::string& name) { return upperCase(name).ends_with(".REP"); }

// The files before a run: an archive's members, or the bare files of the folder.
void prepare(FakeHost& host, const std::string& name, const std::optional<Members>& files) {
  // None leaves the host without the file, for the runs that must find nothing and make nothing.
  if (!files) return;
  if (isArchive(name)) {
    host.archives.addArchive(name, *files);
    return;
  }
  // For a bare packet each entry is a file of the folder, so a HEADERS.DAT lies beside the packet
  // as a file that bare() does not touch.
  for (const auto& [file, bytes] : *files) host.disk.addFile(file, bytes);
}

// What the run left of those files; none for an archive that is gone.
std::optional<Members> left(FakeHost& host, const std::string& name, const Members& files) {
  // The whole archive as it is now, so a member added or lost makes the comparison fail.
  if (isArchive(name)) return host.archives.archive(name);
  Members now;
  for (const auto& [file, bytes] : files) {
    // A file that is gone is left out of the map instead of being entered as empty, so it cannot
    // be taken for one that was emptied.
    if (const std::optional<std::string> kept = host.disk.bytesOf(file)) now[file] = *kept;
  }
  return now;
}

TEST(RemoveMessage, TheMessageGoesAndEveryOtherByteStays) {
  // Shared by the cases that remove A; each adds the count of messages left and, for an archive
  // that loses its last message, what else went.
  const std::string lineA = " (to ALL, subject \"A\") removed, ";
  const struct {
    const char* what;
    // As typed. The printed line repeats it as it stands, while the packet is looked up by the
    // upper-cased ID: norvabbs.msg finds NORVABBS.MSG but is named in lower case.
    std::string packet;
    // Leading zeros are dropped before the number is printed, so 02 is reported as message 2.
    std::string number;
    // Names as they are stored. A member stored in lower case has to be found by the upper-cased
    // name and keep its own spelling afterwards.
    Members before;
    std::optional<Members> after;  // none: the archive is gone
    std::string line;
  } cases[] = {
      {"bare, first",
       "NORVABBS.MSG",
       "1",
       {{"NORVABBS.MSG", kPacket}},
       Members{{"NORVABBS.MSG", kId + kB + kC}},
       "NORVABBS.MSG: message 1" + lineA + "2 left"},
      {"bare, middle, named in lower case",
       "norvabbs.msg",
       "02",
       {{"NORVABBS.MSG", kPacket}},
       Members{{"NORVABBS.MSG", kId + kA + kC}},
       "norvabbs.msg: message 2 (to ALL, subject \"B\") removed, 2 left"},
      {"bare, last",
       "NORVABBS.MSG",
       "3",
       {{"NORVABBS.MSG", kPacket}},
       Members{{"NORVABBS.MSG", kId + kA + kB}},
       "NORVABBS.MSG: message 3 (to ALL, subject \"C\") removed, 2 left"},
      {"bare, the only one: the ID record stays, HEADERS.DAT beside it is none of its",
       "NORVABBS.MSG",
       "1",
       {{"NORVABBS.MSG", kId + kA}, {"HEADERS.DAT", kHeaders}},
       Members{{"NORVABBS.MSG", kId}, {"HEADERS.DAT", kHeaders}},
       "NORVABBS.MSG: message 1" + lineA + "none left"},
      {"archive without HEADERS.DAT, middle",
       "NORVABBS.REP",
       "2",
       {{"NORVABBS.MSG", kPacket}, {"TODOOR.EXT", kDoor}},
       Members{{"NORVABBS.MSG", kId + kA + kC}, {"TODOOR.EXT", kDoor}},
       "NORVABBS.REP: message 2 (to ALL, subject \"B\") removed, 2 left"},
      {"archive, first: later sections renamed down",
       "NORVABBS.REP",
       "1",
       {{"NORVABBS.MSG", kPacket}, {"HEADERS.DAT", kHeaders}, {"TODOOR.EXT", kDoor}},
       Members{{"NORVABBS.MSG", kId + kB + kC},
               {"HEADERS.DAT", section("80", 'B') + section("200", 'C')},
               {"TODOOR.EXT", kDoor}},
       "NORVABBS.REP: message 1" + lineA + "2 left"},
      {"archive, middle",
       "NORVABBS.REP",
       "2",
       {{"NORVABBS.MSG", kPacket}, {"HEADERS.DAT", kHeaders}},
       Members{{"NORVABBS.MSG", kId + kA + kC},
               {"HEADERS.DAT", section("80", 'A') + section("180", 'C')}},
       "NORVABBS.REP: message 2 (to ALL, subject \"B\") removed, 2 left"},
      {"archive, last, stored in lower case",
       "NORVABBS.REP",
       "3",
       {{"norvabbs.msg", kPacket}, {"headers.dat", kHeaders}},
       Members{{"norvabbs.msg", kId + kA + kB},
               {"headers.dat", section("80", 'A') + section("180", 'B')}},
       "NORVABBS.REP: message 3 (to ALL, subject \"C\") removed, 2 left"},
      {"archive, a HEADERS.DAT that describes other messages only stays as it is",
       "NORVABBS.REP",
       "2",
       {{"NORVABBS.MSG", kPacket}, {"HEADERS.DAT", section("80", 'A')}},
       Members{{"NORVABBS.MSG", kId + kA + kC}, {"HEADERS.DAT", section("80", 'A')}},
       "NORVABBS.REP: message 2 (to ALL, subject \"B\") removed, 2 left"},
      {"archive, the only one: member and HEADERS.DAT go, the door's file stays",
       "NORVABBS.REP",
       "1",
       {{"NORVABBS.MSG", kId + kA}, {"HEADERS.DAT", section("80", 'A')}, {"TODOOR.EXT", kDoor}},
       Members{{"TODOOR.EXT", kDoor}},
       "NORVABBS.REP: message 1" + lineA +
           "none left: NORVABBS.MSG and HEADERS.DAT taken out of the archive"},
      {"archive, the only one: HEADERS.DAT with a section of its own stays",
       "NORVABBS.REP",
       "1",
       {{"NORVABBS.MSG", kId + kA}, {"HEADERS.DAT", section("80", 'A') + "[Extra]\r\nX: 1\r\n"}},
       Members{{"HEADERS.DAT", "[Extra]\r\nX: 1\r\n"}},
       "NORVABBS.REP: message 1" + lineA + "none left: NORVABBS.MSG taken out of the archive"},
      {"archive, the only one and nothing else: the archive goes",
       "NORVABBS.REP",
       "1",
       {{"NORVABBS.MSG", kId + kA}, {"HEADERS.DAT", section("80", 'A')}},
       std::nullopt,
       "NORVABBS.REP: message 1" + lineA +
           "none left: NORVABBS.MSG and HEADERS.DAT taken out of the archive; the archive, "
           "holding nothing else, is removed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new host for each case, since the sinks and files of an earlier one would show in the
    // comparisons below.
    FakeHost host;
    prepare(host, c.packet, c.before);
    const Shown run = show(host, {"--remove", c.number, c.packet});
    EXPECT_EQ(0, run.status) << run.err;
    EXPECT_EQ(c.line + "\n", run.out);
    EXPECT_EQ("", run.err);
    // An after of none equals only an archive that is gone; one still there without members would
    // be a map, though an empty one, and fail.
    EXPECT_EQ(c.after, left(host, c.packet, c.before));
  }
}

TEST(RemoveMessage, WhatCannotBeRemovedIsRefusedAndNothingChanges) {
  // 0x180 is where B's header starts: 384 / 128 = 3 records come before it, hence record 4 of
  // message 2 in the expected lines. The cases ask for messages 1 and 3, because damage anywhere
  // in the packet refuses the removal of the whole messages too.
  std::string damaged = kPacket;
  damaged[0x180 + kActiveFlagField.offset] = ' ';
  // The statuses follow the order of the checks: 64 before the packet is looked for, 66 when there
  // is none, 65 for what it holds. The number far past the end is capped at kNumberCeiling for the
  // search but printed from the typed text, without its leading zeros.
  const struct {
    const char* what;
    std::vector<std::string> arguments;
    std::optional<Members> before;  // of the last argument; none: not there
    int status;
    std::string err;
  } cases[] = {
      {"a damaged header",
       {"--remove", "1", "NORVABBS.MSG"},
       Members{{"NORVABBS.MSG", damaged}},
       65,
       "NORVABBS.MSG: not a whole reply packet: message 2, record 4, active flag: not 225"},
      {"a damaged member",
       {"--remove", "3", "NORVABBS.REP"},
       Members{{"NORVABBS.MSG", damaged}, {"HEADERS.DAT", kHeaders}},
       65,
       "NORVABBS.REP: not a whole reply packet: message 2, record 4, active flag: not 225"},
      {"a packet cut short",
       {"--remove", "1", "NORVABBS.MSG"},
       Members{{"NORVABBS.MSG", kId + kA + kB.substr(0, 256)}},
       65,
       "NORVABBS.MSG: not a whole reply packet: message 2, record 4, block count: runs past "
       "the end of the packet"},
      {"an empty file",
       {"--remove", "1", "NORVABBS.MSG"},
       Members{{"NORVABBS.MSG", ""}},
       65,
       "NORVABBS.MSG: not a whole reply packet: record 1, size: the file holds no record"},
      {"past the last message",
       {"--remove", "4", "NORVABBS.MSG"},
       Members{{"NORVABBS.MSG", kPacket}},
       65,
       "NORVABBS.MSG: no message 4: it holds 3 messages"},
      {"far past it",
       {"--remove", "000123456789012345678901234567890", "NORVABBS.REP"},
       Members{{"NORVABBS.MSG", kId + kA}},
       65,
       "NORVABBS.REP: no message 123456789012345678901234567890: it holds 1 message"},
      {"a packet of its ID record alone",
       {"--remove", "1", "NORVABBS.MSG"},
       Members{{"NORVABBS.MSG", kId}},
       65,
       "NORVABBS.MSG: no message 1: it holds none"},
      {"an archive without the member",
       {"--remove", "1", "NORVABBS.REP"},
       Members{{"KILNBBS.MSG", kPacket}, {"TODOOR.EXT", kDoor}},
       65,
       "NORVABBS.REP: holds no NORVABBS.MSG member"},
      {"no packet",
       {"--remove", "1", "NORVABBS.MSG"},
       std::nullopt,
       66,
       "NORVABBS.MSG: cannot be read: no such file"},
      {"no archive",
       {"--remove", "1", "NORVABBS.REP"},
       std::nullopt,
       66,
       "NORVABBS.REP: cannot be read: no such file"},
      {"no number",
       {"--remove", "x", "NORVABBS.MSG"},
       Members{{"NORVABBS.MSG", kPacket}},
       64,
       "quorvel-show: --remove takes a message's number, from 1 as the listing numbers them, "
       "not \"x\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeHost host;
    // The packet is the last argument in each of these cases, so its name also tells prepare and
    // left which fake to use.
    const std::string& name = c.arguments.back();
    prepare(host, name, c.before);
    const Shown run = show(host, c.arguments);
    EXPECT_EQ(c.status, run.status);
    EXPECT_EQ(c.err + "\n", run.err);
    // A refusal is told on standard error only; a line on standard output would read as a removal.
    EXPECT_EQ("", run.out);
    // Nothing changed, and nothing was made.
    if (c.before) {
      EXPECT_EQ(c.before, left(host, name, *c.before));
    } else {
      // Opening a missing packet for appending would create it, so the removal has to ask for the
      // entry's kind first. Both fakes are asked, which covers the bare name and the archive name
      // alike.
      EXPECT_FALSE(host.disk.exists(name));
      EXPECT_FALSE(host.archives.archive(name));
    }
  }
}

TEST(RemoveMessage, ANumberOrNameThatIsNoneIsAUsageError) {
  // Some of these are turned down by messageNumber or targetOf, such as 0, the empty number, a
  // sign, a slash or another extension. Others are wrong as a set of arguments: too few, too many,
  // or options that do not go together.
  const std::vector<std::vector<std::string>> calls = {
      {"--remove", "0", "NORVABBS.MSG"},
      {"--remove", "", "NORVABBS.MSG"},
      {"--remove", "-1", "NORVABBS.MSG"},
      {"--remove", "+1", "NORVABBS.MSG"},
      {"--remove", "2x", "NORVABBS.MSG"},
      {"--remove", "1", "sub/NORVABBS.MSG"},
      {"--remove", "1", "NORVABBS.TXT"},
      {"--remove", "1", "NORVABBS"},
      {"--remove", "1", "LONGERTHAN8.MSG"},
      {"--remove", "1", ".MSG"},
      {"--remove", "1", " NORVABBS.MSG"},
      {"--remove", "1"},
      {"--remove"},
      {"--remove", "1", "NORVABBS.MSG", "NORVABBS.MSG"},
      {"--check", "--remove", "1", "NORVABBS.MSG"},
      {"--remove", "1", "--json", "NORVABBS.MSG"},
      {"-n", "NORVABBS.MSG"},
  };
  for (const std::vector<std::string>& arguments : calls) {
    SCOPED_TRACE(testing::PrintToString(arguments));
    FakeHost host;
    // The packet is there and whole, so a call accepted by mistake would have a message to take
    // out and the last check would notice.
    host.disk.addFile("NORVABBS.MSG", kPacket);
    const Shown run = show(host, arguments);
    EXPECT_EQ(64, run.status);
    EXPECT_EQ("", run.out);
    // Two openings are accepted: the line removeMessage writes about a bad number or name, and the
    // usage line for arguments that do not form a call.
    EXPECT_TRUE(run.err.starts_with("quorvel-show: --remove takes ") ||
                run.err.starts_with("Usage: quorvel-show [--dry-run] --remove N"))
        << run.err;
    EXPECT_EQ(kPacket, host.disk.bytesOf("NORVABBS.MSG"));
  }
}

TEST(RemoveMessage, APacketThatCannotBeWrittenStaysAsItWasAndADryRunSaysSo) {
  // The dry run must give the same statuses and lines as the removal. It can because writeRefusal
  // is asked before dryRun_ is looked at, in bare() and archive() alike.
  for (const bool dryRun : {false, true}) {
    SCOPED_TRACE(dryRun ? "dry run" : "removal");
    FakeHost host;
    host.disk.addFile("NORVABBS.MSG", kPacket);
    host.disk.makeReadOnly("NORVABBS.MSG");
    host.archives.addArchive("KILNBBS.REP", {{"KILNBBS.MSG", kPacket}});
    host.archives.makeWriteProtected("KILNBBS.REP");
    const std::vector<std::string> options =
        dryRun ? std::vector<std::string>{"-n"} : std::vector<std::string>{};
    std::vector<std::string> arguments = options;
    arguments.insert(arguments.end(), {"--remove", "1", "NORVABBS.MSG"});
    EXPECT_EQ(74, show(host, arguments).status);
    // Only the name changes, so the second run on this host has the same options and number as the
    // first.
    arguments.back() = "KILNBBS.REP";
    const Shown run = show(host, arguments);
    EXPECT_EQ(74, run.status);
    // Both lines are expected from the second run, because the host's sink still holds the first
    // one's.
    EXPECT_EQ(
        "NORVABBS.MSG: cannot be written: permission denied; the packet is as it was\n"
        "KILNBBS.REP: cannot be written: in use, locked or write-protected; the archive is as it "
        "was\n",
        run.err);
    EXPECT_EQ("", run.out);
    EXPECT_EQ(kPacket, host.disk.bytesOf("NORVABBS.MSG"));
    // The extra parentheses keep the commas inside the braces from being read as separate macro
    // arguments.
    EXPECT_EQ((Members{{"KILNBBS.MSG", kPacket}}), host.archives.archive("KILNBBS.REP"));
  }
}

TEST(RemoveMessage, AnArchiveThatCannotBeCommittedSaysWhatItIsNow) {
  const Members before = {{"NORVABBS.MSG", kPacket}, {"TODOOR.EXT", kDoor}};
  const Members after = {{"NORVABBS.MSG", kId + kA + kC}, {"TODOOR.EXT", kDoor}};
  const std::string removed = "NORVABBS.REP: message 2 (to ALL, subject \"B\") removed, 2 left\n";
  using Left = PacketStore::Failure::Left;
  // What the store says is left decides the line. For asItWas and notSynced the error number
  // supplies the reason in it; for changedByAnother and gone the wording is fixed and the number
  // does not show. Only notSynced prints the removal too, since the new archive is already in
  // place, yet it still ends with 74.
  const struct {
    Left left;
    int errorNumber;
    Members archive;
    std::string out;
    std::string err;
  } cases[] = {
      {Left::asItWas, 61, before, "",
       "NORVABBS.REP: cannot be written: the disk is full; the archive is as it was\n"},
      {Left::changedByAnother, 75, before, "",
       "NORVABBS.REP: cannot be written: another program changed it meanwhile; it is as that "
       "program left it, the message still in it\n"},
      {Left::gone, 53, before, "",
       "NORVABBS.REP: cannot be written: it was removed meanwhile (by an upload?), and stays so\n"},
      {Left::notSynced, 72, after, removed,
       "NORVABBS.REP: the folder cannot be synced (input/output error): should the system crash "
       "now, the message may come back\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    FakeHost host;
    host.archives.addArchive("NORVABBS.REP", before);
    // Fails the commit alone: by then the message has been taken out of the run's own copy of the
    // member, so this shows that the copy's change does not reach the archive by itself.
    host.archives.failCommit("NORVABBS.REP", c.errorNumber, Cause::none, c.left);
    const Shown run = show(host, {"--remove", "2", "NORVABBS.REP"});
    EXPECT_EQ(74, run.status);
    EXPECT_EQ(c.out, run.out);
    EXPECT_EQ(c.err, run.err);
    EXPECT_EQ(c.archive, host.archives.archive("NORVABBS.REP"));
  }
  // What a killed run left beside the archive goes, and the user hears of it.
  FakeHost host;
  host.archives.addArchive("NORVABBS.REP", before);
  // Two, so that the notice has to use the plural.
  host.archives.leaveLeftovers("NORVABBS.REP", 2);
  // Clearing the leftovers is told on standard error but is no failure: the status stays 0 and
  // standard output holds just the removal.
  const Shown run = show(host, {"--remove", "2", "NORVABBS.REP"});
  EXPECT_EQ(0, run.status);
  EXPECT_EQ(removed, run.out);
  EXPECT_EQ(
      "NORVABBS.REP: 2 temporary files that a run killed while writing the archive left beside it "
      "removed\n",
      run.err);
  EXPECT_EQ(after, host.archives.archive("NORVABBS.REP"));
}

TEST(RemoveMessage, ADryRunSaysWhatWouldGoAndChangesNothing) {
  // The second case puts -n between the number and the packet, so the option is not tied to a
  // place. Its line says "would be taken out", where a real removal says "taken out".
  const struct {
    std::vector<std::string> arguments;
    Members before;
    std::string line;
  } cases[] = {
      {{"--dry-run", "--remove", "2", "NORVABBS.MSG"},
       {{"NORVABBS.MSG", kPacket}},
       "NORVABBS.MSG: message 2 (to ALL, subject \"B\") would be removed, 2 left; nothing was "
       "changed"},
      {{"--remove", "1", "-n", "NORVABBS.REP"},
       {{"NORVABBS.MSG", kId + kA}, {"HEADERS.DAT", section("80", 'A')}},
       "NORVABBS.REP: message 1 (to ALL, subject \"A\") would be removed, none left: "
       "NORVABBS.MSG and HEADERS.DAT would be taken out of the archive; nothing was changed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    FakeHost host;
    const std::string& name = c.arguments.back();
    prepare(host, name, c.before);
    const Shown run = show(host, c.arguments);
    EXPECT_EQ(0, run.status) << run.err;
    EXPECT_EQ(c.line + "\n", run.out);
    EXPECT_EQ(c.before, left(host, name, c.before));
    // Equal bytes alone would not show that a dry run kept its hands off, as a file can be
    // rewritten with what it held. bare() calls lockExclusive in a dry run too, so a zero count
    // for lock also checks that a packet opened for inspection takes none.
    for (const FakeCall call : {FakeCall::lock, FakeCall::write, FakeCall::rename}) {
      // One sum serves both kinds of packet: a bare one is worked on through the disk, an
      // archive's member through the scratch files.
      EXPECT_EQ(0, host.disk.callCount(call) + host.archives.scratch().callCount(call));
    }
  }
}

TEST(RemoveMessage, APostThatWaitedForTheLockFindsTheNewPacket) {
  FakeHost host;
  host.disk.addFile("NORVABBS.MSG", kPacket);
  // The removal therefore meets a lock already held and has to say that it waits before it goes
  // on.
  host.disk.holdLock("NORVABBS.MSG");
  // Opened by a post that then waits for the lock the removal holds.
  Result<std::unique_ptr<PacketFile>> waiting = host.disk.openPacket("NORVABBS.MSG");
  ASSERT_TRUE(waiting.ok());
  const Shown run = show(host, {"--remove", "2", "NORVABBS.MSG"});
  EXPECT_EQ(0, run.status);
  EXPECT_EQ("Waiting for NORVABBS.MSG: another run is posting to it\n", run.err);
  // The removal renames a new file over the name, so this earlier opening still refers to the old
  // one. removed() has to say so, or the post would append to a file that no longer has a name and
  // its message would be lost.
  EXPECT_TRUE(waiting.value()->removed().value());
  Result<std::unique_ptr<PacketFile>> again = host.disk.openPacket("NORVABBS.MSG");
  ASSERT_TRUE(again.ok());
  // 128 + 256 + 128 = 512 bytes: the name now leads to the packet without B's 384 bytes.
  EXPECT_EQ(kId.size() + kA.size() + kC.size(), again.value()->length().value());
}

// The fault tables. A clean run's calls, and what a run under one failure left.
struct Faulted {
  // Files of none means that the archive is gone, which is the right result when its only message
  // was removed and nothing else was in it.
  int status = 0;
  std::optional<Members> files;
  std::string out;
  std::string err;
};

// The kinds of call made to fail for a bare packet. The removal and its replacement file go
// through the disk directly, so rename, sync and lock matter here as much as reads and writes.
constexpr FakeCall kBareKinds[] = {FakeCall::open,  FakeCall::read,       FakeCall::length,
                                   FakeCall::write, FakeCall::shortWrite, FakeCall::truncate,
                                   FakeCall::lock,  FakeCall::close,      FakeCall::remove,
                                   FakeCall::sync,  FakeCall::rename};

// status 0 exactly when the message went; only a folder that could not be synced after the
// packet was replaced is a failure that still removed it, and it says so.
void expectOneOrTheOther(const Faulted& run, const std::optional<Members>& before,
                         const std::optional<Members>& after) {
  // The callers make sure beforehand that before and after differ, so a run can match only one of
  // them.
  const bool removed = run.files == after;
  EXPECT_TRUE(removed || run.files == before) << "neither as it was nor without the message";
  // The printed line and the files have to agree in both directions: no removal without its line,
  // and no such line while the message is still in the packet.
  EXPECT_EQ(removed, run.out.find(" removed, ") != std::string::npos) << run.out;
  if (!removed) {
    EXPECT_NE(0, run.status);
  } else if (run.status != 0) {
    // A message that went with a failing status is allowed for this one reason, so any other error
    // that comes after the replacement fails the test.
    EXPECT_NE(std::string::npos, run.err.find("the folder cannot be synced")) << run.err;
    EXPECT_EQ(74, run.status);
  }
}

TEST(RemoveMessageFaultInjection, ABarePacketIsAsItWasOrWithoutTheMessage) {
  int runs = 0;
  for (const std::string number : {"1", "2", "3"}) {
    SCOPED_TRACE("message " + number);
    const Members before = {{"NORVABBS.MSG", kPacket}};
    // The clean run and the failing ones share this set-up, so a call counted in the first comes
    // at the same point in the others, up to the failure.
    const auto runOn = [&](FakeHost& host, const std::optional<FakeFailure>& failure) {
      // The files are put in place before the failure is set, which leaves the set-up itself out
      // of its reach.
      prepare(host, "NORVABBS.MSG", before);
      host.disk.setReadPortion(200);  // several reads, so each can fail
      if (failure) host.disk.fail(*failure);
      const Shown run = show(host, {"--remove", number, "NORVABBS.MSG"});
      return Faulted{run.status, left(host, "NORVABBS.MSG", before), run.out, run.err};
    };
    // Kept for the whole loop step, because its call counts tell below how many calls of each kind
    // there are to fail.
    FakeHost cleanHost;
    const Faulted clean = runOn(cleanHost, std::nullopt);
    ASSERT_EQ(0, clean.status) << clean.err;
    // Taken from the clean run instead of being written out; the exact bytes are checked by the
    // table of the first test.
    const std::optional<Members> after = clean.files;
    // Were the two equal, a run that removed nothing would pass as a removal and the table would
    // prove nothing.
    ASSERT_NE(before, after);
    // Failures are aimed at the packet and at the new file that is written beside it and then
    // renamed over it.
    fault_matrix::forEachFailure(
        {"NORVABBS.MSG", "NORVABBS.MSG.NEW"},
        [&](FakeCall call) { return cleanHost.disk.callCount(call); },
        [&](const FakeFailure& failure) {
          ++runs;
          FakeHost host;
          expectOneOrTheOther(runOn(host, failure), before, after);
          // False as soon as a check has failed, so that one fault does not bury its cause under
          // the runs that follow.
          return !testing::Test::HasFailure();
        },
        kBareKinds);
    if (testing::Test::HasFailure()) return;
  }
  // The number of runs goes into the test report, where a table that has shrunk to few or no runs
  // can be seen.
  testing::Test::RecordProperty("runs", runs);
}

TEST(RemoveMessageFaultInjection, AnArchiveIsAsItWasOrWithoutTheMessage) {
  // Chosen for the branches of archive(): sections renamed after the first and after a middle
  // message, no HEADERS.DAT at all, and an only message whose removal takes the whole archive
  // away.
  const struct {
    std::string number;
    Members before;
  } cases[] = {
      {"1", {{"NORVABBS.MSG", kPacket}, {"HEADERS.DAT", kHeaders}, {"TODOOR.EXT", kDoor}}},
      {"2", {{"NORVABBS.MSG", kPacket}, {"HEADERS.DAT", kHeaders}}},
      {"3", {{"NORVABBS.MSG", kPacket}}},
      {"1", {{"NORVABBS.MSG", kId + kA}, {"HEADERS.DAT", section("80", 'A')}}},
  };
  int runs = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE("message " + c.number + " of " + std::to_string(c.before.size()) + " files");
    const auto runOn = [&](FakeHost& host, const std::optional<FakeFailure>& failure,
                           bool commitFails) {
      prepare(host, "NORVABBS.REP", c.before);
      // 200 bytes is more than one 128-byte record and less than two, so portions also end in the
      // middle of a record.
      host.archives.scratch().setReadPortion(200);
      // Set on the scratch files, where the member's copy is changed; a failing commit is a
      // separate switch, since it comes after all the work on that copy.
      if (failure) host.archives.scratch().fail(*failure);
      if (commitFails) host.archives.failCommit("NORVABBS.REP", 61);
      const Shown run = show(host, {"--remove", c.number, "NORVABBS.REP"});
      return Faulted{run.status, host.archives.archive("NORVABBS.REP"), run.out, run.err};
    };
    FakeHost cleanHost;
    const Faulted clean = runOn(cleanHost, std::nullopt, false);
    ASSERT_EQ(0, clean.status) << clean.err;
    // None in the last case, where the archive goes with its only message; expectOneOrTheOther
    // compares that like any other result.
    const std::optional<Members> after = clean.files;
    ASSERT_NE(c.before, after);
    // A host of its own, so that the counts of the clean run stay those of a run without failures.
    FakeHost full;
    const Faulted notCommitted = runOn(full, std::nullopt, true);
    EXPECT_EQ(74, notCommitted.status);
    // The work on the copy succeeded here, so an unchanged archive shows that nothing is written
    // to it before the commit.
    EXPECT_EQ(c.before, notCommitted.files);
    EXPECT_EQ("NORVABBS.REP: cannot be written: the disk is full; the archive is as it was\n",
              notCommitted.err);
    // No list of kinds is passed, unlike for the bare packet, so the default one applies. The
    // counts come from the scratch files, the same place where the failures are set.
    fault_matrix::forEachFailure(
        {"NORVABBS.REP"},
        [&](FakeCall call) { return cleanHost.archives.scratch().callCount(call); },
        [&](const FakeFailure& failure) {
          ++runs;
          FakeHost host;
          expectOneOrTheOther(runOn(host, failure, false), c.before, after);
          return !testing::Test::HasFailure();
        });
    if (testing::Test::HasFailure()) return;
  }
  testing::Test::RecordProperty("runs", runs);
}

}  // namespace
}  // namespace quorvel
