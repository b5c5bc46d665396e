/*
 * Keeps a tree of nodes in memory and serves openings, reads and writes from it, with a log of
 * calls and failures a test can choose. An opening by name goes through beginOpening(), where
 * resolve() turns the name into a node and the stored path; that path then identifies the file for
 * the log, chosen failures, held locks and write protection. Packets work directly on the node,
 * while byte sources read a copy of its bytes. Nodes taken out of the tree move to removed_, so
 * packets still referring to them stay valid. Packets and sources also refer to the disk, which
 * has to outlive them.
 */
#include "fakes/fake_file_system.h"

#include <algorithm>
#include <utility>

#include "platform/name_matching.h"
#include "text/error_numbers.h"
#include "text/text_rules.h"

namespace quorvel {

// Nodes are held by unique_ptr, so a Node& in an open packet stays good while names are added to
// or dropped from the map around it. The field special counts only when directory is false.
// detach() sets removed, which an open packet reports through removed().
struct FakeFileSystem::Node {
  bool directory = false;
  EntryKind special = EntryKind::regularFile;  // or what addSpecial made it
  bool removed = false;
  std::string bytes;
  std::map<std::string, std::unique_ptr<Node>> children;  // by stored name, in byte order
};

namespace {

// The path has no leading slash, and the root gives an empty one: MAIL and VERT.REP become
// "MAIL/VERT.REP". Paths are compared as whole strings, so this form matters.
std::string joined(const std::vector<std::string>& names) {
  std::string path;
  for (const std::string& name : names) {
    if (!path.empty()) path += '/';
    path += name;
  }
  return path;
}

}  // namespace

std::string_view fakeCallName(FakeCall call) {
  switch (call) {
    case FakeCall::open:
      return "open";
    case FakeCall::read:
      return "read";
    case FakeCall::length:
      return "length";
    case FakeCall::write:
      return "write";
    case FakeCall::shortWrite:
      return "short write";
    case FakeCall::truncate:
      return "truncate";
    case FakeCall::lock:
      return "lock";
    case FakeCall::close:
      return "close";
    case FakeCall::remove:
      return "remove";
    case FakeCall::sync:
      return "sync";
    case FakeCall::rename:
      return "rename";
  }
  return "";
}

// Reads from a copy taken at the opening, so later changes to the file do not show. While the
// source lives, its path stands in openForReading_, and openPacket() refuses that path.
class FakeFileSystem::FakeSource final : public ByteSource {
 public:
  FakeSource(FakeFileSystem& disk, const std::string& path, std::string bytes)
      : disk_(disk), path_(disk.openForReading_.insert(path)), bytes_(std::move(bytes)) {}
  // Erasing by iterator takes out just this source's entry; erasing by value would also drop those
  // of other sources open on the same path. A copy of the source would erase the entry twice,
  // hence no copying.
  ~FakeSource() override { disk_.openForReading_.erase(path_); }
  FakeSource(const FakeSource&) = delete;
  FakeSource& operator=(const FakeSource&) = delete;

  Result<std::size_t> read(std::span<char> buffer) override {
    if (const Status call = disk_.recordCall(FakeCall::read, *path_); !call.ok()) return call;
    std::size_t count = std::min(buffer.size(), bytes_.size() - position_);
    // Zero means no limit. With a portion of 3, a buffer of 10 and 5 bytes left, the reads give 3,
    // then 2, then 0 for the end.
    if (disk_.readPortion_ != 0) count = std::min(count, disk_.readPortion_);
    std::copy_n(bytes_.data() + position_, count, buffer.data());
    position_ += count;
    return count;
  }

 private:
  FakeFileSystem& disk_;
  std::multiset<std::string>::iterator path_;
  std::string bytes_;
  std::size_t position_ = 0;
};

// Works on the node itself, so two packets open on one file see each other's writes, and a removed
// file can still be read and written through its packet. A packet opened for inspection refuses
// changes before anything is logged.
class FakeFileSystem::FakePacket final : public PacketFile {
 public:
  FakePacket(FakeFileSystem& disk, Node& file, std::string path, PacketAccess access, bool created,
             PacketOpening opening)
      : disk_(disk),
        file_(file),
        path_(std::move(path)),
        access_(access),
        created_(created),
        inspection_(opening == PacketOpening::forInspection) {}

