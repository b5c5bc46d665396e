/*
 * Checks names and turns an opened byte source into a reader of text lines. Named files and
 * standard input differ only in how the source is opened; both then go through textReaderOf.
 */
#include "platform/file_system.h"

#include <algorithm>
#include <string>

#include "codec/text_decoding.h"
#include "text/error_numbers.h"

namespace quorvel {

Status checkFileName(std::string_view name) {
  // The whole view is searched, so a NUL byte in the middle is found too.
  const auto refused = [](char c) { return c == '*' || c == '?' || c == '\0'; };
  if (name.empty() || std::ranges::any_of(name, refused)) {
    return Status::failure(error::kBadFileName);
  }
  return Status::success();
}

// The default for packets that cannot be replaced; others override it.
Result<std::unique_ptr<PacketReplacement>> PacketFile::replacement() {
  return Status::failure(error::kPathFileAccess);
}

namespace {

Result<TextReader> textReaderOf(Result<std::unique_ptr<ByteSource>> source, Charset charset,
                                Charset* takenAs, TextOutput output) {
  // A failed opening is passed on as it is, before takenAs is handed to the decoder.
  if (!source.ok()) return source.status();
  return TextReader(decodingSource(std::move(source).value(), charset, takenAs, output));
}

}  // namespace

Result<TextReader> openTextReader(FileSystem& fileSystem, std::string_view name, Charset charset,
                                  Charset* takenAs, TextOutput output) {
  return textReaderOf(fileSystem.openForReading(name), charset, takenAs, output);
}

Result<TextReader> openStandardInputReader(FileSystem& fileSystem, Charset charset,
                                           Charset* takenAs, TextOutput output) {
  return textReaderOf(fileSystem.openStandardInput(), charset, takenAs, output);
}

}  // namespace quorvel
