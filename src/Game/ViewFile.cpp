/*
 * Reads, checks and writes the JSON text of a view file, and turns every fault into one short line
 * that names the path of the bad value. parseViewFile makes two passes over the text. SyntaxCheck,
 * a SAX handler, first finds syntax errors and repeated keys, which the DOM parser would otherwise
 * pass over. The DOM tree is then walked field by field through Checker, which stops at the first
 * fault. formatViewFile writes only the fields that are set, with the shortest float text that
 * reads back bit for bit. writeViewFile parses that text again before it touches the disk.
 */
#include "ViewFile.h"

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace FallowTide {
namespace {

using json = nlohmann::json;

// Escaped and quoted, so a key or name with control characters or broken UTF-8 still makes a
// one-line message and valid JSON; dump() with `replace` never throws.
std::string jsonString(const std::string& text) {
    return json(text).dump(-1, ' ', false, json::error_handler_t::replace);
}

// A key as a message names it: quoted and cut short, since it may be any text at all.
std::string keyText(const std::string& key) {
    constexpr std::size_t longest = 40;
    if (key.size() <= longest) return jsonString(key);
    // Quoting the first 40 bytes and then swapping the closing quote for ..." keeps a valid JSON
    // string. A 50-byte key shows as its first 40 bytes, escaped, then ...; a cut through a
    // multi-byte character is replaced by dump rather than thrown on.
    const std::string cut = jsonString(key.substr(0, longest));
    return cut.substr(0, cut.size() - 1) + "...\"";
}

// A key inside a path: bare when it is a plain name, as in transfer[2].color.
std::string pathKey(const std::string& key) {
    // An empty key is never plain, so it prints as "" instead of vanishing from the path.
    bool plain = !key.empty();
    for (const char c : key) {
        plain = plain && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_');
    }
    return plain ? key : keyText(key);
}

std::string shortest(double value) {
    char buffer[64];
    const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value);
    // to_chars with no precision gives the shortest text that reads back to the same double; "?"
    // stands in only if it reports an error.
    return r.ec == std::errc() ? std::string(buffer, r.ptr) : std::string("?");
}

std::string shortest(float value) {
    char buffer[64];
    const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value);
    return r.ec == std::errc() ? std::string(buffer, r.ptr) : std::string("?");
}

// Compares bits, so -0 and 0 differ where == would call them equal.
bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Up to half a step beyond FLT_MAX a double still rounds to it (the shortest text of FLT_MAX
// lies there); converting such a double is undefined, so it is clamped by hand.
constexpr double roundsToInfinity = 0x1.ffffffp127;
float nearestFloat(double d) { return std::fabs(d) > FLT_MAX ? (d < 0.0 ? -FLT_MAX : FLT_MAX) : static_cast<float>(d); }

// A number as the parser below reads it back: JSON text to double, then to float.
bool readsBackAs(const std::string& text, float value) {
    // Exceptions are off: bad text comes back as a discarded value instead of throwing.
    const json j = json::parse(text, nullptr, false);
    return !j.is_discarded() && j.is_number() && std::fabs(j.get<double>()) < roundsToInfinity &&
           sameBits(nearestFloat(j.get<double>()), value);
}

// The shortest text that reads back to the same float, so saved files stay readable; the
// checked fallback of max_digits10 digits covers the rare decimal that rounds differently
// through double. -0 needs a fraction, or it would be read as the integer 0.
std::string numberText(float value) {
    if (value == 0.0f && std::signbit(value)) return "-0.0";
    std::string text = shortest(value);
    // For example 1.0f prints as "1", which JSON reads as the integer 1, then 1.0 and the same
    // float bits, so the short text is kept.
    if (readsBackAs(text, value)) return text;
    char buffer[64];
    // FLT_DECIMAL_DIG significant digits are enough to single out any float; if even this
    // conversion reports an error, the shortest text is returned.
    const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value,
                                                 std::chars_format::general, FLT_DECIMAL_DIG);
    return r.ec == std::errc() ? std::string(buffer, r.ptr) : text;
}

std::string vec3Text(const VantorEngine::vec3& v) {
    return "[" + numberText(v.x) + ", " + numberText(v.y) + ", " + numberText(v.z) + "]";
}

std::string kind(const json& j) {
    switch (j.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return "a boolean";
        case json::value_t::string: return "a string";
        case json::value_t::array: return "an array";
        case json::value_t::object: return "an object";
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
        case json::value_t::number_float: return "a number";
        // Covers the remaining types, such as binary and discarded values.
        default: return "not a JSON value";
    }
}

