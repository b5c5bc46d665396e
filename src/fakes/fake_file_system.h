// An in-memory disk for tests, with the failures a real disk can show, chosen by the test.
// It is a tree of directories, and names resolve through it component by component with the
// real disk's rule (matchEntry of name_matching.h): a directory missing on the way gives 76, a
// missing last component 53 for reading, and a packet that must be created gets the last
// component upper-cased. Names given to fail() and makeReadOnly() resolve the same way, when
// they are used. Open packets must not outlive the FakeFileSystem; sources read a copy.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace quorvel {

// The calls a failure can be chosen for. shortWrite is a write that stores some bytes first;
// read covers a packet's readAt as well as a source's read.
// A packet's replacement (PacketFile::replacement) is the file PACKET.NEW: its opening, writes and
// sync are logged and fail under that name, its rename too; its folder's sync under the packet's.
enum class FakeCall {
  open,
  read,
  length,
  write,
  shortWrite,
  truncate,
  lock,
  close,
  remove,
  sync,
  rename
};
// "open", "read", ... as packetCalls() logs them; "short write" for shortWrite, which the log
// never holds (a short write is logged as a write).
std::string_view fakeCallName(FakeCall call);

struct FakeFailure {
  std::string name;  // the file, resolved like any name the program gives
  FakeCall call = FakeCall::open;
  int errorNumber = 0;
  Cause cause = Cause::none;  // the host's reason the failure carries
  // Successful calls of that kind on that file before the first failing one (shortWrite counts
  // writes).
  int after = 0;
  // How many calls fail; unset: every later one.
  std::optional<int> times = std::nullopt;
  // shortWrite: the bytes stored before the write fails (at most the bytes given).
  std::size_t bytesStored = 0;
};

class FakeFileSystem final : public FileSystem {
 public:
  FakeFileSystem();
  ~FakeFileSystem() override;

  Result<std::unique_ptr<ByteSource>> openForReading(std::string_view name) override;
  Result<std::unique_ptr<ByteSource>> openRegularFile(std::string_view name) override;
  using FileSystem::openPacket;
  // forInspection never logs a lock, write, truncate or remove: none is made.
  Result<std::unique_ptr<PacketFile>> openPacket(std::string_view name,
                                                 PacketOpening opening) override;
  EntryKind entryKind(std::string_view name) override;
  Result<std::unique_ptr<ByteSource>> openStandardInput() override;
  bool standardInputIsTerminal() override { return standardInputIsTerminal_; }

  // Standard input is a pipe holding these bytes (by default an empty one), or a terminal that
  // a user would type them on.
  void setStandardInput(std::string bytes, bool terminal = false) {
    standardInput_ = std::move(bytes);
    standardInputFile_.reset();
    standardInputIsTerminal_ = terminal;
  }
  // Standard input is redirected from the file of this name, resolved when it is opened.
  void setStandardInputFrom(std::string name) {
    standardInputFile_ = std::move(name);
    standardInputIsTerminal_ = false;
  }

  // Stores the file under exactly this name ("A/b.txt"), making the directories on the way.
  void addFile(std::string_view name, std::string bytes);
  void addDirectory(std::string_view name);
  // An entry that is no regular file nor directory: a device, a FIFO, a socket, a dangling link.
  void addSpecial(std::string_view name, EntryKind kind);
  // The file opens for reading only: every write fails with 75.
  void makeReadOnly(std::string name) { readOnly_.push_back(std::move(name)); }
  // Another run holds the file's lock: a lock is still had at once, but after the wait notice.
  void holdLock(std::string name) { heldLocks_.push_back(std::move(name)); }
  // Adds a failure; several may be set, the first that applies wins.
  void fail(FakeFailure failure) { failures_.push_back({std::move(failure), 0}); }
  // Reads hand out at most this many bytes at a time, to cut lines at chosen places.
  void setReadPortion(std::size_t bytes) { readPortion_ = bytes; }

  // The bytes of the file that name opens.
  std::optional<std::string> bytesOf(std::string_view name) const;
  bool exists(std::string_view name) const { return bytesOf(name).has_value(); }
  // Calls of the kind made on any file, failed ones included.
  int callCount(FakeCall call) const;
  // What was asked of the packets, in order: "lock", "length", "write", "truncate", "remove",
  // "close", "sync", "rename" (openings and reads left out).
  std::vector<std::string> packetCalls() const;

 private:
  struct Node;
  class FakeSource;
  class FakePacket;
  class FakeReplacement;
  struct Resolved {
    Node* node;        // null: only the last component is missing
    std::string path;  // the stored names joined by "/", or where a new file goes
  };
  struct ActiveFailure {
    FakeFailure failure;
    int fired;
  };
  struct LoggedCall {
    FakeCall call;
    std::string path;
    bool succeeded;
  };

  // 76 when a directory on the way is missing or a file.
  Result<Resolved> resolve(std::string_view name) const;
  Node& makeDirectories(std::string_view name);
  // The failure set for this call, counting it; nothing when the call goes through.
  const FakeFailure* failureFor(FakeCall call, const std::string& path);
  // Logs the call with the failure that fail() chose for it; success when none.
  Status recordCall(FakeCall call, const std::string& path);
  void recordOutcome(FakeCall call, const std::string& path, bool succeeded) {
    calls_.push_back({call, path, succeeded});
  }
  // Logs how the opening of path ended and passes its status on.
  Status openOutcome(const std::string& path, Status status) {
    recordOutcome(FakeCall::open, path, status.ok());
    return status;
  }
  // What both openings do first: check the name, resolve it into path (the name as given when it
  // does not resolve) and take a failure set for the opening, logging an opening that ends here.
  Result<Resolved> beginOpening(std::string_view name, std::string& path);
  bool isReadOnly(const std::string& path) const;
  bool isLockHeld(const std::string& path) const;
  // Takes the file out of its directory, putting the replacement (when given) under its name;
  // packets open on it keep it.
  void detach(Node& file, std::unique_ptr<Node> replacement = nullptr);
  // A write into the file at path, with the failure chosen for it; a short write keeps its
  // first bytes.
  Status writeInto(Node& file, const std::string& path, std::uint64_t offset,
                   std::string_view bytes);

  std::unique_ptr<Node> root_;
  std::vector<std::string> readOnly_;
  std::vector<std::string> heldLocks_;
  std::vector<ActiveFailure> failures_;
  std::vector<LoggedCall> calls_;
  // Removed files that open packets still hold, and the missing ones that inspections look at.
  std::vector<std::unique_ptr<Node>> removed_;
  std::multiset<std::string> openForReading_;  // paths of the sources not yet closed
  std::size_t readPortion_ = 0;                // 0: no limit
  std::string standardInput_;
  std::optional<std::string> standardInputFile_;
  bool standardInputIsTerminal_ = false;
};

}  // namespace quorvel
