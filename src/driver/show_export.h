// quorvel-show --export N: the text of one message as its writer posted it, so it can be read,
// changed and posted again.
#pragma once

#include <string>

#include "platform/platform.h"

namespace quorvel {

// Writes message number (from 1, as the listing numbers them) of the packet the file is (a
// reply archive's member of the archive's ID, or its only one) to standard output as UTF-8
// lines ended by LF: without the QWKE lines, the continuation banners, "---" and the tagline
// line. Returns the exit status: 66 when the file cannot be read, 65 when it is no whole packet
// or holds no such message, else 0.
int showExport(const std::string& argument, int number, const Platform& platform);

}  // namespace quorvel
