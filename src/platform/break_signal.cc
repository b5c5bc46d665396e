/*
 * Supplies one stateless signal that answers no to every request, shared by all callers.
 */
#include "platform/break_signal.h"

namespace quorvel {
namespace {

class NeverBreaks final : public BreakSignal {
 private:
  bool requested() const override { return false; }
};

}  // namespace

const BreakSignal& BreakSignal::never() {
  static const NeverBreaks signal;
  return signal;
}

}  // namespace quorvel
