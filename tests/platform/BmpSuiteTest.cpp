// The questionable, bad and related-format files of BMP Suite: each decodes or
// is refused with one of the reader's texts; none may crash, read out of
// bounds (the sanitizer build watches) or pass the pixel limit.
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

namespace stereomend {
namespace {

const std::filesystem::path kSuite(STEREOMEND_BMPSUITE_DIR);

// The files are listed while the tests are listed, so a folder that cannot
// be read must not throw: it becomes one case named after it, which fails.
std::vector<std::string> FilesIn(std::initializer_list<const char*> folders) {
    std::vector<std::string> names;
    for (const char* folder : folders) {
        std::error_code error;
        std::filesystem::directory_iterator entries(kSuite / folder, error);
        if (error)
            names.push_back(std::string(folder) + "/missing-folder");
        for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error))
            names.push_back(std::string(folder) + "/" + entries->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A file of the suite, or a failure saying which one is missing.
std::vector<std::uint8_t> SuiteFile(const std::string& name) {
    std::ifstream stream(kSuite / name, std::ios::binary);
    if (!stream)
        ADD_FAILURE() << "cannot read " << (kSuite / name) << ": the BMP Suite files belong in tests/data/bmpsuite";
    return {std::istreambuf_iterator<char>(stream), {}};
}

class UnusualFile : public ::testing::TestWithParam<std::string> {};

TEST_P(UnusualFile, DecodesOrFailsWithAKnownText) {
    const std::vector<std::uint8_t> bytes = SuiteFile(GetParam());
    if (bytes.empty())
        return;
    try {
        const Bitmap picture = DecodeBmp(bytes);
        EXPECT_GT(picture.Width(), 0);
        EXPECT_GT(picture.Height(), 0);
        EXPECT_LE(static_cast<std::int64_t>(picture.Width()) * picture.Height(), Bitmap::kMaxPixelCount);
    } catch (const std::runtime_error& failure) {
        const std::string text = failure.what();
        EXPECT_TRUE(text == kBitmapNotValid || text == kStreamReadError || text == kPictureTooLarge) << text;
    }
}

INSTANTIATE_TEST_SUITE_P(BmpSuite, UnusualFile, ::testing::ValuesIn(FilesIn({"q", "b", "x"})), [](const auto& info) {
    std::string name = info.param.substr(0, info.param.find('.'));
    std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
});

// Files whose outcome is clear enough to pin down.
struct KnownOutcome {
    const char* file;
    const char* text;  // nullptr: decodes
    friend void PrintTo(const KnownOutcome& c, std::ostream* out) { *out << c.file; }
};

class BadFile : public ::testing::TestWithParam<KnownOutcome> {};

TEST_P(BadFile, HasItsOutcome) {
    const std::vector<std::uint8_t> bytes = SuiteFile(GetParam().file);
    if (bytes.empty())
        return;
    std::string outcome = "(decoded)";
    try {
        DecodeBmp(bytes);
    } catch (const std::runtime_error& failure) {
        outcome = failure.what();
    }
    EXPECT_EQ(outcome, GetParam().text ? GetParam().text : "(decoded)");
}

INSTANTIATE_TEST_SUITE_P(
    BmpSuite, BadFile,
    ::testing::Values(KnownOutcome{"b/badbitcount.bmp", kBitmapNotValid}, KnownOutcome{"b/badplanes.bmp", kBitmapNotValid},
                      // Any header of 40 bytes or more is read as the Windows form.
                      KnownOutcome{"b/badheadersize.bmp", nullptr},
                      KnownOutcome{"b/rletopdown.bmp", kBitmapNotValid}, KnownOutcome{"b/badwidth.bmp", kBitmapNotValid},
                      KnownOutcome{"b/badpalettesize.bmp", kStreamReadError},
                      KnownOutcome{"b/reallybig.bmp", kPictureTooLarge},
                      // A palette index past the table reads black, and a cut-off file reads zeros.
                      KnownOutcome{"b/pal8badindex.bmp", nullptr}, KnownOutcome{"b/shortfile.bmp", nullptr},
                      KnownOutcome{"x/ba-bm.bmp", kBitmapNotValid}),
    [](const auto& info) {
        std::string name = info.param.file;
        std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
        return name;
    });

}  // namespace
}  // namespace stereomend
