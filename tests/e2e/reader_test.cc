// An outside reader opened on what quorvel wrote: MultiMail (Debian's multimail), run in a
// detached tmux session on the board's packet, must list every reply quorvel accepted under the
// area the board's CONTROL.DAT names for its conference. Our own packet reader shares quorvel's
// idea of the layout; only a real reader shows that a board's users would see the replies where
// they were meant to go.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include "archive_files.h"
#include "harness.h"

namespace quorvel::e2e {
namespace {

const std::string kBinary = QUORVEL_BINARY;
const std::string kMultiMail = "/usr/bin/mm";
const std::string kTmux = "/usr/bin/tmux";

std::string crLf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

struct Conference {
  int number;
  std::string name;
};

// Numbered as boards number them, not by position, so that a reader filing by position shows.
const std::vector<Conference> kConferences = {
    {0, "E-mail"}, {1, "General"}, {2, "Pottery"}, {10, "Glazes"}, {11, "Firing"}};

std::string controlDat() {
  std::vector<std::string> lines = {"Kiln BBS",
                                    "Kiln, Ohio",
                                    "555-0123",
                                    "Jo, Sysop",
                                    "30441,KILNBBS",
                                    "12-22-2026,10:14:30",
                                    "BIG TOM",
                                    "",
                                    "0",
                                    std::to_string(kConferences.size()),
                                    std::to_string(kConferences.size() - 1)};
  for (const Conference& conference : kConferences) {
    lines.push_back(std::to_string(conference.number));
    lines.push_back(conference.name);
  }
  for (const char* file : {"WELCOME", "NEWS", "GOODBYE"}) lines.emplace_back(file);
  return crLf(lines);
}

std::string field(const std::string& text, std::size_t width) {
  std::string padded = text.substr(0, width);
  padded.resize(width, ' ');
  return padded;
}

// MESSAGES.DAT as a board writes it: the copyright record, then one message per conference, with
// the board's message number and the conference in its header. The offsets are written out here
// rather than taken from quorvel's own layout, so that a wrong layout there cannot hide.
std::string messagesDat() {
  std::string bytes = field("Produced by Kiln BBS mail door", 128);
  int number = 100;
  for (const Conference& conference : kConferences) {
    std::string header = " " + field(std::to_string(++number), 7) + "12-22-26" + "10:14" +
                         field("BIG TOM", 25) + field("JO", 25) +
                         field("About " + conference.name, 25) + field("", 12) + field("", 8) +
                         field("2", 6);  // blocks, the header's own included
    header += '\xE1';                    // active
    header += static_cast<char>(conference.number & 0xFF);
    header += static_cast<char>(conference.number >> 8);
    header += std::string(2, '\0') + " ";  // logical number, network tag
    EXPECT_EQ(128u, header.size());
    bytes += header + field("Welcome to " + conference.name + "\xE3", 128);
  }
  return bytes;
}

// The board's packet, made with zip as boards make it, QWKE (TOREADER.EXT) with DOOR.ID.
void boardPacket(const std::filesystem::path& file) {
  const ScratchDirectory parts;
  parts.write("CONTROL.DAT", controlDat());
  parts.write("MESSAGES.DAT", messagesDat());
  parts.write("TOREADER.EXT", crLf({"ALIAS Big Tom", "AREA 0 pP", "AREA 1 aO", "AREA 2 gR",
                                    "AREA 10 X", "AREA 11 X"}));
  parts.write("DOOR.ID", crLf({"DOOR = KilnMail", "VERSION = 1.0", "SYSTEM = Kiln BBS",
                               "CONTROLNAME = KILNMAIL", "MIXEDCASE = YES"}));
  std::vector<std::string> arguments = {"-q", "-j", file.string()};
  for (const char* name : {"CONTROL.DAT", "MESSAGES.DAT", "TOREADER.EXT", "DOOR.ID"}) {
    arguments.push_back((parts.path() / name).string());
  }
  ASSERT_EQ(0, run(kZip, {arguments, parts.path()}).status);
}

// A tmux server of the test's own (its own socket, no configuration read), ended with the test.
class Terminal {
 public:
  // The server, and what runs in it, see home as HOME; its socket is kept there too.
  explicit Terminal(const std::filesystem::path& home)
      : directory_(home),
        socket_((home / "tmux.sock").string()),
        environment_({"LC_ALL=C.UTF-8", "PATH=/usr/bin:/bin", "HOME=" + home.string()}) {}
  ~Terminal() {
    if (started_) tmux({"kill-server"});
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // The command runs in a 100 x 40 window; when it ends, the shell says so on the screen.
  bool start(const std::string& command) {
    started_ = true;
    return tmux({"new-session", "-d", "-x", "100", "-y", "40",
                 command + "; echo \"[the program ended with status $?]\"; sleep 60"})
               .status == 0;
  }
  void keys(const std::vector<std::string>& names) {
    std::vector<std::string> arguments = {"send-keys", "-t", "0"};
    arguments.insert(arguments.end(), names.begin(), names.end());
    EXPECT_EQ(0, tmux(arguments).status);
  }
  std::string screen() { return tmux({"capture-pane", "-p", "-t", "0"}).out; }

  // The screen once it shows what is waited for and has stopped changing (two captures alike,
  // so that a half-drawn list is not read), or the last screen after the seconds given.
  std::optional<std::string> waitFor(const std::function<bool(const std::string&)>& shows,
                                     int seconds = 10) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::string last;
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string now = screen();
      if (shows(now) && now == last) return now;
      last = now;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    lastScreen_ = last;
    return std::nullopt;
  }
  const std::string& lastScreen() const { return lastScreen_; }

