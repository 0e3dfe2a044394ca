// Saving and reading as a careful user and as an attacker would try them:
// special files, permissions, owners, links, long names, a save stopped part
// way, a file-size limit, and names that are no regular file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "Bitmap.h"
#include "FileAccess.h"
#include "Messages.h"
#include "ScratchDirectory.h"

namespace stereomend {
namespace {

using testing::ReadBytes;
using testing::WriteBytes;

constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

const std::vector<std::uint8_t> kContent = {'n', 'e', 'w', ' ', 'f', 'i', 'l', 'e'};

void WriteContent(int fd) { WriteAll(fd, kContent.data(), kContent.size()); }

std::string Saved(const std::string& path, NewFileKind kind = NewFileKind::Unnamed) {
    try {
        SaveFileSafely(path, WriteContent, kind);
    } catch (const std::runtime_error& failure) {
        return failure.what();
    }
    return "(saved)";
}

std::string CannotCreate(const std::string& path, const char* reason) {
    return "Cannot create file \"" + path + "\". " + reason;
}

struct stat StatusOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status;
}

// Runs `body` in a child process and gives its wait status. As root the child
// first becomes nobody, so that permission checks apply to it as to a user.
int InChildProcess(const std::function<int()>& body, bool asUser = false) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (asUser && ::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(kNoGroup) != 0 || ::setuid(kNobody) != 0))
            ::_exit(100);
        // Whatever it throws must not reach the test runner, which would go
        // on with the other tests in the child.
        int code = 99;
        try {
            code = body();
        } catch (...) {
        }
        ::_exit(code);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
}

// Hands a path to the user the child process runs as.
void GiveToUser(const std::string& path) {
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(path.c_str(), kNobody, kNoGroup), 0) << path;
    }
}

class SaveFileSafelyTest : public ::testing::Test {
protected:
    testing::ScratchDirectory directory_;
};

// ---- Special files are written in place, never replaced.

TEST_F(SaveFileSafelyTest, DevNullIsWrittenAndStaysADevice) {
    EXPECT_EQ(Saved("/dev/null"), "(saved)");
    EXPECT_TRUE(S_ISCHR(StatusOf("/dev/null").st_mode));
}

TEST_F(SaveFileSafelyTest, APipeReceivesTheWholeFileAndStaysAPipe) {
    const std::string fifo = directory_ / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto received = std::async(std::launch::async, [&] { return ReadBytes(fifo); });
    EXPECT_EQ(Saved(fifo), "(saved)");
    EXPECT_EQ(received.get(), kContent);
    EXPECT_TRUE(S_ISFIFO(StatusOf(fifo).st_mode));
    EXPECT_EQ(directory_.Names(), std::vector<std::string>{"fifo"});
}

// ---- Permissions and owners.

TEST_F(SaveFileSafelyTest, AFileTheUserMayNotWriteIsRefusedAndKept) {
    const std::string path = directory_ / "read-only.bmp";
    WriteBytes(path, {1, 2, 3});
    ::chmod(path.c_str(), 0444);
    GiveToUser(path);
    GiveToUser(directory_.Path());
    const int status = InChildProcess([&] { return Saved(path) == CannotCreate(path, "Permission denied") ? 0 : 1; },
                                      true);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(ReadBytes(path), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(StatusOf(path).st_mode & 07777, 0444u);
}

TEST_F(SaveFileSafelyTest, AWritableFileInAReadOnlyFolderIsWrittenInPlace) {
    const std::string path = directory_ / "writable.bmp";
    WriteBytes(path, {1, 2, 3});
    GiveToUser(path);
    ::chmod(directory_.Path().c_str(), 0555);
    const ino_t inode = StatusOf(path).st_ino;
    const int status = InChildProcess([&] { return Saved(path) == "(saved)" ? 0 : 1; }, true);
    ::chmod(directory_.Path().c_str(), 0755);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(ReadBytes(path), kContent);
    EXPECT_EQ(StatusOf(path).st_ino, inode);
}

TEST_F(SaveFileSafelyTest, ANewFileInAReadOnlyFolderIsRefused) {
    GiveToUser(directory_.Path());
    ::chmod(directory_.Path().c_str(), 0555);
    const std::string path = directory_ / "new.bmp";
    const int status = InChildProcess([&] { return Saved(path) == CannotCreate(path, "Permission denied") ? 0 : 1; },
                                      true);
    ::chmod(directory_.Path().c_str(), 0755);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(directory_.Names().empty());
}

TEST_F(SaveFileSafelyTest, AReplacedFileKeepsItsOwnerGroupAndModeButNotSetUserId) {
    const std::string path = directory_ / "theirs.bmp";
    WriteBytes(path, {1, 2, 3});
    GiveToUser(path);
    ::chmod(path.c_str(), 06754);
    const struct stat before = StatusOf(path);
    EXPECT_EQ(Saved(path), "(saved)");
    const struct stat after = StatusOf(path);
    EXPECT_EQ(ReadBytes(path), kContent);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_mode & 07777, 0754u);
}

