#include "CarriedRed.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "OrderedBandRunner.h"

namespace stereomend {

bool RedsDiffer(const CarriedRed& carried) {
    for (int y = 0; y < carried.anaglyph.height; ++y) {
        const PixelWord* anaglyph = carried.anaglyph.Row(y);
        const PixelWord* left = carried.left.Row(y);
        bool differ = false;
        for (int x = 0; x < carried.anaglyph.width; ++x)
            differ |= ((anaglyph[x] ^ left[x]) & kRedMask) != 0;
        if (differ)
            return true;
    }
    return false;
}

void MendGreen(const CarriedRed& carried, const RasterView& mended, int threadCount) {
    // The green's move back for every difference of the reds, -255 to 255.
    static const std::array<int, 511> kMove = [] {
        std::array<int, 511> move{};
        for (int difference = -255; difference <= 255; ++difference)
            move[difference + 255] = static_cast<int>(std::lround(-kGreenPerRedOfTheFile * difference));
        return move;
    }();
    const int width = carried.anaglyph.width;
    ForBandsOfRows(0, carried.anaglyph.height - 1, width, threadCount, [&](int firstRow, int lastRow) {
        for (int y = firstRow; y <= lastRow; ++y) {
            const PixelWord* anaglyph = carried.anaglyph.Row(y);
            const PixelWord* left = carried.left.Row(y);
            PixelWord* out = mended.Row(y);
            for (int x = 0; x < width; ++x) {
                const int difference = static_cast<int>(Red(anaglyph[x])) - static_cast<int>(Red(left[x]));
                const int green = std::clamp(static_cast<int>(Green(anaglyph[x])) + kMove[difference + 255], 0, 255);
                out[x] = (anaglyph[x] & ~kGreenMask) | static_cast<PixelWord>(green) << 8;
            }
        }
    });
}

}  // namespace stereomend
