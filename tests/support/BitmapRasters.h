#pragma once

#include "Bitmap.h"
#include "OwnedRaster.h"

namespace stereomend::testing {

// Made-up pictures as the programs hold them, and back, pixel for pixel (for
// targets that link the bitmap as well).
inline Bitmap ToBitmap(const OwnedRaster& picture) {
    Bitmap bitmap(picture.Width(), picture.Height());
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x)
            bitmap.ScanLine(y)[x] = picture.At(x, y);
    return bitmap;
}

inline OwnedRaster ToRaster(const Bitmap& bitmap) {
    OwnedRaster picture(bitmap.Width(), bitmap.Height());
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x)
            picture.At(x, y) = bitmap.ScanLine(y)[x];
    return picture;
}

}  // namespace stereomend::testing
