// Saving and reading as a careful user and as an attacker would try them:
// special files, permissions, owners, links, long names, a save stopped part
// way, a file-size limit, and names that are no regular file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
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
        ::_exit(body());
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

// ---- Nothing is left behind.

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
