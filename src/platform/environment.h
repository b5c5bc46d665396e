// The process environment: the tagline override, and where temporary files go (TMPDIR).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

class Environment {
 public:
  virtual ~Environment() = default;
  virtual std::optional<std::string> variable(std::string_view name) const = 0;
};

}  // namespace quorvel
