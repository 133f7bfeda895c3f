/*
 * Checks the buffer size, reverses the row order into a copy and writes that copy as a PNG through
 * stb_image_write.
 */
#include "gl/ImageWriter.h"

#include <stb_image_write.h>

#include <cstring>

namespace VantorEngine {

bool writePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba) {
    if (width <= 0 || height <= 0) return false;
    const size_t row = static_cast<size_t>(width) * 4;
    if (rgba.size() != row * static_cast<size_t>(height)) return false;
    // The last row read back is the image's top row.
    std::vector<uint8_t> topFirst(rgba.size());
    for (int y = 0; y < height; ++y) {
        // Output row y takes input row height-1-y; with height 3, input rows 2, 1, 0 become output
        // rows 0, 1, 2.
        std::memcpy(topFirst.data() + row * static_cast<size_t>(y), rgba.data() + row * static_cast<size_t>(height - 1 - y),
                    row);
    }
    return stbi_write_png(path.c_str(), width, height, 4, topFirst.data(), static_cast<int>(row)) != 0;
}

}  // namespace VantorEngine
