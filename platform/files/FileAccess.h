#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace stereomend {

// The path as the error texts show it: absolute, without "." and "..".
std::string FullPath(const std::string& path);

// One of the file texts of Messages.h, filled with the full path and the
// system's text for `error` (an errno value).
std::string FileErrorText(const char* format, const std::string& path, int error);

// The whole file. Throws std::runtime_error with kCannotOpenFile when it
// cannot be opened (a directory cannot), kStreamReadError when reading fails
// and kPictureTooLarge when it is longer than maxBytes.
std::vector<std::uint8_t> ReadWholeFile(const std::string& path, std::int64_t maxBytes);

}  // namespace stereomend
