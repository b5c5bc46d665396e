// The board's packet files on arbitrary bytes: the input is CONTROL.DAT, then DOOR.ID after the
// first NUL byte and TOREADER.EXT after the second (a file is absent when its NUL is). Nothing
// crashes, what is kept stays within the limits, a failure names the file that fails first, and
// a profile's queries agree with each other and with the files.
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "board/board_file_text.h"
#include "board/board_profile.h"
#include "fuzz_check.h"

namespace {

using quorvel::BoardConference;
using quorvel::BoardProfile;

// The views point into the fuzzer's input and hold only while it does. A file that is absent
// (nullopt) differs from one that is present and empty.
struct BoardFiles {
  std::string_view controlDat;
  std::optional<std::string_view> doorId;
  std::optional<std::string_view> toreaderExt;
};

BoardFiles splitAtFirstTwoNuls(std::string_view input) {
  BoardFiles files{input, std::nullopt, std::nullopt};
  const std::size_t first = input.find('\0');
  if (first == std::string_view::npos) return files;
  files.controlDat = input.substr(0, first);
  const std::string_view rest = input.substr(first + 1);
  const std::size_t second = rest.find('\0');
  // Without a second NUL, second is npos and substr takes everything that is left.
  files.doorId = rest.substr(0, second);
  if (second != std::string_view::npos) files.toreaderExt = rest.substr(second + 1);
  return files;
}

bool kept(const std::string& text) { return text.size() <= quorvel::kMaxKeptLength; }

// Checks only a failed read: the problem must name the file that was parsed, and its description
// must begin with that file's name.
template <typename T>
void checkProblem(const quorvel::BoardRead<T>& read, quorvel::BoardFile file,
                  std::string_view bytes) {
  if (read.ok()) return;
  QUORVEL_CHECK(read.problem().file == file);
  QUORVEL_CHECK(!read.status().ok());
  // A line that is there, or the first one missing; 0 for the file as a whole.
  QUORVEL_CHECK(read.problem().line <= bytes.size() + 1);
  const std::string text = quorvel::describeBoardProblem(read.problem());
  QUORVEL_CHECK(text.starts_with(quorvel::boardFileName(file)));
}

// Numbers do not wrap round: 0 and 65535 are 65535 apart, not neighbours, as a 16-bit difference
// would have them.
int distance(std::uint16_t a, std::uint16_t b) { return std::abs(int{a} - int{b}); }

// Checks the list against its definition rather than against a second search: the right length,
// known conferences only, and nothing nearer left out. Which of two equally distant conferences is
// taken stays open.
void checkNearest(const BoardProfile& profile, std::uint16_t number) {
  const std::vector<std::uint16_t> nearest = profile.nearestConferences(number);
  const std::vector<BoardConference>& all = profile.conferences();
  QUORVEL_CHECK(nearest.size() == std::min(all.size(), quorvel::kNearestConferences));
  int farthest = -1;
  for (std::size_t i = 0; i < nearest.size(); ++i) {
    QUORVEL_CHECK(profile.hasConference(nearest[i]));
    // The order is by number, not by distance, and being strict it also rules out duplicates.
    QUORVEL_CHECK(i == 0 || nearest[i - 1] < nearest[i]);
    farthest = std::max(farthest, distance(nearest[i], number));
  }
  // No conference left out is closer than one taken.
  for (const BoardConference& c : all) {
    if (std::find(nearest.begin(), nearest.end(), c.number) != nearest.end()) continue;
    // Asked for 10 with 8 and 11 taken, farthest is 2: leaving out 12 is a tie and passes, leaving
    // out 9 fails.
    QUORVEL_CHECK(distance(c.number, number) >= farthest);
  }
  QUORVEL_CHECK(!profile.hasConference(number) ||
                std::find(nearest.begin(), nearest.end(), number) != nearest.end());
}

// Expects a profile that was read successfully from these same files; input serves only to pick
// conference numbers to ask for.
void checkProfile(const BoardProfile& profile, const BoardFiles& files, std::string_view input) {
  QUORVEL_CHECK(kept(profile.bbsName()) && kept(profile.packetId()) &&
                kept(profile.accountName()) && kept(profile.postingName()));
  QUORVEL_CHECK(!profile.packetId().empty() && !profile.accountName().empty());
  QUORVEL_CHECK(profile.matchesPacketId(profile.packetId()));
  QUORVEL_CHECK(profile.isPostingName(profile.postingName()));
  QUORVEL_CHECK(profile.postingName() ==
                (profile.alias() ? *profile.alias() : profile.accountName()));
  // The presence of TOREADER.EXT alone decides this, so an empty one, from an input that ends at
  // its second NUL, counts too.
  QUORVEL_CHECK(profile.qwke() == files.toreaderExt.has_value());
  QUORVEL_CHECK(profile.door().has_value() == files.doorId.has_value());
  // Mixed case can be reported only when there is a DOOR.ID; the reverse is not required.
  QUORVEL_CHECK(!profile.mixedCase() || profile.door().has_value());
  QUORVEL_CHECK(!profile.door() ||
                profile.door()->controlTypes.size() <= quorvel::kMaxControlTypes);

  const std::vector<BoardConference>& all = profile.conferences();
  QUORVEL_CHECK(all.size() <= static_cast<std::size_t>(quorvel::kMaxConferences));
  for (std::size_t i = 0; i < all.size(); ++i) {
    const BoardConference& c = all[i];
    // Strictly rising numbers mean that no number occurs twice, so a lookup has one possible
    // answer.
    QUORVEL_CHECK(i == 0 || all[i - 1].number < c.number);
    QUORVEL_CHECK(kept(c.name));
    // Compares addresses: the lookup must return the element of the profile's own list, not an
    // equal copy.
    QUORVEL_CHECK(profile.conference(c.number) == &c);
    QUORVEL_CHECK(profile.conferenceName(c.number) == std::optional<std::string_view>(c.name));
    QUORVEL_CHECK(profile.isReadOnly(c.number) == c.flags.readOnly());
    QUORVEL_CHECK(profile.isPublicOnly(c.number) == c.flags.publicOnly());
    QUORVEL_CHECK(profile.isPrivateOnly(c.number) == c.flags.privateOnly());
  }
  // The AREA lines' flags are the profile's for the conferences it has.
  if (files.toreaderExt) {
    // The value is taken without asking ok(), since a profile is read successfully only if this
    // file parses, which the caller has checked.
    const quorvel::BoardRead<quorvel::ToreaderExt> ext =
        quorvel::parseToreaderExt(*files.toreaderExt);
    for (const quorvel::AreaLine& area : ext.value().areas) {
      const BoardConference* c = profile.conference(area.conference);
      // An AREA line may name a conference the profile lacks; it is passed over.
      QUORVEL_CHECK(c == nullptr || c->flags == area.flags);
    }
  }

  // Numbers the input picks, and the edges, asked as a check would ask them.
  std::vector<std::uint16_t> asked = {0, 65535};
  if (input.size() >= 2) {
    // The first two bytes form a number, high byte first: "12" is 0x3132, or 12594. The casts to
    // unsigned char keep bytes from 0x80 up from turning negative before the shift.
    asked.push_back(static_cast<std::uint16_t>(static_cast<unsigned char>(input[0]) << 8 |
                                               static_cast<unsigned char>(input[1])));
  }
  // The number after the lowest conference may or may not be taken, and 65535 wraps to 0; either
  // is a valid question.
  if (!all.empty()) asked.push_back(static_cast<std::uint16_t>(all.front().number + 1));
  for (const std::uint16_t number : asked) {
    const BoardConference* c = profile.conference(number);
    QUORVEL_CHECK(profile.hasConference(number) == (c != nullptr));
    QUORVEL_CHECK(profile.conferenceName(number).has_value() == (c != nullptr));
    // An unknown conference has no restrictions, so all three queries must answer false.
    if (c == nullptr) {
      QUORVEL_CHECK(!profile.isReadOnly(number) && !profile.isPublicOnly(number) &&
                    !profile.isPrivateOnly(number));
    }
    checkNearest(profile, number);
  }
}

}  // namespace

