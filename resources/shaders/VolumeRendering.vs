#version 330 core
// One view-aligned slice. Everything that is the same for all pixels of the slice is worked out
// here, once per vertex: the fragment stage rebuilds each pixel's view ray from its window
// position and these flat values, so what a pixel computes does not depend on where the quad's
// corners are.
//
// The quad is placed over "sliceRectangle", the part of the window that can hold anything
// non-zero once this slice is drawn (the pipeline works it out per slice from the part of the
// volume the stack has crossed and the blur's spread so far). Outside it the accumulation is zero
// (the pipeline's clear already wrote that); an empty rectangle draws nothing.
layout(location = 0) in vec3 vertexPosition;

uniform mat4 PV;
uniform mat4 sliceModel;
uniform mat4 modelMatrix;
uniform mat4 invM;
uniform vec3 eyePos;
uniform vec2 nearFar;
uniform vec2 texSize;
uniform float sliceDistScreenSpace;
uniform float circleOfConfusionRadius;
// The focal plane's distance from the eye minus one unit, its distance unless the user chose a
// focus point.
uniform float focalShift;
uniform vec3 lightPos;
uniform sampler3D VolumeTexture;
uniform sampler2D noiseTexture;
uniform vec2 noisePosOffset;
uniform float noiseOffsetFactor;
// Window pixels the slice is drawn over: low x, low y, high x, high y.
uniform vec4 sliceRectangle;

// View ray of a pixel at window coordinates (x, y), away from the eye, unnormalised: world
// rayOrigin + x * rayPerPixel[0] + y * rayPerPixel[1], and the same in the volume's box.
flat out vec3 rayOrigin;
flat out mat2x3 rayPerPixel;
flat out vec3 localRayOrigin;
flat out mat2x3 localRayPerPixel;

flat out vec3 eyeWorld;          // the eye, rebuilt from the near and far planes
flat out vec3 eyeLocal;          // the eye in the volume's -1..1 box
flat out vec3 towardEye;         // slice normal, unit vector toward the eye
flat out float eyeToSlice;       // distance from the eye to the slice plane along towardEye
flat out float spacing;          // world distance between neighbouring slices
flat out float blurOffset;       // tap offset of this slice's blur pass in pixels; 0: no blur
flat out float ditherPhase;      // advances the per-pixel dither from slice to slice
flat out vec2 noiseShift;        // noise offset in whole texels, within one period
flat out vec2 noiseExtent;       // noise texture size in texels
flat out mat3 gradientToNormal;  // voxel differences to world-space normals (unnormalised)
flat out vec3 gradientScale;     // voxel differences to volume-space units
flat out vec3 lightDirection;    // toward the light, when the light is a direction
flat out float lightIsDirection;
flat out float readBackSample;   // 1: the slab spans more than a voxel, read its back end

// Circle-of-confusion growth per slice of distance from the focal plane, in pixels of a
// 768-row window for a "circleOfConfusionRadius" of 1.
const float blurPixelsPerSlice = 0.006;
const float referenceRows = 768.0;
// The accumulation is blurred on every eighth slice only, by the variance of eight slices:
// the same depth of field for an eighth of the texture reads (and fewer 8-bit roundings).
const int blurInterval = 8;
// Beyond this offset the four taps start to show copies instead of blur.
const float maximumBlurOffset = 2.0;
// Below this per-axis variance (pixels squared) the pass would change no 8-bit value.
const float minimumBlurVariance = 0.01;
const float goldenRatioFraction = 0.618034;
// Longest slab, in voxels, whose back density is still extrapolated from the gradient.
const float maximumExtrapolatedVoxels = 1.0;

// Tap offset of the blur pass of a slice `slicesFromFocus` slices from the focal plane.
float blurPassOffset(float growth, float slicesFromFocus) {
    // Content n slices from focus should reach the focal plane with a circle of confusion
    // R(n) = growth * n: a slice adds the variance R(n + 1)^2 - R(n)^2, and every
    // blurInterval-th slice applies that of blurInterval slices at once.
    float sigma = growth * sqrt(float(blurInterval) * (2.0 * slicesFromFocus + 1.0));
    float variance = sigma * sigma;
    // Four bilinear taps at (+-o, +-o) form a separable kernel whose per-axis variance is
    // o^2 + f(1 - f), f = fract(o) (the filter's own spread included): o itself below one
    // pixel, and k + (v - k^2) / (2k + 1) with k = floor(sqrt(v)) above.
    if (variance < minimumBlurVariance) return 0.0;
    float k = floor(sqrt(variance));
    return min(k + (variance - k * k) / (2.0 * k + 1.0), maximumBlurOffset);
}

