#pragma once
// Names for files the user asks the program to write (screenshots, saved views).
#include <string>

namespace VantorEngine {

// "folder/stem-YYYYMMDD-HHMMSS-mmm.extension" in local time, with "-2", "-3", ... before the
// extension while a file of that name exists. Makes the folder when it is missing; empty when
// it cannot.
std::string timeStampedPath(const std::string& folder, const std::string& stem, const std::string& extension);

}  // namespace VantorEngine
