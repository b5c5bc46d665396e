#include "platform/file_system.h"

#include <string>

#include "platform/text_decoding.h"
#include "text/error_numbers.h"

namespace quorvel {

Status checkFileName(std::string_view name) {
  if (name.empty() || name.find_first_of(std::string_view("*?\0", 3)) != std::string_view::npos) {
    return Status::failure(error::kBadFileName);
  }
  return Status::success();
}

Result<TextReader> openTextReader(FileSystem& fileSystem, std::string_view name, Charset charset) {
  std::string upperName(name);
  for (char& c : upperName) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  Result<std::unique_ptr<ByteSource>> source = fileSystem.openForReading(upperName);
  if (!source.ok()) return source.status();
  return TextReader(decodingSource(std::move(source).value(), charset));
}

}  // namespace quorvel