// ---- A file whose owner cannot be kept is still replaced, never written in place.

// How a save into a file owned by another user ends.
struct ForeignOwnerCase {
    const char* name;
    int endsBy;  // 0: completes; a signal that stops it half-way; SIGXFSZ: a file-size limit reached
};

void PrintTo(const ForeignOwnerCase& c, std::ostream* out) { *out << c.name; }

class ForeignOwner : public SaveFileSafelyTest, public ::testing::WithParamInterface<ForeignOwnerCase> {};

// The folder takes new files, so the old file stays whole whatever happens;
// the new one keeps the group and mode, and its owner is the saver.
TEST_P(ForeignOwner, IsReplacedWholeOrLeftWhole) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make a file of another owner";
    const std::string path = directory_ / "theirs.bmp";
    const std::vector<std::uint8_t> old = {1, 2, 3};
    WriteBytes(path, old);
    ASSERT_EQ(::chown(path.c_str(), 0, kNoGroup), 0);
    ::chmod(path.c_str(), 0666);
    GiveToUser(directory_.Path());
    const ino_t inode = StatusOf(path).st_ino;
    const int endsBy = GetParam().endsBy;
    const int status = InChildProcess(
        [&] {
            if (endsBy == SIGXFSZ) {
                const rlimit limit{4, 4};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            }
            SaveFileSafely(path, [&](int fd) {
                WriteContent(fd);
                if (endsBy == SIGKILL)
                    ::raise(SIGKILL);
            });
            return 0;
        },
        true);
    if (endsBy == 0) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        const struct stat saved = StatusOf(path);
        EXPECT_EQ(ReadBytes(path), kContent);
        EXPECT_NE(saved.st_ino, inode);
        EXPECT_EQ(saved.st_uid, kNobody);
        EXPECT_EQ(saved.st_gid, kNoGroup);
        EXPECT_EQ(saved.st_mode & 07777, 0666u);
    } else {
        EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(ReadBytes(path), old);
        EXPECT_EQ(StatusOf(path).st_ino, inode);
    }
    EXPECT_EQ(directory_.Names(), std::vector<std::string>{"theirs.bmp"});
}

INSTANTIATE_TEST_SUITE_P(Ends, ForeignOwner,
                         ::testing::Values(ForeignOwnerCase{"Completed", 0}, ForeignOwnerCase{"Killed", SIGKILL},
                                           ForeignOwnerCase{"FileSizeLimit", SIGXFSZ}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Writing in place, where the folder takes no new file: the whole new
// content must fit before the old file is touched.

// A save of `size` bytes by nobody into `path`, a file nobody may write in a
// folder nobody may not write; the child exits with 0 when the save was
// refused with `error`, 1 when it was refused otherwise, 2 when it saved.
int SaveInPlaceAsUser(const std::string& path, std::size_t size, int error) {
    const std::vector<std::uint8_t> content(size, 0xAB);
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(kNoGroup) != 0 || ::setuid(kNobody) != 0))
        return 100;
    try {
        SaveFileSafely(path, [&](int fd) { WriteAll(fd, content.data(), content.size()); });
    } catch (const FileError& failure) {
        return failure.SystemError() == error ? 0 : 1;
    }
    return 2;
}

TEST_F(SaveFileSafelyTest, InPlaceBeyondTheFileSizeLimitIsRefusedBeforeTouchingTheFile) {
    const std::string path = directory_ / "writable.bmp";
    const std::vector<std::uint8_t> old(3000, 7);
    WriteBytes(path, old);
    GiveToUser(path);
    ::chmod(directory_.Path().c_str(), 0555);
    const int status = InChildProcess([&] {
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        return SaveInPlaceAsUser(path, 10000, EFBIG);
    });
    ::chmod(directory_.Path().c_str(), 0755);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(ReadBytes(path), old);
}

