// Decodes every file of the fuzzer's saved corpus: each must decode or be
// refused with one of the reader's texts. Run under the sanitizers, this keeps
// every input that once broke the reader from breaking it again.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "Messages.h"
#include "BmpReader.h"
#include "FuzzLimits.h"

namespace stereomend {
namespace {

std::vector<std::filesystem::path> CorpusFiles() {
    std::vector<std::filesystem::path> files;
    std::error_code error;  // a missing folder leaves the list empty, which fails below
    for (std::filesystem::directory_iterator entries(STEREOMEND_FUZZ_CORPUS_DIR, error);
         !error && entries != std::filesystem::directory_iterator(); entries.increment(error))
        if (entries->is_regular_file())
            files.push_back(entries->path());
    std::sort(files.begin(), files.end());
    return files;
}

TEST(FuzzCorpus, EveryInputDecodesOrFailsWithAKnownText) {
    const std::vector<std::filesystem::path> files = CorpusFiles();
    ASSERT_FALSE(files.empty()) << "no corpus in " << STEREOMEND_FUZZ_CORPUS_DIR;
    int decoded = 0;
    for (const auto& path : files) {
        std::ifstream stream(path, std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(stream), {}};
        try {
            const Bitmap picture = DecodeBmp(bytes, testing::kFuzzMaxPixels);
            EXPECT_GT(picture.Width(), 0) << path;
            EXPECT_GT(picture.Height(), 0) << path;
            ++decoded;
        } catch (const std::runtime_error& failure) {
            const std::string text = failure.what();
            EXPECT_TRUE(text == kBitmapNotValid || text == kStreamReadError || text == kPictureTooLarge)
                << path << ": " << text;
        }
    }
    // The seeds include valid pictures; a reader refusing everything is broken.
    EXPECT_GT(decoded, 0);
}

}  // namespace
}  // namespace stereomend