  PacketAccess access() const override { return access_; }
  Status writeRefusal() const override {
    return access_ == PacketAccess::readOnly ? Status::failure(error::kPathFileAccess)
                                             : Status::success();
  }

  Result<std::size_t> readAt(std::uint64_t offset, std::span<char> buffer) override {
    if (const Status call = begin(FakeCall::read); !call.ok()) return call;
    if (access_ == PacketAccess::writeOnly) return Status::failure(error::kNotOpenForReading);
    const std::string& stored = file_.bytes;
    // Tested before the cast, so an offset beyond the range of size_t also reads as the end of the
    // file instead of wrapping round.
    if (offset >= stored.size()) return std::size_t{0};
    const auto start = static_cast<std::size_t>(offset);
    std::size_t count = std::min(buffer.size(), stored.size() - start);
    if (disk_.readPortion_ != 0) count = std::min(count, disk_.readPortion_);
    std::copy_n(stored.data() + start, count, buffer.data());
    return count;
  }

  bool created() const override { return created_; }

  Status remove() override {
    if (inspection_) return Status::failure(error::kPathFileAccess);
    if (const Status call = begin(FakeCall::remove); !call.ok()) return call;
    if (file_.removed) return Status::failure(error::kFileNotFound);
    disk_.detach(file_);
    return Status::success();
  }

  Result<bool> removed() override {
    if (closed_) return Status::failure(error::kInternalError);
    return file_.removed;
  }

  Result<std::uint64_t> length() override {
    if (const Status call = begin(FakeCall::length); !call.ok()) return call;
    return file_.bytes.size();
  }

  Status writeAt(std::uint64_t offset, std::string_view bytes) override {
    if (inspection_) return Status::failure(error::kPathFileAccess);
    if (closed_ || access_ == PacketAccess::readOnly) {
      disk_.recordOutcome(FakeCall::write, path_, false);
      return Status::failure(closed_ ? error::kInternalError : error::kPathFileAccess);
    }
    return disk_.writeInto(file_, path_, offset, bytes);
  }

  Status truncate(std::uint64_t length) override {
    if (inspection_) return Status::failure(error::kPathFileAccess);
    if (const Status call = begin(FakeCall::truncate); !call.ok()) return call;
    file_.bytes.resize(static_cast<std::size_t>(length), '\0');
    return Status::success();
  }

  using PacketFile::lockExclusive;
  Status lockExclusive(const std::function<void()>& beforeWaiting) override {
    if (inspection_) return Status::success();
    const Status call = begin(FakeCall::lock);
    // A lock the test holds for "another run": the wait is over at once.
    if (call.ok() && disk_.isLockHeld(path_) && beforeWaiting) beforeWaiting();
    return call;
  }

  Status close() override {
    // begin() has to run before closed_ is set: it refuses calls on a closed packet, so the other
    // order would make the first close fail. A second close gives kInternalError.
    const Status call = begin(FakeCall::close);
    closed_ = true;  // a failed close(2) leaves the descriptor closed as well
    return call;
  }

  Result<std::unique_ptr<PacketReplacement>> replacement() override;

 private:
  // The call's log entry and chosen failure; a call after close() is a fault of the caller.
  Status begin(FakeCall call) {
    if (closed_) {
      disk_.recordOutcome(call, path_, false);
      return Status::failure(error::kInternalError);
    }
    return disk_.recordCall(call, path_);
  }

  FakeFileSystem& disk_;
  Node& file_;
  std::string path_;
  PacketAccess access_;
  bool created_;
  bool inspection_;
  bool closed_ = false;
};

// The new file lives outside the tree until replace() puts it in the packet's place.
class FakeFileSystem::FakeReplacement final : public PacketReplacement {
 public:
  FakeReplacement(FakeFileSystem& disk, Node& packet, const std::string& packetPath)
      : disk_(disk),
        packet_(packet),
        packetPath_(packetPath),
        path_(packetPath + ".NEW"),
        file_(std::make_unique<Node>()) {}

