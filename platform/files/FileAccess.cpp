#include "FileAccess.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "Messages.h"

namespace stereomend {
namespace {

// Closes the descriptor however the read ends.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int Get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

std::string FullPath(const std::string& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.lexically_normal().string();
}

std::string FileErrorText(const char* format, const std::string& path, int error) {
    const std::string fullPath = FullPath(path);
    const char* reason = std::strerror(error);
    std::string text(std::strlen(format) + fullPath.size() + std::strlen(reason), '\0');
    const int length = std::snprintf(text.data(), text.size() + 1, format, fullPath.c_str(), reason);
    text.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    return text;
}

std::vector<std::uint8_t> ReadWholeFile(const std::string& path, std::int64_t maxBytes) {
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.Get() < 0)
        throw std::runtime_error(FileErrorText(kCannotOpenFile, path, errno));
    struct stat status {};
    if (::fstat(file.Get(), &status) != 0)
        throw std::runtime_error(FileErrorText(kCannotOpenFile, path, errno));
    if (S_ISDIR(status.st_mode))
        throw std::runtime_error(FileErrorText(kCannotOpenFile, path, EISDIR));
    if (S_ISREG(status.st_mode) && status.st_size > maxBytes)
        throw std::runtime_error(kPictureTooLarge);

    // The size is only a hint: the file may change while it is read, and
    // other kinds of file report none. One byte more lets the read that
    // finds the end happen without growing the buffer.
    std::vector<std::uint8_t> bytes(S_ISREG(status.st_mode) ? static_cast<std::size_t>(status.st_size) + 1 : 0);
    std::size_t used = 0;
    for (;;) {
        if (used == bytes.size()) {
            if (static_cast<std::int64_t>(used) > maxBytes)
                throw std::runtime_error(kPictureTooLarge);
            bytes.resize(used + (std::size_t{1} << 20));
        }
        const ssize_t got = ::read(file.Get(), bytes.data() + used, bytes.size() - used);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw std::runtime_error(kStreamReadError);
        if (got == 0)
            break;
        used += static_cast<std::size_t>(got);
    }
    bytes.resize(used);
    return bytes;
}

}  // namespace stereomend
