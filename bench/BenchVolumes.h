#pragma once
// Volumes the frame benchmarks put in place of a dataset, written as headed 12-bit files (three
// little-endian uint16 sizes, then the samples, x fastest) whose samples are exactly the 7-bit
// densities the demo uploads (density << 5), so another renderer reading the file sees the same
// voxels. No GL: the tests check the densities against the shipped transfer table.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace DemoBench {

// 7-bit densities (of 127), chosen on the demo's CT table (tools/make_volume_textures.cpp):
// tissue starts to show at 0.10 and holds 0.004 opacity per slice up to 0.42, where it turns
// toward bone (0.45 per slice from 0.60).
// Faint tissue: shown, at 0.004 per slice; about a third of the light crosses the box at rate 250.
constexpr int faintTissueDensity = 32;
// Dense tissue: the centre sits at the foot of the bone ramp (54 of 127 is 0.005 per slice, 55
// 0.011, 57 0.035; the noise keeps it within 50..59), so it gives translucent and denser patches;
// at rate 250 a ray across the box keeps about a twentieth of its light, one to the core or the
// slab about a third.
constexpr int denseTissueDensity = 55;
constexpr int denseTissueSwing = 5;  // the noise's reach either side of the centre
constexpr int denseTissueSlope = 2;  // a gentle rise from one end of the box to the other
// Bone-like core and slab: 0.45 per slice, opaque within a few slices.
constexpr int boneDensity = 100;

// Box coordinates -1..1 of voxel centre i of n, as the demo samples its texture.
inline float boxCoordinate(int i, int n) { return -1.0f + (2.0f * static_cast<float>(i) + 1.0f) / static_cast<float>(n); }

// Smooth value noise in -1..1 on a lattice of unit cells: a fixed hash of each lattice corner,
// blended with smoothstep weights, so the same position always gives the same value.
inline float latticeValue(int x, int y, int z) {
    uint32_t h = static_cast<uint32_t>(x) * 0x8da6b343u ^ static_cast<uint32_t>(y) * 0xd8163841u ^
                 static_cast<uint32_t>(z) * 0xcb1ab31fu;
    h ^= h >> 15;
    h *= 0x2c1b3c6du;
    h ^= h >> 12;
    h *= 0x297a2d39u;
    h ^= h >> 15;
    return static_cast<float>(h & 0xffffu) / 32767.5f - 1.0f;
}

inline float valueNoise(float x, float y, float z) {
    const float fx = std::floor(x), fy = std::floor(y), fz = std::floor(z);
    const int ix = static_cast<int>(fx), iy = static_cast<int>(fy), iz = static_cast<int>(fz);
    auto smooth = [](float t) { return t * t * (3.0f - 2.0f * t); };
    const float tx = smooth(x - fx), ty = smooth(y - fy), tz = smooth(z - fz);
    auto lerp = [](float a, float b, float t) { return a + (b - a) * t; };
    float plane[2];
    for (int k = 0; k < 2; ++k) {
        const float row0 = lerp(latticeValue(ix, iy, iz + k), latticeValue(ix + 1, iy, iz + k), tx);
        const float row1 = lerp(latticeValue(ix, iy + 1, iz + k), latticeValue(ix + 1, iy + 1, iz + k), tx);
        plane[k] = lerp(row0, row1, ty);
    }
    return lerp(plane[0], plane[1], tz);
}

// The dense volume's shapes in box coordinates (each axis -1..1 whatever its voxel count, so
// shapes keep their proportions on screen): a ball in the middle and a plate low across the
// box that starts behind the front face (the box's y runs away from the demo's eye).
constexpr float denseCoreRadius = 0.42f;
constexpr float denseSlabZ0 = 0.50f, denseSlabZ1 = 0.75f;
constexpr float denseSlabY0 = -0.60f, denseSlabY1 = 0.90f;
// Width of the soft edge between tissue and bone, in box units (about two voxels).
constexpr float denseBoneEdge = 0.025f;

// How much of the bone-like material a box position holds: 1 inside the core or the slab, 0 in
// the tissue, a ramp across the edge.
inline float denseBoneShare(float x, float y, float z) {
    auto inside = [](float distanceInside) { return std::clamp(distanceInside / denseBoneEdge + 0.5f, 0.0f, 1.0f); };
    const float core = inside(denseCoreRadius - std::sqrt(x * x + y * y + z * z));
    const float slab = inside(std::min(std::min(z - denseSlabZ0, denseSlabZ1 - z), std::min(y - denseSlabY0, denseSlabY1 - y)));
    return std::max(core, slab);
}

// The dense tissue's density (7-bit, before rounding) at a box position: two octaves of smooth
// noise, coarse lumps and finer grain, on a gentle slope along z.
inline float denseTissue(float x, float y, float z) {
    const float coarse = valueNoise(3.0f * x + 11.3f, 3.0f * y + 5.7f, 3.0f * z + 2.1f);
    const float fine = valueNoise(12.0f * x + 31.9f, 12.0f * y + 17.3f, 12.0f * z + 23.5f);
    return static_cast<float>(denseTissueDensity) + static_cast<float>(denseTissueSwing) * (0.6f * coarse + 0.4f * fine) +
           0.5f * static_cast<float>(denseTissueSlope) * z;
}

// 7-bit density of voxel (x, y, z) of the dense volume.
inline int denseVolumeDensity(int x, int y, int z, int width, int height, int depth) {
    const float bx = boxCoordinate(x, width), by = boxCoordinate(y, height), bz = boxCoordinate(z, depth);
    const float bone = denseBoneShare(bx, by, bz);
    const float density = denseTissue(bx, by, bz) * (1.0f - bone) + static_cast<float>(boneDensity) * bone;
    return std::clamp(static_cast<int>(std::lround(density)), 0, 127);
}

// Writes a headed 12-bit volume whose voxel (x, y, z) holds the 7-bit density(x, y, z).
template <typename Density>
bool writeDensityVolume(const std::string& path, int width, int height, int depth, Density density) {
    std::ofstream out(path, std::ios::binary);
    auto put = [&](std::vector<char>& bytes, int v) {
        bytes.push_back(static_cast<char>(v & 0xff));
        bytes.push_back(static_cast<char>((v >> 8) & 0xff));
    };
    std::vector<char> bytes;
    put(bytes, width);
    put(bytes, height);
    put(bytes, depth);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    for (int z = 0; z < depth; ++z)
        for (int y = 0; y < height; ++y) {
            bytes.clear();
            for (int x = 0; x < width; ++x) put(bytes, std::clamp(density(x, y, z), 0, 127) << 5);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
    return static_cast<bool>(out);
}

}  // namespace DemoBench
