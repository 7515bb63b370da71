#pragma once

#include <cstdint>

// Pass 2: three dropped samples at frames f .. f+2 of the current channel.
std::uint32_t detectTripleDrop(std::uint32_t frame);
