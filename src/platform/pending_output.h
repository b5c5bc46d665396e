// Output that a stream holds back to write in large pieces. Whatever may wait for long (the
// pause of the error exits, a packet another run holds locked, a pipe or FIFO with nothing to
// read yet) writes it first, so a person watching sees everything said up to the wait.
#pragma once

namespace quorvel {

class PendingOutput {
 public:
  virtual ~PendingOutput() = default;
  virtual void flushOutput() = 0;
  // Holds nothing, for whatever runs without buffered streams (the default of its users).
  static PendingOutput& none();
};

}  // namespace quorvel
