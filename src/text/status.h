// Failures as values: a failure carries the error number that the user may see (53, 64, ...).
// There is no recorded global error; whoever gets a Status decides what the failure means.
#pragma once

#include <cassert>
#include <optional>
#include <utility>

namespace quorvel {

struct [[nodiscard]] Status {
  int errorNumber = 0;  // 0: success

  bool ok() const { return errorNumber == 0; }
  static Status success() { return Status{}; }
  static Status failure(int number) {
    assert(number != 0);
    return Status{number};
  }
  friend bool operator==(Status, Status) = default;
};

template <typename T>
class [[nodiscard]] Result {  // a value, or the failure that kept us from it
 public:
  Result(T value) : value_(std::move(value)) {}
  Result(Status failure) : status_(failure) { assert(!failure.ok()); }

  bool ok() const { return status_.ok(); }
  Status status() const { return status_; }
  int errorNumber() const { return status_.errorNumber; }
  const T& value() const& {
    assert(ok());
    return *value_;
  }
  T& value() & {
    assert(ok());
    return *value_;
  }
  T&& value() && {
    assert(ok());
    return std::move(*value_);
  }

 private:
  std::optional<T> value_;
  Status status_;
};

}  // namespace quorvel
