#include "FileAccess.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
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

// The file being written beside the target; removed unless it was put in place.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::filesystem::path& target) {
        static std::atomic<unsigned> counter{0};
        const std::filesystem::path directory = target.has_parent_path() ? target.parent_path() : ".";
        // Names another writer could hold are skipped; any other failure is
        // the target directory's and is reported for the target.
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string name = ".";
            name += target.filename().string();
            name += '.';
            name += std::to_string(::getpid());
            name += '-';
            name += std::to_string(counter++);
            name += ".tmp";
            path_ = directory / name;
            fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ >= 0 || errno != EEXIST)
                break;
        }
        if (fd_ < 0)
            error_ = errno;
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        if (fd_ >= 0)
            ::close(fd_);
        if (!placed_ && error_ == 0)
            ::unlink(path_.c_str());
    }

    int Fd() const { return fd_; }
    int CreateError() const { return error_; }

    // Flushes and closes the file; false with errno set when that fails.
    bool Finish() {
        const bool synced = ::fsync(fd_) == 0;
        const int syncError = errno;
        const bool closed = ::close(fd_) == 0;
        fd_ = -1;
        if (!synced)
            errno = syncError;
        return synced && closed;
    }

    // Renames the file over `target`; false with errno set when that fails.
    bool PlaceAs(const std::filesystem::path& target) {
        placed_ = ::rename(path_.c_str(), target.c_str()) == 0;
        return placed_;
    }

private:
    std::filesystem::path path_;
    int fd_ = -1;
    int error_ = 0;
    bool placed_ = false;
};

// Where the file goes: a symbolic link is followed, so that the file it points
// to is replaced rather than the link.
std::filesystem::path ReplacedFile(const std::string& path) {
    std::error_code error;
    if (std::filesystem::is_symlink(path, error)) {
        const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
        if (!error)
            return resolved;
    }
    return path;
}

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

void WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            throw std::runtime_error(kStreamWriteError);
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

void SaveFileSafely(const std::string& path, const std::function<void(int fd)>& writeContent) {
    const std::filesystem::path target = ReplacedFile(path);
    TemporaryFile file(target);
    if (file.Fd() < 0)
        throw std::runtime_error(FileErrorText(kCannotCreateFile, path, file.CreateError()));

    // A file being replaced keeps its permissions.
    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
        ::fchmod(file.Fd(), existing.st_mode & 07777);

    writeContent(file.Fd());
    if (!file.Finish())
        throw std::runtime_error(kStreamWriteError);
    if (!file.PlaceAs(target))
        throw std::runtime_error(FileErrorText(kCannotCreateFile, path, errno));
}

}  // namespace stereomend
