#pragma once

#include <cstdint>

// Pass 4 on "Keep Watch Of Mirrors": low samples from frame f of the current
// channel on, as a lone pair, a run of five, or two pairs around frame f+2.
std::uint32_t detectMirrorsDefects(std::uint32_t frame);
