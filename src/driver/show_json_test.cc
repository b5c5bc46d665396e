// quorvel-show --json: the document holds what the listing and the check show, so scripts never
// read the listing.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "board/board_fixtures.h"
#include "codec/cp437_codec.h"
#include "driver/program.h"
#include "driver/show.h"
#include "driver/show_fixtures.h"
#include "fakes/fake_host.h"
#include "text/record_layout.h"
#include "text/utf8.h"

namespace quorvel {
namespace {

using namespace showfixtures;
using Json = nlohmann::json;

// What one run of quorvel-show left behind: its exit status and the bytes of both outputs.
struct Shown {
  int status = 0;
  std::string out;
  std::string err;
};

// Empties both sinks before the run, so a test can run the listing and then --json on one host and
// each Shown holds the output of its own run only.
Shown show(FakeHost& host, const std::vector<std::string>& arguments) {
  host.outSink.clear();
  host.errSink.clear();
  Shown shown;
  shown.status = runShow(arguments, host.platform());
  shown.out = host.outSink.bytes();
  shown.err = host.errSink.bytes();
  return shown;
}

// The document, which must be ASCII (every other character escaped) and parse.
Json document(const Shown& shown) {
  EXPECT_TRUE(isAscii(shown.out)) << shown.out;
  // Malformed JSON makes parse throw, which fails the test. This Json sorts its keys, unlike the
  // one that writes the document, so no test here depends on the order of keys.
  return Json::parse(shown.out);
}

// A message as the listing shows it, in UTF-8 (the listing writes CP437 as it is).
struct ListedMessage {
  int number = 0;
  int records = 0;
  std::string date;
  std::string time;
  int conference = 0;
  // Empty when the listing shows only the number.
  std::optional<std::string> conferenceName;
  std::string status;
  std::string from;
  std::string to;
  std::string subject;
  std::string text;  // the lines joined by LF
};

// The packets of a listing by the name it shows, their ID and messages. utf8: the names of the
// packets whose messages of these numbers are UTF-8; all others are CP437.
std::map<std::string, std::pair<std::string, std::vector<ListedMessage>>> packetsOfListing(
    const std::string& listing, const std::map<std::string, std::vector<int>>& utf8 = {}) {
  // The first group is greedy and so takes an archive's colon along: "NORVABBS.REP:NORVABBS.MSG:
  // packet NORVABBS, 2 message(s)" gives the name NORVABBS.REP:NORVABBS.MSG and the ID NORVABBS.
  static const std::regex kPacketLine("(.*): packet (.*), [0-9]+ message\\(s\\)");
  // The conference number is the one in parentheses: "conference -1 (65535)  private" gives 65535
  // in group 5. Group 6 is the optional comma with the board's name, group 7 the name alone, group
  // 8 the status.
  static const std::regex kMessageLine(
      "Message ([0-9]+) \\(([0-9]+) records\\)  (\\S+) (\\S+)  conference .* \\(([0-9]+)(, "
      "(.*))?\\)  (private|public)");
  std::map<std::string, std::pair<std::string, std::vector<ListedMessage>>> packets;
  // Points into the map, whose elements stay in place when others are added. It is null until a
  // packet line is met, so message and field lines must come after one.
  std::vector<ListedMessage>* messages = nullptr;
  std::string packet;
  bool isUtf8 = false;
  bool firstLine = true;
  // Reads isUtf8 at the time of the call, so the From, To, Subject and text lines follow the
  // message line above them.
  const auto text = [&](const std::string& bytes) {
    return isUtf8 ? bytes : Cp437Codec::cp437ToUtf8(bytes);
  };
  std::size_t start = 0;
  // Takes only lines that end in LF; a rest without one is dropped.
  for (std::size_t end = listing.find('\n'); end != std::string::npos;
       start = end + 1, end = listing.find('\n', start)) {
    const std::string line = listing.substr(start, end - start);
    std::smatch match;
    if (std::regex_match(line, match, kPacketLine)) {
      packet = match[1];
      packets[packet].first = match[2];
      messages = &packets[packet].second;
    } else if (std::regex_match(line, match, kMessageLine)) {
      ListedMessage message;
      message.number = std::stoi(match[1]);
      message.records = std::stoi(match[2]);
      message.date = match[3];
      message.time = match[4];
      message.conference = std::stoi(match[5]);
      if (match[7].matched) message.conferenceName = text(match[7]);
      message.status = match[8];
      const auto found = utf8.find(packet);
      isUtf8 = found != utf8.end() && std::find(found->second.begin(), found->second.end(),
                                                message.number) != found->second.end();
      firstLine = true;
      messages->push_back(message);
    } else if (line.starts_with("  From   : ")) {
      // 11 is the length of "  From   : ", and the To and Subject labels are padded to the same
      // width.
      messages->back().from = text(line.substr(11));
    } else if (line.starts_with("  To     : ")) {
      messages->back().to = text(line.substr(11));
    } else if (line.starts_with("  Subject: ")) {
      messages->back().subject = text(line.substr(11));
    } else if (line.starts_with("  | ")) {
      std::string& joined = messages->back().text;
      // A flag, not a test for empty text, so a message that starts with a blank line keeps its
      // first line break, as the document does.
      if (!firstLine) joined += '\n';
      joined += text(line.substr(4));
      firstLine = false;
    }
  }
  return packets;
}

// Runs each case twice on one host, as the listing and with --json, and compares the two field by
// field. The expected values are thus read back from the listing and not written out by hand, so a
// change that alters both outputs alike passes here.
TEST(ShowJson, EveryMessageHoldsWhatTheListingShowsOfIt) {
  // The board's own packet names conference 801.
  fixtures::ControlDatFile control;
  control.serialAndId = "30441,NORVABBS";
  // \x84 is ä in CP437, so the name must reach the document converted to UTF-8.
  control.conferences = {{"801", "General \x84rger"}, {"802", "Staff"}};
  FakeBoardPackets::Packet board;
  board.controlDat = control.bytes();

  FakeFileSystem accents;
  // In CP437 this is "Jäger" writing "Grüße", then a tab and "an ¢"; \xE3 ends the lines. The
  // literal is split after \xE1 because the e that follows would otherwise be read as another hex
  // digit of the escape.
  post(accents, request("12", "J\x84ger", ' '),
       {"Gr\x81\xE1"
        "e\xE3\tan \x9B\xE3"});
  // UTF-8 text and fields, and a CP437 subject in HEADERS.DAT.
  const std::string utf8Text =
      "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\n\xE3\x81\x93\xE3\x82\x93 caf\xC3\xA9\n";
  // The offsets are those of headersPacket's two messages. The first section is CP437 and gives
  // only a longer Subject; the second is UTF-8 and gives Subject and To, so both encodings pass
  // through fields that replace the header's.
  const std::string sections =
      "[80]\r\nUtf8 = false\r\nSubject: Gr\x81\xE1"
      "e an alle, mehr als 25 Zeichen lang\r\n"
      "Conference: 801\r\n\r\n[a80]\r\nUtf8 = true\r\nSubject: \xE4\xBB\xB6\xE5\x90\x8D a subject "
      "far longer than the header's 25\r\nTo: \xE5\xB1\xB1\xE7\x94\xB0\r\nConference: 802\r\n";
  const struct {
    const char* what;
    std::map<std::string, std::string> files;
    std::string argument;
    // Adds the board's own packet, from which the conference names come.
    bool withBoard;
    // Handed to packetsOfListing, since the listing's bytes do not say which encoding a message
    // has.
    std::map<std::string, std::vector<int>> utf8;
  } cases[] = {
      {"a bare packet", {{"NORVABBS.MSG", twoMessagePacket()}}, "NORVABBS.MSG", false, {}},
      {"conferences named by the board",
       {{"NORVABBS.MSG", twoMessagePacket()}},
       "norvabbs.msg",
       true,
       {}},
      {"CP437 accents",
       {{"NORVABBS.MSG", accents.bytesOf("NORVABBS.MSG").value_or("")}},
       "NORVABBS.MSG",
       false,
       {}},
      {"an archive and its sections",
       {{"NORVABBS.REP", zipOf({{"NORVABBS.MSG", headersPacket()},
                                {"HEADERS.DAT", kFirstSection + kSecondSection}})}},
       "NORVABBS.REP",
       true,
       {}},
      {"a UTF-8 message and the whole fields of the sections",
       {{"NORVABBS.REP",
         zipOf({{"NORVABBS.MSG", headersPacket(utf8Text)}, {"HEADERS.DAT", sections}})}},
       "NORVABBS.REP",
       false,
       {{"NORVABBS.REP:NORVABBS.MSG", {2}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeHost host;
    for (const auto& [name, bytes] : c.files) host.disk.addFile(name, bytes);
    if (c.withBoard) host.boards.addPacket("NORVABBS.QWK", board);
    const Shown listing = show(host, {c.argument});
    // Without a good listing there is nothing to compare with, so the case stops here.
    ASSERT_EQ(0, listing.status) << listing.err;
    const auto listed = packetsOfListing(listing.out, c.utf8);
    ASSERT_EQ(1u, listed.size());
    const Shown shown = show(host, {"--json", c.argument});
    EXPECT_EQ(0, shown.status) << shown.err;
    EXPECT_EQ("", shown.err);
    const Json json = document(shown);
    ASSERT_EQ(1u, json.at("files").size());
    const Json& file = json.at("files").at(0);
    // The name as typed: "norvabbs.msg" stays in lower case though the disk holds NORVABBS.MSG.
    EXPECT_EQ(c.argument, file.at("name"));
    ASSERT_EQ(listed.size(), file.at("packets").size());
    const Json& packet = file.at("packets").at(0);
    // at throws when the listing has no packet of this name, so this line also checks that both
    // outputs name the packet alike.
    const auto& [id, messages] = listed.at(packet.at("name").get<std::string>());
    EXPECT_EQ(id, packet.at("id"));
    ASSERT_EQ(messages.size(), packet.at("messages").size());
    for (std::size_t i = 0; i < messages.size(); ++i) {
      SCOPED_TRACE(i);
      const ListedMessage& expected = messages.at(i);
      const Json& message = packet.at("messages").at(i);
      EXPECT_EQ(expected.number, message.at("number"));
      EXPECT_EQ(expected.records, message.at("records"));
      EXPECT_EQ(expected.date, message.at("date"));
      EXPECT_EQ(expected.time, message.at("time"));
      EXPECT_EQ(expected.status, message.at("status"));
      EXPECT_EQ(expected.conference, message.at("conference").at("number"));
      const Json& conference = message.at("conference");
      // Two optionals are compared, so a name missing on one side only is a failure: the document
      // must leave the key out where the listing shows no name.
      EXPECT_EQ(expected.conferenceName,
                conference.contains("name")
                    ? std::optional(conference.at("name").get<std::string>())
                    : std::nullopt);
      EXPECT_EQ(expected.from, message.at("from"));
      EXPECT_EQ(expected.to, message.at("to"));
      EXPECT_EQ(expected.subject, message.at("subject"));
      EXPECT_EQ(expected.text, message.at("text"));
    }
  }
}

// Takes the lines of --check as the expected problems, then runs --json with and without --check.
// The problems must be the same both times; only the exit status may differ.
TEST(ShowJson, TheProblemsAreTheCheckLinesAndTheStatusIsTheirs) {
  std::string wrongFields = twoMessagePacket();
  // Message 1's header is record 2, right after the ID record, so it starts one record into the
  // file.
  wrongFields.replace(kRecordSize + kStatusField.offset, 1, "-");
  // Message 1 fills records 2 and 3, so message 2's header is record 4, three records in. The new
  // date is as long as the old, 8 bytes, so nothing behind it moves.
  wrongFields.replace(3 * kRecordSize + kDateField.offset, 8, "12/22/26");
  // Its messages start at 0x80 and 0xa80, so a section [a00] below matches neither. The second is
  // a header and one text record; without the last record its block count runs past the end.
  const std::string packet = headersPacket();
  const struct {
    const char* what;
    std::string fileName;
    std::string file;
    int listingStatus;  // without --check
  } cases[] = {
      {"clean", "NORVABBS.MSG", twoMessagePacket(), 0},
      {"fields a board would refuse", "NORVABBS.MSG", wrongFields, 0},
      {"the name of another board", "KILNBBS.MSG", twoMessagePacket(), 0},
      {"a torn last record", "NORVABBS.MSG", twoMessagePacket() + "torn", 65},
      {"HEADERS.DAT against its packet", "NORVABBS.REP",
       zipOf({{"NORVABBS.MSG", packet},
              {"HEADERS.DAT", "[80]\r\nUtf8 = false\r\nConference: 12\r\n[a00]\r\n"}}),
       0},
      {"HEADERS.DAT of a packet whose messages cannot all be found", "NORVABBS.REP",
       zipOf({{"NORVABBS.MSG", packet.substr(0, packet.size() - kRecordSize)},
              {"HEADERS.DAT", kFirstSection + kSecondSection}}),
       65},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeHost host;
    host.disk.addFile(c.fileName, c.file);
    const Shown check = show(host, {"--check", c.fileName});
    std::vector<std::string> problems;
    std::string name;
    // Splits each line at its first ": ". In "NORVABBS.REP:NORVABBS.MSG: record 1" the archive's
    // colon has no blank after it, so the name stays whole and the problem starts two characters
    // after it.
    for (std::size_t start = 0, end = check.out.find('\n'); end != std::string::npos;
         start = end + 1, end = check.out.find('\n', start)) {
      const std::string line = check.out.substr(start, end - start);
      // Such a line is no problem. If it is the only one, name stays empty and the comparison of
      // names below is left out.
      if (line.ends_with("no problem found")) continue;
      name = line.substr(0, line.find(": "));
      problems.push_back(line.substr(name.size() + 2));
    }
    // The plain listing fails only for packets that are not whole, not for fields a board would
    // refuse.
    EXPECT_EQ(c.listingStatus, show(host, {c.fileName}).status);

    for (const bool withCheck : {false, true}) {
      SCOPED_TRACE(withCheck);
      const Shown shown = withCheck ? show(host, {"--json", "--check", c.fileName})
                                    : show(host, {"--json", c.fileName});
      // With --check the status is that of the check; without it, that of the listing.
      EXPECT_EQ(withCheck ? check.status : c.listingStatus, shown.status);
      const Json json = document(shown);
      const Json& entry = json.at("files").at(0).at("packets").at(0);
      if (!name.empty()) {
        EXPECT_EQ(name, entry.at("name"));
      }
      // Compares the wording and the order, and expects an empty array, not a missing key, when
      // there are no problems.
      EXPECT_EQ(Json(problems), entry.at("problems"));
    }
  }
}

// Every case is run as missing.msg, and the listing and --json must agree on the exit status and
// on each byte of the error output. The document is then held against the entry written out in the
// case.
TEST(ShowJson, FilesThatCannotBeListedStandInTheDocumentWithTheListingsWords) {
  // An ID record, a message of 2 records and one of 3. With the last record cut off, message 2
  // runs past the end and only message 1 is listed.
  const std::string packet = twoMessagePacket();
  const std::string sections = kFirstSection + kSecondSection;
  const struct {
    const char* what;
    // The archives are called missing.msg too, so it is their content and not their name that
    // makes them archives. Empty means that no file is put on the disk.
    std::string fileName;
    std::string file;
    // 66 where the file or a member cannot be read, 65 where it can be read but is no whole packet
    // or no usable archive.
    int status;
    // A damaged member leaves the other packets in place: its error stands in its own packet's
    // entry. The error of a damaged HEADERS.DAT stands in the file's entry, and the packet is
    // still listed.
    Json entry;  // the file's
  } cases[] = {
      {"a missing file", "", "", 66, {{"name", "missing.msg"}, {"error", "cannot be read"}}},
      {"a message past the end", "missing.msg", packet.substr(0, packet.size() - kRecordSize), 65,
       Json::parse(R"({"name": "missing.msg", "packets": [{"name": "missing.msg", "id": "NORVABBS",
         "messages": [{"number": 1, "records": 2}], "problems": [
         "record 1, packet ID: not the name of the file",
         "message 2, record 4, conference: outside 0 to 65535",
         "message 2, record 4, block count: runs past the end of the packet"],
         "error": "not a whole reply packet: message 2, record 4, block count: runs past the end of the packet"}]})")},
      {"no ZIP archive",
       "missing.msg",
       "PK\x03\x04 and nothing a ZIP holds",
       65,
       {{"name", "missing.msg"}, {"error", "not a readable ZIP archive"}}},
      {"an archive without a packet",
       "missing.msg",
       zipOf({{"HEADERS.DAT", sections}}),
       65,
       {{"name", "missing.msg"}, {"error", "holds no .MSG member"}}},
      {"a damaged member", "missing.msg",
       zipOf({{"NORVABBS.MSG", packet}, {"KILNBBS.MSG", packet}}, "KILNBBS.MSG"), 66,
       Json::parse(R"({"name": "missing.msg", "packets": [{"name": "missing.msg:NORVABBS.MSG",
         "id": "NORVABBS", "messages": [{"number": 1}, {"number": 2}], "problems": [
         "message 2, record 4, conference: outside 0 to 65535"]},
         {"name": "missing.msg:KILNBBS.MSG", "error": "cannot be read"}]})")},
      {"a damaged HEADERS.DAT", "missing.msg",
       zipOf({{"NORVABBS.MSG", packet}, {"HEADERS.DAT", sections}}, "HEADERS.DAT"), 66,
       Json::parse(R"({"name": "missing.msg", "error": "HEADERS.DAT: cannot be read", "packets": [
         {"name": "missing.msg:NORVABBS.MSG", "id": "NORVABBS", "messages": [{"number": 1},
         {"number": 2}], "problems": ["message 2, record 4, conference: outside 0 to 65535"]}]})")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeHost host;
    if (!c.fileName.empty()) host.disk.addFile(c.fileName, c.file);
    const Shown listing = show(host, {"missing.msg"});
    const Shown shown = show(host, {"--json", "missing.msg"});
    EXPECT_EQ(c.status, shown.status);
    EXPECT_EQ(listing.status, shown.status);
    EXPECT_EQ(listing.err, shown.err);
    const Json json = document(shown);
    ASSERT_EQ(1u, json.at("files").size());
    const Json& file = json.at("files").at(0);
    // What the case names, and only that: messages by their first keys.
    EXPECT_EQ(c.entry.size(), file.size()) << file.dump();
    // The sizes were compared above, so with each named key found, the file's entry has no others:
    // a missing file, for one, must have no "packets".
    for (const auto& [key, value] : c.entry.items()) {
      SCOPED_TRACE(key);
      if (key != "packets") {
        EXPECT_EQ(value, file.at(key));
        continue;
      }
      ASSERT_EQ(value.size(), file.at(key).size()) << file.dump();
      for (std::size_t i = 0; i < value.size(); ++i) {
        for (const auto& [packetKey, packetValue] : value[i].items()) {
          SCOPED_TRACE(packetKey);
          const Json& got = file.at(key).at(i).at(packetKey);
          // Packets are compared by the keys the case names, and all of these but "messages" as
          // whole values.
          if (packetKey != "messages") {
            EXPECT_EQ(packetValue, got);
            continue;
          }
          // The number of messages must match exactly, so a message that was cut off and listed
          // all the same would fail here.
          ASSERT_EQ(packetValue.size(), got.size());
          for (std::size_t m = 0; m < packetValue.size(); ++m) {
            for (const auto& [field, expected] : packetValue[m].items()) {
              EXPECT_EQ(expected, got.at(m).at(field)) << field;
            }
          }
        }
      }
    }
  }
}

