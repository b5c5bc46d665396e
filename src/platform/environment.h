// The process environment: only the tagline override is looked up in it.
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
