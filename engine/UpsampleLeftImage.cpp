/*
 * Fills in averages between the left picture's pixels. UpsampleLeftImage checks the sizes and
 * hands all rows to UpsampleLeftImageRows, which turns each left row into an even row and, if
 * another left row follows, the odd row below it.
 */
#include "UpsampleLeftImage.h"

#include <algorithm>
#include <stdexcept>

namespace stereomend {
namespace {

// Channel sums are rounded down; the spare bits of an averaged word are 0.
PixelWord Average2(PixelWord a, PixelWord b) {
    const PixelWord blue = ((a & kBlueMask) + (b & kBlueMask)) / 2;
    // Halving an odd sum leaves a bit below the channel, which the second mask clears before the
    // channels are joined.
    const PixelWord green = (((a & kGreenMask) + (b & kGreenMask)) / 2) & kGreenMask;
    const PixelWord red = (((a & kRedMask) + (b & kRedMask)) / 2) & kRedMask;
    return blue | green | red;
}

}  // namespace

void UpsampleLeftImage(const RasterView& left, const RasterView& upsampled) {
    if (left.width < 1 || left.height < 1)
        throw std::invalid_argument("UpsampleLeftImage: the left picture is empty");
    if (upsampled.width != 2 * left.width - 1 || upsampled.height != 2 * left.height - 1)
        throw std::invalid_argument("UpsampleLeftImage: the upsampled picture has the wrong size");
    UpsampleLeftImageRows(left, upsampled, 0, left.height - 1);
}

// The left row after lastRow may be read, but only rows 2y and 2y + 1 are written, so bands
// sharing no left row never write the same row.
void UpsampleLeftImageRows(const RasterView& left, const RasterView& upsampled, int firstRow, int lastRow) {
    const int lastX = left.width - 1;
    for (int y = firstRow; y <= lastRow; ++y) {
        const PixelWord* top = left.Row(y);
        PixelWord* evenRow = upsampled.Row(2 * y);
        for (int x = 0; x < lastX; ++x) {
            evenRow[2 * x] = top[x];
            evenRow[2 * x + 1] = Average2(top[x], top[x + 1]);
        }
        // The last column has no right neighbour to average with.
        evenRow[2 * lastX] = top[lastX];

        if (y == left.height - 1)
            break;
        const PixelWord* bottom = left.Row(y + 1);
        PixelWord* oddRow = upsampled.Row(2 * y + 1);
        for (int x = 0; x < lastX; ++x) {
            oddRow[2 * x] = Average2(top[x], bottom[x]);
            oddRow[2 * x + 1] = Average4(top[x], top[x + 1], bottom[x], bottom[x + 1]);
        }
        oddRow[2 * lastX] = Average2(top[lastX], bottom[lastX]);
    }
}

}  // namespace stereomend
