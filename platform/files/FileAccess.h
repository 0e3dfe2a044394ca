#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "LargePageAllocator.h"

namespace stereomend {

// A failure to open, read, create or write a file. Its text is one of the file
// texts of Messages.h, as the window shows it; `SystemError()` is the errno
// value behind it (0 when there is none) and `NamesFile()` says whether the
// text already names the file, so that a caller can add what is missing.
class FileError : public std::runtime_error {
public:
    FileError(const std::string& text, int systemError, bool namesFile)
        : std::runtime_error(text), systemError_(systemError), namesFile_(namesFile) {}

    int SystemError() const { return systemError_; }
    bool NamesFile() const { return namesFile_; }

private:
    int systemError_;
    bool namesFile_;
};

// The path as the error texts show it: absolute, without "." and "..".
std::string FullPath(const std::string& path);

// One of the file texts of Messages.h, filled with the full path and the
// system's text for `error` (an errno value).
std::string FileErrorText(const char* format, const std::string& path, int error);

// A file opened for reading. Only a regular file (or a link to one) is read:
// a device, a pipe or a socket is refused at once, before anything is read
// from it, so that neither an endless device nor a pipe without a writer
// holds the program. Throws FileError with kCannotOpenFile when the file
// cannot be opened or is no regular file (a directory neither).
class FileToRead {
public:
    explicit FileToRead(const std::string& path);
    FileToRead(const FileToRead&) = delete;
    FileToRead& operator=(const FileToRead&) = delete;
    ~FileToRead();

    int Fd() const { return fd_; }
    // The size when it was opened.
    std::int64_t Size() const { return size_; }
    // The file's first `count` bytes, or all of a shorter file.
    LargeVector<std::uint8_t> ReadStart(std::size_t count) const;
    // The whole file, whatever was read before. Throws FileError with
    // kStreamReadError when reading fails and std::runtime_error with
    // kPictureTooLarge when it is longer than maxBytes.
    LargeVector<std::uint8_t> ReadAll(std::int64_t maxBytes) const;

private:
    int fd_ = -1;
    std::int64_t size_ = 0;
};

// The whole file, refused as FileToRead and its ReadAll refuse.
LargeVector<std::uint8_t> ReadWholeFile(const std::string& path, std::int64_t maxBytes);

// Writes all `size` bytes to the descriptor, going on after interruptions.
// Throws FileError with kStreamWriteError and the system's reason when a write
// fails.
void WriteAll(int fd, const std::uint8_t* data, std::size_t size);

// Saves a file so that a failure never damages the file that was there:
// `writeContent` writes the whole file to the descriptor it is given, and
// only when it returns and the data has reached the disk does the new file
// take the place of `path`. Throws FileError with kCannotCreateFile when the
// file cannot be created or put in place and kStreamWriteError when writing
// fails; whatever `writeContent` throws passes through.
//
// What `path` names decides how it is written:
// - /dev/stdout, /dev/stderr, /dev/fd/N and /proc/self/fd/N name a descriptor
//   the program has open: it is written at its current position, whatever
//   it refers to (a file opened for appending gets the data at its end);
// - a symbolic link is followed, also one to a file that does not exist yet,
//   as a shell's redirection does;
// - a directory is refused;
// - a device, a pipe or a socket (/dev/null) is written in place;
// - an existing file that the user may not write is refused and left alone;
// - otherwise the new file is written unnamed in the target's folder and given
//   the name once complete, so that nothing is left behind whatever stops the
//   program. It keeps the replaced file's group and permission bits (without
//   set-user-ID and set-group-ID), and its owner where the saver may give
//   files away (root); otherwise the saver owns it. Where that file system
//   has no unnamed files, a temporary name is used and removed on SIGINT and
//   SIGTERM; such names left by a save that was killed are removed by the
//   next save into that folder once their process has ended.
// - Where the folder takes no new file (a read-only folder), an existing file
//   the user may write is written in place as the last resort: the new
//   content is made in memory first, the file is locked (flock) against
//   other saves, and only once the file-size limit and a reservation of its
//   blocks show that the whole content fits is the file overwritten.
// SIGXFSZ is ignored from the first save on, so that a file-size limit makes
// a write fail like a full disk instead of ending the program.
void SaveFileSafely(const std::string& path, const std::function<void(int fd)>& writeContent);

// How SaveFileSafely makes its new file: unnamed where the file system has
// unnamed files, else named. A test can have the unnamed file refused as such
// a file system refuses it (EOPNOTSUPP), so that the save takes its fallback.
enum class NewFileKind { Unnamed, UnnamedUnsupported };
void SaveFileSafely(const std::string& path, const std::function<void(int fd)>& writeContent, NewFileKind kind);

// Refuses at once, with the FileError that SaveFileSafely would end with, a
// path that could not be saved to: a missing or unwritable folder, a
// directory, an existing file the user may not write, or a descriptor that
// is not open for writing. For a command that
// computes for minutes before it saves.
void CheckCanSave(const std::string& path);

// Whether two names are one file: the same device and inode when both
// exist (through links, hard links included), the same place once links and
// "." and ".." are resolved when neither exists yet. A character device
// (/dev/null, a terminal) holds no file and is never the same file.
bool NameTheSameFile(const std::string& first, const std::string& second);

}  // namespace stereomend