// Finds what the DOM parser would pass over in silence: the place of a syntax error, and a key
// given twice in one object (the parser keeps the last, so a second "transfer" would win
// unnoticed). Tracks the path of each open container to say where.
class SyntaxCheck : public nlohmann::json_sax<json> {
public:
    // Only a reference to the text is kept, so the text must outlive the check; it is used only to
    // turn a byte offset into a line and column.
    explicit SyntaxCheck(const std::string& text) : _text(text) {}
    std::string error;

    // Each scalar counts as one element of an enclosing array; returning true lets the parse go
    // on.
    bool null() override { return value(); }
    bool boolean(bool) override { return value(); }
    bool number_integer(number_integer_t) override { return value(); }
    bool number_unsigned(number_unsigned_t) override { return value(); }
    bool number_float(number_float_t, const string_t&) override { return value(); }
    bool string(string_t&) override { return value(); }
    bool binary(binary_t&) override { return value(); }
    bool start_object(std::size_t) override {
        // The new container first counts as an element of its parent array, so the parent's index
        // already points at it when a path is built inside it.
        value();
        _open.push_back({true, 0, {}, {}});
        return true;
    }
    bool key(string_t& key) override {
        Container& c = _open.back();
        // A second insert of the same key fails, and returning false stops sax_parse. For
        // {"transfer":[{},{"value":1,"value":2}]} the message is transfer[1]: key "value" is given
        // twice; at the top level the path is empty and no prefix is added.
        if (!c.keys.insert(key).second) {
            const std::string where = path(_open.size() - 1);
            error = (where.empty() ? std::string() : where + ": ") + "key " + keyText(key) + " is given twice";
            return false;
        }
        // Remembered so that the paths of containers nested under this key can name it.
        c.key = key;
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override {
        value();
        _open.push_back({false, 0, {}, {}});
        return true;
    }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) override {
        // `position` counts the bytes read, the offending one included.
        const std::size_t at = std::min(position > 0 ? position - 1 : 0, _text.size());
        std::size_t line = 1, lineStart = 0;
        for (std::size_t i = 0; i < at; ++i) {
            if (_text[i] == '\n') {
                ++line;
                lineStart = i + 1;
            }
        }
        error = at >= _text.size() ? "not valid JSON: the text ends early, at line " + std::to_string(line)
                                   : "not valid JSON at line " + std::to_string(line) + ", column " +
                                         std::to_string(at - lineStart + 1);
        return false;
    }

private:
    struct Container {
        bool object;
        std::size_t elements;  // array elements begun so far
        std::string key;       // object key being read
        // Every key seen so far in this object, for the duplicate test.
        std::set<std::string> keys;
    };
    bool value() {
        // Only arrays count elements; inside an object the current key names the place instead.
        if (!_open.empty() && !_open.back().object) ++_open.back().elements;
        return true;
    }
    bool close() {
        // Pops the container whose end was just read.
        _open.pop_back();
        return true;
    }
    // The path of the container at `depth`, e.g. transfer[2].
    std::string path(std::size_t depth) const {
        std::string p;
        for (std::size_t i = 0; i < depth; ++i) {
            if (_open[i].object) {
                p += (p.empty() ? "" : ".") + pathKey(_open[i].key);
            } else {
                // The count is raised when each element begins, so the element now open is at
                // elements - 1.
                p += "[" + std::to_string(_open[i].elements - 1) + "]";
            }
        }
        return p;
    }
    const std::string& _text;
    std::vector<Container> _open;
};

// The checks of single fields; each sets `error` and returns false on the first fault.
struct Checker {
    std::string error;

    // Returns false so callers can write return fail(...) and keep the first message.
    bool fail(std::string message) {
        error = std::move(message);
        return false;
    }

    // Any key outside `known` fails, naming the first such key in the object's own iteration order
    // together with the full list of known keys.
    bool object(const json& j, const std::string& where, std::initializer_list<const char*> known) {
        if (!j.is_object()) return fail(where + " is " + kind(j) + ", not an object");
        for (auto it = j.begin(); it != j.end(); ++it) {
            bool found = false;
            for (const char* k : known) found = found || it.key() == k;
            if (found) continue;
            std::string list;
            for (const char* k : known) list += (list.empty() ? "" : ", ") + std::string(k);
            return fail(where + " has an unknown key " + keyText(it.key()) + " (known: " + list + ")");
        }
        return true;
    }

