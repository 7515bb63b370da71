#pragma once

#include <cstdint>

// Pass 3: four dropped samples at frames f .. f+3 of the current channel.
std::uint32_t detectQuadrupleDrop(std::uint32_t frame);
