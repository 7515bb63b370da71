#pragma once

#include <cstdint>

// Pass 1: two dropped samples at frames f and f+1 of the current channel.
std::uint32_t detectDoubleDrop(std::uint32_t frame);
