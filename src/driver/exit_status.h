// The exit status a script sees. Error exits end with their own status at once; otherwise the
// first of "not posted" and "input/output failure" recorded during the run wins.
#pragma once

namespace quorvel {

namespace exitStatus {
inline constexpr int kSuccess = 0;
inline constexpr int kUsage = 64;         // a command text that lacks one of its first fields
inline constexpr int kDataError = 65;     // a message was not posted because of bad data
inline constexpr int kNoInput = 66;       // the text file or the group list cannot be opened
inline constexpr int kCannotCreate = 73;  // a reply packet cannot be opened
inline constexpr int kIoError = 74;       // a read or a write failed during the run
inline constexpr int kInterrupted = 130;  // a break request ended the run
}  // namespace exitStatus

class RunStatus {
 public:
  void record(int status) {
    if (status_ == exitStatus::kSuccess) status_ = status;
  }
  int status() const { return status_; }

 private:
  int status_ = exitStatus::kSuccess;
};

}  // namespace quorvel
