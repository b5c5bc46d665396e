// The break request (Ctrl+C and the termination signals). The handler only sets a flag; the
// console looks at it before every piece it writes and unwinds the run from there.
#pragma once

namespace quorvel {

// Thrown when a break was requested; caught once, by the program's run. An exception because
// the run must stop at whatever console write or long wait comes next, however deep.
struct BreakRequested {};

class BreakSignal {
 public:
  virtual ~BreakSignal() = default;
  // Throws BreakRequested when a break was requested.
  void throwIfRequested() const {
    if (requested()) throw BreakRequested{};
  }
  // For what must not throw: a console stream whose write a break interrupted stops waiting.
  bool isRequested() const { return requested(); }
  // A signal that never breaks, for whatever runs without one (the default of its users).
  static const BreakSignal& never();

 private:
  virtual bool requested() const = 0;
};

}  // namespace quorvel
