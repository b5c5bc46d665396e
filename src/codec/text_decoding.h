// Texts and group lists as the program reads them: CP437 bytes. A file written in UTF-8 (or, when
// told so, Windows-1252 or Latin-1) is converted on the way in, so every later rule (line ends,
// length limits, parts) counts the converted bytes.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "text/text_reader.h"

namespace quorvel {

// detect: the first byte at or above 0x80 decides, so nothing has to be read ahead. When it
// starts a well-formed UTF-8 sequence, or the file began with a UTF-8 byte-order mark, the file
// is UTF-8; otherwise it is CP437 (whose accents and box drawing are no well-formed UTF-8).
// cp1252 (Windows-1252) and latin1 (ISO 8859-1) are only ever given, never detected.
enum class Charset { detect, cp437, utf8, cp1252, latin1 };

// What the text is read as: CP437 bytes (the packet's own), or UTF-8 for a message marked so,
// where every character keeps its form (a CP437 or code-page text is converted to UTF-8, a byte
// of no well-formed sequence in a UTF-8 text is taken as the CP437 character it is).
enum class TextOutput { cp437, utf8 };

// A byte-order mark at the very start is dropped whatever the charset. In a UTF-8 file every
// well-formed sequence becomes its CP437 character (Cp437Codec::transliterate); a byte that is
// part of no well-formed sequence stays the CP437 byte it is. A Windows-1252 or Latin-1 file is
// converted byte for byte the same way (Cp437Codec::transliterateCodePage). A CP437 file passes
// unchanged.
//
// When takenAs is given, it tells what the text is read as: detect until the source hands out
// its first byte at or above 0x80 (or meets a byte-order mark), then what was decided; the
// charset itself when one is given. It must outlive the source.
std::unique_ptr<ByteSource> decodingSource(std::unique_ptr<ByteSource> raw, Charset charset,
                                           Charset* takenAs = nullptr,
                                           TextOutput output = TextOutput::cp437);

// Bytes of a Windows-1252 or Latin-1 text (charset cp1252 or latin1) in CP437, as decodingSource
// gives them.
std::string fromCodePage(std::string_view bytes, Charset charset);

}  // namespace quorvel
