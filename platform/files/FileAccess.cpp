#include "FileAccess.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "FilledText.h"
#include "Messages.h"

namespace stereomend {
namespace {

// Closes the descriptor however the work on it ends.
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
    // Hands the descriptor over, no longer to be closed here.
    int Release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes now; false with errno set when that fails.
    bool Close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

std::string FillFileText(const char* format, const std::string& path, const char* reason) {
    return FilledText(format, FullPath(path).c_str(), reason);
}

FileError CannotCreate(const std::string& path, int error) {
    return FileError(FileErrorText(kCannotCreateFile, path, error), error, true);
}

FileError WriteFailed(int error) { return FileError(kStreamWriteError, error, false); }

// --- Removing a named temporary file when the program is stopped. ---

// The one file removed on SIGINT or SIGTERM, and the handlers it replaced.
// Saves do not overlap; should one start while another holds the slot, its
// file is not watched.
std::mutex gWatchedFileSlot;
char gWatchedFile[PATH_MAX];
volatile std::sig_atomic_t gWatching = 0;
struct sigaction gReplacedHandlers[2];
constexpr int kStopSignals[2] = {SIGINT, SIGTERM};

extern "C" void RemoveWatchedFileAndStop(int signal) {
    if (gWatching != 0)
        ::unlink(gWatchedFile);
    gWatching = 0;
    // The signal then does what it did before: usually end the program.
    ::sigaction(signal, &gReplacedHandlers[signal == SIGINT ? 0 : 1], nullptr);
    ::raise(signal);
}

class RemovedOnStopSignal {
public:
    explicit RemovedOnStopSignal(const std::string& path) : slot_(gWatchedFileSlot, std::try_to_lock) {
        if (!slot_.owns_lock() || path.size() >= sizeof gWatchedFile)
            return;
        std::memcpy(gWatchedFile, path.c_str(), path.size() + 1);
        struct sigaction handler {};
        handler.sa_handler = RemoveWatchedFileAndStop;
        sigemptyset(&handler.sa_mask);
        for (int i = 0; i < 2; ++i) {
            ::sigaction(kStopSignals[i], nullptr, &gReplacedHandlers[i]);
            installed_[i] = gReplacedHandlers[i].sa_handler != SIG_IGN;  // an ignored signal ends nothing
        }
        gWatching = 1;
        for (int i = 0; i < 2; ++i)
            if (installed_[i])
                ::sigaction(kStopSignals[i], &handler, nullptr);
    }
    RemovedOnStopSignal(const RemovedOnStopSignal&) = delete;
    RemovedOnStopSignal& operator=(const RemovedOnStopSignal&) = delete;
    ~RemovedOnStopSignal() {
        for (int i = 0; i < 2; ++i)
            if (installed_[i])
                ::sigaction(kStopSignals[i], &gReplacedHandlers[i], nullptr);
        gWatching = 0;
    }

private:
    std::unique_lock<std::mutex> slot_;
    bool installed_[2] = {false, false};
};

// --- The new file of a save. ---

constexpr std::string_view kTemporaryPrefix = ".stereomend-";
constexpr std::string_view kTemporarySuffix = ".tmp";

// A short name, so that a target name of up to 255 bytes still fits beside it.
std::string TemporaryName(const std::string& directory) {
    static std::atomic<unsigned> counter{0};
    return (std::filesystem::path(directory) / (std::string(kTemporaryPrefix) + std::to_string(::getpid()) + "-" +
                                                std::to_string(counter++) + std::string(kTemporarySuffix)))
        .string();
}

// The process that made a file named as TemporaryName does, or 0 for any
// other name.
pid_t TemporaryFileMaker(std::string_view name) {
    if (!name.starts_with(kTemporaryPrefix) || !name.ends_with(kTemporarySuffix))
        return 0;
    name.remove_prefix(kTemporaryPrefix.size());
    name.remove_suffix(kTemporarySuffix.size());
    pid_t maker = 0;
    unsigned number = 0;
    const char* end = name.data() + name.size();
    const auto [dash, pidError] = std::from_chars(name.data(), end, maker);
    if (pidError != std::errc() || dash == end || *dash != '-')
        return 0;
    const auto [last, numberError] = std::from_chars(dash + 1, end, number);
    return numberError == std::errc() && last == end && maker > 0 ? maker : 0;
}

// A save killed between naming its new file and renaming it (SIGKILL cannot
// be caught) leaves that file behind; once its process has ended, no one
// will rename it any more.
void RemoveTemporaryFilesOfEndedSaves(const std::string& directory) {
    DIR* folder = ::opendir(directory.c_str());
    if (folder == nullptr)
        return;
    while (const dirent* entry = ::readdir(folder)) {
        const pid_t maker = TemporaryFileMaker(entry->d_name);
        if (maker == 0 || maker == ::getpid() || ::kill(maker, 0) == 0 || errno != ESRCH)
            continue;
        struct stat status {};
        if (::fstatat(::dirfd(folder), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode))
            ::unlinkat(::dirfd(folder), entry->d_name, 0);
    }
    ::closedir(folder);
}

// The file written beside the target. An unnamed file (O_TMPFILE) gets a name
// only once it is complete, so that whatever stops the program leaves nothing;
// a named one is removed unless it was put in place.
class NewFile {
public:
    NewFile(const std::string& target, NewFileKind kind) {
        const std::filesystem::path targetPath(target);
        directory_ = targetPath.has_parent_path() ? targetPath.parent_path().string() : ".";
        if (kind == NewFileKind::UnnamedUnsupported) {
            errno = EOPNOTSUPP;
        } else {
            fd_ = ::open(directory_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
            if (fd_ >= 0) {
                unnamed_ = true;
                return;
            }
        }
        // Only a file system without unnamed files goes on to a named one;
        // any other failure is the folder's.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            error_ = errno;
            return;
        }
        for (int attempt = 0; attempt < 100; ++attempt) {
            namedPath_ = TemporaryName(directory_);
            fd_ = ::open(namedPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ >= 0 || errno != EEXIST)
                break;
        }
        if (fd_ < 0) {
            error_ = errno;
            namedPath_.clear();
            return;
        }
        watch_.emplace(namedPath_);
    }
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;
    ~NewFile() {
        if (fd_ >= 0)
            ::close(fd_);
        if (!namedPath_.empty())
            ::unlink(namedPath_.c_str());
    }