void main() {
    mat4 inversePV = inverse(PV);
    // Near and far points of one ray lie at near/far of the eye's distance along it.
    vec4 centreNear = inversePV * vec4(0.0, 0.0, -1.0, 1.0);
    vec4 centreFar = inversePV * vec4(0.0, 0.0, 1.0, 1.0);
    vec3 n = centreNear.xyz / centreNear.w;
    vec3 f = centreFar.xyz / centreFar.w;
    eyeWorld = (nearFar.y * n - nearFar.x * f) / (nearFar.y - nearFar.x);
    eyeLocal = (invM * vec4(eyeWorld, 1.0)).xyz;

    // The far point of the ray through normalised device (x, y) is inversePV (x, y, 1, 1):
    // its homogeneous difference from the eye is linear in x and y, and so in window pixels.
    vec4 farX = inversePV[0];
    vec4 farY = inversePV[1];
    vec4 farOrigin = inversePV[2] + inversePV[3];
    vec3 perX = farX.xyz - eyeWorld * farX.w;
    vec3 perY = farY.xyz - eyeWorld * farY.w;
    vec3 atCentre = farOrigin.xyz - eyeWorld * farOrigin.w;
    vec2 ndcPerPixel = 2.0 / texSize;
    rayPerPixel = mat2x3(perX * ndcPerPixel.x, perY * ndcPerPixel.y);
    rayOrigin = atCentre - perX - perY;
    mat3 toLocal = mat3(invM);
    localRayOrigin = toLocal * rayOrigin;
    localRayPerPixel = toLocal * rayPerPixel;

    towardEye = normalize(eyePos);
    vec3 planeOrigin = sliceModel[3].xyz;
    vec3 centre = modelMatrix[3].xyz;
    float radius = length(sliceModel[2].xyz);
    eyeToSlice = dot(eyeWorld - planeOrigin, towardEye);
    // "sliceDistScreenSpace" is half a step of the slice frame; kept finite for a rate of 0.
    float sliceStep = clamp(2.0 * sliceDistScreenSpace, 1e-6, 2.0);
    spacing = sliceStep * radius;

    // Slice-frame z, index of the slice in its stack, and distance from the focal plane counted
    // in slices, signed: positive beyond it.
    float sliceZ = dot(planeOrigin - centre, towardEye) / radius;
    int sliceIndex = int(floor((sliceZ + 1.0) / sliceStep + 0.5));
    float beyondFocus = (eyeToSlice - (1.0 + focalShift)) / spacing;

    float growth = circleOfConfusionRadius * blurPixelsPerSlice * texSize.y / referenceRows;
    blurOffset = sliceIndex % blurInterval == 0 ? blurPassOffset(growth, abs(beyondFocus)) : 0.0;
    ditherPhase = fract(float(sliceIndex) * goldenRatioFraction);

    noiseExtent = vec2(max(textureSize(noiseTexture, 0), ivec2(1)));
    noiseShift = floor(noisePosOffset * noiseExtent + noiseOffsetFactor * sliceZ * noiseExtent);
    noiseShift -= noiseExtent * floor(noiseShift / noiseExtent);

    // The box spans 2 units across the texture.
    gradientScale = vec3(textureSize(VolumeTexture, 0)) * 0.5;
    // Voxel differences to volume-space units, then the normal matrix of the world transform.
    gradientToNormal = transpose(inverse(mat3(modelMatrix))) *
                       mat3(gradientScale.x, 0.0, 0.0, 0.0, gradientScale.y, 0.0, 0.0, 0.0, gradientScale.z);
    // Longest voxel distance a world step of one spacing can cover (rows of invM give the
    // per-axis stretch). Past about a voxel the gradient no longer predicts the back density:
    // at an edge it overshoots into densities the volume lacks.
    vec3 voxelsPerUnit = vec3(length(vec3(toLocal[0][0], toLocal[1][0], toLocal[2][0])),
                              length(vec3(toLocal[0][1], toLocal[1][1], toLocal[2][1])),
                              length(vec3(toLocal[0][2], toLocal[1][2], toLocal[2][2]))) * gradientScale;
    readBackSample = spacing * length(voxelsPerUnit) > maximumExtrapolatedVoxels ? 1.0 : 0.0;

    // A light attached to the volume arrives as a world position; without one, a unit vector:
    // the direction in which the light travels.
    lightIsDirection = abs(length(lightPos) - 1.0) < 1e-3 ? 1.0 : 0.0;
    lightDirection = -normalize(lightPos);

    // The slice's window depth, 0.5 - 0.25 z: the pipeline writes per pixel the depth past which
    // the back stack is hidden, so the depth test leaves out the slices there.
    float sliceDepth = -0.5 * sliceZ;
#ifdef COVER_WHOLE_WINDOW
    gl_Position = vec4(vertexPosition.xy, sliceDepth, 1.0);
#else
    vec2 lowPixel = sliceRectangle.xy;
    vec2 highPixel = sliceRectangle.zw;
    if (any(greaterThanEqual(lowPixel, highPixel))) {
        // Nothing to add anywhere: the quad collapses to a point.
        gl_Position = vec4(0.0, 0.0, sliceDepth, 1.0);
    } else {
        vec2 pixel = mix(lowPixel, highPixel, vertexPosition.xy * 0.5 + 0.5);
        gl_Position = vec4(pixel / texSize * 2.0 - 1.0, sliceDepth, 1.0);
    }
#endif
}
