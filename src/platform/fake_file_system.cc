/*
 * Keeps files as byte strings in a map and opens them as sources and packets that fail on demand.
 * Both openings pass checkOpening first, then find turns the given name into the stored one, which
 * is used from there on. A source reads its own copy and keeps its name registered while it lives,
 * and openPacket refuses a registered file. A packet changes the map's bytes directly, so bytesOf
 * sees a write at once.
 */
#include "platform/fake_file_system.h"

#include <algorithm>
#include <utility>

#include "text/error_numbers.h"
#include "text/text_rules.h"

namespace quorvel {
namespace {

// The key that name opens in a map or set keyed by stored names: the exact one first, else the
// first one equal when both are upper-cased (the keys are in byte order).
template <typename Container>
const std::string* matchingKey(const Container& container, std::string_view name) {
  // The return type is spelled out as a reference: a deduced one would give a copy, which has no
  // lasting address to return.
  const auto keyOf = [](const auto& element) -> const std::string& {
    if constexpr (requires { element.first; }) {
      return element.first;
    } else {
      return element;
    }
  };
  // Two passes, since a case variant may come earlier in byte order: with "MSG.TXT" and "msg.txt"
  // stored, "msg.txt" must find itself.
  for (const auto& element : container) {
    if (keyOf(element) == name) return &keyOf(element);
  }
  const std::string wanted = upperCase(name);
  for (const auto& element : container) {
    if (upperCase(keyOf(element)) == wanted) return &keyOf(element);
  }
  return nullptr;
}

// What stands before the last slash: "A/B/C" gives "A/B", "C" gives nothing, and "/C" gives an
// empty string, which is not nothing.
std::optional<std::string> directoryPart(std::string_view name) {
  const std::size_t slash = name.rfind('/');
  if (slash == std::string_view::npos) return std::nullopt;
  return std::string(name.substr(0, slash));
}

}  // namespace

class FakeFileSystem::FakeSource final : public ByteSource {
 public:
  FakeSource(FakeFileSystem& disk, const std::string& name, std::size_t portion,
             std::optional<Failure> failure)
      : disk_(disk),
        name_(disk.openForReading_.insert(name)),
        bytes_(disk.files_.at(name)),
        portion_(portion),
        failure_(failure) {}
  // Erasing by iterator removes this source's entry alone; erasing by name would also drop those
  // of other open sources on the same file.
  ~FakeSource() override { disk_.openForReading_.erase(name_); }
  FakeSource(const FakeSource&) = delete;
  FakeSource& operator=(const FakeSource&) = delete;

  Result<std::size_t> read(std::span<char> buffer) override {
    std::size_t count = std::min(buffer.size(), bytes_.size() - position_);
    if (portion_ != 0) count = std::min(count, portion_);
    // Bytes before the failure offset are still delivered: with offset 5 and a portion of 3, reads
    // give 3, then 2, then the error. A file shorter than the offset just ends with a count of 0.
    if (failure_) {
      if (position_ >= failure_->offset) return Status::failure(failure_->errorNumber);
      count = std::min(count, failure_->offset - position_);
    }
    std::copy_n(bytes_.data() + position_, count, buffer.data());
    position_ += count;
    return count;
  }

 private:
  FakeFileSystem& disk_;
  std::multiset<std::string>::iterator name_;
  std::string bytes_;
  std::size_t position_ = 0;
  std::size_t portion_;
  std::optional<Failure> failure_;
};

class FakeFileSystem::FakePacket final : public PacketFile {
 public:
  FakePacket(FakeFileSystem& disk, std::string name, PacketAccess access)
      : disk_(disk), name_(std::move(name)), access_(access) {}

  PacketAccess access() const override { return access_; }

  Result<std::uint64_t> length() override {
    disk_.packetCalls_.push_back("length");
    return disk_.files_.at(name_).size();
  }

  Status writeAt(std::uint64_t offset, std::string_view bytes) override {
    ++disk_.writeCalls_;
    disk_.packetCalls_.push_back("write");
    // Refused before the pending failure is taken, which so waits for a later write.
    if (access_ == PacketAccess::readOnly) return Status::failure(error::kPathFileAccess);
    // Taking the failure makes it strike once. Its offset counts bytes of this write, not a place
    // in the file: with 3, "HELLO" at 10 stores "HEL" at 10 and then fails.
    std::optional<Failure> failure = std::exchange(disk_.writeFailure_, std::nullopt);
    if (failure) bytes = bytes.substr(0, std::min(bytes.size(), failure->offset));
    std::string& file = disk_.files_.at(name_);
    if (!bytes.empty()) {
      const auto start = static_cast<std::size_t>(offset);
      // A write past the end fills the gap with NUL bytes: 2 bytes at 6 in a file of 4 make it 8
      // long.
      if (start + bytes.size() > file.size()) file.resize(start + bytes.size(), '\0');
      std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(start));
    }
    if (failure) return Status::failure(failure->errorNumber);
    return Status::success();
  }