    // The pointer points into `object` and stays valid only while that JSON value lives.
    const json* required(const json& object, const std::string& where, const char* key) {
        const auto it = object.find(key);
        if (it == object.end()) {
            fail(where + "." + key + " is missing");
            return nullptr;
        }
        return &*it;
    }

    // A finite number that fits a float.
    bool number(const json& j, const std::string& where, float& out) {
        // Integers and fractions are both accepted and read through double.
        if (!j.is_number()) return fail(where + " is " + kind(j) + ", not a number");
        const double d = j.get<double>();
        // An overflowing literal such as 1e400 arrives as infinity and is refused here. A finite
        // value at or beyond roundsToInfinity is refused as well; a value below it is clamped to
        // ±FLT_MAX.
        if (!std::isfinite(d) || std::fabs(d) >= roundsToInfinity) {
            return fail(where + " is " + shortest(d) + ", beyond the range of single-precision numbers");
        }
        out = nearestFloat(d);
        return true;
    }

    bool numberIn(const json& j, const std::string& where, float low, float high, float& out) {
        if (!number(j, where, out)) return false;
        // The range is checked after rounding to float, so the bounds apply to the value that is
        // stored.
        if (!(out >= low && out <= high)) {
            return fail(where + " is " + shortest(out) + ", outside " + shortest(low) + " to " + shortest(high));
        }
        return true;
    }

    bool vec3In(const json& j, const std::string& where, float low, float high, VantorEngine::vec3& out) {
        if (!j.is_array()) return fail(where + " is " + kind(j) + ", not an array of 3 numbers");
        // Exactly three elements are required; both longer and shorter arrays are refused.
        if (j.size() != 3) return fail(where + " has " + std::to_string(j.size()) + " elements, not 3");
        for (int i = 0; i < 3; ++i) {
            // Writes into `out` in place; after a failure `out` may hold some new elements, but
            // the caller then discards the whole ViewFile.
            if (!numberIn(j[i], where + "[" + std::to_string(i) + "]", low, high, out[i])) return false;
        }
        return true;
    }

    bool transfer(const json& j, std::vector<TransferPoint>& points) {
        if (!j.is_array()) return fail("transfer is " + kind(j) + ", not an array of points");
        // An empty array is refused, because later code needs at least one point.
        if (j.empty()) return fail("transfer has no points");
        for (std::size_t i = 0; i < j.size(); ++i) {
            const std::string where = "transfer[" + std::to_string(i) + "]";
            const json& p = j[i];
            if (!object(p, where, {"value", "color", "opacity"})) return false;
            TransferPoint point;
            const json* value = required(p, where, "value");
            if (!value || !number(*value, where + ".value", point.value)) return false;
            const json* color = required(p, where, "color");
            if (!color || !vec3In(*color, where + ".color", 0.0f, 1.0f, point.color)) return false;
            const json* opacity = required(p, where, "opacity");
            if (!opacity || !numberIn(*opacity, where + ".opacity", 0.0f, 1.0f, point.opacity)) return false;
            // Compared after rounding to float, so 0.1 followed by 0.1000000001 fails, since both
            // round to the same float.
            if (i > 0 && !(point.value > points.back().value)) {
                return fail(where + ".value is " + shortest(point.value) + ", not above transfer[" +
                            std::to_string(i - 1) + "].value " + shortest(points.back().value) +
                            " (values must increase strictly)");
            }
            points.push_back(point);
        }
        return true;
    }

    bool window(const json& j, ViewFile& view) {
        if (!object(j, "window", {"level", "width"})) return false;
        const json* level = required(j, "window", "level");
        if (!level || !number(*level, "window.level", view.level)) return false;
        const json* width = required(j, "window", "width");
        if (!width || !number(*width, "window.width", view.width)) return false;
        // Only the width is bounded; the level may be any finite number.
        if (!(view.width > 0.0f)) return fail("window.width is " + shortest(view.width) + ", not above 0");
        return true;
    }

    bool crop(const json& j, ViewFile& view) {
        if (!object(j, "crop", {"min", "max"})) return false;
        const json* min = required(j, "crop", "min");
        if (!min || !vec3In(*min, "crop.min", 0.0f, 1.0f, view.cropMin)) return false;
        const json* max = required(j, "crop", "max");
        if (!max || !vec3In(*max, "crop.max", 0.0f, 1.0f, view.cropMax)) return false;
        for (int a = 0; a < 3; ++a) {
            // Strict on every axis: min 0.5 with max 0.5 fails and names the axis by letter.
            if (view.cropMin[a] < view.cropMax[a]) continue;
            const std::string axis = std::to_string(a);
            return fail("crop.min[" + axis + "] is " + shortest(view.cropMin[a]) + ", not below crop.max[" + axis +
                        "] " + shortest(view.cropMax[a]) + " (along " + std::string(1, "xyz"[a]) + ")");
        }
        return true;
    }

