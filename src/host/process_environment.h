// The environment of the process, as the program's environment.
#pragma once

#include "platform/environment.h"

namespace quorvel {

class ProcessEnvironment final : public Environment {
 public:
  std::optional<std::string> variable(std::string_view name) const override;
};

}  // namespace quorvel
