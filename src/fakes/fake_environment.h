// An environment for tests: variables in a map.
#pragma once

#include <map>
#include <string>

#include "platform/environment.h"

namespace quorvel {

class FakeEnvironment final : public Environment {
 public:
  std::optional<std::string> variable(std::string_view name) const override {
    const auto found = variables.find(std::string(name));
    if (found == variables.end()) return std::nullopt;
    return found->second;
  }

  std::map<std::string, std::string> variables;
};

}  // namespace quorvel