  Status writeAt(std::uint64_t offset, std::string_view bytes) override {
    if (!file_) {
      disk_.recordOutcome(FakeCall::write, path_, false);
      return Status::failure(error::kInternalError);
    }
    return disk_.writeInto(*file_, path_, offset, bytes);
  }

  Status replace() override {
    if (!file_) return Status::failure(error::kInternalError);
    // The sync comes before the rename, so that the new bytes are on disk before the packet's name
    // leads to them. A failure at either step leaves file_ and the tree alone, and replace() can
    // be called again.
    if (const Status synced = disk_.recordCall(FakeCall::sync, path_); !synced.ok()) return synced;
    if (const Status renamed = disk_.recordCall(FakeCall::rename, path_); !renamed.ok()) {
      return renamed;
    }
    if (packet_.removed) return Status::failure(error::kPathFileAccess);
    // Moves the new node to the packet's place and leaves file_ null, which makes later writes and
    // a second replace() fail with kInternalError. The old node is marked removed, and packets
    // open on it keep the old bytes.
    disk_.detach(packet_, std::move(file_));
    return Status::success();
  }

  Status syncFolder() override { return disk_.recordCall(FakeCall::sync, packetPath_); }

 private:
  FakeFileSystem& disk_;
  Node& packet_;
  std::string packetPath_;
  std::string path_;
  std::unique_ptr<Node> file_;  // until it replaces the packet
};

Result<std::unique_ptr<PacketReplacement>> FakeFileSystem::FakePacket::replacement() {
  if (inspection_ || access_ != PacketAccess::readWrite) {
    return Status::failure(error::kPathFileAccess);
  }
  if (closed_ || file_.removed) return Status::failure(error::kInternalError);
  const std::string path = path_ + ".NEW";
  if (const Status call = disk_.recordCall(FakeCall::open, path); !call.ok()) return call;
  return std::unique_ptr<PacketReplacement>(std::make_unique<FakeReplacement>(disk_, file_, path_));
}

FakeFileSystem::FakeFileSystem() : root_(std::make_unique<Node>()) { root_->directory = true; }

// Defined here because destroying the nodes needs Node to be complete, which it is only after its
// definition above.
FakeFileSystem::~FakeFileSystem() = default;

// Names are taken as they are spelled, not matched without regard to case: "Mail" beside "MAIL"
// becomes a second directory. Empty components are skipped, so a leading slash changes nothing. A
// file already standing under a component's name becomes a directory.
FakeFileSystem::Node& FakeFileSystem::makeDirectories(std::string_view name) {
  Node* current = root_.get();
  for (const std::string& component : splitPath(name)) {
    if (component.empty()) continue;
    std::unique_ptr<Node>& child = current->children[component];
    if (!child) child = std::make_unique<Node>();
    child->directory = true;
    current = child.get();
  }
  return *current;
}

void FakeFileSystem::addFile(std::string_view name, std::string bytes) {
  const std::size_t slash = name.rfind('/');
  Node& directory =
      slash == std::string_view::npos ? *root_ : makeDirectories(name.substr(0, slash));
  // Replaced in place, so that an open packet on the file sees the new bytes.
  std::unique_ptr<Node>& file = directory.children[std::string(name.substr(slash + 1))];
  if (!file) file = std::make_unique<Node>();
  file->directory = false;
  file->children.clear();
  file->bytes = std::move(bytes);
}

void FakeFileSystem::addDirectory(std::string_view name) { makeDirectories(name); }

void FakeFileSystem::addSpecial(std::string_view name, EntryKind kind) {
  addFile(name, "");
  const Result<Resolved> resolved = resolve(name);
  if (resolved.ok() && resolved.value().node != nullptr) resolved.value().node->special = kind;
}

void FakeFileSystem::detach(Node& file, std::unique_ptr<Node> replacement) {
  // The tree is searched for the node: removal is rare and trees in tests are small.
  std::vector<Node*> pending = {root_.get()};
  while (!pending.empty()) {
    Node* directory = pending.back();
    pending.pop_back();
    for (auto it = directory->children.begin(); it != directory->children.end(); ++it) {
      if (it->second.get() == &file) {
        file.removed = true;
        // Kept instead of destroyed, since open packets and replacements hold references to the
        // node. For a replacement the map entry stays, and with it the stored name; otherwise it
        // is erased, and the return right after keeps the loop off the invalid iterator.
        removed_.push_back(std::move(it->second));
        if (replacement) {
          it->second = std::move(replacement);
        } else {
          directory->children.erase(it);
        }
        return;
      }
      if (it->second->directory) pending.push_back(it->second.get());
    }
  }
}

EntryKind FakeFileSystem::entryKind(std::string_view name) {
  const Result<Resolved> resolved = resolve(name);
  if (!resolved.ok() || resolved.value().node == nullptr) return EntryKind::missing;
  const Node& node = *resolved.value().node;
  return node.directory ? EntryKind::directory : node.special;
}

// Walks the components from the root, matching each against the stored names. With "Mail/vert.rep"
// stored, "MAIL/./VERT.REP" gives that node and the path "Mail/vert.rep". Only the last component
// may be missing: the node is then null and the path ends in the upper-case name a new file would
// get. A missing directory before it is kPathNotFound.
Result<FakeFileSystem::Resolved> FakeFileSystem::resolve(std::string_view name) const {
  const std::vector<std::string> components = splitPath(name);
  std::vector<Node*> way = {root_.get()};  // the directories from the root to the current one
  std::vector<std::string> names;
  for (std::size_t i = 0; i < components.size(); ++i) {
    const std::string& component = components[i];
    if (component.empty()) continue;  // the root: there is only one
    // Comes before the tests for "." and "..", so a file followed by either is a failure and not a
    // way back to its directory.
    if (!way.back()->directory) return Status::failure(error::kPathNotFound);
    if (component == ".") continue;
    if (component == "..") {
      // At the root ".." stays put. way holds the root besides one node for each entry in names,
      // so both are popped together.
      if (way.size() > 1) {
        way.pop_back();
        names.pop_back();
      }
      continue;
    }
    std::vector<DirectoryEntry> entries;
    for (const auto& [storedName, node] : way.back()->children) {
      entries.push_back(DirectoryEntry{storedName, storedName});
    }
    const std::optional<std::string> match = matchEntry(component, entries);
    if (!match) {
      if (i + 1 != components.size()) return Status::failure(error::kPathNotFound);
      names.push_back(upperCase(component));
      return Resolved{nullptr, joined(names)};
    }
    way.push_back(way.back()->children.at(*match).get());
    names.push_back(*match);
  }
  return Resolved{way.back(), joined(names)};
}

// Gives the first chosen failure that fits the call, or null, and counts it as fired. Callers ask
// before they log the call, because the successes in the log decide: with after 2 and times 1, two
// writes pass, the third fails and the fourth passes. The pointer leads into failures_, so it is
// good only until that list changes.
const FakeFailure* FakeFileSystem::failureFor(FakeCall call, const std::string& path) {
  for (ActiveFailure& active : failures_) {
    const FakeFailure& failure = active.failure;
    const bool kindFits =
        failure.call == call || (call == FakeCall::write && failure.call == FakeCall::shortWrite);
    if (!kindFits) continue;
    if (failure.times && active.fired >= *failure.times) continue;
    // Resolved anew at each call, so the name may be spelled in another case and may mean a file
    // made later.
    const Result<Resolved> target = resolve(failure.name);
    if (!target.ok() || target.value().path != path) continue;
    const auto successes = std::count_if(calls_.begin(), calls_.end(), [&](const LoggedCall& c) {
      return c.call == call && c.path == path && c.succeeded;
    });
    if (successes < failure.after) continue;
    ++active.fired;
    return &failure;
  }
  return nullptr;
}

Status FakeFileSystem::writeInto(Node& file, const std::string& path, std::uint64_t offset,
                                 std::string_view bytes) {
  const FakeFailure* failure = failureFor(FakeCall::write, path);
  recordOutcome(FakeCall::write, path, failure == nullptr);
  if (failure != nullptr && failure->call != FakeCall::shortWrite) {
    return Status::failure(failure->errorNumber, failure->cause);
  }
  // With ten bytes and a bytesStored of 4, the first four land and then the failure is returned,
  // as when a disk fills up in the middle of a write.
  if (failure != nullptr) bytes = bytes.substr(0, std::min(bytes.size(), failure->bytesStored));
  if (!bytes.empty()) {
    const auto start = static_cast<std::size_t>(offset);
    std::string& stored = file.bytes;
    // A write past the end leaves zero bytes in the gap: "abc" with "xy" written at offset 5
    // becomes 7 bytes long. An empty write does not get here and so never lengthens the file.
    if (start + bytes.size() > stored.size()) stored.resize(start + bytes.size(), '\0');
    std::copy(bytes.begin(), bytes.end(), stored.begin() + static_cast<std::ptrdiff_t>(start));
  }
  if (failure != nullptr) return Status::failure(failure->errorNumber, failure->cause);
  return Status::success();
}

Status FakeFileSystem::recordCall(FakeCall call, const std::string& path) {
  const FakeFailure* failure = failureFor(call, path);
  recordOutcome(call, path, failure == nullptr);
  return failure == nullptr ? Status::success()
                            : Status::failure(failure->errorNumber, failure->cause);
}

bool FakeFileSystem::isLockHeld(const std::string& path) const {
  return std::any_of(heldLocks_.begin(), heldLocks_.end(), [&](const std::string& name) {
    const Result<Resolved> target = resolve(name);
    return target.ok() && target.value().path == path;
  });
}

bool FakeFileSystem::isReadOnly(const std::string& path) const {
  return std::any_of(readOnly_.begin(), readOnly_.end(), [&](const std::string& name) {
    const Result<Resolved> target = resolve(name);
    return target.ok() && target.value().path == path;
  });
}

std::optional<std::string> FakeFileSystem::bytesOf(std::string_view name) const {
  const Result<Resolved> resolved = resolve(name);
  if (!resolved.ok() || resolved.value().node == nullptr || resolved.value().node->directory) {
    return std::nullopt;
  }
  return resolved.value().node->bytes;
}

int FakeFileSystem::callCount(FakeCall call) const {
  return static_cast<int>(std::count_if(calls_.begin(), calls_.end(),
                                        [call](const LoggedCall& c) { return c.call == call; }));
}

// Openings and reads are left out, so what remains is the order of the calls that measure, lock,
// change, sync or close.
std::vector<std::string> FakeFileSystem::packetCalls() const {
  std::vector<std::string> names;
  for (const LoggedCall& c : calls_) {
    if (c.call != FakeCall::open && c.call != FakeCall::read)
      names.emplace_back(fakeCallName(c.call));
  }
  return names;
}

// The common start of the openings by name. It sets path for the caller's later outcome: the
// resolved path, or the name as given when it does not resolve. A name that checkFileName()
// refuses is returned at once, with path left as it was. On success the caller still has to report
// the outcome through openOutcome().
Result<FakeFileSystem::Resolved> FakeFileSystem::beginOpening(std::string_view name,
                                                              std::string& path) {
  if (const Status valid = checkFileName(name); !valid.ok()) return valid;
  Result<Resolved> resolved = resolve(name);
  path = resolved.ok() ? resolved.value().path : std::string(name);
  if (!resolved.ok()) return openOutcome(path, resolved.status());
  if (const FakeFailure* failure = failureFor(FakeCall::open, path)) {
    return openOutcome(path, Status::failure(failure->errorNumber, failure->cause));
  }
  return resolved;
}

Result<std::unique_ptr<ByteSource>> FakeFileSystem::openForReading(std::string_view name) {
  std::string path;
  const Result<Resolved> resolved = beginOpening(name, path);
  if (!resolved.ok()) return resolved.status();
  const Node* node = resolved.value().node;
  if (node == nullptr) return openOutcome(path, Status::failure(error::kFileNotFound));
  if (node->directory) return openOutcome(path, Status::failure(error::kPathFileAccess));
  (void)openOutcome(path, Status::success());
  return std::unique_ptr<ByteSource>(std::make_unique<FakeSource>(*this, path, node->bytes));
}

Result<std::unique_ptr<ByteSource>> FakeFileSystem::openRegularFile(std::string_view name) {
  std::string path;
  const Result<Resolved> resolved = beginOpening(name, path);
  if (!resolved.ok()) return resolved.status();
  const Node* node = resolved.value().node;
  if (node == nullptr) return openOutcome(path, Status::failure(error::kFileNotFound));
  // Stricter than openForReading(), which refuses directories but lets special entries through.
  if (node->directory || node->special != EntryKind::regularFile) {
    return openOutcome(path, Status::failure(error::kPathFileAccess));
  }
  (void)openOutcome(path, Status::success());
  return std::unique_ptr<ByteSource>(std::make_unique<FakeSource>(*this, path, node->bytes));
}

Result<std::unique_ptr<ByteSource>> FakeFileSystem::openStandardInput() {
  if (standardInputFile_) {
    // The shell opened the file: no failure chosen for openings reaches this one.
    const Result<Resolved> resolved = resolve(*standardInputFile_);
    if (!resolved.ok() || resolved.value().node == nullptr) {
      return Status::failure(error::kFileNotFound);
    }
    const Node& node = *resolved.value().node;
    if (node.directory) return Status::failure(error::kPathFileAccess);
    return std::unique_ptr<ByteSource>(
        std::make_unique<FakeSource>(*this, resolved.value().path, node.bytes));
  }
  // A pipe is no file of the disk: its path is none that a name resolves to.
  return std::unique_ptr<ByteSource>(
      std::make_unique<FakeSource>(*this, "/dev/stdin", standardInput_));
}

Result<std::unique_ptr<PacketFile>> FakeFileSystem::openPacket(std::string_view name,
                                                               PacketOpening opening) {
  std::string path;
  const Result<Resolved> resolved = beginOpening(name, path);
  if (!resolved.ok()) return resolved.status();
  Node* node = resolved.value().node;
  // Only a regular file is a packet; a new one is created exclusively, so nothing is followed.
  if (node != nullptr && (node->directory || node->special != EntryKind::regularFile)) {
    return openOutcome(path, Status::failure(error::kPathFileAccess));
  }
  // Taken before node is filled in below, so a missing file opened for inspection also reports
  // created.
  const bool created = node == nullptr;
  if (node == nullptr && opening == PacketOpening::forInspection) {
    // Looked at, not made: the packet reads as empty and no directory holds it.
    removed_.push_back(std::make_unique<Node>());
    node = removed_.back().get();
  } else if (node == nullptr) {
    // beginOpening() got as far as the last component, so the parent directory exists and this
    // resolve() finds it. path already ends in the name the new file is stored under.
    const std::size_t slash = path.rfind('/');
    const Result<Resolved> directory =
        resolve(slash == std::string::npos ? "." : path.substr(0, slash));
    auto file = std::make_unique<Node>();
    node = file.get();
    directory.value().node->children[path.substr(slash + 1)] = std::move(file);
  }
  // A source still open on the path blocks the packet, for inspection too; standard input counts
  // when it comes from this file.
  if (openForReading_.count(path) != 0)
    return openOutcome(path, Status::failure(error::kPermissionDenied));
  (void)openOutcome(path, Status::success());
  // Settled at the opening: a later change of the write protection does not reach a packet already
  // open.
  const PacketAccess access = isReadOnly(path) ? PacketAccess::readOnly : PacketAccess::readWrite;
  return std::unique_ptr<PacketFile>(
      std::make_unique<FakePacket>(*this, *node, path, access, created, opening));
}

}  // namespace quorvel
