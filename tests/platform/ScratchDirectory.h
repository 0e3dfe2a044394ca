/*
 * Gives tests that write files a directory that lives as long as a ScratchDirectory object, and
 * helpers that move whole files between disk and byte vectors. The path comes from process and
 * test, so parallel runs stay apart, while a second object in one test would empty the first one's
 * directory.
 */
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace stereomend::testing {

// An empty directory of the running test's own, removed afterwards.
class ScratchDirectory {
public:
    // Needs a running test: current_test_info() is null outside one.
    ScratchDirectory() {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = "stereomend-" + std::to_string(::getpid()) + "-" + test->test_suite_name() + "-" + test->name();
        // Parameterised suites have names such as Layouts/StereoPairLayout, and a slash left in
        // would nest directories.
        for (char& c : name)
            if (c == '/')
                c = '_';
        path_ = std::filesystem::temp_directory_path() / name;
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~ScratchDirectory() {
        std::error_code ignored;
        // A directory without owner permissions could not be emptied; the error_code overloads
        // keep the destructor from throwing.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(path_, ignored);
    }

    const std::filesystem::path& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

    // The order is the iterator's, which is unspecified.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path_))
            names.push_back(entry.path().filename().string());
        return names;
    }

private:
    std::filesystem::path path_;
};

inline void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

inline std::vector<std::uint8_t> ReadBytes(const std::string& path) {
    // A file that cannot be opened reads as empty.
    std::ifstream stream(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), {}};
}

}  // namespace stereomend::testing
