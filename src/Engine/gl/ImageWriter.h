#pragma once
// Writes what the GL read back as an image file.
#include <cstdint>
#include <string>
#include <vector>

namespace VantorEngine {

// Writes `rgba` (width x height, 4 bytes a pixel, bottom row first as glReadPixels gives it) to
// `path` as a PNG, top row first. False when the size does not match or the file cannot be written.
bool writePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba);

}  // namespace VantorEngine
