#include "BmpWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "Messages.h"
#include "FileAccess.h"

namespace stereomend {
namespace {

void PutU16(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

void PutU32(std::uint8_t* at, std::uint32_t value) {
    PutU16(at, value & 0xFFFF);
    PutU16(at + 2, value >> 16);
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

std::array<std::uint8_t, kBmpHeaderSize> Bmp32Headers(int width, int height) {
    const std::uint32_t pixelBytes = 4u * static_cast<std::uint32_t>(width) * static_cast<std::uint32_t>(height);
    std::array<std::uint8_t, kBmpHeaderSize> headers{};
    headers[0] = 'B';
    headers[1] = 'M';
    PutU32(&headers[2], kBmpHeaderSize + pixelBytes);  // file size
    PutU32(&headers[10], kBmpHeaderSize);              // offset of the pixels
    PutU32(&headers[14], 40);                          // information header size
    PutU32(&headers[18], static_cast<std::uint32_t>(width));
    PutU32(&headers[22], static_cast<std::uint32_t>(height));  // positive: bottom row first
    PutU16(&headers[26], 1);                                   // planes
    PutU16(&headers[28], 32);                                  // bits per pixel
    PutU32(&headers[34], pixelBytes);                          // image size; the rest stays 0
    return headers;
}

void WriteBmp(const Bitmap& picture, int fd) {
    const auto headers = Bmp32Headers(picture.Width(), picture.Height());
    WriteAll(fd, headers.data(), headers.size());

    // Rows are gathered into about a megabyte per write.
    const std::size_t rowBytes = 4 * static_cast<std::size_t>(picture.Width());
    const std::size_t rowsPerWrite = std::max<std::size_t>(1, (std::size_t{1} << 20) / std::max<std::size_t>(rowBytes, 1));
    std::vector<std::uint8_t> buffer(rowBytes * rowsPerWrite);
    std::size_t used = 0;
    for (int y = picture.Height() - 1; y >= 0; --y) {
        const PixelWord* row = picture.ScanLine(y);
        for (int x = 0; x < picture.Width(); ++x)
            PutU32(&buffer[used + 4 * static_cast<std::size_t>(x)], row[x]);
        used += rowBytes;
        if (used == buffer.size() || y == 0) {
            WriteAll(fd, buffer.data(), used);
            used = 0;
        }
    }
}

void SaveBmpFile(const Bitmap& picture, const std::string& path) {
    if (picture.IsEmpty())
        throw std::runtime_error(kNothingToSave);
    const std::filesystem::path target = ReplacedFile(path);
    TemporaryFile file(target);
    if (file.Fd() < 0)
        throw std::runtime_error(FileErrorText(kCannotCreateFile, path, file.CreateError()));

    // A file being replaced keeps its permissions.
    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
        ::fchmod(file.Fd(), existing.st_mode & 07777);

    WriteBmp(picture, file.Fd());
    if (!file.Finish())
        throw std::runtime_error(kStreamWriteError);
    if (!file.PlaceAs(target))
        throw std::runtime_error(FileErrorText(kCannotCreateFile, path, errno));
}

}  // namespace stereomend