// A tiny file system of its own, mounted in a mount namespace of the child's
// own; needs root, as CI runs.
TEST_F(SaveFileSafelyTest, InPlaceOnAFullDiskIsRefusedBeforeTouchingTheFile) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to mount a small file system";
    const std::string disk = directory_ / "disk";
    std::filesystem::create_directory(disk);
    const std::string path = disk + "/writable.bmp";
    const std::vector<std::uint8_t> old(3000, 7);
    const int status = InChildProcess([&] {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0)
            return 50;
        WriteBytes(path, old);
        GiveToUser(path);
        // Fills the disk but for about 12 KB.
        std::ofstream(disk + "/filler", std::ios::binary) << std::string(52 * 1024, 'f');
        ::chmod(disk.c_str(), 0555);
        const int refused = SaveInPlaceAsUser(path, 40000, ENOSPC);
        std::ifstream kept(path, std::ios::binary);
        const std::vector<std::uint8_t> after{std::istreambuf_iterator<char>(kept), {}};
        return refused == 0 && after == old ? 0 : 10 + refused;
    });
    if (WIFEXITED(status) && WEXITSTATUS(status) == 50)
        GTEST_SKIP() << "no small file system could be mounted here";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Whether some process waits for an flock on the file with this inode.
bool SomeoneWaitsToLock(ino_t inode) {
    std::ifstream locks("/proc/locks");
    const std::string inodeField = std::string(":").append(std::to_string(inode)).append(" ");
    for (std::string line; std::getline(locks, line);)
        if (line.find("-> FLOCK") != std::string::npos && line.find(inodeField) != std::string::npos)
            return true;
    return false;
}

TEST_F(SaveFileSafelyTest, InPlaceWaitsForAnotherSaveToTheSameFile) {
    const std::string path = directory_ / "writable.bmp";
    WriteBytes(path, {1, 2, 3});
    GiveToUser(path);
    ::chmod(directory_.Path().c_str(), 0555);
    // The test holds the lock another save would hold.
    const int held = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(held);  // the lock belongs to the test, not to the save
        ::_exit(SaveInPlaceAsUser(path, kContent.size(), 0));
    }
    int status = 0;
    bool waited = false;
    while (!(waited = SomeoneWaitsToLock(StatusOf(path).st_ino)) && ::waitpid(child, &status, WNOHANG) == 0)
        std::this_thread::yield();
    EXPECT_TRUE(waited) << "the save did not wait for the lock";
    EXPECT_EQ(ReadBytes(path), (std::vector<std::uint8_t>{1, 2, 3}));
    ::close(held);
    if (waited)
        ::waitpid(child, &status, 0);
    ::chmod(directory_.Path().c_str(), 0755);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
    EXPECT_EQ(ReadBytes(path), std::vector<std::uint8_t>(kContent.size(), 0xAB));
}

// ---- A name for an open descriptor is written at the descriptor's position.

struct DescriptorCase {
    const char* name;
    const char* path;  // "%d" stands for the descriptor's number
    bool append;
};

void PrintTo(const DescriptorCase& c, std::ostream* out) { *out << c.name; }

class DescriptorName : public SaveFileSafelyTest, public ::testing::WithParamInterface<DescriptorCase> {};

