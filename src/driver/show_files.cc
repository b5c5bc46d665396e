/*
 * Opens what the user names, hands the packets in it to the derived class's packet(), and puts the
 * problems of a check into words. file() reads up to four bytes to choose its path: a bare packet
 * goes straight to packet(), a ZIP to archive(), which picks the described member, reads
 * HEADERS.DAT for it and passes on the members that takes() accepts. Bytes already taken from a
 * source travel beside it as firstBytes. Failures go through failed(), whose status replaces the
 * one before, so the order of files and members decides the exit status. listedSections() turns
 * the bytes of HEADERS.DAT into a map that callers search by header offset.
 */
#include "driver/show_files.h"

#include <array>
#include <utility>

#include "archive/zip_reader.h"
#include "driver/board_checks.h"
#include "driver/failure_words.h"
#include "packet/message_header.h"
#include "platform/archive_shape.h"
#include "platform/packet_store.h"
#include "text/headers_dat.h"
#include "text/record_layout.h"
#include "text/text_rules.h"

namespace quorvel {
namespace {

constexpr std::size_t kPortion = 64 * 1024;
// HEADERS.DAT is read whole: no reply packet's sections come near this.
constexpr std::size_t kMaxHeadersDat = 16 * 1024 * 1024;

// A field added to CheckedField needs a case here, or its problem lines name no field: the value
// falls through to the empty text.
std::string_view fieldName(CheckedField field) {
  switch (field) {
    case CheckedField::size:
      return "size";
    case CheckedField::packetId:
      return "packet ID";
    case CheckedField::status:
      return "status";
    case CheckedField::conferenceText:
      return "conference";
    case CheckedField::date:
      return "date";
    case CheckedField::time:
      return "time";
    case CheckedField::toName:
      return "to";
    case CheckedField::fromName:
      return "from";
    case CheckedField::subject:
      return "subject";
    case CheckedField::password:
      return "password";
    case CheckedField::reference:
      return "reference";
    case CheckedField::blockCount:
      return "block count";
    case CheckedField::activeFlag:
      return "active flag";
  }
  return "";
}

std::string_view problemText(ProblemKind kind) {
  switch (kind) {
    case ProblemKind::empty:
      return "the file holds no record";
    case ProblemKind::partialRecord:
      return "not a whole number of 128-byte records";
    case ProblemKind::idEmpty:
      return "empty";
    case ProblemKind::idTooLong:
      return "longer than 8 characters";
    case ProblemKind::idCharacters:
      return "not letters, digits, \"-\" and \"_\" beginning with a letter or digit";
    case ProblemKind::idMismatch:
      return "not the name of the file";
    case ProblemKind::notANumber:
      return "not a number";
    case ProblemKind::belowOne:
      return "less than 1";
    case ProblemKind::pastEnd:
      return "runs past the end of the packet";
    case ProblemKind::notActive:
      return "not 225";
    case ProblemKind::unknownStatus:
      return "neither \"*\" (private) nor \" \" (public)";
    case ProblemKind::notWholeNumber:
      return "not a whole number";
    case ProblemKind::outOfRange:
      return "outside 0 to 65535";
    case ProblemKind::disagrees:
      return "the text and the binary number differ";
    case ProblemKind::malformed:
      return "not well formed";
    case ProblemKind::controlBytes:
      return "holds control bytes";
  }
  return "";
}

// "message 2: HEADERS.DAT section [a80]: conference 2002, header 802". messages: those the
// problems were found in.
std::string headersProblemText(const HeadersProblem& problem, std::string_view file,
                               std::span<const PacketMessageAt> messages) {
  const std::string message = "message " + std::to_string(problem.message) + ": ";
  const std::string section = std::string(file) + " section [" + problem.section + "]: ";
  switch (problem.kind) {
    case HeadersProblem::Kind::noSection:
      return message + "no section in " + std::string(file);
    case HeadersProblem::Kind::noMessage:
      return section + "no message starts there";
    case HeadersProblem::Kind::conferenceDiffers:
      return message + section + "conference " +
             (problem.conference.empty() ? "(empty)" : problem.conference) + ", header " +
             std::to_string(problem.headerConference);
    case HeadersProblem::Kind::notCanonicalName:
      // The problem's message number counts from 1 and indexes messages, so this has to be the
      // same list that checkHeadersDat() was given.
      return message + section + "not named [" +
             headersSectionName(
                 messages[static_cast<std::size_t>(problem.message) - 1].headerOffset) +
             "], as boards look it up";
    case HeadersProblem::Kind::noUtf8Key:
      return message + section + "no " + std::string(kUtf8Key) + " key";
    case HeadersProblem::Kind::repeatedSection:
      return message + section + "a second section for the message";
  }
  return "";
}

}  // namespace

// A read of 0 bytes is the end. A stop by take also returns true, so a caller that must know why
// reading ended keeps its own flag, as archiveHeaders() does with tooLarge. The view points into a
// buffer that the next read overwrites, so take must copy what it keeps.
bool readPortions(ByteSource& source, const std::function<bool(std::string_view)>& take) {
  std::array<char, kPortion> buffer;
  for (;;) {
    const Result<std::size_t> got = source.read(std::span<char>(buffer));
    if (!got.ok()) return false;
    if (got.value() == 0) return true;
    if (!take(std::string_view(buffer.data(), got.value()))) return true;
  }
}

std::string problemText(const PacketProblem& problem) {
  std::string text;
  // With message 0 the problem belongs to no message, and the line starts at the record.
  if (problem.message != 0) text += "message " + std::to_string(problem.message) + ", ";
  text += "record " + std::to_string(problem.record) + ", " +
          std::string(fieldName(problem.field)) + ": " + std::string(problemText(problem.kind));
  // A malformed field other than the date gets the time's pattern, so the kind fits these two
  // fields alone.
  if (problem.kind == ProblemKind::malformed) {
    text += problem.field == CheckedField::date ? " (MM-DD-YY)" : " (HH:MM)";
  }
  return text;
}

std::string problemLine(const std::string& name, const PacketProblem& problem) {
  return name + ": " + problemText(problem);
}

std::vector<std::string> headersProblemTexts(const ArchiveHeaders& headers,
                                             std::span<const PacketMessageAt> messages,
                                             const WalkEnd& walked) {
  // Sections would be matched against some messages only; the packet's problems are named.
  if (walked.stop != WalkStop::whole && walked.stop != WalkStop::empty) {
    return {headers.member + " not checked: not every message can be found"};
  }
  std::vector<std::string> texts;
  for (const HeadersProblem& found : checkHeadersDat(headers.bytes, messages)) {
    texts.push_back(headersProblemText(found, headers.member, messages));
  }
  return texts;
}

ListedSections listedSections(std::string_view headersDat) {
  class Reader final : public HeadersDatSink {
   public:
    explicit Reader(ListedSections& sections) : sections_(sections) {}

    void line(const HeadersLine& line, std::uint64_t, std::uint64_t) override {
      if (line.kind == HeadersLine::Kind::section) {
        // The section before ends where this one starts. It is stored first so that the repeat
        // test below already sees it when the same name comes twice in a row.
        finish();
        // Returning with current_ empty makes the keys of this section be skipped. The next line
        // relies on a canonical name having an offset: a80 gives 2688.
        if (!isCanonicalSectionName(line.name)) return;
        const std::uint64_t offset = *headersSectionOffset(line.name);
        if (sections_.contains(offset)) return;
        current_.emplace(offset, Read{});
        return;
      }
      if (!current_ || line.kind != HeadersLine::Kind::key) return;
      Read& read = current_->second;
      // The optional tells a key not yet seen from one seen as false, so after a false value a
      // later true for the same key is passed over.
      if (isHeadersKey(line.name, kUtf8Key) && !read.utf8) {
        read.utf8 = isTrueValue(line.value);
      } else if (isHeadersKey(line.name, kToKey) && !read.section.to) {
        read.section.to = std::string(line.value);
      } else if (isHeadersKey(line.name, kSubjectKey) && !read.section.subject) {
        read.section.subject = std::string(line.value);
      }
    }

    // Keeps the section read so far when it changes anything.
    void finish() {
      if (!current_) return;
      Read& read = current_->second;
      read.section.utf8 = read.utf8.value_or(false);
      // An empty To or Subject value still counts here, as the key was present.
      if (read.section.utf8 || read.section.to || read.section.subject) {
        sections_.emplace(current_->first, std::move(read.section));
      }
      current_.reset();
    }

   private:
    struct Read {
      std::optional<bool> utf8;
      ListedSection section;
    };

    ListedSections& sections_;
    // Empty before the first section and inside one that was refused or repeated; line() drops
    // keys while it is.
    std::optional<std::pair<std::uint64_t, Read>> current_;
  };
  ListedSections sections;
  Reader reader(sections);
  HeadersDatWalk walk(reader);
  walk.feed(headersDat);
  walk.finish();
  // No section line follows the last section to close it, so it is stored here, after
  // walk.finish(), the last call that can still hand over a line.
  reader.finish();
  return sections;
}

// Records count from 1, so a header in record 2 starts at byte 128, which is 80 in hex.
void MessageOffsets::header(int, std::uint64_t record, std::string_view bytes) {
  messages_.push_back(
      {(record - 1) * kRecordSize, MessageHeader{std::string(bytes)}.conferenceNumber()});
}

// The status is overwritten, not raised: a failure with 66 and then one with 65 end in 65, and a
// later success leaves that as it is.
void ShowFiles::failed(const std::string& name, std::string_view what, int status) {
  platform_.err.writeMessageLine(name + ": " + std::string(what));
  status_ = status;
}

// The ID is put in capitals so that two spellings share one entry, and a failed search is stored
// as an empty profile, so it is not repeated. The reference stays good while this object lives,
// since std::map does not move its entries when others are added.
const std::optional<BoardProfile>& ShowFiles::boardProfile(const std::string& packetId) {
  const std::string id = upperCase(packetId);
  auto known = boards_.find(id);
  if (known != boards_.end()) return known->second;
  std::optional<BoardProfile> profile;
  // A search that fails, one that finds nothing and a profile that cannot be read all end as no
  // profile, without a failure line or a change of status.
  if (const Result<std::optional<BoardPacketFiles>> found = platform_.boards.find(id);
      found.ok() && found.value()) {
    BoardRead<BoardProfile> read = profileOf(*found.value());
    if (read.ok()) profile = std::move(read).value();
  }
  return boards_.emplace(id, std::move(profile)).first->second;
}

void ShowFiles::file(const std::string& argument) {
  // Shown as typed; opened as the main program opens its text file: the file of the name as
  // typed when there is one.
  const std::string shownName = platform_.codec.fromHost(argument);
  const std::string openName = platform_.codec.fromArgument(argument);
  FileSystem& disk = platform_.fileSystem;
  // Only a regular file: a FIFO would keep the listing waiting, a device give bytes for ever.
  const Opener open = [&disk, openName] { return disk.openRegularFile(openName); };
  Result<std::unique_ptr<ByteSource>> opened = open();
  if (!opened.ok()) {
    // The kind is asked for after opening has failed and chooses the words alone; the status is 66
    // either way.
    const EntryKind kind = disk.entryKind(openName);
    if (kind != EntryKind::regularFile && kind != EntryKind::missing) {
      failed(shownName, "cannot be read: not a regular file", exitStatus::kNoInput);
    } else {
      cannotBeRead(shownName);
    }
    return;
  }
  // Enough of the start to tell an archive from a packet.
  std::string firstBytes;
  std::array<char, 4> start;
  // A read may give fewer bytes than asked for, so it is repeated: after 1 byte it asks for 3. No
  // more than 4 are ever taken, and a shorter file leaves the loop with what it has.
  while (firstBytes.size() < start.size()) {
    const Result<std::size_t> got =
        opened.value()->read(std::span<char>(start).first(start.size() - firstBytes.size()));
    if (!got.ok()) {
      cannotBeRead(shownName);
      return;
    }
    if (got.value() == 0) break;
    firstBytes.append(start.data(), got.value());
  }
  // The bytes read above are gone from the source, so firstBytes goes with it on both paths;
  // without them a packet would seem to start 4 bytes late.
  if (looksLikeZip(firstBytes)) {
    archive(shownName, firstBytes, *opened.value());
  } else {
    packet(shownName, packetIdOfFileName(platform_.codec.fromArgument(argument)), open, firstBytes,
           *opened.value(), nullptr, true);
  }
}

// None does not stop the packet: archive() still hands it on, with a null headers pointer, after
// the failure has been named.
std::optional<ArchiveHeaders> ShowFiles::archiveHeaders(const std::string& archiveName,
                                                        ZipReader& zip, std::size_t index) {
  ArchiveHeaders headers{zip.memberNames()[index], {}};
  const std::string name = archiveName + ":" + headers.member;
  Result<std::unique_ptr<ByteSource>> opened = zip.openMember(index);
  if (!opened.ok()) {
    cannotBeRead(name);
    return std::nullopt;
  }
  bool tooLarge = false;
  const bool read = readPortions(*opened.value(), [&](std::string_view bytes) {
    // The subtraction cannot wrap, as the bytes kept never exceed the limit. Exactly 16 MiB
    // passes; one byte more stops the reading, which readPortions() reports as true, so tooLarge
    // is tested apart from read.
    tooLarge = bytes.size() > kMaxHeadersDat - headers.bytes.size();
    if (!tooLarge) headers.bytes.append(bytes);
    return !tooLarge;
  });
  if (!read) {
    cannotBeRead(name);
    return std::nullopt;
  }
  if (tooLarge) {
    damaged(name, "larger than 16 MiB, not read");
    return std::nullopt;
  }
  return headers;
}

void ShowFiles::archive(const std::string& name, std::string_view firstBytes, ByteSource& source) {
  // An archive that cannot be read in place is copied where the user keeps temporary files.
  ZipSpool spool;
  if (const std::optional<std::string> folder = platform_.environment.variable("TMPDIR");
      folder && !folder->empty()) {
    spool.folder = *folder;
  }
  Result<std::unique_ptr<ZipReader>> opened = ZipReader::open(firstBytes, source, spool);
  if (!opened.ok()) {
    if (opened.status().cause == Cause::zipLibraryMissing) {
      failed(name, failureReason(opened.status(), FailureLine::file), exitStatus::kNoInput);
    } else if (opened.status().cause == Cause::tooManyMembers) {
      damaged(name, "not read: " + failureReason(opened.status(), FailureLine::archive));
    } else if (opened.errorNumber() == 51) {
      damaged(name, "not a readable ZIP archive");
    } else {
      cannotBeRead(name);
    }
    return;
  }
  ZipReader& zip = *opened.value();
  std::vector<std::size_t> packets;
  std::optional<std::size_t> headersMember;
  for (std::size_t index = 0; index < zip.memberNames().size(); ++index) {
    const std::string& member = zip.memberNames()[index];
    // A member inside a folder counts neither as a packet nor as HEADERS.DAT. Names are compared
    // in capitals, and of several HEADERS.DAT the first is used.
    if (member.find('/') != std::string::npos) continue;
    const std::string upper = upperCase(member);
    if (upper.ends_with(".MSG")) {
      packets.push_back(index);
    } else if (upper == kHeadersDatName && !headersMember) {
      headersMember = index;
    }
  }
  const std::string archiveId = upperCase(packetIdOfFileName(name));
  // A board unpacking it onto a disk blind to case may take another copy than the one meant.
  const std::string packetMember = archiveId + std::string(kPacketExtension);
  // This names the failure and sets 65, yet the members are still handed on; a refused shape ends
  // the reading.
  if (namesPacketAmbiguously(packetMember, zip.memberNames())) {
    damaged(name, "holds " + packetMember +
                      " twice (names that differ only in case, or a folder of that name): a "
                      "board may unpack the other one");
  } else if (const Status shape = archiveShapeRefusal(zip.members()); !shape.ok()) {
    // Nothing of it is read: what a board would unpack wrongly is no packet to list.
    damaged(name, "not read: " + failureReason(shape, FailureLine::archive));
    return;
  }
  if (packets.empty()) {
    damaged(name, "holds no .MSG member");
    return;
  }
  // HEADERS.DAT describes the packet the board reads: the member of the archive's ID, or the
  // only one.
  std::optional<std::size_t> described;
  for (const std::size_t index : packets) {
    if (upperCase(packetIdOfFileName(zip.memberNames()[index])) == archiveId) {
      described = index;
      break;
    }
  }
  // A lone KILNBBS.MSG in NORVABBS.REP is described though the names differ. With two such
  // strangers described stays empty, and index == described is then false for both.
  if (!described && packets.size() == 1) described = packets.front();
  for (const std::size_t index : packets) {
    if (!takes(index == described)) continue;
    const std::string& member = zip.memberNames()[index];
    const std::string memberName = name + ":" + member;
    // Read for its packet only, and dropped after it: it may take up to kMaxHeadersDat.
    const std::optional<ArchiveHeaders> headers = headersMember && index == described
                                                      ? archiveHeaders(name, zip, *headersMember)
                                                      : std::nullopt;
    // zip is held by reference, so open is good only until this function returns. packet() must
    // not keep it, nor the pointer to headers, which are gone at the end of this round.
    const Opener open = [&zip, index] { return zip.openMember(index); };
    Result<std::unique_ptr<ByteSource>> first = open();
    if (!first.ok()) {
      // A member that cannot be opened is named and passed over, so those after it are still read.
      if (first.status().cause == Cause::memberTooLarge) {
        damaged(memberName, "not read: " + failureReason(first.status(), FailureLine::archive));
      } else {
        cannotBeRead(memberName);
      }
      continue;
    }
    // firstBytes is empty because nothing has been read from the member yet: members are picked by
    // name, not by content.
    packet(memberName, packetIdOfFileName(member), open, "", *first.value(),
           headers ? &*headers : nullptr, index == described);
  }
}

}  // namespace quorvel
