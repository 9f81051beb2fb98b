// A minimal PNG encoder (8-bit RGB, stored deflate blocks) for the test screenshots.
#pragma once

#include <cstdint>
#include <vector>

// Rgb holds Height rows of Width pixels, 3 bytes each, top row first.
std::vector<std::uint8_t> EncodePng(std::uint32_t Width, std::uint32_t Height,
                                    const std::vector<std::uint8_t>& Rgb);