// Posts a message with the program itself, then reads the packet back with --json, so the writer's
// QWKE lines and the reader's handling of them are tested together.
TEST(ShowJson, TheWholeFieldsComeFromTheQwkeLinesAndTheHeadersOwnStayBeside) {
  // The semicolons become spaces in the message. In full this name has 37 characters; the header
  // keeps the first 25, "TOMAS PELLIGREW OF THE NO".
  const std::string longFrom = "Tomas;Pelligrew;of;the;Northern;Shore";
  const std::string longSubject = "A;subject;far;longer;than;the;header;holds";
  const struct {
    const char* what;
    std::vector<std::string> arguments;
    // The "header" value is compared as a whole object. From and To come out in capitals, Subject
    // as typed; an address keeps its case in "to" but not in the header's own field.
    Json fields;  // from, to, subject, header
  } cases[] = {
      {"fields that fit the header",
       {"msg.txt", "norvabbs", "Tomas", "Sysop", "Short", "801"},
       {{"from", "TOMAS"},
        {"to", "SYSOP"},
        {"subject", "Short"},
        {"header", {{"from", "TOMAS"}, {"to", "SYSOP"}, {"subject", "Short"}}}}},
      {"long fields in QWKE lines",
       {"msg.txt", "norvabbs", longFrom, "Reva;Holtmann;of;the;Southern;Shore;Club", longSubject,
        "801"},
       {{"from", "TOMAS PELLIGREW OF THE NORTHERN SHORE"},
        {"to", "REVA HOLTMANN OF THE SOUTHERN SHORE CLUB"},
        {"subject", "A subject far longer than the header holds"},
        {"header",
         {{"from", "TOMAS PELLIGREW OF THE NO"},
          {"to", "REVA HOLTMANN OF THE SOUT"},
          {"subject", "A subject far longer than"}}}}},
      {"mail to an address: To and Subject first, the address in its case",
       {"msg.txt", "norvabbs", longFrom, "reva.holtmann@southern-shore.example", longSubject, "0"},
       {{"from", "TOMAS PELLIGREW OF THE NORTHERN SHORE"},
        {"to", "reva.holtmann@southern-shore.example"},
        {"subject", "A subject far longer than the header holds"},
        {"header",
         {{"from", "TOMAS PELLIGREW OF THE NO"},
          {"to", "REVA.HOLTMANN@SOUTHERN-SH"},
          {"subject", "A subject far longer than"}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeHost host;
    host.disk.addFile("MSG.TXT", "Hello\r\n");
    ASSERT_EQ(0, runProgram(c.arguments, host.platform())) << host.errSink.bytes();
    const Json json = document(show(host, {"--json", "NORVABBS.MSG"}));
    const Json& message = json.at("files").at(0).at("packets").at(0).at("messages").at(0);
    for (const auto& [key, value] : c.fields.items()) EXPECT_EQ(value, message.at(key)) << key;
    // A bare packet has no HEADERS.DAT, so no message in it is marked as UTF-8.
    EXPECT_EQ(false, message.at("utf8"));
  }
}

// Shows that stray bytes are no failure: the run ends with 0, and each byte that is part of no
// UTF-8 character is converted by itself while the good characters around it stay.
TEST(ShowJson, BytesOfNoUtf8CharacterAreTakenAsCp437) {
  FakeHost host;
  // A message marked UTF-8 whose text and To are not all UTF-8, beside a CP437 one.
  FakeFileSystem scratch;
  // The é is well formed and stays. \xFF becomes CP437's no-break space, \x84 its ä, and \xE3,
  // which ends a line in CP437 messages, is a lone byte here and becomes π.
  post(scratch, request("801", "Sysop", ' '), {"caf\xC3\xA9 and \xFF\x84\n\xE3\n"});
  // Begins with the same bytes for é, but is marked as CP437: \xC3 and \xA9 become the two
  // characters ├ and ⌐, and \xE3 ends the line.
  post(scratch, request("801", "Sysop", ' '), {"caf\xC3\xA9\xE3"});
  const std::string packet = scratch.bytesOf("NORVABBS.MSG").value_or("");
  // The first message fills two records from 0x80, so the second starts at 0x80 + 2 * 0x80 =
  // 0x180. The first section's To is CP437 under a UTF-8 mark, which must give "Räva" and not an
  // error.
  host.disk.addFile(
      "NORVABBS.REP",
      zipOf({{"NORVABBS.MSG", packet},
             {"HEADERS.DAT", "[80]\nUtf8 = true\nTo: R\x84va\n[180]\nUtf8 = false\n"}}));
  const Shown shown = show(host, {"--json", "NORVABBS.REP"});
  EXPECT_EQ(0, shown.status) << shown.err;
  const Json json = document(shown);
  const Json& messages = json.at("files").at(0).at("packets").at(0).at("messages");
  ASSERT_EQ(2u, messages.size());
  EXPECT_EQ(true, messages.at(0).at("utf8"));
  EXPECT_EQ("caf\xC3\xA9 and \xC2\xA0\xC3\xA4\n\xCF\x80", messages.at(0).at("text"));
  EXPECT_EQ("R\xC3\xA4va", messages.at(0).at("to"));
  EXPECT_EQ(false, messages.at(1).at("utf8"));
  EXPECT_EQ("caf\xE2\x94\x9C\xE2\x8C\x90", messages.at(1).at("text"));
}

// A file that cannot be read takes its place in the array like any other and does not keep the
// files after it from being described.
TEST(ShowJson, OneDocumentForAllFilesInTheirOrder) {
  FakeHost host;
  host.disk.addFile("NORVABBS.MSG", twoMessagePacket());
  const Shown shown = show(host, {"--json", "missing.msg", "NORVABBS.MSG", "--json"});
  EXPECT_EQ(66, shown.status);  // "--json" after a name is a file of that name
  // The errors come in the order of the arguments.
  EXPECT_EQ("missing.msg: cannot be read\n--json: cannot be read\n", shown.err);
  const Json json = document(shown);
  ASSERT_EQ(3u, json.at("files").size());
  EXPECT_EQ("missing.msg", json.at("files").at(0).at("name"));
  EXPECT_EQ(2u, json.at("files").at(1).at("packets").at(0).at("messages").size());
  EXPECT_EQ("--json", json.at("files").at(2).at("name"));
}

}  // namespace
}  // namespace quorvel
