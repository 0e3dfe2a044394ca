#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace stereomend {

// The memory a run takes per pixel of the left picture, as the README gives
// it (the batch command's peak resident size at 12 megapixels).
inline constexpr int kStandardRunBytesPerPixel = 29;
inline constexpr int kWideRunBytesPerPixel = 41;
// What a run holds besides, at most: the cost map for --confidence or
// --refine (with the offsets kept beside it for --refine), and the refine
// step's weights, refined red and window sums (as stereomend-refine-bench
// measures them).
inline constexpr int kCostMapBytesPerPixel = 4;
// A colour anaglyph from a lossy file is searched through a copy with its
// green mended; whether an anaglyph is one is known only once it is read,
// so every pair counts it.
inline constexpr int kMendedGreenBytesPerPixel = 4;
// An anaglyph of another kind than colour from a lossy file carries a mix of
// the left picture's channels, which the run keeps as a picture beside the
// left one; pairs not read as colour anaglyphs count it.
inline constexpr int kCarriedMixBytesPerPixel = 4;
inline constexpr int kRefineRunBytesPerPixel = 8;

// Refuses, with UsageError and kJobsNeedTooMuchMemory, `jobs` pairs at once
// when the largest `jobs` of the left pictures' pixel counts would take more
// than 80 % of `availableBytes` at `bytesPerPixel`. One pair at a time is
// never refused, nor is anything when the memory available is not known (0).
void CheckJobsFitMemory(int jobs, std::vector<std::int64_t> pixelCounts, int bytesPerPixel,
                        std::int64_t availableBytes);

// The memory the system can give without swapping (MemAvailable), or 0 when
// it does not say.
std::int64_t AvailableMemoryBytes();

// The pixels of a picture file as its header gives them, without decoding it;
// 0 when the file cannot be read or its size is not known.
std::int64_t PicturePixelsFromHeader(const std::string& path);

}  // namespace stereomend
