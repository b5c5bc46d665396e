// Names the cases of a typed test suite that runs one set of tests over a real host object and its
// double: each type says its own name (kSuiteName), so a failing case says which side failed.
#pragma once

#include <string>

namespace quorvel {

struct SuiteNames {
  template <typename T>
  static std::string GetName(int) {
    return T::kSuiteName;
  }
};

}  // namespace quorvel
