#include "platform/file_system.h"

#include "text/error_numbers.h"

namespace quorvel {

Status checkFileName(std::string_view name) {
  if (name.empty() || name.find_first_of(std::string_view("*?\0", 3)) != std::string_view::npos) {
    return Status::failure(error::kBadFileName);
  }
  return Status::success();
}

}  // namespace quorvel
