/*
 * Looks variables up with getenv: one set to nothing gives an empty string, an unset one nullopt.
 */
#include "host/process_environment.h"

#include <cstdlib>

namespace quorvel {

std::optional<std::string> ProcessEnvironment::variable(std::string_view name) const {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace quorvel
