// quorvel-show --json and --export on what the real quorvel wrote: the document read with jq as
// a script would read it, and an export posted again giving the same message, in any locale.
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive_files.h"
#include "harness.h"
#include "packet/packet_reader.h"

namespace quorvel::e2e {
namespace {

const std::string kBinary = QUORVEL_BINARY;
const std::string kShowBinary = QUORVEL_SHOW_BINARY;

// jq as the shell finds it; empty when it is not installed.
std::string jqPath() {
  // The shell prints the path with a newline after it, so the result is cut at the first newline;
  // left on, it would become part of the program name given to run().
  const Outcome found = run("/bin/sh", {{"-c", "command -v jq"}, "/"});
  if (found.status != 0 || found.out.empty()) return "";
  return found.out.substr(0, found.out.find('\n'));
}

// Every field over the header's 25 characters, so the text begins with QWKE lines.
const std::vector<std::string> kFields = {"norvabbs", "Tomas;Pelligrew;of;the;Northern;Shore",
                                          "Reva;Holtmann;of;the;Southern;Shore;Club",
                                          "Gr\xC3\xBC\xC3\x9F"
                                          "e;an;alle;und;ein;langer;Betreff",
                                          "801"};

// Builds the arguments of one posting: the options, the text file, then the five fields, as in
// --rep msg.txt norvabbs ... 801. The options come by value, so the list in a test's table stays
// as it was and can be used for the second posting.
std::vector<std::string> post(std::vector<std::string> options, const std::string& text) {
  options.push_back(text);
  options.insert(options.end(), kFields.begin(), kFields.end());
  return options;
}

// The texts of the packet's messages as stored.
std::vector<std::string> textsOf(const std::string& packet) {
  // A packet that does not parse is recorded as a failure and gives an empty list, because gtest's
  // ASSERT macros cannot be used in a function that returns a value. The caller has to check the
  // count before it relies on the texts.
  const Result<ReplyPacketContents> contents = readReplyPacket(packet);
  EXPECT_TRUE(contents.ok()) << "not a whole packet";
  std::vector<std::string> texts;
  if (!contents.ok()) return texts;
  for (const PacketMessage& message : contents.value().messages) texts.push_back(message.text);
  return texts;
}

TEST(ShowJsonEndToEnd, JqReadsTheMessagesOfPacketsAndArchivesAndTheFilesThatFailed) {
  const std::string jq = jqPath();
  if (jq.empty()) GTEST_SKIP() << "jq is not installed (scripts/install-deps installs it)";
  ScratchDirectory dir;
  dir.write("msg.txt",
            "Gr\xC3\xBC\xC3\x9F"
            "e\r\n\r\nLine two\r\n");
  // Both postings go to the same folder, one leaving a bare packet and the other an archive, so
  // that a single document covers both kinds.
  ASSERT_EQ(0, run(kBinary, {post({}, "msg.txt"), dir.path()}).status);
  ASSERT_EQ(0, run(kBinary, {post({"--rep", "--utf8"}, "msg.txt"), dir.path()}).status);
  const Outcome shown =
      run(kShowBinary, {{"--json", "NORVABBS.MSG", "norvabbs.rep", "missing.msg"}, dir.path()});
  // One missing file decides the exit status, yet the document on standard output still has to
  // hold all three files, which the filters below rely on.
  EXPECT_EQ(66, shown.status);
  EXPECT_EQ("missing.msg: cannot be read\n", shown.err);

  // The []? in the filters passes over a file without packets, such as missing.msg, where a plain
  // [] would make jq fail. The header's subject stops after 25 characters, at "ein lan", while
  // .subject is whole. In the archive's text four lines come before the posted ones, so .[4:7]
  // takes the three lines of msg.txt, and its empty middle line gives the double slash.
  const struct {
    const char* filter;
    std::string out;
  } cases[] = {
      {".files[].name", "NORVABBS.MSG\nnorvabbs.rep\nmissing.msg\n"},
      {".files[] | select(.error) | \"\\(.name): \\(.error)\"", "missing.msg: cannot be read\n"},
      {".files[].packets[]? | \"\\(.name) \\(.id) \\(.messages | length) \\(.problems | length)\"",
       "NORVABBS.MSG NORVABBS 1 0\nnorvabbs.rep:NORVABBS.MSG NORVABBS 1 0\n"},
      // The whole fields of the QWKE lines, UTF-8 whether the message is or not.
      {".files[].packets[]?.messages[] | \"\\(.utf8) \\(.subject) | \\(.to)\"",
       "false Gr\xC3\xBC\xC3\x9F"
       "e an alle und ein langer Betreff | REVA HOLTMANN OF THE SOUTHERN SHORE CLUB\n"
       "true Gr\xC3\xBC\xC3\x9F"
       "e an alle und ein langer Betreff | REVA HOLTMANN OF THE SOUTHERN SHORE CLUB\n"},
      {".files[0].packets[0].messages[0] | \"\\(.header.subject)|\\(.conference.number)\"",
       "Gr\xC3\xBC\xC3\x9F"
       "e an alle und ein lan|801\n"},
      {".files[1].packets[0].messages[0].text | split(\"\\n\") | .[4:7] | join(\"/\")",
       "Gr\xC3\xBC\xC3\x9F"
       "e//Line two\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter);
    // With -r jq prints strings without JSON quotes and escapes, so the expected output is plain
    // lines. Output that is not valid JSON makes jq exit with an error, which the status check
    // catches.
    Launch launch{{"-r", c.filter}, dir.path()};
    launch.input = shown.out;
    const Outcome read = run(jq, launch);
    EXPECT_EQ(0, read.status) << read.err;
    EXPECT_EQ(c.out, read.out);
  }
}

TEST(ShowJsonEndToEnd, AnExportPostedAgainIsTheSameMessageInAnyLocale) {
  // The first text has leading and trailing blanks, an empty line and no line end after "last",
  // all things an export could lose. The second has kana and the euro sign, which CP437 lacks, so
  // it needs --utf8.
  const struct {
    const char* what;
    std::vector<std::string> options;
    std::string text;
    std::string packetFile;
  } cases[] = {
      {"a bare packet of CP437",
       {},
       "Gr\xC3\xBC\xC3\x9F"
       "e aus J\xC3\xA4gerndorf\r\n\r\n  blanks  \r\nlast",
       "NORVABBS.MSG"},
      {"a UTF-8 message of an archive",
       {"--rep", "--utf8"},
       "\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF \xE2\x82\xAC\r\n",
       "NORVABBS.REP"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* locale : {"LC_ALL=C.UTF-8", "LC_ALL=C"}) {
      SCOPED_TRACE(locale);
      ScratchDirectory first;
      ScratchDirectory again;
      first.write("msg.txt", c.text);
      ASSERT_EQ(0, run(kBinary, {post(c.options, "msg.txt"), first.path()}).status);
      Launch exporting{{"--export", "1", c.packetFile}, first.path()};
      // The locale is set for the export alone; both postings run in the default environment of a
      // launch, so a difference between the packets comes from the export.
      exporting.environment = {locale, "PATH=/usr/bin:/bin"};
      const Outcome exported = run(kShowBinary, exporting);
      EXPECT_EQ(0, exported.status) << exported.err;
      EXPECT_EQ("", exported.err);
      again.write("msg.txt", exported.out);
      ASSERT_EQ(0, run(kBinary, {post(c.options, "msg.txt"), again.path()}).status);

      // A bare packet is read from the folder as it is; from an archive, unzip -p writes the
      // member to standard output without unpacking it to a file.
      const auto packetOf = [&](const ScratchDirectory& dir) {
        if (c.packetFile.ends_with(".MSG")) return dir.read(c.packetFile).value_or("");
        return run(kUnzip, {{"-p", c.packetFile, "NORVABBS.MSG"}, dir.path()}).out;
      };
      const std::vector<std::string> before = textsOf(packetOf(first));
      // Without this check two packets that could not be read would give two empty lists, and the
      // comparison would pass.
      ASSERT_EQ(1u, before.size());
      // The texts are compared as stored, with the QWKE lines that the long fields put in front,
      // so these must match as well as the body.
      EXPECT_EQ(before, textsOf(packetOf(again))) << exported.out;
    }
  }
}

}  // namespace
}  // namespace quorvel::e2e
