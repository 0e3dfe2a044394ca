#pragma once

namespace stereomend {

// Texts of the failures the engine reports; the window shows them as they stand.
inline constexpr const char* kScanLineIndexOutOfRange = "Scan line index out of range";
inline constexpr const char* kAnaglyphSizeMismatch =
    "The anaglyph image must have the same width and height as the left image";

}  // namespace stereomend
