// HEADERS.DAT in reply archives on a real disk: what quorvel --rep leaves in it, read back with
// an INI reader of our own that reads as the boards do, quorvel-show --check naming what is
// wrong with hand-made ones, UTF-8 posts listed back, and the number a reply answers. zip and
// unzip make and test the archives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <set>

#include "archive_files.h"
#include "harness.h"
#include "packet/packet_reader.h"
#include "text/record_layout.h"
#include "text/text_rules.h"
#include "text/utf8.h"

namespace quorvel::e2e {
namespace {

// Prepares reply archives and board packets, runs the posting program on them and checks the
// outcome twice: with the INI reader below and with quorvel-show. readIni cuts HEADERS.DAT into
// sections, messagesAt works out where each message's header record starts in the packet, and
// sectionsFor joins the two, since a section is named by that offset in lower-case hex.
// earlierPacket, zipArchive, controlDat and boardMessage build the starting state. The helpers
// keep loose files in scratch directories of their own, so the directory under test holds just
// what its case puts there.
const std::string kBinary = QUORVEL_BINARY;
const std::string kShowBinary = QUORVEL_SHOW_BINARY;

// --- An INI reader as the boards read HEADERS.DAT: lines end at LF (a CR before it dropped),
// blanks around names, keys and values trimmed, "=" or ":" separates, whichever comes first,
// nothing quoted, keys compared without regard to case.

std::string trimmedBlanks(std::string_view s) {
  // Blanks and tabs alone count here; readIni takes the CR off before. The check for npos comes
  // first because substr would throw on it, and once it has passed, the search from the end must
  // find something too. For " 12 " the first hit is 1 and the last 2, which gives a length of 2.
  const std::size_t first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return "";
  return std::string(s.substr(first, s.find_last_not_of(" \t") - first + 1));
}

std::string lowerCase(std::string s) {
  for (char& c : s) {
    // ASCII letters only and no locale, so the bytes of UTF-8 characters pass through unchanged.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

struct IniSection {
  std::string name;   // between the brackets, trimmed
  std::string bytes;  // from its "[" line to the next section's, line ends included
  // In file order with repeats kept, which a map would lose; value() relies on that order to give
  // the first.
  std::vector<std::pair<std::string, std::string>> keys;

  // The first value of the key, its case not counting.
  std::optional<std::string> value(const std::string& key) const {
    for (const auto& [read, value] : keys) {
      if (lowerCase(read) == lowerCase(key)) return value;
    }
    // Unset means the key is not there at all; a line "Conference:" with nothing behind it gives
    // an empty string instead.
    return std::nullopt;
  }
};

// Lines before the first section are dropped, and an empty file gives no sections. From
// "[a00]\nUtf8=false\nConference:12\n" comes one section a00 with two keys, whose bytes are the
// whole input.
std::vector<IniSection> readIni(const std::string& file) {
  std::vector<IniSection> sections;
  for (std::size_t begin = 0; begin < file.size();) {
    const std::size_t lf = file.find('\n', begin);
    // One past the LF, so that the loop moves on and the line end lands in the section's bytes. A
    // last line without LF ends at the end of the file.
    const std::size_t end = lf == std::string::npos ? file.size() : lf + 1;
    std::string_view line(file.data() + begin, (lf == std::string::npos ? end : lf) - begin);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string trimmed = trimmedBlanks(line);
    // Both brackets are needed; "[ 80 ]" gives the name 80, while "[80" falls through to the key
    // branch.
    if (trimmed.starts_with('[') && trimmed.find(']') != std::string::npos) {
      sections.push_back({trimmedBlanks(trimmed.substr(1, trimmed.find(']') - 1)), {}, {}});
    } else if (!sections.empty()) {
      // The first separator of either kind wins, so "Subject:  Kept: as it is" gives the value
      // "Kept: as it is". A line that starts with the separator has no key and is left out.
      const std::size_t separator = trimmed.find_first_of("=:");
      if (separator != std::string::npos && separator > 0) {
        sections.back().keys.emplace_back(trimmedBlanks(trimmed.substr(0, separator)),
                                          trimmedBlanks(trimmed.substr(separator + 1)));
      }
    }
    // Done after the heading was pushed, so the "[" line belongs to the section it opens. The raw
    // bytes go in, with blank lines and lines that are no key, so that a comparison of bytes
    // notices a change the parsed keys would hide.
    if (!sections.empty()) sections.back().bytes.append(file, begin, end - begin);
    begin = end;
  }
  return sections;
}

// No prefix and no leading zeros: 128 gives "80", 2560 gives "a00". Sixteen digits and the closing
// null fit the buffer.
std::string lowerHex(std::uint64_t offset) {
  char digits[20];
  std::snprintf(digits, sizeof digits, "%llx", static_cast<unsigned long long>(offset));
  return digits;
}

// The sections a reader finds for the message at offset: by the exact lower-case name, as
// ENiGMA looks them up, or by a name in any case, as a case-blind reader does.
std::vector<const IniSection*> sectionsFor(const std::vector<IniSection>& sections,
                                           std::uint64_t offset, bool caseBlind) {
  // The pointers lead into the caller's vector, which must outlive them unchanged. All matches
  // come back, so a caller can tell none, one and a repeated section apart. At 0xa00 a section
  // [A00] is found when caseBlind is set and not otherwise; [0080] is found for 0x80 in neither
  // way.
  std::vector<const IniSection*> found;
  for (const IniSection& section : sections) {
    const std::string name = caseBlind ? lowerCase(section.name) : section.name;
    if (name == lowerHex(offset)) found.push_back(&section);
  }
  return found;
}

// --- Packets, archives and runs.

struct MessageAt {
  // Counted from the packet's first byte; written in hex, this is the name of the message's
  // section.
  std::uint64_t offset = 0;
  PacketMessage message;
};

// The messages of a packet with the byte offsets of their header records, from the block counts.
std::vector<MessageAt> messagesAt(const std::string& packet) {
  const Result<ReplyPacketContents> contents = readReplyPacket(packet);
  // An unreadable packet is recorded as a failure and gives an empty list, which the callers'
  // counts then reject as well.
  EXPECT_TRUE(contents.ok()) << "not a whole packet";
  std::vector<MessageAt> messages;
  if (!contents.ok()) return messages;
  // The first record of a packet belongs to no message, so the first header stands at 128, that is
  // 0x80.
  std::uint64_t offset = kRecordSize;
  for (const PacketMessage& message : contents.value().messages) {
    messages.push_back({offset, message});
    // The block count includes the header record itself. A message of 19 records at 128 puts the
    // next at 128 + 19 * 128 = 2560, that is 0xa00.
    offset += static_cast<std::uint64_t>(message.blockCount) * kRecordSize;
  }
  return messages;
}

std::string trimmed(std::string_view field) { return std::string(trimTrailingBlanks(field)); }

const auto& member = archiveMember;

// As a set, so the order of the members inside the archive does not matter.
std::set<std::string> members(const ScratchDirectory& dir, const std::string& archive) {
  const std::vector<std::string> names = archiveMembers(dir, archive);
  return {names.begin(), names.end()};
}

// A zip archive of the members, as a reader packs replies.
void zipArchive(const ScratchDirectory& dir, const std::string& archive,
                const std::map<std::string, std::string>& contents) {
  // The loose members go to a directory of their own: left in dir, a bare NORVABBS.MSG would lie
  // beside the archive and the directory would no longer be what the case describes.
  const ScratchDirectory parts;
  // The members are passed by full path; -j stores their bare names, and -X leaves out extra file
  // attributes.
  std::vector<std::string> arguments = {"-q", "-j", "-X", (dir.path() / archive).string()};
  for (const auto& [name, bytes] : contents) {
    parts.write(name, bytes);
    arguments.push_back((parts.path() / name).string());
  }
  // A failed ASSERT leaves this helper but not the test that called it, which goes on without the
  // archive.
  ASSERT_EQ(0, run(kZip, {arguments, dir.path()}).status);
}

std::string randomBytes(std::size_t count) {
  // The fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 generator(11);
  std::string bytes(count, '\0');
  for (char& c : bytes) c = static_cast<char>(generator() & 0xFF);
  return bytes;
}

// A bare NORVABBS.MSG of count messages in conference 12, each of 19 records: the second starts
// at 0xa00, a name with a hex letter in it.
std::string earlierPacket(int count) {
  ScratchDirectory dir;
  std::string text;
  // The sizes are chosen for the offset. In the packet a line takes 103 characters and a one-byte
  // line end, so 21 lines make 2184 bytes; that needs 18 records of 128, and the header makes 19.
  // Other lengths would move the second message away from 0xa00, which the hand-written sections
  // count on.
  for (int i = 0; i < 21; ++i) text += std::string(103, 'x') + "\r\n";
  dir.write("old.txt", text);
  // The runs share one directory, so each later run adds its message to the packet the first one
  // made. Without --rep that packet is a bare file, not an archive.
  for (int i = 0; i < count; ++i) {
    EXPECT_EQ(
        0, run(kBinary, {{"-q", "old.txt", "norvabbs", "Ada", "All", "Earlier", "12"}, dir.path()})
               .status);
  }
  return dir.read("NORVABBS.MSG").value_or("");
}

std::string crLf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// CONTROL.DAT of NORVABBS with the conferences the posts go to.
std::string controlDat() {
  // The format goes by line position. The 2 before the conferences is one less than their number,
  // and three pairs of number and name follow; adding a conference means changing both.
  return crLf({"Norva BBS",
               "Norva",
               "555-0100",
               "Jo, Sysop",
               "30441,NORVABBS",
               "12-22-2026,10:14:30",
               "TOMAS PELLIGREW",
               "",
               "0",
               "3",
               "2",
               "12",
               "Old",
               "801",
               "Talk",
               "802",
               "More",
               "WELCOME",
               "NEWS",
               "GOODBYE"});
}

// The whole output for a packet without findings, compared as it stands, so any further line fails
// the test.
std::string checkedClean(int messages) {
  return "NORVABBS.REP:NORVABBS.MSG: " + std::to_string(messages) +
         " message(s), no problem found\n";
}

// 38 characters against the 25 of the header field, so the full text can come back from
// HEADERS.DAT alone.
const std::string kSubject = "A subject longer than the header holds";

TEST(HeadersDat, EveryMessageHasOneSectionAfterAPostAndEarlierSectionsStayByteForByte) {
  const std::string oneEarlier = earlierPacket(1);
  const std::string twoEarlier = earlierPacket(2);
  // Guards the cases below, which spell [a00] and [A00] by hand: if the packet's layout shifted,
  // they would describe a message that is not there.
  ASSERT_EQ(0xa00u, messagesAt(twoEarlier).at(1).offset);
  const std::string door = randomBytes(30000);  // incompressible: a rewrite would show
  const struct {
    const char* what;
    std::optional<std::string> packet;  // NORVABBS.MSG in the archive; none: no archive
    // The member must keep this spelling after the post; a second one in upper case would show in
    // the member list.
    std::string headersName;            // as the archive spells it
    std::optional<std::string> headersDat;
    bool askForHeaders;  // --headers
    bool boardHeaders;   // the board's NORVABBS.QWK beside carries HEADERS.DAT
    // True where the archive already holds the file, --headers asks for it, or the board's own
    // packet carries one.
    bool expectFile;
    // An earlier message whose section the lower-case lookup does not find.
    std::optional<std::uint64_t> notFoundByLowerCase = std::nullopt;
    std::string problem = "";  // what --check names after the post
  } cases[] = {
      {"no archive", std::nullopt, "HEADERS.DAT", std::nullopt, false, false, false},
      {"no archive, --headers", std::nullopt, "HEADERS.DAT", std::nullopt, true, false, true},
      {"messages without HEADERS.DAT", twoEarlier, "HEADERS.DAT", std::nullopt, false, false,
       false},
      {"messages without HEADERS.DAT, --headers", twoEarlier, "HEADERS.DAT", std::nullopt, true,
       false, true},
      {"messages without HEADERS.DAT, the board's packet has one", twoEarlier, "HEADERS.DAT",
       std::nullopt, false, true, true},
      {"one covering every message", twoEarlier, "HEADERS.DAT",
       crLf({"[80]", "Utf8 = false", "Subject:  Kept: as it is", "Conference: 12", "", "[a00]",
             "utf8: false", "X-Own = 1", "CONFERENCE = 12", ""}),
       false, false, true},
      {"one missing a section, lower-case member name, LF lines", twoEarlier, "headers.dat",
       "[a00]\nUtf8=false\nConference:12\n", false, false, true},
      {"a stale upper-case section where the post goes", oneEarlier, "HEADERS.DAT",
       crLf({"[80]", "Utf8 = false", "Conference: 12", "", "[A00]", "Utf8 = false",
             "Subject:  Of a message cut back", "Conference: 5", ""}),
       false, false, true},
      // Kept as it is: --check names it, and a rename would change an earlier section.
      {"an upper-case section of an earlier message", twoEarlier, "HEADERS.DAT",
       crLf({"[80]", "Utf8 = false", "Conference: 12", "", "[A00]", "Utf8 = false",
             "Conference: 12", ""}),
       false, false, true, 0xa00,
       "message 2: HEADERS.DAT section [A00]: not named [a00], as boards look it up"},
  };
  for (const auto& c : cases) {
    // Both kinds of post add exactly two messages, so the checks after the run are shared: the
    // group post sends one part to two recipients, the other sends two parts to one.
    for (const bool group : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (group ? ", a group post" : ", a post of two parts"));
      ScratchDirectory dir;
      std::map<std::string, std::string> before;
      // Without a packet the map stays empty and no archive is made, so the run has to create it.
      if (c.packet) {
        before = {{"NORVABBS.MSG", *c.packet}, {"TODOOR.EXT", door}};
        if (c.headersDat) before[c.headersName] = *c.headersDat;
        zipArchive(dir, "NORVABBS.REP", before);
      }
      if (c.boardHeaders) {
        zipArchive(dir, "NORVABBS.QWK",
                   {{"CONTROL.DAT", controlDat()},
                    {"HEADERS.DAT", crLf({"[80]", "Utf8 = false", "Conference: 801", ""})}});
      }
      std::vector<std::string> arguments;
      if (c.askForHeaders) arguments.emplace_back("--headers");
      if (group) {
        dir.write("msg.txt", dosLines(3));
        dir.write("STAFF.GRP", "norvabbs Reva;Holtmann 801\r\nnorvabbs Ada 802\r\n");
        // The two "-" fill the places of board and recipient, which the group list supplies.
        for (const char* a : {"--rep", "msg.txt", "-", "Tomas;Pelligrew", "-"}) {
          arguments.emplace_back(a);
        }
        arguments.push_back(kSubject);
        arguments.emplace_back("#staff");
      } else {
        // 100 lines are split into two parts, while the 3 lines of the group post stay in one.
        dir.write("msg.txt", dosLines(100));
        for (const char* a : {"--rep", "msg.txt", "norvabbs", "Tomas;Pelligrew", "Reva;Holtmann"}) {
          arguments.emplace_back(a);
        }
        arguments.push_back(kSubject);
        arguments.emplace_back("801");
      }
      const Outcome outcome = run(kBinary, {arguments, dir.path()});
      ASSERT_EQ(0, outcome.status) << outcome.err;

      // What was in the archive must still be there, and nothing may be new except the packet and,
      // where expected, HEADERS.DAT. Inserting a name that is already in the set changes nothing.
      std::set<std::string> expectedMembers = {"NORVABBS.MSG"};
      for (const auto& [name, bytes] : before) expectedMembers.insert(name);
      if (c.expectFile) expectedMembers.insert(c.headersName);
      EXPECT_EQ(expectedMembers, members(dir, "NORVABBS.REP"));
      if (c.packet) {
        // EXPECT_TRUE keeps 30000 random bytes out of the failure message; a member that is gone
        // compares unequal too.
        EXPECT_TRUE(door == member(dir, "NORVABBS.REP", "TODOOR.EXT"));
      }
      // unzip -t checks each member against its stored checksum, so damage shows even in members
      // this test does not read.
      EXPECT_EQ(0, run(kUnzip, {{"-t", "NORVABBS.REP"}, dir.path()}).status);

      const std::vector<MessageAt> messages =
          messagesAt(member(dir, "NORVABBS.REP", "NORVABBS.MSG").value_or(""));
      // The messages before this index were there before the run; those from it on are the two
      // just posted.
      const std::size_t earlier = c.packet ? messagesAt(*c.packet).size() : 0;
      ASSERT_EQ(earlier + 2, messages.size());

      // Clean on what quorvel wrote; only the name it was given is named.
      const std::string checkedOut = c.problem.empty()
                                         ? checkedClean(static_cast<int>(messages.size()))
                                         : "NORVABBS.REP:NORVABBS.MSG: " + c.problem + "\n";
      const Outcome checked = run(kShowBinary, {{"--check", "NORVABBS.REP"}, dir.path()});
      EXPECT_EQ(checkedOut, checked.out);
      EXPECT_EQ(c.problem.empty() ? 0 : 65, checked.status);
      // Where no file is expected the member list above has already shown its absence, and there
      // are no sections to read.
      if (!c.expectFile) continue;

      const std::string file = member(dir, "NORVABBS.REP", c.headersName).value_or("");
      const std::vector<IniSection> sections = readIni(file);
      // Names of the sections that belong to a message, for the count after the loop.
      std::set<std::string> described;
      for (std::size_t i = 0; i < messages.size(); ++i) {
        const MessageAt& at = messages[i];
        SCOPED_TRACE("message " + std::to_string(i + 1) + " at " + lowerHex(at.offset));
        // Exactly one in any case. Where the stale [A00] meets a post at 0xa00, keeping it beside
        // a new [a00] would make two, and a case-blind reader could take the old subject and
        // conference 5 for the new message.
        const std::vector<const IniSection*> anyCase = sectionsFor(sections, at.offset, true);
        ASSERT_EQ(1u, anyCase.size()) << file;
        // An unset optional equals no offset, so one exact match is expected everywhere but at
        // 0xa00 in the last case. There a zero also proves that the section was not renamed.
        EXPECT_EQ(c.notFoundByLowerCase == at.offset ? 0u : 1u,
                  sectionsFor(sections, at.offset, false).size())
            << file;
        const IniSection& section = *anyCase[0];
        described.insert(lowerCase(section.name));
        EXPECT_TRUE(section.value("Utf8").has_value()) << section.bytes;
        EXPECT_EQ(std::to_string(at.message.conferenceNumber), section.value("Conference"))
            << section.bytes;
        if (i < earlier) {
          const std::vector<IniSection> old = readIni(c.headersDat.value_or(""));
          // Looked up by the exact name. A section that was there must match byte for byte,
          // spacing, unknown keys and blank lines included; an earlier message without one must
          // have been given a section with Utf8 false.
          const auto kept = std::find_if(
              old.begin(), old.end(), [&](const IniSection& s) { return s.name == section.name; });
          if (kept != old.end()) {
            EXPECT_EQ(kept->bytes, section.bytes) << "an earlier section changed";
          } else {
            EXPECT_EQ("false", section.value("Utf8"));
          }
          continue;
        }
        // The run's own: what the header's 25 characters cannot hold.
        EXPECT_EQ("false", section.value("Utf8"));
        EXPECT_EQ(trimmed(at.message.toName), section.value("To"));
        EXPECT_EQ(trimmed(at.message.conferenceText), section.value("Conference"));
        // Read from the section, since the 25 characters of the header cut the subject short.
        const std::string subject = section.value("Subject").value_or("");
        EXPECT_TRUE(subject.starts_with(kSubject)) << subject;
        // The first message posted must carry the subject exactly; the one after it is a second
        // part in half of the runs, so text behind the subject is allowed there.
        if (i == earlier) {
          EXPECT_EQ(kSubject, subject);
        }
        // Presence alone is checked, as the value depends on when the test runs.
        EXPECT_TRUE(section.value("WhenWritten").has_value()) << section.bytes;
      }
      // Each message matched exactly one section, so equal sizes leave no section over. One that
      // points at no message would make the file's count the larger.
      EXPECT_EQ(sections.size(), described.size()) << "a section of no message: " << file;
    }
  }
}

TEST(HeadersDat, AUtf8PostIsListedBackByteForByte) {
  // Hiragana and katakana, whose UTF-8 starts with 0xE3, the CP437 line end; a line long enough
  // that characters are cut by the records' ends.
  const std::vector<std::string> lines = {
      "\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF\xE3\x80\x81\xE3\x82\xAB"
      "\xE3\x82\xBF\xE3\x82\xAB\xE3\x83\x8A",
      "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E caf\xC3\xA9 \xE2\x80\x9C\xCF\x80\xE2\x80\x9D",
      "",
      "    \xE3\x82\xA4\xE3\x83\xB3\xE3\x83\x87\xE3\x83\xB3\xE3\x83\x88",
      [] {
        std::string wide;
        // 70 characters of three bytes make a line of 210 bytes, more than a record of 128, so at
        // least one record end falls inside it.
        for (int i = 0; i < 70; ++i) wide += "\xE3\x81\x82";
        return wide;
      }(),
  };
  const std::string from = "\xE5\xB1\xB1\xE7\x94\xB0";
  const std::string subject = "\xE4\xBC\x9A\xE8\xAD\xB0 \xE3\x81\xAE\xE3\x81\x8A\xE7\x9F\xA5";
  const struct {
    const char* what;
    std::string lineEnd;
    // The listing is searched for the first line directly behind its "| " margin, so a byte-order
    // mark carried into the message would fail the second case.
    std::string first;  // before the first line
  } cases[] = {
      {"LF lines", "\n", ""},
      {"CR LF lines after a byte-order mark", "\r\n", "\xEF\xBB\xBF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory dir;
    std::string text = c.first;
    for (const std::string& line : lines) text += line + c.lineEnd;
    dir.write("msg.txt", text);
    const Outcome posted =
        run(kBinary,
            {{"--utf8", "--rep", "msg.txt", "norvabbs", from, "sam", subject, "801"}, dir.path()});
    ASSERT_EQ(0, posted.status) << posted.err;

    const std::vector<MessageAt> messages =
        messagesAt(member(dir, "NORVABBS.REP", "NORVABBS.MSG").value_or(""));
    ASSERT_EQ(1u, messages.size());
    const std::string& body = messages[0].message.text;
    // Takes off the blanks that fill the last record. For a body of blanks alone npos + 1 is 0,
    // which gives an empty string.
    const std::string stored = body.substr(0, body.find_last_not_of(' ') + 1);
    // Marked Utf8, the whole text must be UTF-8, or the board shows what is not.
    EXPECT_TRUE(isWellFormedUtf8(stored)) << stored;
    const std::vector<IniSection> sections =
        readIni(member(dir, "NORVABBS.REP", "HEADERS.DAT").value_or(""));
    // Neither --headers nor a board packet asks for the file in this run, so --utf8 by itself must
    // bring it about.
    ASSERT_EQ(1u, sections.size());
    EXPECT_EQ("true", sections[0].value("Utf8"));
    EXPECT_EQ(subject, sections[0].value("Subject"));

    const Outcome listed = run(kShowBinary, {{"NORVABBS.REP"}, dir.path()});
    EXPECT_EQ(0, listed.status) << listed.err;
    // The position is kept because the search for the text lines starts from it.
    std::size_t at = listed.out.find("  From   : " + from + "\n");
    EXPECT_NE(std::string::npos, at) << listed.out;
    EXPECT_NE(std::string::npos, listed.out.find("  Subject: " + subject + "\n")) << listed.out;
    for (const std::string& line : lines) {
      // Each search starts at the previous hit, so the lines must appear in their order. After a
      // miss the position is npos and the later lines are reported as well.
      at = listed.out.find("  | " + line + "\n", at);
      EXPECT_NE(std::string::npos, at) << line << "\n" << listed.out;
    }
  }
}

TEST(HeadersDat, TheNumberRepliedToGoesIntoEveryPartsReferenceField) {
  // No number, a number joined by "=", and a number as a separate word. The field is eight
  // characters wide: 4711 is padded with blanks, 99999999 fills it, and no number leaves a 0.
  const struct {
    std::vector<std::string> options;
    std::string reference;  // bytes 109-116
    std::string packet;
  } cases[] = {
      {{}, "0       ", "NORVABBS.MSG"},
      {{"--reply-to=4711"}, "4711    ", "NORVABBS.MSG"},
      {{"--reply-to", "99999999", "--rep"}, "99999999", "NORVABBS.REP"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reference);
    ScratchDirectory dir;
    dir.write("msg.txt", dosLines(100));
    std::vector<std::string> arguments = c.options;
    for (const char* a : {"msg.txt", "norvabbs", "Tomas;Pelligrew", "Reva", "Re: glazes", "801"}) {
      arguments.emplace_back(a);
    }
    const Outcome outcome = run(kBinary, {arguments, dir.path()});
    ASSERT_EQ(0, outcome.status) << outcome.err;
    // With --rep the packet is a member of the archive, otherwise it is a file of its own.
    const std::string packet = c.packet.ends_with(".REP")
                                   ? member(dir, c.packet, "NORVABBS.MSG").value_or("")
                                   : dir.read(c.packet).value_or("");
    const std::vector<MessageAt> messages = messagesAt(packet);
    // The 100 lines make two parts, and the loop below wants the number in both, not just the
    // first.
    ASSERT_EQ(2u, messages.size());
    for (const MessageAt& at : messages) {
      EXPECT_EQ(c.reference, fieldOf(at.message.header, kReferenceField));
    }
  }
}

TEST(HeadersDat, CheckNamesEveryInconsistencyOfAHandMadeFile) {
  // Messages at 0x80 and 0xa00, both in conference 12.
  const std::string packet = earlierPacket(2);
  const std::string at = "NORVABBS.REP:NORVABBS.MSG: ";
  // A section body without fault, one key with each separator, so that a finding can come only
  // from what a case changes around it.
  const std::string good = "Utf8 = false\r\nConference: 12\r\n";
  const struct {
    const char* what;
    std::string name;
    std::string headersDat;
    std::string out;
  } cases[] = {
      {"keys of any case, either separator, blanks", "HEADERS.DAT",
       "[ 80 ]\r\n  utf8 : false\r\nCONFERENCE=12\r\n[a00]\r\nUTF8=true\r\nconference :  12 \r\n",
       checkedClean(2)},
      {"a message without a section", "HEADERS.DAT", "[80]\r\n" + good,
       at + "message 2: no section in HEADERS.DAT\n"},
      {"sections of no message", "HEADERS.DAT",
       "[80]\r\n" + good + "[a00]\r\n" + good + "[100]\r\n" + good + "[msg]\r\n" + good,
       at + "HEADERS.DAT section [100]: no message starts there\n" + at +
           "HEADERS.DAT section [msg]: no message starts there\n"},
      {"conferences that differ", "HEADERS.DAT",
       "[80]\r\nUtf8 = false\r\nConference:\r\n[a00]\r\nUtf8 = false\r\nConference: 801\r\n",
       at + "message 1: HEADERS.DAT section [80]: conference (empty), header 12\n" + at +
           "message 2: HEADERS.DAT section [a00]: conference 801, header 12\n"},
      {"names boards do not look up", "HEADERS.DAT", "[0080]\r\n" + good + "[A00]\r\n" + good,
       at + "message 1: HEADERS.DAT section [0080]: not named [80], as boards look it up\n" + at +
           "message 2: HEADERS.DAT section [A00]: not named [a00], as boards look it up\n"},
      {"a section without Utf8", "HEADERS.DAT",
       "[80]\r\nConference: 12\r\nUtf8-ish = no\r\n[a00]\r\n" + good,
       at + "message 1: HEADERS.DAT section [80]: no Utf8 key\n"},
      {"a repeated section", "HEADERS.DAT",
       "[80]\r\n" + good + "[a00]\r\n" + good + "[80]\r\n" + good,
       at + "message 1: HEADERS.DAT section [80]: a second section for the message\n"},
      // In the messages' order, then the sections of no message; the member named as stored.
      {"all at once, LF lines", "headers.dat", "[5]\nUtf8=false\n[A00]\nConference: 13\n",
       at + "message 1: no section in headers.dat\n" + at +
           "message 2: headers.dat section [A00]: not named [a00], as boards look it up\n" + at +
           "message 2: headers.dat section [A00]: no Utf8 key\n" + at +
           "message 2: headers.dat section [A00]: conference 13, header 12\n" + at +
           "headers.dat section [5]: no message starts there\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory dir;
    zipArchive(dir, "NORVABBS.REP", {{"NORVABBS.MSG", packet}, {c.name, c.headersDat}});
    const Outcome checked = run(kShowBinary, {{"--check", "NORVABBS.REP"}, dir.path()});
    EXPECT_EQ(c.out, checked.out);
    // Findings are the checker's regular result and go to standard output; the error stream stays
    // empty even where the status is 65.
    EXPECT_EQ("", checked.err);
    // The expected status follows from the expected text: 0 for the clean line, 65 for anything
    // else.
    EXPECT_EQ(c.out == checkedClean(2) ? 0 : 65, checked.status);
  }
}

// Cuts what is too long and fills what is too short, so the result has exactly the width: "4711"
// at 8 becomes "4711    ".
std::string field(const std::string& value, std::size_t width) {
  std::string padded = value.substr(0, width);
  padded.resize(width, ' ');
  return padded;
}

// A message of the board's MESSAGES.DAT: its number in the conference text field, the text's
// lines ended by 0xE3, padded to whole records.
std::string boardMessage(int number, std::uint16_t conference, const std::string& from,
                         const std::string& subject, const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + kLineTerminator;
  // Rounds up to whole records. The first message's two lines take 34 and 13 bytes; (47 + 127) /
  // 128 * 128 gives 128.
  text.resize((text.size() + kRecordSize - 1) / kRecordSize * kRecordSize, ' ');
  // The fields must add up to one record of 128 bytes, or all that follows is read at shifted
  // places: 21 up to the time, 75 for the three names, 12 blanks, 8 for the reference, 6 for the
  // block count, then flag, conference and three blanks. The count includes this header, so 128
  // bytes of text give 2.
  std::string header = " " + field(std::to_string(number), 7) + "12-20-2610:00" +
                       field("TOMAS PELLIGREW", 25) + field(from, 25) + field(subject, 25) +
                       std::string(12, ' ') + field("0", 8) +
                       field(std::to_string(text.size() / kRecordSize + 1), 6) + kActiveFlag;
  // Low byte first: 801 is 0x321 and goes in as 0x21, 0x03.
  header += static_cast<char>(conference & 0xFF);
  header += static_cast<char>(conference >> 8);
  header += "   ";
  return header + text;
}

TEST(HeadersDat, AReplyTakesToSubjectAndMessageIdFromTheBoardsMessage) {
  // The first message carries its ID in an @MSGID line; the second's comes from the board's
  // HEADERS.DAT, with the whole sender and subject.
  const std::string first = boardMessage(4711, 801, "REVA HOLTMANN", "Glaze recipes",
                                         {"@MSGID: <4711.talk@norva.example>", "Who has one?"});
  const std::string messagesDat =
      field("Produced by Norva BBS mail door", kRecordSize) + first +
      boardMessage(4712, 801, "ADA", "Re: Kiln firing schedule", {"Cone 6 it is."});
  // The first section has neither sender nor message ID, so those must come from the message
  // itself. The second section's name is computed: 128 for the leading record and 256 for the
  // first message give [180]. Its sender and subject differ from that message's header, which
  // shows which of the two was used.
  const std::string boardHeaders =
      crLf({"[80]", "Utf8 = false", "Conference: 801", "",
            "[" + lowerHex(kRecordSize + first.size()) + "]", "Utf8 = false",
            "Message-ID:  <4712.talk@norva.example>", "Sender:  Ada Quill",
            "Subject:  Re: Kiln firing, spring", "Conference: 801", ""});
  const struct {
    const char* what;
    std::vector<std::string> arguments;
    int status;
    std::string err;
    // To is expected in upper case, in the section as in the header. "Re: " is put before a
    // subject taken over, unless it already begins so; a subject given on the command line stays
    // as it is.
    std::string to, subject, inReplyTo;  // as the posted message's header and section hold them
  } cases[] = {
      {"To and Subject from an @MSGID message",
       {"--reply-to=4711", "--rep", "msg.txt", "norvabbs", "Tomas;Pelligrew", "-", "-", "801"},
       0,
       "",
       "REVA HOLTMANN",
       "Re: Glaze recipes",
       "<4711.talk@norva.example>"},
      {"from its section, a subject that begins with Re: kept",
       {"--reply-to=4712", "--rep", "msg.txt", "norvabbs", "Tomas;Pelligrew", "-", "-", "801"},
       0,
       "",
       "ADA QUILL",
       "Re: Kiln firing, spring",
       "<4712.talk@norva.example>"},
      {"To and Subject given",
       {"--reply-to=4711", "--rep", "msg.txt", "norvabbs", "Tomas;Pelligrew", "Jo", "Glazes",
        "801"},
       0,
       "",
       "JO",
       "Glazes",
       "<4711.talk@norva.example>"},
      {"a number the board does not hold",
       {"--reply-to=4713", "--rep", "msg.txt", "norvabbs", "Tomas;Pelligrew", "Jo", "Glazes",
        "801"},
       0,
       "Warning: NORVABBS.QWK holds no message 4713 in conference 801; the reply refers to that "
       "number all the same\n",
       "JO",
       "Glazes",
       ""},
      {"a number of another conference, with \"-\"",
       {"--reply-to=4711", "--rep", "msg.txt", "norvabbs", "Tomas;Pelligrew", "-", "Glazes", "802"},
       65,
       "Not posted: To and Subject \"-\" are taken from the message answered, and NORVABBS.QWK "
       "holds no message 4711 in conference 802\n",
       "",
       "",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory dir;
    dir.write("msg.txt", "Hello\r\n");
    zipArchive(dir, "NORVABBS.QWK",
               {{"CONTROL.DAT", controlDat()},
                {"MESSAGES.DAT", messagesDat},
                {"HEADERS.DAT", boardHeaders}});
    const Outcome outcome = run(kBinary, {c.arguments, dir.path()});
    EXPECT_EQ(c.status, outcome.status);
    EXPECT_EQ(c.err, outcome.err);
    if (c.status != 0) {
      // A refused reply must leave no archive behind, not even an empty one.
      EXPECT_FALSE(dir.read("NORVABBS.REP").has_value());
      continue;
    }
    const std::vector<MessageAt> messages =
        messagesAt(member(dir, "NORVABBS.REP", "NORVABBS.MSG").value_or(""));
    ASSERT_EQ(1u, messages.size());
    const PacketMessage& posted = messages[0].message;
    // The cases all begin with the --reply-to option, so cutting its prefix leaves the number. It
    // must be in the field even for 4713, which the board does not hold.
    EXPECT_EQ(field(c.arguments[0].substr(std::string_view("--reply-to=").size()), 8),
              fieldOf(posted.header, kReferenceField));
    EXPECT_EQ(c.to, trimmed(posted.toName));
    EXPECT_EQ(c.subject, trimmed(posted.subject));
    // The board's packet carries HEADERS.DAT: the archive gets one, with the whole fields.
    const std::vector<IniSection> sections =
        readIni(member(dir, "NORVABBS.REP", "HEADERS.DAT").value_or(""));
    ASSERT_EQ(1u, sections.size());
    EXPECT_EQ(c.to, sections[0].value("To"));
    EXPECT_EQ(c.subject, sections[0].value("Subject"));
    // For 4713 there is no message to take an ID from; a key that is absent and one that is empty
    // both pass there.
    EXPECT_EQ(c.inReplyTo, sections[0].value("In-Reply-To").value_or(""));
  }
}

}  // namespace
}  // namespace quorvel::e2e
