// The view-file parser on arbitrary text. It must never crash or throw; a refused file leaves
// the view as it was and says why in one line; an accepted one holds every rule the parser
// checks, and written back out it reads back to the same values, bit for bit, as the same text.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "FuzzCheck.h"
#include "ViewFile.h"

namespace {

using FallowTide::ViewFile;
using VantorEngine::vec3;

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool sameBits(const vec3& a, const vec3& b) { return sameBits(a.x, b.x) && sameBits(a.y, b.y) && sameBits(a.z, b.z); }

bool same(const ViewFile& a, const ViewFile& b) {
    if (a.transfer.size() != b.transfer.size()) return false;
    for (size_t i = 0; i < a.transfer.size(); ++i) {
        if (!sameBits(a.transfer[i].value, b.transfer[i].value) || !sameBits(a.transfer[i].color, b.transfer[i].color) ||
            !sameBits(a.transfer[i].opacity, b.transfer[i].opacity)) {
            return false;
        }
    }
    return a.preset == b.preset && a.units == b.units && a.hasWindow == b.hasWindow && sameBits(a.level, b.level) &&
           sameBits(a.width, b.width) && a.hasCrop == b.hasCrop && sameBits(a.cropMin, b.cropMin) &&
           sameBits(a.cropMax, b.cropMax) && a.hasFocus == b.hasFocus && sameBits(a.focus, b.focus) &&
           a.hasCamera == b.hasCamera && sameBits(a.position, b.position) &&
           sameBits(a.horizontalAngle, b.horizontalAngle) && sameBits(a.verticalAngle, b.verticalAngle) &&
           a.orbit == b.orbit;
}

bool within(float v, float low, float high) { return v >= low && v <= high; }
bool within(const vec3& v, float low, float high) { return within(v.x, low, high) && within(v.y, low, high) && within(v.z, low, high); }
bool finite(const vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// A view nothing in the parser would produce by itself, to see that a refusal touches nothing.
ViewFile sentinel() {
    ViewFile v;
    v.transfer = {{-7.0f, vec3(0.5f), 0.25f}};
    v.units = "percent";
    v.hasWindow = v.hasCrop = v.hasFocus = v.hasCamera = v.orbit = true;
    v.level = 3.0f;
    v.width = 9.0f;
    v.cropMin = vec3(0.2f);
    v.cropMax = vec3(0.4f);
    v.focus = vec3(-0.3f);
    v.position = vec3(5.0f);
    v.horizontalAngle = 1.0f;
    v.verticalAngle = 2.0f;
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const ViewFile before = sentinel();
    ViewFile view = before;
    std::string error;
    if (!FallowTide::parseViewFile(text, view, error)) {
        FUZZ_CHECK(same(view, before));
        FUZZ_CHECK(!error.empty() && error.find('\n') == std::string::npos);
        return 0;
    }
    FUZZ_CHECK(error.empty());

    FUZZ_CHECK(view.transfer.empty() || view.preset.empty());
    FUZZ_CHECK(view.units.empty() || view.units == "data" || view.units == "HU" || view.units == "percent");
    FUZZ_CHECK(view.units.empty() || !view.transfer.empty());
    for (size_t i = 0; i < view.transfer.size(); ++i) {
        const FallowTide::TransferPoint& p = view.transfer[i];
        FUZZ_CHECK(std::isfinite(p.value));
        FUZZ_CHECK(within(p.color, 0.0f, 1.0f));
        FUZZ_CHECK(within(p.opacity, 0.0f, 1.0f));
        FUZZ_CHECK(i == 0 || p.value > view.transfer[i - 1].value);
    }
    FUZZ_CHECK(std::isfinite(view.level) && std::isfinite(view.width) && view.width > 0.0f);
    FUZZ_CHECK(view.hasWindow || (view.level == 0.0f && view.width == 1.0f));
    FUZZ_CHECK(within(view.cropMin, 0.0f, 1.0f) && within(view.cropMax, 0.0f, 1.0f));
    FUZZ_CHECK(view.cropMin.x < view.cropMax.x && view.cropMin.y < view.cropMax.y && view.cropMin.z < view.cropMax.z);
    FUZZ_CHECK(view.hasCrop || (view.cropMin == vec3(0.0f) && view.cropMax == vec3(1.0f)));
    FUZZ_CHECK(within(view.focus, -1.0f, 1.0f));
    FUZZ_CHECK(view.hasFocus || view.focus == vec3(0.0f));
    FUZZ_CHECK(finite(view.position) && std::isfinite(view.horizontalAngle) && std::isfinite(view.verticalAngle));
    FUZZ_CHECK(view.hasCamera || (view.position == vec3(0.0f) && !view.orbit));

    // Written out, read back: the same values, and the same text when written again.
    const std::string written = FallowTide::formatViewFile(view);
    ViewFile back = before;
    std::string backError;
    const bool readBack = FallowTide::parseViewFile(written, back, backError);
    if (!readBack) std::fprintf(stderr, "written view refused: %s\n%s", backError.c_str(), written.c_str());
    FUZZ_CHECK(readBack);
    FUZZ_CHECK(same(back, view));
    FUZZ_CHECK(FallowTide::formatViewFile(back) == written);
    return 0;
}
