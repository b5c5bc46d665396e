// The program's two fixed texts: shown on the usage screen and in every message's tagline line.
#pragma once

#include <string_view>

namespace quorvel {

inline constexpr std::string_view kProgramName = "QUORVEL";
inline constexpr std::string_view kVersionText = "1.2b";

}  // namespace quorvel
