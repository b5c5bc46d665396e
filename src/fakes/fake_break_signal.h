// Break requests for tests: one the test raises, one that comes at a chosen check.
#pragma once

#include "platform/break_signal.h"

namespace quorvel {

// No break until the test calls request().
class SetBreak final : public BreakSignal {
 public:
  void request() { requested_ = true; }

 private:
  bool requested() const override { return requested_; }
  bool requested_ = false;
};

// Raises the break request at the given check, counting from 1: with a console, the given
// piece.
class BreakAtPiece final : public BreakSignal {
 public:
  explicit BreakAtPiece(int piece) : piece_(piece) {}

 private:
  bool requested() const override { return ++asked_ >= piece_; }
  int piece_;
  mutable int asked_ = 0;
};

}  // namespace quorvel
