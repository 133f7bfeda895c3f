#version 330 core
// Walks one view ray through the volume with the slices' own step and transfer function and
// writes, in the volume's -1..1 coordinates, the first point where the accumulated opacity
// reaches one half; a point far outside the box when it never does.

out vec4 fragColor;

uniform sampler3D VolumeTexture;     // density in A (0..1)
uniform sampler2D trfunc_texture2d;  // (front density, back density) -> colour, sqrt(opacity)
uniform float trfunc_delta;
uniform mat4 invM;                   // world to the volume's -1..1 box
uniform vec3 rayStart;               // the eye, world
uniform vec3 rayDirection;           // unit, world
uniform vec2 rayRange;               // nearest and furthest distance along the ray, world
uniform float stepLength;            // world distance between samples: the slice spacing
uniform float divRefByCurSamplingRate;

const float targetOpacity = 0.5;
const vec3 missed = vec3(1.0e6);
// Enough steps for the diagonal of a box at a rate of several thousand slices per unit.
const int maximumSteps = 65536;

// Opacity of the slab from front density sf to back density sb, corrected for the spacing as
// the slices are.
float slabOpacity(float sf, float sb) {
    vec2 coordinate = trfunc_delta + vec2(sf, sb) * (1.0 - 2.0 * trfunc_delta);
    float entry = textureLod(trfunc_texture2d, coordinate, 0.0).a;
    float alpha = entry * entry;
    float k = divRefByCurSamplingRate;
    if (k != 1.0 && k > 0.0 && k < 1e30) alpha = 1.0 - pow(max(1.0 - alpha, 0.0), k);
    return alpha;
}

uniform vec3 cropMin;  // the part of the box that is drawn
uniform vec3 cropMax;

float densityAt(vec3 local) {
    if (any(greaterThan(abs(local), vec3(1.0))) || any(lessThan(local, cropMin)) || any(greaterThan(local, cropMax))) {
        return 0.0;
    }
    return clamp(textureLod(VolumeTexture, local * 0.5 + 0.5, 0.0).a, 0.0, 1.0);
}

void main() {
    vec3 origin = (invM * vec4(rayStart, 1.0)).xyz;
    vec3 direction = mat3(invM) * rayDirection;  // per world unit along the ray
    // Where the ray is inside the box (slab test), within the camera's range.
    vec3 inverse = 1.0 / direction;
    vec3 t0 = (vec3(-1.0) - origin) * inverse;
    vec3 t1 = (vec3(1.0) - origin) * inverse;
    vec3 tNear = min(t0, t1), tFar = max(t0, t1);
    float enter = max(max(max(tNear.x, tNear.y), tNear.z), rayRange.x);
    float leave = min(min(min(tFar.x, tFar.y), tFar.z), rayRange.y);

    vec3 hit = missed;
    float accumulated = 0.0;
    float front = densityAt(origin + enter * direction);
    for (int i = 0; i < maximumSteps; ++i) {
        float t = enter + float(i) * stepLength;
        if (t > leave) break;
        float back = densityAt(origin + (t + stepLength) * direction);
        float alpha = slabOpacity(front, back);
        float after = accumulated + (1.0 - accumulated) * alpha;
        if (after >= targetOpacity) {
            // Within the slab the opacity grows as 1 - (1 - alpha)^s over its share s.
            float share = 1.0;
            if (alpha < 1.0) share = log((1.0 - targetOpacity) / (1.0 - accumulated)) / log(1.0 - alpha);
            else share = 0.0;  // fully opaque at once
            hit = origin + (t + clamp(share, 0.0, 1.0) * stepLength) * direction;
            break;
        }
        accumulated = after;
        front = back;
    }
    fragColor = vec4(hit, 1.0);
}
