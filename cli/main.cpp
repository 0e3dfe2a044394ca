// stereomend-cli [options] LEFT ANAGLYPH OUT: the window's run for scripts.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "BatchCommand.h"
#include "BatchOptions.h"
#include "ErrorText.h"
#include "StereomendVersion.h"

namespace {

constexpr const char* kUsage =
    "usage: stereomend-cli [options] LEFT ANAGLYPH OUT\n"
    "Recovers the right-eye picture from the left picture and a red-cyan anaglyph\n"
    "of the same size, and saves it as a 32-bit BMP file. Pictures are read as BMP,\n"
    "PNG, JPEG, TIFF or WebP, whatever their names; OUT named .png, .tif, .tiff, .jpg\n"
    "or .jpeg is written in that format instead.\n"
    "Options, before, between or after the file names:\n"
    "  -h, --help         show this text\n"
    "  --version          show the program's version\n"
    "  --wide             search shifts up to a quarter of the width (large photographs)\n"
    "  --offsets FILE     also save the horizontal shift chosen for each pixel as a grey\n"
    "                     picture (darkest: the smallest shift used; the margin black)\n"
    "  --stereo FILE      also write the left and right picture as one stereo file:\n"
    "                     .bmp, .png, .tif, .tiff, .jpg, .jpeg side by side or over-under,\n"
    "                     .jps (cross-eyed side-by-side JPEG) or .mpo (multi-picture)\n"
    "  --layout L         parallel (left | right, the default), cross (right | left)\n"
    "                     or over-under (left above right)\n";

}  // namespace

int main(int argc, char** argv) {
    stereomend::BatchOptions options;
    try {
        options = stereomend::ParseBatchArguments(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const stereomend::UsageError& error) {
        std::fprintf(stderr, "%sstereomend-cli: %s\n", kUsage, error.what());
        return 2;
    }
    if (options.showHelp) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (options.showVersion) {
        std::printf("stereomend-cli %s\n", stereomend::kVersion);
        return 0;
    }
    try {
        stereomend::ReconstructFiles(options);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "%s\n", stereomend::ErrorBoxText(failure.what()).c_str());
        return 1;
    }
    return 0;
}
