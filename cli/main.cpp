// stereomend-cli LEFT.bmp ANAGLYPH.bmp OUT.bmp: the window's run for scripts.
#include <cstdio>
#include <exception>
#include <string_view>

#include "BatchCommand.h"
#include "ErrorText.h"

namespace {

constexpr const char* kUsage =
    "usage: stereomend-cli LEFT.bmp ANAGLYPH.bmp OUT.bmp\n"
    "Recovers the right-eye picture from the left picture and a red-cyan anaglyph\n"
    "of the same size, and saves it as a 32-bit BMP file.\n";

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--help" || std::string_view(argv[i]) == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    if (argc != 4 || argv[1][0] == '-' || argv[2][0] == '-' || argv[3][0] == '-') {
        std::fputs(kUsage, stderr);
        return 2;
    }
    try {
        stereomend::ReconstructFiles(argv[1], argv[2], argv[3]);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "%s\n", stereomend::ErrorBoxText(failure.what()).c_str());
        return 1;
    }
    return 0;
}
