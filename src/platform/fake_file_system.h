// An in-memory disk for tests, with the failures a real disk can show, chosen by the test.
// Names are matched like the real one does: an exact name first, else one equal when upper-cased.
// A missing name gives 53, or 76 when its directory part ("A/B" of "A/B/C") is unknown: neither
// added with addDirectory nor holding an added file. A packet created by openPacket gets its
// last component upper-cased. The names given to the failure and read-only settings are matched
// the same way. Open packets must not outlive the FakeFileSystem; sources read a copy.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace quorvel {

class FakeFileSystem final : public FileSystem {
 public:
  Result<std::unique_ptr<ByteSource>> openForReading(std::string_view name) override;
  Result<std::unique_ptr<PacketFile>> openPacket(std::string_view name) override;

  void addFile(std::string name, std::string bytes) { files_[std::move(name)] = std::move(bytes); }
  void addDirectory(std::string name) { directories_.insert(std::move(name)); }
  // The file opens for reading only: every write fails with 75.
  void makeReadOnly(std::string name) { readOnly_.insert(std::move(name)); }
  // Every opening of the name fails with errorNumber.
  // Openings of the name fail with errorNumber once successesFirst openings have succeeded.
  void failOpen(std::string name, int errorNumber, int successesFirst = 0) {
    openFailures_[std::move(name)] = {errorNumber, successesFirst};
  }
  // Reads of the name fail with errorNumber once offset bytes have been delivered.
  void failReadAt(std::string name, std::size_t offset, int errorNumber) {
    readFailures_[std::move(name)] = {offset, errorNumber};
  }
  // The next write stores its first bytesWrittenFirst bytes, then fails with errorNumber.
  void failNextWrite(int errorNumber, std::size_t bytesWrittenFirst) {
    writeFailure_ = {bytesWrittenFirst, errorNumber};
  }
  // Reads hand out at most this many bytes at a time, to cut lines at chosen places.
  void setReadPortion(std::size_t bytes) { readPortion_ = bytes; }

  std::optional<std::string> bytesOf(std::string_view name) const;
  bool exists(std::string_view name) const { return bytesOf(name).has_value(); }
  int writeCalls() const { return writeCalls_; }
  // What was asked of the packets, in order: "lock", "length", "write", "truncate".
  const std::vector<std::string>& packetCalls() const { return packetCalls_; }

 private:
  struct Failure {
    std::size_t offset;
    int errorNumber;
  };
  class FakeSource;
  class FakePacket;

  // The stored name that name opens, or nothing.
  std::optional<std::string> find(std::string_view name) const;
  // 64, a failure set by failOpen, or 75 for a directory.
  Status checkOpening(std::string_view name);
  bool knownDirectory(std::string_view name) const;
  // 53, or 76 when the directory part of name is not known.
  Status missingFile(std::string_view name) const;

  std::map<std::string, std::string> files_;
  std::set<std::string> directories_;
  std::set<std::string> readOnly_;
  struct OpenFailure {
    int errorNumber;
    int successesLeft;
  };
  std::map<std::string, OpenFailure> openFailures_;
  std::multiset<std::string> openForReading_;  // stored names of the sources not yet closed
  std::vector<std::string> packetCalls_;
  std::map<std::string, Failure> readFailures_;
  std::optional<Failure> writeFailure_;
  std::size_t readPortion_ = 0;  // 0: no limit
  int writeCalls_ = 0;
};

}  // namespace quorvel
