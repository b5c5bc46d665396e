/*
 * Turns a walk over a reply packet into a list of problems. PacketChecker is the walk's own sink:
 * feed passes bytes to the walk, which calls idRecord and header, and these put what they find
 * into found_. takeFound then hands that list out and empties it, so no problem is given twice. A
 * stop of the walk is translated by stopProblem, while the size is judged in finish from a byte
 * count that goes on after a stop. The calls go in the order feed, any number of times, then
 * finish once.
 */
#include "packet/packet_check.h"

#include <algorithm>
#include <optional>

#include "packet/message_header.h"
#include "platform/packet_store.h"
#include "text/record_layout.h"
#include "text/text_rules.h"

namespace quorvel {
namespace {

// Compared as unsigned: where char is signed, a byte such as 0xE3 would be negative and pass for a
// control byte.
bool isControlByte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

// Two digits from low to high at text[at].
bool twoDigitsWithin(std::string_view text, std::size_t at, int low, int high) {
  // substr throws when at lies past the end, so callers check the length of the text before they
  // come here.
  const std::optional<long> value = digitsValue(text.substr(at, 2));
  return value && *value >= low && *value <= high;
}

// The length is tested first, since the index and substr calls after it rely on eight characters.
// The parts are checked separately and not against a calendar, so 02-31-26 is well formed.
bool dateIsWellFormed(std::string_view date) {
  return date.size() == 8 && date[2] == '-' && date[5] == '-' && twoDigitsWithin(date, 0, 1, 12) &&
         twoDigitsWithin(date, 3, 1, 31) && twoDigitsWithin(date, 6, 0, 99);
}

// Accepts 00:00 to 23:59. As with the date, the length test has to come before the indexing.
bool timeIsWellFormed(std::string_view time) {
  return time.size() == 5 && time[2] == ':' && twoDigitsWithin(time, 0, 0, 23) &&
         twoDigitsWithin(time, 3, 0, 59);
}

}  // namespace

std::string packetIdOfFileName(std::string_view fileName) {
  // The colon counts as a separator, so a member named inside an archive works too:
  // NORVA.REP:KILN.MSG gives KILN.
  const std::size_t slash = fileName.find_last_of("/\\:");
  std::string_view last = slash == std::string_view::npos ? fileName : fileName.substr(slash + 1);
  const std::size_t dot = last.rfind('.');
  // Only the last extension is cut, so A.B.MSG gives A.B. A name that begins with its only dot is
  // kept whole instead of becoming empty.
  if (dot != std::string_view::npos && dot != 0) last = last.substr(0, dot);
  return std::string(last);
}

// The walk keeps the address of this object for its callbacks, so a copied or moved checker would
// have a walk that still reports to the old one.
PacketChecker::PacketChecker(std::string expectedId)
    : expectedId_(std::move(expectedId)), walk_(this) {}

std::vector<PacketProblem> PacketChecker::takeFound() {
  // Counted at the moment of handing out, so the total and what callers have received stay equal.
  problemsFound_ += found_.size();
  std::vector<PacketProblem> problems;
  problems.swap(found_);
  return problems;
}

std::vector<PacketProblem> PacketChecker::feed(std::string_view bytes) {
  // Counted before the early return: bytes after a stop are not walked, but finish needs the full
  // length for the size check.
  bytes_ += bytes.size();
  if (stopped()) return {};
  // Fills found_ through the callbacks. As a walk that had stopped earlier never gets here, the
  // stop below is added by one feed only.
  walk_.feed(bytes);
  // The walk stopped at the header it met last: its problem follows those of its fields.
  if (stopped()) found_.push_back(*stopProblem(walk_.finish()));
  return takeFound();
}

void PacketChecker::idRecord(std::string_view record) {
  // Only trailing blanks are padding. A leading one belongs to the ID, so " NORVABBS" has 9
  // characters and is too long.
  const std::string_view id = trimTrailingBlanks(record);
  const auto problem = [&](ProblemKind kind) {
    found_.push_back({0, 1, CheckedField::packetId, kind});
  };
  // Returns at once, so a blank ID gives one problem and not a mismatch on top of it.
  if (id.empty()) {
    problem(ProblemKind::idEmpty);
    return;
  }
  // These three checks do not exclude each other; one ID can give several problems, in this order.
  if (id.size() > kPacketIdLimit) problem(ProblemKind::idTooLong);
  if (!hasPacketIdCharacters(id)) problem(ProblemKind::idCharacters);
  if (upperCaseAscii(id) != upperCaseAscii(expectedId_)) problem(ProblemKind::idMismatch);
}

void PacketChecker::header(int message, std::uint64_t record, std::string_view header) {
  ++messages_;
  const auto problem = [&](CheckedField field, ProblemKind kind) {
    found_.push_back({message, record, field, kind});
  };

  const char status = fieldOf(header, kStatusField)[0];
  // Boards take the other QWK status letters for marks of their own message packets (read,
  // replied to); in a reply only these two say public or private for certain.
  if (status != '*' && status != ' ') problem(CheckedField::status, ProblemKind::unknownStatus);

  const std::string_view conference = fieldOf(header, kConferenceTextField);
  // The text is compared with the binary conference only when it is a usable number, so a field
  // gives at most one problem here. Text 802 beside binary 801 disagrees, while 70000 is out of
  // range and is not compared.
  switch (conferenceProblem(conference)) {
    case ConferenceProblem::none: {
      const MessageHeader decoded{std::string(header)};
      // conferenceProblem found a signed number between the blanks.
      if (signedDigitsValue(trimTrailingBlanks(trimLeadingBlanks(conference))) !=
          decoded.conferenceNumber()) {
        problem(CheckedField::conferenceText, ProblemKind::disagrees);
      }
      break;
    }
    case ConferenceProblem::negative:
    case ConferenceProblem::tooLarge:
      problem(CheckedField::conferenceText, ProblemKind::outOfRange);
      break;
    case ConferenceProblem::missing:
    case ConferenceProblem::notWholeNumber:
    case ConferenceProblem::tooLong:
      problem(CheckedField::conferenceText, ProblemKind::notWholeNumber);
      break;
  }
  if (!dateIsWellFormed(fieldOf(header, kDateField))) {
    problem(CheckedField::date, ProblemKind::malformed);
  }
  if (!timeIsWellFormed(fieldOf(header, kTimeField))) {
    problem(CheckedField::time, ProblemKind::malformed);
  }
  const struct {
    CheckedField field;
    Field where;
  } textFields[] = {
      {CheckedField::toName, kToField},           {CheckedField::fromName, kFromField},
      {CheckedField::subject, kSubjectField},     {CheckedField::password, kPasswordField},
      {CheckedField::reference, kReferenceField},
  };
  for (const auto& [field, where] : textFields) {
    const std::string_view bytes = fieldOf(header, where);
    // One problem for a field, however many control bytes it holds. Bytes of 0x80 and above pass.
    if (std::any_of(bytes.begin(), bytes.end(), isControlByte)) {
      problem(field, ProblemKind::controlBytes);
    }
  }
}

std::vector<PacketProblem> PacketChecker::finish() {
  // Read before walk_.finish(), which can meet a stop of its own. A stop from an earlier feed was
  // already added there and must not be added again.
  const bool stoppedBefore = stopped();
  end_ = walk_.finish();
  // A torn record is the size's problem, reported below; the others name their header.
  if (const std::optional<PacketProblem> problem = stopProblem(end_);
      problem && !stoppedBefore && problem->field != CheckedField::size) {
    found_.push_back(*problem);
  }
  // The condition above leaves out problems of the size, so an empty packet is added here. Its
  // byte count of 0 is a multiple of 128, so no torn record follows.
  if (end_.stop == WalkStop::empty) found_.push_back(*stopProblem(end_));
  // Works from the bytes fed, so it also holds after a stop. For 769 bytes, 769 / 128 + 1 names
  // record 7 as the torn one.
  if (bytes_ % kRecordSize != 0) {
    found_.push_back({0, bytes_ / kRecordSize + 1, CheckedField::size, ProblemKind::partialRecord});
  }
  return takeFound();
}

std::vector<PacketProblem> checkPacket(std::string_view fileName, std::string_view bytes) {
  // The expected ID comes from the file name alone; the packet's own ID record is then held
  // against it.
  PacketChecker checker(packetIdOfFileName(fileName));
  std::vector<PacketProblem> problems = checker.feed(bytes);
  for (PacketProblem& problem : checker.finish()) problems.push_back(problem);
  return problems;
}

std::optional<PacketProblem> stopProblem(const WalkEnd& end) {
  const auto problem = [&](CheckedField field, ProblemKind kind) {
    return PacketProblem{end.message, end.record, field, kind};
  };
  switch (end.stop) {
    case WalkStop::whole:
      return std::nullopt;
    case WalkStop::empty:
      return problem(CheckedField::size, ProblemKind::empty);
    case WalkStop::partialRecord:
    case WalkStop::headerFragment:
      // Message 0, because a torn record concerns the packet as a whole, even where the walk was
      // inside a message.
      return PacketProblem{0, end.record, CheckedField::size, ProblemKind::partialRecord};
    case WalkStop::pastEnd:
      // A message whose records do not all follow: the header that promised them is the place.
      return problem(CheckedField::blockCount, ProblemKind::pastEnd);
    case WalkStop::badCount:
      // A count of 0 was read as a number but is too small; any other bad count is reported as not
      // a number.
      return problem(CheckedField::blockCount,
                     end.blockCount == 0 ? ProblemKind::belowOne : ProblemKind::notANumber);
    case WalkStop::notActive:
      return problem(CheckedField::activeFlag, ProblemKind::notActive);
  }
  return std::nullopt;
}

// These are the fields stopProblem can name. A new kind of stop with another field has to be added
// here as well.
bool isStructural(const PacketProblem& problem) {
  return problem.field == CheckedField::size || problem.field == CheckedField::blockCount ||
         problem.field == CheckedField::activeFlag;
}

}  // namespace quorvel
