// png_check.h - a tiny PNG reader for the browser test's screenshots.
//
// Decodes 8-bit greyscale, RGB and RGBA images without interlacing (what a
// browser's screenshot is) with its own inflate, so that the test needs no
// image library: the pixels tell whether the page was drawn at all.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace png_check {

struct Image {
    bool ok = false;
    std::string error;
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;  // 0xRRGGBB, row by row
};

Image decode(const std::string& png);

}  // namespace png_check
