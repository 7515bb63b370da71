#pragma once

#include <cstdint>

// Pass 4 on "Lanterns Over The Weir": a dropped pair at frames f and f+1 of
// the current channel, alone or followed by a second one at f+3 and f+4.
std::uint32_t detectLanternsDefects(std::uint32_t frame);
