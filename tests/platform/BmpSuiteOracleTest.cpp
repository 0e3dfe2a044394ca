// Every "good" file of BMP Suite decodes to the red, green and blue that Qt's
// own BMP reader gives.
#include <gtest/gtest.h>

#include <QImage>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "BmpReader.h"

namespace stereomend {
namespace {

const std::filesystem::path kGoodFiles = std::filesystem::path(STEREOMEND_BMPSUITE_DIR) / "g";

// Listed while the tests are listed: a folder that cannot be read must not
// throw, but becomes one case named after it, which fails.
std::vector<std::string> GoodFileNames() {
    std::vector<std::string> names;
    std::error_code error;
    std::filesystem::directory_iterator entries(kGoodFiles, error);
    if (error)
        names.push_back("missing-folder");
    // The error-code form of increment ends the loop on a failed read instead of throwing.
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error))
        names.push_back(entries->path().filename().string());
    // A directory is listed in no particular order, so sorting keeps the order of the cases
    // stable.
    std::sort(names.begin(), names.end());
    return names;
}

class GoodFile : public ::testing::TestWithParam<std::string> {};

TEST_P(GoodFile, MatchesQtsReader) {
    const std::filesystem::path path = kGoodFiles / GetParam();
    std::ifstream stream(path, std::ios::binary);
    ASSERT_TRUE(stream) << "cannot read " << path << ": the BMP Suite files belong in tests/data/bmpsuite";
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(stream), {}};
    const Bitmap picture = DecodeBmp(bytes);

    QImage oracle(QString::fromStdString(path.string()), "BMP");
    ASSERT_FALSE(oracle.isNull()) << "Qt cannot read " << path;
    // RGB32 gives one 32-bit word per pixel whatever the file's depth or palette, which the cast
    // to QRgb below relies on.
    oracle = oracle.convertToFormat(QImage::Format_RGB32);
    // Both sizes must match before the loops, which index Qt's rows by the decoded picture's
    // bounds.
    ASSERT_EQ(picture.Width(), oracle.width());
    ASSERT_EQ(picture.Height(), oracle.height());
    int mismatches = 0;
    for (int y = 0; y < picture.Height(); ++y) {
        const auto* expectedRow = reinterpret_cast<const QRgb*>(oracle.constScanLine(y));
        for (int x = 0; x < picture.Width(); ++x) {
            // The top byte is masked off because Qt fills it with 0xFF in RGB32: 0xFF102030 and
            // 0x00102030 count as equal.
            const PixelWord actual = picture.ScanLine(y)[x] & 0x00FFFFFF;
            const PixelWord expected = expectedRow[x] & 0x00FFFFFF;
            // Every differing pixel is counted, but only the first five are printed, so a wholly
            // wrong picture doesn't flood the log.
            if (actual != expected && ++mismatches <= 5)
                ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << std::hex << actual << " instead of "
                              << expected;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// Test names may hold only letters, digits and underscores: "a-b.bmp" becomes "a_b". Files that
// differ only after the first dot would clash.
INSTANTIATE_TEST_SUITE_P(BmpSuite, GoodFile, ::testing::ValuesIn(GoodFileNames()), [](const auto& info) {
    std::string name = info.param.substr(0, info.param.find('.'));
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
});

}  // namespace
}  // namespace stereomend
