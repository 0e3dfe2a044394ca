// libFuzzer entry point for the BMP reader: any input must decode or be
// refused with one of the reader's texts, without touching memory it does not
// own (the sanitizers watch that).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <stdexcept>

#include "Messages.h"
#include "BmpReader.h"
#include "FuzzLimits.h"

namespace {
volatile std::uint32_t pixelSum;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const stereomend::Bitmap picture =
            stereomend::DecodeBmp(std::span(data, size), stereomend::testing::kFuzzMaxPixels);
        // Touch every pixel so that a word left unwritten shows up.
        std::uint32_t sum = 0;
        for (int y = 0; y < picture.Height(); ++y)
            for (int x = 0; x < picture.Width(); ++x)
                sum += picture.ScanLine(y)[x];
        pixelSum = sum;
    } catch (const std::runtime_error& failure) {
        const char* text = failure.what();
        if (std::strcmp(text, stereomend::kBitmapNotValid) != 0 && std::strcmp(text, stereomend::kStreamReadError) != 0 &&
            std::strcmp(text, stereomend::kPictureTooLarge) != 0)
            std::abort();
    }
    return 0;
}