  Status truncate(std::uint64_t length) override {
    disk_.packetCalls_.push_back("truncate");
    disk_.files_.at(name_).resize(static_cast<std::size_t>(length), '\0');
    return Status::success();
  }

  Status lockExclusive() override {
    disk_.packetCalls_.push_back("lock");
    return Status::success();
  }

 private:
  FakeFileSystem& disk_;
  std::string name_;
  PacketAccess access_;
};

std::optional<std::string> FakeFileSystem::find(std::string_view name) const {
  if (const std::string* key = matchingKey(files_, name)) return *key;
  return std::nullopt;
}

std::optional<std::string> FakeFileSystem::bytesOf(std::string_view name) const {
  const std::optional<std::string> stored = find(name);
  if (!stored) return std::nullopt;
  return files_.at(*stored);
}

Status FakeFileSystem::checkOpening(std::string_view name) {
  if (const Status valid = checkFileName(name); !valid.ok()) return valid;
  // Checked before the file is looked up, so a missing name can fail this way too. With
  // successesFirst 2, two openings pass here and later ones fail; one that is refused further on
  // still uses up a success.
  if (const std::string* key = matchingKey(openFailures_, name)) {
    OpenFailure& failure = openFailures_.at(*key);
    if (failure.successesLeft == 0) return Status::failure(failure.errorNumber);
    --failure.successesLeft;
  }
  if (matchingKey(directories_, name) != nullptr) return Status::failure(error::kPathFileAccess);
  return Status::success();
}

bool FakeFileSystem::knownDirectory(std::string_view name) const {
  if (name == "." || name == ".." || matchingKey(directories_, name) != nullptr) return true;
  // A file makes only its immediate directory known: "A/B/C" vouches for "A/B", not for "A".
  const std::string wanted = upperCase(name);
  return std::any_of(files_.begin(), files_.end(), [&](const auto& file) {
    const std::optional<std::string> directory = directoryPart(file.first);
    return directory && upperCase(*directory) == wanted;
  });
}

Status FakeFileSystem::missingFile(std::string_view name) const {
  const std::optional<std::string> directory = directoryPart(name);
  if (directory && !knownDirectory(*directory)) return Status::failure(error::kPathNotFound);
  return Status::failure(error::kFileNotFound);
}

Result<std::unique_ptr<ByteSource>> FakeFileSystem::openForReading(std::string_view name) {
  if (const Status opening = checkOpening(name); !opening.ok()) return opening;
  const std::optional<std::string> stored = find(name);
  if (!stored) return missingFile(name);
  std::optional<Failure> readFailure;
  if (const std::string* key = matchingKey(readFailures_, *stored)) {
    readFailure = readFailures_.at(*key);
  }
  return std::unique_ptr<ByteSource>(
      std::make_unique<FakeSource>(*this, *stored, readPortion_, readFailure));
}

Result<std::unique_ptr<PacketFile>> FakeFileSystem::openPacket(std::string_view name) {
  if (const Status opening = checkOpening(name); !opening.ok()) return opening;
  std::optional<std::string> stored = find(name);
  if (!stored) {
    const std::optional<std::string> directory = directoryPart(name);
    if (directory && !knownDirectory(*directory)) return Status::failure(error::kPathNotFound);
    // Where the last component starts: 4 in "Out/new.msg", which is stored as "Out/NEW.MSG", and 0
    // in a name without a slash.
    const std::size_t leaf = directory ? directory->size() + 1 : 0;
    stored = std::string(name.substr(0, leaf)) + upperCase(name.substr(leaf));
    files_[*stored];
  }
  if (openForReading_.count(*stored) != 0) return Status::failure(error::kPermissionDenied);
  const PacketAccess access =
      matchingKey(readOnly_, *stored) != nullptr ? PacketAccess::readOnly : PacketAccess::readWrite;
  return std::unique_ptr<PacketFile>(std::make_unique<FakePacket>(*this, *stored, access));
}

}  // namespace quorvel
