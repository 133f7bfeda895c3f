#pragma once
// How far one slab of the volume shader can reach into the volume for a given camera, node and
// sampling rate, and which of the shader's paths a slab or slice takes, worked out on the CPU
// the way the shader does, so that a program variant without the other path can be chosen.
// Pure arithmetic, no GL.
#include <string>

#include "core/MathUtils.h"

namespace VantorEngine {

struct VolumeSlabExtent {
    // How the shader finds a slab's back density: read from the volume, extrapolated from the
    // gradient, or too close to the threshold between the two to say.
    enum BackPath { EitherPath, ReadPath, ExtrapolatePath };

    // Most voxels, along any texture axis, that one slab (one slice spacing along a drawn ray)
    // spans; infinite when nothing bounds it.
    float voxels = 0.0f;
    BackPath backPath = EitherPath;
    // Whether the shader rescales the table's opacity to the slab's length; compute() leaves it
    // true, the caller sets it from opacityCorrected() with the node's reference rate.
    bool correctsOpacity = true;

    // `projection` is the camera's P (the slices face the eye, so the view matrix does not
    // matter); the node has world matrix `world`, `halfExtents` and `samplingRate`; the volume
    // `voxelCounts` voxels along x, y and z.
    static VolumeSlabExtent compute(const mat4& projection, const mat4& world, const vec3& halfExtents,
                                    float samplingRate, const int voxelCounts[3]);

    // Bricks of `brickVoxels`, counted along an axis, that separate the brick where a pixel's
    // ray crosses the slice from any brick its slab reads (front sample one slab on at most,
    // back sample two).
    int reachBricks(int brickVoxels) const;

    // False only when the slice at slice-frame z surely does not blur: the shader blurs on the
    // slices whose index from z = -1 is a multiple of `interval`.
    static bool sliceMayBlur(float z, float step, int interval);

    // The shader's test on "divRefByCurSamplingRate" (reference over current rate): false where
    // the table's opacity is used as it is (a ratio of exactly 1, none, or one out of range).
    static bool opacityCorrected(float ratio);
    // The shader defines a program variant for these slabs is built with: the back-density path
    // it keeps ("BACK_READ" reads the density one slab further from the volume, "BACK_EXTRAPOLATE"
    // takes it from the gradient, neither keeps both) and "OPACITY_AS_TABLE" where no opacity
    // correction is needed; each on a line of its own, after a line break.
    std::string variantDefines() const;
};

}  // namespace VantorEngine
