#pragma once

#include "OwnedRaster.h"

namespace stereomend::testing {

// The picture as it comes back from a JPEG file of the given quality, made
// with Qt's writer, which subsamples the colours (4:2:0) as most cameras and
// web pages do.
OwnedRaster ThroughJpeg(const OwnedRaster& picture, int quality);

}  // namespace stereomend::testing
