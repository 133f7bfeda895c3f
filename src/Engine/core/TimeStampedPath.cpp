/*
 * Builds a unique, local-time-stamped path for a new file inside `folder`, creating the folder
 * first. It returns an empty string when the folder cannot be made or is not a directory.
 */
#include "core/TimeStampedPath.h"

#include <chrono>
#include <ctime>
#include <filesystem>
#include <iomanip>
#include <sstream>
#include <system_error>

namespace VantorEngine {

std::string timeStampedPath(const std::string& folder, const std::string& stem, const std::string& extension) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error || !std::filesystem::is_directory(folder, error)) return "";

    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // This is the millisecond within the current second; setw(3) with fill '0' turns 7 into "007".
    const long milliseconds =
        static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm local{};
    // localtime_r is the POSIX form that writes into the caller's struct.
    localtime_r(&seconds, &local);
    std::ostringstream base;
    base << folder << "/" << stem << "-" << std::put_time(&local, "%Y%m%d-%H%M%S") << "-" << std::setw(3)
         << std::setfill('0') << milliseconds;
    std::string path = base.str() + extension;
    // Two saves within a millisecond must not overwrite each other.
    for (int copy = 2; std::filesystem::exists(path, error); ++copy) {
        // When "shot-20240101-120000-123.png" exists, "shot-20240101-120000-123-2.png" is tried
        // next.
        path = base.str() + "-" + std::to_string(copy) + extension;
    }
    return path;
}

}  // namespace VantorEngine