// As `{ echo HEADER; stereomend-cli L A /dev/stdout; echo TRAILER; } > f`
// and `stereomend-cli L A /dev/stdout >> f` would: the file is neither
// replaced nor cut.
TEST_P(DescriptorName, IsWrittenAtTheDescriptorsPosition) {
    const std::string path = directory_ / "log.txt";
    WriteBytes(path, {'o', 'l', 'd', '\n'});
    const ino_t inode = StatusOf(path).st_ino;
    const int status = InChildProcess([&] {
        const int fd = ::open(path.c_str(), O_WRONLY | (GetParam().append ? O_APPEND : O_TRUNC));
        const int number = std::string(GetParam().path) == "/dev/stdout" ? ::dup2(fd, STDOUT_FILENO) : fd;
        if (!GetParam().append)
            WriteAll(number, reinterpret_cast<const std::uint8_t*>("HEADER\n"), 7);
        char name[64];
        std::snprintf(name, sizeof name, GetParam().path, number);
        if (Saved(name) != "(saved)")
            return 1;
        WriteAll(number, reinterpret_cast<const std::uint8_t*>("TRAILER\n"), 8);
        return 0;
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string content(kContent.begin(), kContent.end());
    const std::vector<std::uint8_t> bytes = ReadBytes(path);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
              (GetParam().append ? "old\n" : "HEADER\n") + content + "TRAILER\n");
    EXPECT_EQ(StatusOf(path).st_ino, inode);
}

INSTANTIATE_TEST_SUITE_P(Names, DescriptorName,
                         ::testing::Values(DescriptorCase{"StdoutAppending", "/dev/stdout", true},
                                           DescriptorCase{"StdoutAfterAHeader", "/dev/stdout", false},
                                           DescriptorCase{"DevFdAppending", "/dev/fd/%d", true},
                                           DescriptorCase{"ProcSelfFdAfterAHeader", "/proc/self/fd/%d", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SaveFileSafelyTest, ADescriptorNotOpenForWritingIsRefused) {
    const std::string path = directory_ / "in.txt";
    WriteBytes(path, {1, 2, 3});
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const std::string name = "/dev/fd/" + std::to_string(fd);
    EXPECT_EQ(Saved(name), CannotCreate(name, "Bad file descriptor"));
    ::close(fd);
    EXPECT_EQ(ReadBytes(path), (std::vector<std::uint8_t>{1, 2, 3}));
}

// ---- Nothing is left behind.

// What a save killed between naming its file and renaming it leaves is
// removed by the next save into the folder, once its process has ended.
TEST_F(SaveFileSafelyTest, TemporaryFilesOfEndedSavesAreRemovedByTheNextSave) {
    const pid_t ended = ::fork();
    if (ended == 0)
        ::_exit(0);
    ::waitpid(ended, nullptr, 0);
    const std::string endedName = ".stereomend-" + std::to_string(ended) + "-0.tmp";
    const std::string runningName = ".stereomend-" + std::to_string(::getppid()) + "-3.tmp";
    for (const std::string& name : {endedName, runningName, std::string(".stereomend-notes.tmp")})
        WriteBytes(directory_ / name, {1});
    EXPECT_EQ(Saved(directory_ / "result.bmp"), "(saved)");
    std::vector<std::string> names = directory_.Names();
    std::vector<std::string> kept = {runningName, ".stereomend-notes.tmp", "result.bmp"};
    std::sort(names.begin(), names.end());
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(names, kept);
}


struct StopCase {
    const char* name;
    NewFileKind kind;
    int signal;
};

void PrintTo(const StopCase& stop, std::ostream* out) { *out << stop.name; }

class StoppedSave : public SaveFileSafelyTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StoppedSave, LeavesTheEarlierFileAndNothingElse) {
    const std::string path = directory_ / "result.bmp";
    WriteBytes(path, {1, 2, 3});
    const int status = InChildProcess([&] {
        SaveFileSafely(
            path,
            [&](int fd) {
                WriteContent(fd);
                ::raise(GetParam().signal);
                WriteContent(fd);
            },
            GetParam().kind);
        return 0;
    });
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == GetParam().signal) << status;
    EXPECT_EQ(directory_.Names(), std::vector<std::string>{"result.bmp"});
    EXPECT_EQ(ReadBytes(path), (std::vector<std::uint8_t>{1, 2, 3}));
}

INSTANTIATE_TEST_SUITE_P(
    Signals, StoppedSave,
    ::testing::Values(StopCase{"UnnamedKill", NewFileKind::Unnamed, SIGKILL},
                      StopCase{"UnnamedTerm", NewFileKind::Unnamed, SIGTERM},
                      StopCase{"NamedTerm", NewFileKind::UnnamedUnsupported, SIGTERM},
                      StopCase{"NamedInterrupt", NewFileKind::UnnamedUnsupported, SIGINT}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SaveFileSafelyTest, AFileSizeLimitIsAWriteFailureNotTheProgramsEnd) {
    const std::string path = directory_ / "big.bmp";
    const int status = InChildProcess([&] {
        std::signal(SIGXFSZ, SIG_DFL);
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 4096;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        try {
            Bitmap(100, 100).SaveToFile(path);
        } catch (const FileError& failure) {
            return std::string(failure.what()) == kStreamWriteError && failure.SystemError() == EFBIG ? 0 : 1;
        }
        return 2;
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(directory_.Names().empty());
}

// Where the file system has no unnamed files, the save takes a named one and
// leaves nothing else behind.
TEST_F(SaveFileSafelyTest, WithoutUnnamedFilesStillSavesAndLeavesNothingElse) {
    const std::string path = directory_ / "result.bmp";
    EXPECT_EQ(Saved(path, NewFileKind::UnnamedUnsupported), "(saved)");
    EXPECT_EQ(Saved(path, NewFileKind::UnnamedUnsupported), "(saved)");
    EXPECT_EQ(ReadBytes(path), kContent);
    EXPECT_EQ(directory_.Names(), std::vector<std::string>{"result.bmp"});
}

class LongName : public SaveFileSafelyTest, public ::testing::WithParamInterface<NewFileKind> {};

// The longest names the file system takes still save: the file written
// beside the target must not need a longer one.
TEST_P(LongName, OfUpTo255BytesStillSaves) {
    for (const std::size_t length : {243, 250, 255}) {
        const std::string name = std::string(length - 4, 'n') + ".bmp";
        EXPECT_EQ(Saved(directory_ / name, GetParam()), "(saved)") << length;
        EXPECT_EQ(ReadBytes(directory_ / name), kContent);
        EXPECT_EQ(Saved(directory_ / name, GetParam()), "(saved)") << length << ", replacing";
    }
    EXPECT_EQ(directory_.Names().size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, LongName, ::testing::Values(NewFileKind::Unnamed, NewFileKind::UnnamedUnsupported),
                         [](const auto& info) {
                             return std::string(info.param == NewFileKind::Unnamed ? "Unnamed" : "UnnamedUnsupported");
                         });

// ---- Links.

TEST_F(SaveFileSafelyTest, ALinkToAMissingFileCreatesTheFileItNames) {
    std::filesystem::create_directory(directory_.Path() / "pictures");
    std::filesystem::create_symlink("pictures/real.bmp", directory_.Path() / "link.bmp");
    EXPECT_EQ(Saved(directory_ / "link.bmp"), "(saved)");
    EXPECT_TRUE(std::filesystem::is_symlink(directory_.Path() / "link.bmp"));
    EXPECT_EQ(ReadBytes(directory_ / "pictures/real.bmp"), kContent);
}

// ---- Refusing at once a path that cannot be saved to.

TEST_F(SaveFileSafelyTest, CheckCanSaveRefusesWhatASaveWouldRefuse) {
    std::filesystem::create_directory(directory_.Path() / "folder");
    const auto refusal = [](const std::string& path) -> std::string {
        try {
            CheckCanSave(path);
        } catch (const FileError& failure) {
            return failure.what();
        }
        return "(can save)";
    };
    EXPECT_EQ(refusal(directory_ / "new.bmp"), "(can save)");
    EXPECT_EQ(refusal("/dev/null"), "(can save)");
    EXPECT_EQ(refusal(directory_ / "missing/new.bmp"),
              CannotCreate(directory_ / "missing/new.bmp", "No such file or directory"));
    EXPECT_EQ(refusal(directory_ / "folder"), CannotCreate(directory_ / "folder", "Is a directory"));

    GiveToUser(directory_.Path());
    ::chmod(directory_.Path().c_str(), 0555);
    const int status = InChildProcess(
        [&] {
            return refusal(directory_ / "new.bmp") == CannotCreate(directory_ / "new.bmp", "Permission denied") ? 0
                                                                                                                 : 1;
        },
        true);
    ::chmod(directory_.Path().c_str(), 0755);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// ---- Only regular files are read.

std::string ReadFailure(const std::string& path) {
    try {
        ReadWholeFile(path, 1 << 20);
    } catch (const std::runtime_error& failure) {
        return failure.what();
    }
    return "(read)";
}

TEST(ReadWholeFile, AnEndlessDeviceIsRefusedAtOnce) {
    EXPECT_EQ(ReadFailure("/dev/zero"), std::string("Cannot open file \"/dev/zero\". ") + kNotARegularFile);
}

TEST(ReadWholeFile, APipeIsRefusedWithoutWaitingForItsWriter) {
    testing::ScratchDirectory directory;
    const std::string fifo = directory / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A writer that never writes: a reader of the pipe would wait for ever.
    const int writer = ::open(fifo.c_str(), O_RDWR);
    auto failure = std::async(std::launch::async, [&] { return ReadFailure(fifo); });
    const bool answered = failure.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    ::close(writer);  // lets a waiting read end
    EXPECT_TRUE(answered);
    EXPECT_EQ(failure.get(), "Cannot open file \"" + fifo + "\". " + kNotARegularFile);
}

}  // namespace
}  // namespace stereomend
