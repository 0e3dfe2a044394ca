#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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

// Writes all `size` bytes to the descriptor, going on after interruptions.
// Throws std::runtime_error with kStreamWriteError when a write fails.
void WriteAll(int fd, const std::uint8_t* data, std::size_t size);

// Saves a file so that a failure never damages the file that was there:
// `writeContent` writes the whole file to the descriptor it is given, and
// only when it returns and the data has reached the disk does the new file
// take the place of `path`. Throws std::runtime_error with kCannotCreateFile
// when the file cannot be created or put in place and kStreamWriteError when
// writing fails; whatever `writeContent` throws passes through.
void SaveFileSafely(const std::string& path, const std::function<void(int fd)>& writeContent);

}  // namespace stereomend