    bool camera(const json& j, ViewFile& view) {
        if (!object(j, "camera", {"position", "horizontalAngle", "verticalAngle", "orbit"})) return false;
        const json* position = required(j, "camera", "position");
        if (!position || !vec3In(*position, "camera.position", -FLT_MAX, FLT_MAX, view.position)) return false;
        const json* h = required(j, "camera", "horizontalAngle");
        if (!h || !number(*h, "camera.horizontalAngle", view.horizontalAngle)) return false;
        const json* v = required(j, "camera", "verticalAngle");
        if (!v || !number(*v, "camera.verticalAngle", view.verticalAngle)) return false;
        const auto orbit = j.find("orbit");
        // Reset first, so a camera object without "orbit" means false.
        view.orbit = false;
        if (orbit != j.end()) {
            if (!orbit->is_boolean()) return fail("camera.orbit is " + kind(*orbit) + ", not true or false");
            view.orbit = orbit->get<bool>();
        }
        return true;
    }
};

// Must run before any other call that can change errno, or the reason would describe the wrong
// failure.
std::string systemReason() { return std::strerror(errno); }

}  // namespace

bool parseViewFile(const std::string& text, ViewFile& view, std::string& error) {
    SyntaxCheck syntax(text);
    // The SAX pass comes first, because the DOM parse keeps the last of two equal keys without a
    // word.
    if (!json::sax_parse(text, &syntax)) {
        error = syntax.error.empty() ? "not valid JSON" : syntax.error;
        return false;
    }
    // The second pass builds the tree; the discarded check only backs up the SAX pass.
    const json root = json::parse(text, nullptr, false);
    if (root.is_discarded()) {
        error = "not valid JSON";
        return false;
    }
    if (!root.is_object()) {
        error = "the top level is " + kind(root) + ", not an object";
        return false;
    }

    Checker check;
    ViewFile parsed;
    const char* const known[] = {"transfer", "units", "preset", "window", "crop", "focus", "camera"};
    // Every top-level key is checked before any field, so an unknown key is reported ahead of a
    // bad value.
    for (auto it = root.begin(); it != root.end(); ++it) {
        bool found = false;
        for (const char* k : known) found = found || it.key() == k;
        if (!found) {
            error = "unknown key " + keyText(it.key()) + " (known: transfer, units, preset, window, crop, focus, camera)";
            return false;
        }
    }
    const auto transfer = root.find("transfer");
    const auto preset = root.find("preset");
    // Only one source of points is allowed, and this is decided before either is read.
    if (transfer != root.end() && preset != root.end()) {
        error = "both transfer and preset are given; give one of them";
        return false;
    }
    // Once one check fails the rest are skipped, so the first fault in the order transfer, units,
    // preset, window, crop, focus, camera is the one reported.
    bool ok = true;
    if (ok && transfer != root.end()) ok = check.transfer(*transfer, parsed.transfer);
    const auto units = root.find("units");
    if (ok && units != root.end()) {
        if (!units->is_string()) {
            ok = check.fail("units is " + kind(*units) + ", not a string");
        } else if (transfer == root.end()) {
            // A preset carries its own units; alone they would say nothing.
            ok = check.fail("units is given without transfer");
        } else {
            const std::string& u = units->get_ref<const std::string&>();
            if (u != "data" && u != "HU" && u != "percent") {
                ok = check.fail("units is " + keyText(u) + ", not one of data, HU, percent");
            } else {
                parsed.units = u;
            }
        }
    }
    if (ok && preset != root.end()) {
        if (!preset->is_string()) {
            ok = check.fail("preset is " + kind(*preset) + ", not a string");
        } else if (preset->get_ref<const std::string&>().empty()) {
            ok = check.fail("preset is empty");
        } else {
            parsed.preset = preset->get<std::string>();
        }
    }
    const auto window = root.find("window");
    // The chained assignment sets both the has-flag and ok to the check's result.
    if (ok && window != root.end()) ok = parsed.hasWindow = check.window(*window, parsed);
    const auto crop = root.find("crop");
    if (ok && crop != root.end()) ok = parsed.hasCrop = check.crop(*crop, parsed);
    const auto focus = root.find("focus");
    if (ok && focus != root.end()) ok = parsed.hasFocus = check.vec3In(*focus, "focus", -1.0f, 1.0f, parsed.focus);
    const auto camera = root.find("camera");
    if (ok && camera != root.end()) ok = parsed.hasCamera = check.camera(*camera, parsed);
    if (!ok) {
        error = check.error;
        return false;
    }
    // `view` is written only here, so on any failure it keeps what it held.
    view = std::move(parsed);
    return true;
}

