#pragma once

#include <cstdint>

// Pass 0: one dropped sample at frame f of the current channel.
std::uint32_t detectSingleDrop(std::uint32_t frame);