 private:
  Outcome tmux(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"-f", "/dev/null", "-S", socket_});
    Launch launch{arguments, directory_, environment_};
    launch.hangSeconds = 10;
    return run(kTmux, launch);
  }

  std::filesystem::path directory_;
  std::string socket_;
  std::vector<std::string> environment_;
  bool started_ = false;
  std::string lastScreen_;
};

bool contains(const std::string& screen, const std::string& text) {
  return screen.find(text) != std::string::npos;
}

std::vector<std::string> linesOf(const std::string& screen) {
  std::vector<std::string> lines;
  std::istringstream in(screen);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct Reply {
  std::string file;
  std::vector<std::string> arguments;
  std::string area;  // what CONTROL.DAT names the conference
};

TEST(OutsideReader, MultiMailFilesEveryAcceptedReplyInTheAreaTheBoardNames) {
  for (const std::string& program : {kMultiMail, kTmux}) {
    if (std::filesystem::exists(program)) continue;
    const std::string why =
        program + " is not installed (scripts/install-deps installs multimail and tmux)";
    const char* ci = std::getenv("CI");
    if (ci != nullptr && std::string(ci) == "true") FAIL() << why;
    GTEST_SKIP() << why;
  }

  const ScratchDirectory home;
  // One folder for MultiMail's packets and replies: the board's packet is then beside the
  // replies, where quorvel looks for it.
  const std::filesystem::path qwk = home.path() / "qwk";
  std::filesystem::create_directory(qwk);
  boardPacket(qwk / "KILNBBS.QWK");
  // Version: the version that wrote it, so that no first-run prompt comes up.
  const std::string mmail = (home.path() / "mmail").string();
  std::string rc;
  for (const std::string& line : std::vector<std::string>{
           "Version: 0.52", "mmHomeDir: " + mmail, "TempDir: " + mmail,
           "PacketDir: " + qwk.string(), "ReplyDir: " + qwk.string(), "UseColors: No",
           "BackFill: No", "Mouse: No", "UseLynxNav: No", "ClockMode: Off", "AutoSaveReplies: No",
           "IgnoreNDX: Yes", "AreaMode: All", "LetterMode: All"}) {
    rc += line + "\n";
  }
  home.write(".mmailrc", rc);

  const ScratchDirectory texts;
  texts.write("glaze.txt", "Hello glazers,\r\nthe celadon batch is out of the kiln.\r\n");
  texts.write("firing.txt", "Kiln 2 fires on Friday; load it by Thursday night.\r\n");
  texts.write("keys.txt", "Reva,\r\nthe keys to the glaze room are with the caretaker.\r\n");
  texts.write("open.txt", "Open house on Sunday, all welcome.\r\n");
  const auto text = [&](const std::string& name) { return (texts.path() / name).string(); };
  const std::vector<Reply> replies = {
      {"glaze.txt", {"Big;Tom", "All", "Celadon batch", "10"}, "Glazes"},
      {"firing.txt", {"Big;Tom", "Reva", "Friday firing", "11"}, "Firing"},
      {"keys.txt", {"Big;Tom", "Reva", "Glaze room keys", "0", "P"}, "E-mail"},
      {"open.txt", {"Big;Tom", "All", "Open house", "1"}, "General"},
  };
  for (std::size_t i = 0; i < replies.size(); ++i) {
    std::vector<std::string> arguments = {"-q", "--rep", text(replies[i].file), "kilnbbs"};
    arguments.insert(arguments.end(), replies[i].arguments.begin(), replies[i].arguments.end());
    const Outcome posted = run(kBinary, {arguments, qwk});
    ASSERT_EQ(0, posted.status) << replies[i].arguments[2] << ": " << posted.err;
    ASSERT_EQ("", posted.err);
    // MultiMail keeps its reply archive as kilnbbs.rep: the later posts must go into that one.
    if (i == 0) std::filesystem::rename(qwk / "KILNBBS.REP", qwk / "kilnbbs.rep");
  }
  // A conference the board does not list is refused and must not reach the reader.
  const Outcome refused =
      run(kBinary,
          {{"-q", "--rep", text("open.txt"), "kilnbbs", "Big;Tom", "All", "Lost in the kiln", "12"},
           qwk});
  EXPECT_EQ(65, refused.status) << refused.err;
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(qwk)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  ASSERT_EQ((std::vector<std::string>{"KILNBBS.QWK", "kilnbbs.rep"}), names);

  Terminal terminal(home.path());
  ASSERT_TRUE(terminal.start(kMultiMail + " " + (qwk / "KILNBBS.QWK").string()));
  // MultiMail asks whether to keep the replies it found beside the packet: S keeps them.
  const auto opened = [](const std::string& s) {
    return contains(s, "Existing replies found") || contains(s, "Letters written by you");
  };
  const std::optional<std::string> first = terminal.waitFor(opened);
  ASSERT_TRUE(first) << "MultiMail did not open KILNBBS.QWK:\n" << terminal.lastScreen();
  if (contains(*first, "Existing replies found")) terminal.keys({"s"});

  // The area list: the REPLY area counts the replies it read.
  const std::optional<std::string> areas = terminal.waitFor([](const std::string& s) {
    return contains(s, "Letters written by you") && contains(s, "Firing");
  });
  ASSERT_TRUE(areas) << "no area list:\n" << terminal.lastScreen();
  std::smatch count;
  ASSERT_TRUE(
      std::regex_search(*areas, count, std::regex(R"(REPLY +Letters written by you +(\S+))")))
      << *areas;
  EXPECT_EQ(std::to_string(replies.size()), count[1].str()) << *areas;

  // Home: the REPLY area, first in the list; Enter: its letter list, with each reply's area.
  terminal.keys({"Home", "Enter"});
  const std::optional<std::string> letters = terminal.waitFor([](const std::string& s) {
    return contains(s, "in Letters written by you") && contains(s, "Area");
  });
  ASSERT_TRUE(letters) << "no letter list of the replies:\n" << terminal.lastScreen();
  const std::vector<std::string> lines = linesOf(*letters);
  for (const Reply& reply : replies) {
    const std::string& subject = reply.arguments[2];
    SCOPED_TRACE(subject);
    int shown = 0;
    for (const std::string& line : lines) {
      const std::size_t at = line.find("  " + subject + "  ");
      if (at == std::string::npos) continue;
      ++shown;
      // The next column after the subject is the area.
      const std::size_t area = line.find_first_not_of(' ', at + 2 + subject.size());
      EXPECT_EQ(reply.area + " ", line.substr(std::min(area, line.size()), reply.area.size() + 1))
          << line;
    }
    EXPECT_EQ(1, shown) << *letters;
  }
  EXPECT_FALSE(contains(*letters, "Lost in the kiln")) << *letters;
  // Every row of the list is one reply, each to ALL or REVA: no more rows than replies.
  int rows = 0;
  for (const std::string& line : lines) {
    if (std::regex_search(line, std::regex(R"( [0-9]+ +(ALL|REVA) {2,})"))) ++rows;
  }
  EXPECT_EQ(static_cast<int>(replies.size()), rows) << *letters;
}

}  // namespace
}  // namespace quorvel::e2e
