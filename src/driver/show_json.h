// quorvel-show --json: one JSON document of every file named, so scripts read the packets'
// messages, fields and problems without scraping the listing.
#pragma once

#include <span>
#include <string>

#include "platform/platform.h"

namespace quorvel {

// arguments: the files, as the host gave them. check: the exit status is --check's (65 when a
// problem was found); the problems are in the document either way. Returns the exit status:
// that of the last file that failed (66: it cannot be read, 65: it is no whole packet), 0 when
// every file was described.
int showJson(std::span<const std::string> arguments, const Platform& platform, bool check);

}  // namespace quorvel