    int Fd() const { return fd_; }
    int CreateError() const { return error_; }
    const std::string& Directory() const { return directory_; }

    // Gives the new file the replaced file's permission bits but set-user-ID
    // and set-group-ID, its group where the saver may, and its owner where
    // the saver may (root); otherwise the saver owns the new file.
    void TakeOwnerGroupAndMode(const struct stat& replaced, const std::string& path) {
        struct stat own {};
        if (::fstat(fd_, &own) != 0)
            throw CannotCreate(path, errno);
        if (own.st_uid != replaced.st_uid || own.st_gid != replaced.st_gid) {
            if (::fchown(fd_, replaced.st_uid, replaced.st_gid) != 0)
                (void)::fchown(fd_, static_cast<uid_t>(-1), replaced.st_gid);
        }
        if (::fchmod(fd_, replaced.st_mode & 01777) != 0)
            throw CannotCreate(path, errno);
    }

    // Makes sure that everything written has reached the disk.
    void Finish() {
        if (::fsync(fd_) != 0)
            throw WriteFailed(errno);
    }

    // Gives the file the target's name, replacing what was there in one step;
    // false with errno set when that fails.
    bool PlaceAs(const std::string& target) {
        if (unnamed_) {
            // An unnamed file cannot replace one directly: it is linked under a
            // temporary name first, watched for the moment until the rename.
            const std::string procName = "/proc/self/fd/" + std::to_string(fd_);
            for (int attempt = 0; attempt < 100 && namedPath_.empty(); ++attempt) {
                const std::string name = TemporaryName(directory_);
                if (::linkat(AT_FDCWD, procName.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
                    namedPath_ = name;
                else if (errno != EEXIST)
                    return false;
            }
            if (namedPath_.empty())
                return false;
            watch_.emplace(namedPath_);
        }
        const bool closed = ::close(fd_) == 0;
        fd_ = -1;
        if (!closed)
            throw WriteFailed(errno);
        if (::rename(namedPath_.c_str(), target.c_str()) != 0)
            return false;
        namedPath_.clear();
        return true;
    }

private:
    std::string directory_;
    std::string namedPath_;  // the name to remove unless placed
    int fd_ = -1;
    int error_ = 0;
    bool unnamed_ = false;
    std::optional<RemovedOnStopSignal> watch_;
};

// The file a save goes to. The system follows the links to an existing file
// (also /proc's links to pipes, which have no name to read); a link to a file
// that does not exist yet names the file to create, as a shell's redirection
// does.
std::string SaveTarget(const std::string& path) {
    std::string target = path;
    for (int depth = 0; depth < 40; ++depth) {
        struct stat status {};
        if (::lstat(target.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
            return target;
        if (::stat(target.c_str(), &status) == 0) {
            // The new file is made in the folder of the file the links end at.
            if (!S_ISREG(status.st_mode))
                return target;
            char* real = ::realpath(target.c_str(), nullptr);
            if (real == nullptr)
                return target;
            std::string resolved(real);
            std::free(real);
            return resolved;
        }
        std::string linked(PATH_MAX, '\0');
        const ssize_t length = ::readlink(target.c_str(), linked.data(), linked.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= linked.size())
            return target;
        linked.resize(static_cast<std::size_t>(length));
        target = linked[0] == '/' ? linked : (std::filesystem::path(target).parent_path() / linked).string();
    }
    return target;
}

// Writes a device or a pipe: whatever it is, it takes the data as it comes.
void WriteDevice(const std::string& target, const std::string& path, const std::function<void(int fd)>& writeContent) {
    FileDescriptor device(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
    if (device.Get() < 0)
        throw CannotCreate(path, errno);
    writeContent(device.Get());
    device.Close();
}

// Makes sure that the file can take `size` bytes before a byte of it is
// changed: within the file-size limit, and with its blocks reserved on the
// disk. A failure gives the file back its old length.
void ReserveSpace(int fd, std::int64_t size) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        static_cast<rlim_t>(size) > limit.rlim_cur)
        throw WriteFailed(EFBIG);
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        throw WriteFailed(errno);
    if (size <= status.st_size)
        return;
    int error = ::fallocate(fd, 0, status.st_size, size - status.st_size) == 0 ? 0 : errno;
    if (error == EOPNOTSUPP) {
        // Without reservations, writing the bytes beyond the old end shows
        // whether it fits.
        error = 0;
        const std::vector<std::uint8_t> zeros(std::size_t{1} << 16, 0);
        for (std::int64_t at = status.st_size; at < size && error == 0;) {
            const std::size_t length = static_cast<std::size_t>(std::min<std::int64_t>(size - at, zeros.size()));
            const ssize_t written = ::pwrite(fd, zeros.data(), length, at);
            if (written > 0)
                at += written;
            else if (written == 0 || errno != EINTR)
                error = written == 0 ? ENOSPC : errno;
        }
    }
    if (error != 0) {
        (void)::ftruncate(fd, status.st_size);
        throw WriteFailed(error);
    }
}

// Writes an existing regular file itself, for a folder that takes no new
// file. The new content is made in memory first; only when it is complete
// and the file has room for it is the file overwritten. A lock keeps two
// saves from mixing their content; what stops the program while it writes
// leaves a mix of old and new.
void WriteFileInPlace(const std::string& target, const std::string& path,
                      const std::function<void(int fd)>& writeContent) {
    FileDescriptor content(::memfd_create("stereomend-save", MFD_CLOEXEC));
    if (content.Get() < 0)
        throw CannotCreate(path, errno);
    writeContent(content.Get());
    const off_t size = ::lseek(content.Get(), 0, SEEK_END);
    if (size < 0)
        throw WriteFailed(errno);

    FileDescriptor file(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
    if (file.Get() < 0)
        throw CannotCreate(path, errno);
    while (::flock(file.Get(), LOCK_EX) != 0)
        if (errno != EINTR)
            throw CannotCreate(path, errno);
    ReserveSpace(file.Get(), size);
    std::vector<std::uint8_t> chunk(std::size_t{1} << 20);
    for (off_t at = 0; at < size;) {
        const ssize_t got = ::pread(content.Get(), chunk.data(), chunk.size(), at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            throw WriteFailed(got < 0 ? errno : EIO);
        WriteAll(file.Get(), chunk.data(), static_cast<std::size_t>(got));
        at += got;
    }
    if (::ftruncate(file.Get(), size) != 0 || ::fsync(file.Get()) != 0)
        throw WriteFailed(errno);
    if (!file.Close())
        throw WriteFailed(errno);
}

// The descriptor that /dev/stdout, /dev/stderr, /dev/stdin, /dev/fd/N or
// /proc/self/fd/N names, or -1 for any other name.
int DescriptorNamed(const std::string& path) {
    if (path == "/dev/stdin")
        return STDIN_FILENO;
    if (path == "/dev/stdout")
        return STDOUT_FILENO;
    if (path == "/dev/stderr")
        return STDERR_FILENO;
    const std::string ownProcess = "/proc/" + std::to_string(::getpid()) + "/fd/";
    for (const std::string_view prefix : {std::string_view("/dev/fd/"), std::string_view("/proc/self/fd/"),
                                          std::string_view(ownProcess)}) {
        if (!path.starts_with(prefix) || path.size() == prefix.size())
            continue;
        int fd = -1;
        const char* end = path.data() + path.size();
        const auto [last, error] = std::from_chars(path.data() + prefix.size(), end, fd);
        return error == std::errc() && last == end ? fd : -1;
    }
    return -1;
}

// Refuses a descriptor that is not open for writing.
void CheckWritableDescriptor(int fd, const std::string& path) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0)
        throw CannotCreate(path, errno);
    if ((flags & O_ACCMODE) == O_RDONLY)
        throw CannotCreate(path, EBADF);
}

// A write beyond the file-size limit (ulimit -f) then fails with EFBIG,
// reported like a full disk, instead of ending the program.
void IgnoreFileSizeSignal() { std::signal(SIGXFSZ, SIG_IGN); }

bool IsPermissionError(int error) { return error == EACCES || error == EPERM || error == EROFS; }

}  // namespace

std::string FullPath(const std::string& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.lexically_normal().string();
}

std::string FileErrorText(const char* format, const std::string& path, int error) {
    return FillFileText(format, path, std::strerror(error));
}

FileToRead::FileToRead(const std::string& path) {
    // Opening without waiting: a pipe without a writer would hold the open.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (file.Get() < 0)
        throw FileError(FileErrorText(kCannotOpenFile, path, errno), errno, true);
    struct stat status {};
    if (::fstat(file.Get(), &status) != 0)
        throw FileError(FileErrorText(kCannotOpenFile, path, errno), errno, true);
    if (S_ISDIR(status.st_mode))
        throw FileError(FileErrorText(kCannotOpenFile, path, EISDIR), EISDIR, true);
    if (!S_ISREG(status.st_mode))
        throw FileError(FillFileText(kCannotOpenFile, path, kNotARegularFile), 0, true);
    size_ = status.st_size;
    fd_ = file.Release();
}

FileToRead::~FileToRead() { ::close(fd_); }

namespace {

// Reads from `offset` into `bytes` until it is full or the file ends; gives
// the number of bytes read.
std::size_t ReadFrom(int fd, std::int64_t offset, std::uint8_t* bytes, std::size_t size) {
    std::size_t used = 0;
    while (used < size) {
        const ssize_t got = ::pread(fd, bytes + used, size - used, offset + static_cast<std::int64_t>(used));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw FileError(kStreamReadError, errno, false);
        if (got == 0)
            break;
        used += static_cast<std::size_t>(got);
    }
    return used;
}

}  // namespace

LargeVector<std::uint8_t> FileToRead::ReadStart(std::size_t count) const {
    LargeVector<std::uint8_t> bytes(std::min<std::size_t>(count, static_cast<std::size_t>(size_)));
    bytes.resize(ReadFrom(fd_, 0, bytes.data(), bytes.size()));
    return bytes;
}

LargeVector<std::uint8_t> FileToRead::ReadAll(std::int64_t maxBytes) const {
    if (size_ > maxBytes)
        throw std::runtime_error(kPictureTooLarge);
    // The size is only a hint: the file may grow while it is read. One byte
    // more lets the read that finds the end happen without growing the buffer.
    LargeVector<std::uint8_t> bytes(static_cast<std::size_t>(size_) + 1);
    std::size_t used = 0;
    for (;;) {
        used += ReadFrom(fd_, static_cast<std::int64_t>(used), bytes.data() + used, bytes.size() - used);
        if (used < bytes.size())
            break;
        if (static_cast<std::int64_t>(used) > maxBytes)
            throw std::runtime_error(kPictureTooLarge);
        bytes.resize(used + (std::size_t{1} << 20));
    }
    bytes.resize(used);
    return bytes;
}

LargeVector<std::uint8_t> ReadWholeFile(const std::string& path, std::int64_t maxBytes) {
    return FileToRead(path).ReadAll(maxBytes);
}

void WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            throw WriteFailed(errno);
        if (written == 0)
            throw WriteFailed(ENOSPC);
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

void SaveFileSafely(const std::string& path, const std::function<void(int fd)>& writeContent) {
    SaveFileSafely(path, writeContent, NewFileKind::Unnamed);
}

void SaveFileSafely(const std::string& path, const std::function<void(int fd)>& writeContent, NewFileKind kind) {
    IgnoreFileSizeSignal();
    // An open descriptor is written where it stands, as a shell's `>>` or a
    // group of commands sharing it expects: what it refers to is neither
    // replaced nor cut.
    if (const int fd = DescriptorNamed(path); fd >= 0) {
        CheckWritableDescriptor(fd, path);
        writeContent(fd);
        return;
    }
    const std::string target = SaveTarget(path);
    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (!exists && errno != ENOENT)
        throw CannotCreate(path, errno);
    if (exists) {
        if (S_ISDIR(existing.st_mode))
            throw CannotCreate(path, EISDIR);
        if (!S_ISREG(existing.st_mode)) {
            WriteDevice(target, path, writeContent);
            return;
        }
        if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
            throw CannotCreate(path, errno);
    }

    NewFile file(target, kind);
    if (file.Fd() < 0) {
        if (exists && IsPermissionError(file.CreateError())) {
            WriteFileInPlace(target, path, writeContent);
            return;
        }
        throw CannotCreate(path, file.CreateError());
    }
    RemoveTemporaryFilesOfEndedSaves(file.Directory());
    if (exists)
        file.TakeOwnerGroupAndMode(existing, path);
    writeContent(file.Fd());
    file.Finish();
    if (!file.PlaceAs(target))
        throw CannotCreate(path, errno);
}

bool NameTheSameFile(const std::string& first, const std::string& second) {
    struct stat firstStatus {};
    struct stat secondStatus {};
    const bool firstExists = ::stat(first.c_str(), &firstStatus) == 0;
    const bool secondExists = ::stat(second.c_str(), &secondStatus) == 0;
    if (firstExists && secondExists)
        return firstStatus.st_dev == secondStatus.st_dev && firstStatus.st_ino == secondStatus.st_ino &&
               !S_ISCHR(firstStatus.st_mode);
    if (firstExists || secondExists)
        return false;
    const auto resolved = [](const std::string& path) {
        const std::filesystem::path full = FullPath(SaveTarget(path));
        std::error_code error;
        std::filesystem::path canonical = std::filesystem::weakly_canonical(full, error);
        return error ? full : canonical;
    };
    return resolved(first) == resolved(second);
}

void CheckCanSave(const std::string& path) {
    if (const int fd = DescriptorNamed(path); fd >= 0)
        return CheckWritableDescriptor(fd, path);
    const std::string target = SaveTarget(path);
    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0) {
        if (S_ISDIR(existing.st_mode))
            throw CannotCreate(path, EISDIR);
        // Replaced, or written in place where its folder takes no new file.
        if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
            throw CannotCreate(path, errno);
        return;
    }
    if (errno != ENOENT)
        throw CannotCreate(path, errno);
    const std::filesystem::path targetPath(target);
    const std::string directory = targetPath.has_parent_path() ? targetPath.parent_path().string() : ".";
    if (::faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        throw CannotCreate(path, errno);
}

}  // namespace stereomend