// Each file is first parsed alone, then all are read together as a profile, and the two results
// are compared. The single parses thus serve as the reference for whether the profile succeeds and
// which file it blames.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = quorvel::fuzz::bytesOf(data, size);
  const BoardFiles files = splitAtFirstTwoNuls(input);

  const auto control = quorvel::parseControlDat(files.controlDat);
  checkProblem(control, quorvel::BoardFile::controlDat, files.controlDat);
  // Stays true when there is no DOOR.ID, as an absent file is not a failure.
  bool doorOk = true;
  if (files.doorId) {
    const auto door = quorvel::parseDoorId(*files.doorId);
    checkProblem(door, quorvel::BoardFile::doorId, *files.doorId);
    doorOk = door.ok();
  }
  bool extOk = true;
  if (files.toreaderExt) {
    const auto ext = quorvel::parseToreaderExt(*files.toreaderExt);
    checkProblem(ext, quorvel::BoardFile::toreaderExt, *files.toreaderExt);
    extOk = ext.ok();
  }

  const quorvel::BoardRead<BoardProfile> profile =
      quorvel::readBoardProfile(files.controlDat, files.doorId, files.toreaderExt);
  QUORVEL_CHECK(profile.ok() == (control.ok() && doorOk && extOk));
  if (!profile.ok()) {
    // The first file that fails, in CONTROL.DAT, DOOR.ID, TOREADER.EXT order.
    const quorvel::BoardFile first = !control.ok() ? quorvel::BoardFile::controlDat
                                     : !doorOk     ? quorvel::BoardFile::doorId
                                                   : quorvel::BoardFile::toreaderExt;
    // If CONTROL.DAT parses and both others fail, DOOR.ID must be named. A failed read has no
    // profile, so the run ends here.
    QUORVEL_CHECK(profile.problem().file == first);
    return 0;
  }
  // The conferences come from CONTROL.DAT alone: the other files neither add nor remove any.
  QUORVEL_CHECK(profile.value().conferences().size() == control.value().conferences.size());
  checkProfile(profile.value(), files, input);
  return 0;
}