bool readViewFile(const std::string& path, ViewFile& view, std::string& error) {
    // Binary mode hands the bytes to the parser as they are.
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        error = "View file " + path + ": cannot open it: " + systemReason();
        return false;
    }
    std::string text;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    // A directory opens but fails at the first read.
    const bool failed = std::ferror(file) != 0;
    // errno is read before fclose, which may change it.
    const std::string reason = failed ? systemReason() : std::string();
    std::fclose(file);
    if (failed) {
        error = "View file " + path + ": cannot read it: " + reason;
        return false;
    }
    std::string what;
    if (!parseViewFile(text, view, what)) {
        error = "View file " + path + ": " + what;
        return false;
    }
    return true;
}

std::string formatViewFile(const ViewFile& view) {
    std::vector<std::string> parts;
    // Units are written only together with transfer, matching the parser, which refuses units
    // without it; empty units are left out.
    if (!view.transfer.empty() && !view.units.empty()) parts.push_back("  \"units\": " + jsonString(view.units));
    // A non-empty transfer is written in place of the preset, since the parser refuses a file with
    // both.
    if (!view.transfer.empty()) {
        std::string t = "  \"transfer\": [\n";
        for (std::size_t i = 0; i < view.transfer.size(); ++i) {
            const TransferPoint& p = view.transfer[i];
            t += "    {\"value\": " + numberText(p.value) + ", \"color\": " + vec3Text(p.color) +
                 ", \"opacity\": " + numberText(p.opacity) + "}" + (i + 1 < view.transfer.size() ? ",\n" : "\n");
        }
        parts.push_back(t + "  ]");
    } else if (!view.preset.empty()) {
        parts.push_back("  \"preset\": " + jsonString(view.preset));
    }
    if (view.hasWindow) {
        parts.push_back("  \"window\": {\"level\": " + numberText(view.level) + ", \"width\": " + numberText(view.width) + "}");
    }
    if (view.hasCrop) {
        parts.push_back("  \"crop\": {\"min\": " + vec3Text(view.cropMin) + ", \"max\": " + vec3Text(view.cropMax) + "}");
    }
    if (view.hasFocus) parts.push_back("  \"focus\": " + vec3Text(view.focus));
    if (view.hasCamera) {
        parts.push_back("  \"camera\": {\"position\": " + vec3Text(view.position) + ", \"horizontalAngle\": " +
                        numberText(view.horizontalAngle) + ", \"verticalAngle\": " + numberText(view.verticalAngle) +
                        ", \"orbit\": " + (view.orbit ? "true" : "false") + "}");
    }
    // With nothing set the result is an empty object, which parses back to a default ViewFile.
    if (parts.empty()) return "{}\n";
    std::string text = "{\n";
    // Commas go only between parts, never after the last one.
    for (std::size_t i = 0; i < parts.size(); ++i) text += parts[i] + (i + 1 < parts.size() ? ",\n" : "\n");
    return text + "}\n";
}

bool writeViewFile(const std::string& path, const ViewFile& view, std::string& error) {
    // A view that would not read back (a width of 0 after a drag, a NaN) is refused here, not
    // at the next start-up.
    const std::string text = formatViewFile(view);
    ViewFile check;
    std::string what;
    // Formatting and then parsing again is the validity test, so only text that reads back is
    // written.
    if (!parseViewFile(text, check, what)) {
        error = "View file " + path + ": not written, the view is not valid: " + what;
        return false;
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        error = "View file " + path + ": cannot create it: " + systemReason();
        return false;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    std::string reason = written ? std::string() : systemReason();
    // fclose flushes buffered data, so a write error may surface only here; its reason replaces
    // the fwrite reason only when fwrite itself succeeded.
    if (std::fclose(file) != 0 && written) reason = systemReason();
    if (!written || !reason.empty()) {
        error = "View file " + path + ": cannot write it: " + reason;
        return false;
    }
    return true;
}

}  // namespace FallowTide
