// The vector kernel of the fast search, compiled once per instruction set
// (SSSE3 up to AVX-512, and plain scalar code for the oldest x86-64) and
// chosen at run time.
//
// Vectors run along the horizontal offset l: one pixel's costs for a run of
// consecutive offsets fill one vector, so each pixel adds up only its own
// window and no lane is spent on a neighbour's. For one vertical offset k the
// cost of pixel (x, y) at offset l is a weighted box filter, over the window
// around (x, y), of the squared green and blue differences d(x', y') between
// the anaglyph at (x', y') and the upsampled picture at (2x' + l, 2y' + k).
// Both weight tables are all ones plus a bump around the centre:
//   13x13 table = 13x13 ones + (5 wide, 3 high) + (1 wide, 5 high) + (3 wide, 1 high)
//   7x7 table   = 7x7 ones + [1 2 1]^T [1 2 1] - centre
// A strip of columns is walked down the tile: each column keeps running
// vertical sums of 13 and 7 rows of d, the last 14 rows of d stay in a ring
// (each computed once), and each pixel's boxes run along the strip. A strip
// is narrow enough that this stays close to the first level cache (measured:
// 32 pixels with AVX-512 beat 16, 64 with AVX2 beat 32 and 128). Costs are
// exact integer sums, so any summation order gives the reference's costs.
//
// Within one k a cost and its l index are packed into one key, cost above and
// l below, so that the unsigned minimum keeps the lowest cost and among equal
// costs the smallest l: the first one met, as in the reference. Costs stay
// below 2^25, so the key fits 32 bits. The k values are then merged in
// ascending order, a later k winning only with a strictly lower cost.
//
// The wide search's pixels try a few scattered offsets each, so that nearly
// every walk would end in a merge. Instead each lane of a pixel keeps the
// lowest cost it has seen and the candidate that gave it; a lane sees its
// candidates in ascending k, then l, and a later one replaces the kept one
// only with a strictly lower cost. The lanes are reduced once, after the
// strip: the lowest cost, and among equal costs the lowest candidate number,
// which counts k-major.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "SearchKernel.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#include "MatchWindow.h"
#include "SearchKernel.h"

#ifndef STEREOMEND_SEARCH_KERNEL_SHARED
#define STEREOMEND_SEARCH_KERNEL_SHARED
namespace stereomend::kernel {

constexpr int kWindowReach = 6;  // radius of the large window
constexpr int kSmallReach = kSmallWindow.radius;
// Offsets l are numbered from the leftmost one; lanes run over 96 indices,
// enough for the 91 offsets in whole vectors of any width.
constexpr int kOffsetLanes = 96;
constexpr int kLastOffsetIndex = kMaxLeftOffset + kMaxRightOffset;
constexpr int kMaxLanes = 16;  // 32-bit lanes of the widest vectors

constexpr int RoundUp(int value, int multiple) { return (value + multiple - 1) / multiple * multiple; }

// The kernel sums costs by the decompositions of the weight tables described
// above; MatchWindow.h checks them against the tables when it is compiled.

// A strip is as many pixels wide as make this many lanes of one vector each
// (32 pixels with AVX-512, 64 with AVX2); its columns and the window's reach
// on both sides keep their running sums, one row of them this many words.
constexpr int kStripLanes = 512;
constexpr int kStripReachLanes = kStripLanes + 2 * kWindowReach * kMaxLanes;
// The wide search's strips are half as wide: its pixels try fewer offsets
// each, and the narrower the strip, the closer the rectangle walked for a
// vector of offsets fits the pixels that try it (measured: 16 pixels with
// AVX-512 beat 32, and 32-row tiles lose to 16).
constexpr int kWideStripLanes = kStripLanes / 2;
// Rows of d kept per column, in a ring: the 14 rows n - 7 .. n + 6 around the
// centre row n, so that each row of d is computed once per walk.
constexpr int kRingRows = 16;
// The lanes each list tries are set out for at most this many vectors of
// offsets in a row at one k.
constexpr int kTriedVectors = WideStripPlan::kTriedVectors;

// Green and blue of the anaglyph around the tile: row 0 and column 0 are the
// tile's first row and column minus the window's reach.
constexpr int kAnaglyphStride = RoundUp(kSearchTileColumns + 2 * kWindowReach, kMaxLanes);
constexpr int kAnaglyphRows = kSearchTileRows + 2 * kWindowReach;
// Green and blue of the upsampled rows the tile's candidates read: row 0 is
// upsampled row 2 * (first anaglyph row) - kMaxVerticalOffset, column 0 is
// upsampled column 2 * (first anaglyph column) - kMaxLeftOffset.
constexpr int kUpsampledStride = RoundUp(2 * (kSearchTileColumns + 2 * kWindowReach) + kOffsetLanes, kMaxLanes);
constexpr int kUpsampledRows = 2 * kAnaglyphRows - 1 + 2 * kMaxVerticalOffset;

inline std::int32_t GreenBlue(PixelWord word) {
    return static_cast<std::int32_t>((word & kBlueMask) | ((word & kGreenMask) << 8));
}

}  // namespace stereomend::kernel
#endif

HWY_BEFORE_NAMESPACE();
namespace stereomend {
namespace HWY_NAMESPACE {
namespace {

namespace hn = hwy::HWY_NAMESPACE;
using namespace stereomend::kernel;

using D32 = hn::ScalableTag<std::int32_t>;
using V32 = hn::Vec<D32>;
using DU32 = hn::RebindToUnsigned<D32>;
using VU32 = hn::Vec<DU32>;

// Squared green and blue differences of packed green/blue words.
HWY_INLINE V32 SquaredDifference(V32 anaglyph, V32 upsampled) {
    const D32 d;
#if HWY_TARGET == HWY_SCALAR
    // One lane cannot be split into 16-bit halves: take the channels apart.
    const V32 lowHalf = hn::Set(d, 0xFFFF);
    const V32 green = hn::Sub(hn::ShiftRight<16>(anaglyph), hn::ShiftRight<16>(upsampled));
    const V32 blue = hn::Sub(hn::And(anaglyph, lowHalf), hn::And(upsampled, lowHalf));
    return hn::Add(hn::Mul(green, green), hn::Mul(blue, blue));
#else
    // Green and blue differences fit 16-bit lanes; one multiply-add of the
    // pairs gives the sum of their squares.
    const hn::Repartition<std::int16_t, D32> d16;
    const auto difference = hn::Sub(hn::BitCast(d16, anaglyph), hn::BitCast(d16, upsampled));
    V32 odd = hn::Zero(d);
    const V32 even = hn::ReorderWidenMulAccumulate(d, difference, difference, hn::Zero(d), odd);
    return hn::RearrangeToOddPlusEven(even, odd);
#endif
}

// What one walk down a strip reads and writes, for one k and one vector of
// offsets.
struct StripWalk {
    const std::int32_t* anaglyph;   // the strip's first column (its reach included), anaglyph row 0
    const std::int32_t* upsampled;  // the same column and this walk's k and first offset, upsampled row 0
    std::ptrdiff_t upsampledStride;
    const std::int32_t* smallWindow;  // per pixel, rows kSearchTileColumns apart: all ones for the small window
    std::int32_t* bestKeys;           // per row and pixel of the strip: one vector of keys
    std::int32_t* columnSums;         // running sums of 13 and of 7 rows, per column
    std::int32_t* ring;               // kRingRows rows of d, per column
    int columns;                      // pixels of the strip
    int rowCount;
    std::int32_t firstOffsetIndex;  // of the vector's first lane
    int firstColumn;                // picture column of the strip's first pixel
    int width;        // of the picture
    // Per pixel, rows kSearchTileColumns apart: best cost and candidate over
    // the vertical offsets before this walk's.
    std::int32_t* bestCost;
    std::int32_t* bestCandidate;
    // A candidate is this plus the lane's index: this walk's k, and for the
    // wide search its first offset too.
    std::int32_t candidateBase;
    // For the wide search: per pixel, rows of listRowPixels pixels, the
    // number of its list, each lane's lowest cost and its candidate so far
    // (one vector each), and per list, kTriedVectors words apart, the lanes
    // of this walk's vector that it tries (one bit each).
    const std::uint16_t* listOfPixel;
    int listRowPixels;
    std::int32_t* laneCost;
    std::int32_t* laneCandidate;
    const std::uint16_t* triedLanes;
};

// What a walk does with its keys: the first vector of offsets of a group
// stores them, later ones keep the lower of theirs and those stored, and the
// last one also takes each pixel's lowest over all lanes and merges it into
// the best; a group of one vector merges at once. The wide search's walks
// instead keep each lane's best on its own.
enum class KeyStep { kStore, kKeepLower, kMerge, kMergeAlone, kKeepPerLane };

// Which windows the pixels of a walk use. A walk whose pixels all use one
// window computes only the rows of d and the column sums that window needs:
// the small one reaches 3 pixels, not 6, so that its walks pay a narrower
// edge around their pixels.
enum class Windows { kBoth, kLargeOnly, kSmallOnly };

constexpr int ReachOf(Windows windows) { return windows == Windows::kSmallOnly ? kSmallReach : kWindowReach; }

// Which lanes a pixel may take: every lane (but those past the last offset),
// those whose offsets stay inside the picture, or those the pixel's own
// candidates name.
enum class LaneRule { kEveryLane, kWithinSides, kTriedByPixel };

// Lanes a pixel at picture column x may not take: offsets past the picture's
// sides and indices past the last offset.
HWY_INLINE VU32 OutOfRange(const StripWalk& walk, int x, VU32 laneIndex) {
    const DU32 du;
    const auto lowest = hn::Set(du, static_cast<std::uint32_t>(kMaxLeftOffset - std::min(kMaxLeftOffset, x)));
    const auto highest =
        hn::Set(du, static_cast<std::uint32_t>(kMaxLeftOffset + std::min(kMaxRightOffset, walk.width - x)));
    return hn::VecFromMask(du, hn::Or(hn::Lt(laneIndex, lowest), hn::Gt(laneIndex, highest)));
}

// A strip's column sums and its ring of rows of d, one vector of offsets per
// column of the strip and of the window's reach on both sides.
struct StripSums {
    std::int32_t* sums13;
    std::int32_t* sums7;
    std::int32_t* ring;

    std::int32_t* RingRow(int row) const { return ring + (row & (kRingRows - 1)) * kStripReachLanes; }
};

// d of anaglyph row `row`, strip column q.
HWY_INLINE V32 Difference(const StripWalk& walk, int row, int q) {
    const D32 d;
    return SquaredDifference(hn::Set(d, walk.anaglyph[row * kAnaglyphStride + q]),
                             hn::LoadU(d, walk.upsampled + 2 * row * walk.upsampledStride + 2 * q));
}

// Sums for the first centre row, anaglyph row kWindowReach, of the columns
// the windows kWindows names reach.
template <Windows kWindows>
HWY_INLINE void StartColumnSums(const StripWalk& walk, const StripSums& sums) {
    const D32 d;
    const int lanes = static_cast<int>(hn::Lanes(d));
    constexpr int kReach = ReachOf(kWindows);
    for (int q = kWindowReach - kReach; q < walk.columns + kWindowReach + kReach; ++q) {
        V32 sum13 = hn::Zero(d);
        V32 sum7 = hn::Zero(d);
        for (int row = kWindowReach - kReach; row <= kWindowReach + kReach; ++row) {
            const V32 value = Difference(walk, row, q);
            sum13 = hn::Add(sum13, value);
            if (row >= kWindowReach - kSmallReach && row <= kWindowReach + kSmallReach)
                sum7 = hn::Add(sum7, value);
            hn::Store(value, d, sums.RingRow(row) + q * lanes);
        }
        if constexpr (kWindows != Windows::kSmallOnly)
            hn::Store(sum13, d, sums.sums13 + q * lanes);
        if constexpr (kWindows != Windows::kLargeOnly)
            hn::Store(sum7, d, sums.sums7 + q * lanes);
    }
}

// Moves the sums down to centre row `centre`: row centre + 6 enters the 13
// row sums and centre - 7 leaves; centre + 3 enters the 7 row sums and
// centre - 4 leaves. Only the rows the windows kWindows names reach are
// computed, and only their sums kept.
template <Windows kWindows>
HWY_INLINE void SlideColumnSums(const StripWalk& walk, const StripSums& sums, int centre) {
    const D32 d;
    const int lanes = static_cast<int>(hn::Lanes(d));
    constexpr int kReach = ReachOf(kWindows);
    const std::int32_t* leaving7 = sums.RingRow(centre - kSmallReach - 1);
    std::int32_t* entering7 = sums.RingRow(centre + kSmallReach);
    std::int32_t* entering13 = sums.RingRow(centre + kWindowReach);
    const std::int32_t* leaving13 = sums.RingRow(centre - kWindowReach - 1);
    for (int q = kWindowReach - kReach; q < walk.columns + kWindowReach + kReach; ++q) {
        std::int32_t* sum13 = sums.sums13 + q * lanes;
        std::int32_t* sum7 = sums.sums7 + q * lanes;
        if constexpr (kWindows == Windows::kSmallOnly) {
            const V32 in7 = Difference(walk, centre + kSmallReach, q);
            hn::Store(in7, d, entering7 + q * lanes);
            hn::Store(hn::Add(hn::Load(d, sum7), hn::Sub(in7, hn::Load(d, leaving7 + q * lanes))), d, sum7);
            continue;
        }
        const V32 in13 = Difference(walk, centre + kWindowReach, q);
        hn::Store(in13, d, entering13 + q * lanes);
        const V32 out13 = hn::Load(d, leaving13 + q * lanes);
        hn::Store(hn::Add(hn::Load(d, sum13), hn::Sub(in13, out13)), d, sum13);
        if constexpr (kWindows == Windows::kBoth) {
            const V32 in7 = hn::Load(d, entering7 + q * lanes);
            hn::Store(hn::Add(hn::Load(d, sum7), hn::Sub(in7, hn::Load(d, leaving7 + q * lanes))), d, sum7);
        }
    }
}

// What a walk knows of the lanes of its vector of offsets.
struct WalkLanes {
    VU32 index;       // each lane's offset index
    VU32 keyBits;     // its index, or all ones past the last offset
    V32 candidates;   // each lane's candidate, for the wide search
};

// The wide search keeps each lane's lowest cost of pixel i of row r. Lanes
// the pixel does not try cost all ones: never a candidate.
HWY_INLINE void KeepPerLane(const StripWalk& walk, int r, int i, V32 cost, const WalkLanes& lanesOf) {
    const D32 d;
    const DU32 du;
    const int lanes = static_cast<int>(hn::Lanes(d));
    const std::ptrdiff_t pixel = static_cast<std::ptrdiff_t>(r) * walk.listRowPixels + i;
    const auto tried = hn::LoadMaskBits(
        du, reinterpret_cast<const std::uint8_t*>(walk.triedLanes + walk.listOfPixel[pixel] * kTriedVectors));
    const VU32 laneCost = hn::Or(hn::BitCast(du, cost), hn::VecFromMask(du, hn::Not(tried)));
    std::int32_t* const keptCost = walk.laneCost + pixel * lanes;
    std::int32_t* const keptCandidate = walk.laneCandidate + pixel * lanes;
    const VU32 kept = hn::BitCast(du, hn::Load(d, keptCost));
    hn::Store(hn::IfThenElse(hn::RebindMask(d, hn::Lt(laneCost, kept)), lanesOf.candidates, hn::Load(d, keptCandidate)),
              d, keptCandidate);
    hn::Store(hn::BitCast(d, hn::Min(laneCost, kept)), d, keptCost);
}

// The standard search's step with the keys of pixel i of row r, as kStep
// says.
template <LaneRule kRule, KeyStep kStep>
HWY_INLINE void TakeKeys(const StripWalk& walk, int r, int i, V32 cost, const WalkLanes& lanesOf) {
    const D32 d;
    const DU32 du;
    const int lanes = static_cast<int>(hn::Lanes(d));
    auto key = hn::Or(hn::ShiftLeft<kCandidateLBits>(hn::BitCast(du, cost)), lanesOf.keyBits);
    const std::ptrdiff_t stripPixel = static_cast<std::ptrdiff_t>(r) * walk.columns + i;
    if constexpr (kRule == LaneRule::kWithinSides)
        key = hn::Or(key, OutOfRange(walk, walk.firstColumn + i, lanesOf.index));
    std::int32_t* best = walk.bestKeys + stripPixel * lanes;
    if constexpr (kStep == KeyStep::kKeepLower || kStep == KeyStep::kMerge)
        key = hn::Min(key, hn::BitCast(du, hn::Load(d, best)));
    if constexpr (kStep == KeyStep::kMerge || kStep == KeyStep::kMergeAlone) {
        // A later k wins only with a strictly lower cost. A key of all ones is
        // no candidate: real costs stay below 2^25 - 1. Mostly no lane beats
        // the best so far: then the lanes need not be reduced to their lowest.
        const std::ptrdiff_t pixel = static_cast<std::ptrdiff_t>(r) * kSearchTileColumns + i;
        const std::int32_t bestSoFar = walk.bestCost[pixel];
        const std::uint32_t bar = bestSoFar == std::numeric_limits<std::int32_t>::max()
                                      ? ~std::uint32_t{0}
                                      : static_cast<std::uint32_t>(bestSoFar) << kCandidateLBits;
        if (!hn::AllFalse(du, hn::Lt(key, hn::Set(du, bar)))) {
            const std::uint32_t lowest = hn::GetLane(hn::MinOfLanes(du, key));
            walk.bestCost[pixel] = static_cast<std::int32_t>(lowest >> kCandidateLBits);
            walk.bestCandidate[pixel] =
                walk.candidateBase + static_cast<std::int32_t>(lowest & ((1u << kCandidateLBits) - 1));
        }
    } else {
        hn::Store(hn::BitCast(d, key), d, best);
    }
}

// The costs of every pixel of strip row r, its centre row's sums in place,
// handed to the step kStep says.
template <LaneRule kRule, KeyStep kStep, Windows kWindows>
HWY_INLINE void WalkRow(const StripWalk& walk, const StripSums& sums, int r, const WalkLanes& lanesOf) {
    const D32 d;
    const int lanes = static_cast<int>(hn::Lanes(d));
    const int centre = r + kWindowReach;
    const std::int32_t* up2 = sums.RingRow(centre - 2);
    const std::int32_t* up1 = sums.RingRow(centre - 1);
    const std::int32_t* mid = sums.RingRow(centre);
    const std::int32_t* down1 = sums.RingRow(centre + 1);
    const std::int32_t* down2 = sums.RingRow(centre + 2);
    // d summed over the 3 rows around the centre row, the centre row's word
    // given where it is at hand already.
    const auto sum3With = [&](int q, V32 midValue) {
        return hn::Add(hn::Add(hn::Load(d, up1 + q * lanes), midValue), hn::Load(d, down1 + q * lanes));
    };
    const auto sum3 = [&](int q) { return sum3With(q, hn::Load(d, mid + q * lanes)); };
    // Pixel i's window spans strip columns i .. i + 12, centre i + 6.
    constexpr bool kLarge = kWindows != Windows::kSmallOnly;
    constexpr bool kSmall = kWindows != Windows::kLargeOnly;
    // Each pixel's boxes take the column entering on their right before its
    // cost and give back the one on their left after it: the first pixel's
    // boxes start without their rightmost column.
    V32 box13 = hn::Zero(d);
    if constexpr (kLarge) {
        for (int q = 0; q < 2 * kWindowReach; ++q)
            box13 = hn::Add(box13, hn::Load(d, sums.sums13 + q * lanes));
    }
    V32 box7 = hn::Zero(d);
    if constexpr (kSmall) {
        for (int q = kWindowReach - kSmallReach; q < kWindowReach + kSmallReach; ++q)
            box7 = hn::Add(box7, hn::Load(d, sums.sums7 + q * lanes));
    }
    V32 sum3Left2 = sum3(kWindowReach - 2);
    V32 sum3Left1 = sum3(kWindowReach - 1);
    V32 sum3Centre = sum3(kWindowReach);
    V32 sum3Right1 = sum3(kWindowReach + 1);
    V32 bumpLeft = hn::Add(sum3Left1, hn::Load(d, mid + (kWindowReach - 1) * lanes));
    V32 bumpCentre = hn::Add(sum3Centre, hn::Load(d, mid + kWindowReach * lanes));
    V32 midRight1 = hn::Load(d, mid + (kWindowReach + 1) * lanes);
    for (int i = 0; i < walk.columns; ++i) {
        const int q = i + kWindowReach;
        if constexpr (kLarge)
            box13 = hn::Add(box13, hn::Load(d, sums.sums13 + (q + kWindowReach) * lanes));
        if constexpr (kSmall)
            box7 = hn::Add(box7, hn::Load(d, sums.sums7 + (q + kSmallReach) * lanes));
        // The centre row's word two columns on serves the bump one column
        // on at the next pixel, without a second load.
        const V32 midRight2 = hn::Load(d, mid + (q + 2) * lanes);
        const V32 sum3Right2 = sum3With(q + 2, midRight2);
        const V32 bumpRight = hn::Add(sum3Right1, midRight1);
        // Both tables add the 3x3 sums and the centre row's 3 wide sum (the
        // bumps), and the centre column's 3 high sum once more.
        const V32 common = hn::Add(hn::Add(bumpLeft, bumpCentre), hn::Add(bumpRight, sum3Centre));
        const auto large = [&] {
            return hn::Add(hn::Add(box13, common),
                           hn::Add(hn::Add(sum3Left2, sum3Right2),
                                   hn::Add(hn::Load(d, up2 + q * lanes), hn::Load(d, down2 + q * lanes))));
        };
        V32 cost;
        if constexpr (kWindows == Windows::kSmallOnly)
            cost = hn::Add(box7, common);
        else if constexpr (kWindows == Windows::kLargeOnly)
            cost = large();
        else
            cost = hn::IfThenElse(
                hn::MaskFromVec(hn::Set(d, walk.smallWindow[static_cast<std::ptrdiff_t>(r) * kSearchTileColumns + i])),
                hn::Add(box7, common), large());
        if constexpr (kStep == KeyStep::kKeepPerLane)
            KeepPerLane(walk, r, i, cost, lanesOf);
        else
            TakeKeys<kRule, kStep>(walk, r, i, cost, lanesOf);
        if constexpr (kLarge)
            box13 = hn::Sub(box13, hn::Load(d, sums.sums13 + (q - kWindowReach) * lanes));
        if constexpr (kSmall)
            box7 = hn::Sub(box7, hn::Load(d, sums.sums7 + (q - kSmallReach) * lanes));

        sum3Left2 = sum3Left1;
        sum3Left1 = sum3Centre;
        sum3Centre = sum3Right1;
        sum3Right1 = sum3Right2;
        bumpLeft = bumpCentre;
        bumpCentre = bumpRight;
        midRight1 = midRight2;
    }
}

// Walks the strip down its rows for one k and one vector of offsets. The
// walk takes its own copy of what it reads, so that the compiler need not
// fear that the sums it stores change it.
template <LaneRule kRule, KeyStep kStep, Windows kWindows = Windows::kBoth>
HWY_INLINE void WalkStrip(const StripWalk walk) {
    const D32 d;
    const DU32 du;
    const StripSums sums{walk.columnSums, walk.columnSums + kStripReachLanes, walk.ring};
    StartColumnSums<kWindows>(walk, sums);
    WalkLanes lanesOf;
    lanesOf.index = hn::Add(hn::Iota(du, 0), hn::Set(du, static_cast<std::uint32_t>(walk.firstOffsetIndex)));
    // Indices past the last offset never win; other lanes out of range
    // depend on the pixel.
    lanesOf.keyBits = hn::Or(lanesOf.index, hn::VecFromMask(du, hn::Gt(lanesOf.index, hn::Set(du, static_cast<std::uint32_t>(kLastOffsetIndex)))));
    lanesOf.candidates = hn::Add(hn::Set(d, walk.candidateBase), hn::BitCast(d, lanesOf.index));
    for (int r = 0; r < walk.rowCount; ++r) {
        if (r > 0)
            SlideColumnSums<kWindows>(walk, sums, r + kWindowReach);
        WalkRow<kRule, kStep, kWindows>(walk, sums, r, lanesOf);
    }
}

// Green and blue of the anaglyph rows and columns the windows of a tile's
// pixels reach.
void CopyAnaglyph(const RasterView& anaglyph, int firstRow, int rowCount, int firstColumn, int columnCount,
                  SearchScratch& scratch) {
    const int anaglyphColumns = columnCount + 2 * kWindowReach;
    for (int row = 0; row < rowCount + 2 * kWindowReach; ++row) {
        const PixelWord* source = anaglyph.Row(firstRow - kWindowReach + row) + firstColumn - kWindowReach;
        std::int32_t* target = scratch.anaglyphGreenBlue.get() + row * kAnaglyphStride;
        for (int c = 0; c < anaglyphColumns; ++c)
            target[c] = GreenBlue(source[c]);
    }
}

// Each pixel's window, from the texture of the anaglyph around it: the
// largest gradient energy of the four cells that touch its upper-left corner,
// each the squared forward differences of green and blue to the right and
// downwards. Also starts every pixel's best cost afresh.
void ChooseWindows(int rowCount, int columnCount, SearchScratch& scratch) {
    const auto energy = [&](int row, int column) {
        const std::int32_t* here = scratch.anaglyphGreenBlue.get() + row * kAnaglyphStride + column;
        const auto square = [](std::int32_t value) { return value * value; };
        const std::int32_t green = here[0] >> 16;
        const std::int32_t blue = here[0] & 0xFFFF;
        return square(green - (here[1] >> 16)) + square(green - (here[kAnaglyphStride] >> 16)) +
               square(blue - (here[1] & 0xFFFF)) + square(blue - (here[kAnaglyphStride] & 0xFFFF));
    };
    for (int row = 0; row < rowCount; ++row) {
        for (int o = 0; o < columnCount; ++o) {
            const int r = row + kWindowReach;
            const int c = o + kWindowReach;
            const std::int32_t texture =
                std::max({energy(r - 1, c - 1), energy(r - 1, c), energy(r, c - 1), energy(r, c)});
            const bool small = WindowForTexture(texture).radius == kSmallWindow.radius;
            scratch.smallWindow[row * kSearchTileColumns + o] = small ? -1 : 0;
            scratch.bestCost[row * kSearchTileColumns + o] = std::numeric_limits<std::int32_t>::max();
            scratch.bestCandidate[row * kSearchTileColumns + o] = 0;
        }
    }
}

// The wide search's walk is a function of its own, so that the code the
// compiler makes of it does not change with the bookkeeping around it
// (inlined there, it ran a tenth slower after unrelated changes to it).
template <Windows kWindows>
HWY_NOINLINE void WalkTriedStrip(const StripWalk walk) {
    WalkStrip<LaneRule::kTriedByPixel, KeyStep::kKeepPerLane, kWindows>(walk);
}

// Walks one vector of a group of `vectorCount` vectors of offsets.
template <LaneRule kRule>
void WalkVector(const StripWalk& walk, int vector, int vectorCount) {
    if (vectorCount == 1)
        WalkStrip<kRule, KeyStep::kMergeAlone>(walk);
    else if (vector == 0)
        WalkStrip<kRule, KeyStep::kStore>(walk);
    else if (vector + 1 < vectorCount)
        WalkStrip<kRule, KeyStep::kKeepLower>(walk);
    else
        WalkStrip<kRule, KeyStep::kMerge>(walk);
}

// Green and blue of the upsampled rows and columns a standard search tile's
// candidates reach; zero outside the picture, where only offsets out of a
// pixel's range land.
void CopyUpsampled(const SearchTile& tile, SearchScratch& scratch) {
    const int anaglyphColumns = tile.columnCount + 2 * kWindowReach;
    const int anaglyphRows = tile.rowCount + 2 * kWindowReach;
    const int upsampledRows = 2 * anaglyphRows - 1 + 2 * kMaxVerticalOffset;
    const int firstUpsampledRow = 2 * (tile.firstRow - kWindowReach) - kMaxVerticalOffset;
    const int firstUpsampledColumn = 2 * (tile.firstColumn - kWindowReach) - kMaxLeftOffset;
    const int upsampledColumns = 2 * (anaglyphColumns - 1) + kOffsetLanes;
    const int firstInside = std::clamp(-firstUpsampledColumn, 0, upsampledColumns);
    const int endInside = std::clamp(tile.upsampled.width - firstUpsampledColumn, firstInside, upsampledColumns);
    for (int row = 0; row < upsampledRows; ++row) {
        const PixelWord* source = tile.upsampled.Row(firstUpsampledRow + row);
        std::int32_t* target = scratch.upsampledGreenBlue.get() + row * kUpsampledStride;
        std::fill(target, target + firstInside, 0);
        for (int c = firstInside; c < endInside; ++c)
            target[c] = GreenBlue(source[firstUpsampledColumn + c]);
        std::fill(target + endInside, target + upsampledColumns, 0);
    }
}

// The result words of the tile from each pixel's best candidate.
void ComposeTile(const SearchTile& tile, const SearchScratch& scratch) {
    std::int64_t reachEdgePixels = 0;
    for (int row = 0; row < tile.rowCount; ++row) {
        const int y = tile.firstRow + row;
        const PixelWord* anaglyphRow = tile.anaglyph.Row(y);
        PixelWord* out = tile.output + static_cast<std::ptrdiff_t>(row) * tile.outputStride;
        const std::int32_t* candidates = scratch.bestCandidate.get() + row * kSearchTileColumns;
        const std::int32_t* smallWindow = scratch.smallWindow.get() + row * kSearchTileColumns;
        for (int x = tile.firstColumn; x < tile.firstColumn + tile.columnCount; ++x) {
            const int candidate = candidates[x - tile.firstColumn];
            int k = 0;
            int l = 0;
            CandidateOffset(candidate, k, l);
            out[x] = (anaglyphRow[x] & (kGreenMask | kBlueMask)) | (tile.upsampled.At(2 * x + l, 2 * y + k) & kRedMask);
            const MatchWindow& window = smallWindow[x - tile.firstColumn] != 0 ? kSmallWindow : kLargeWindow;
            reachEdgePixels += MatchedAtReachEdge(l, window) ? 1 : 0;
        }
    }
    if (tile.reachEdgePixels != nullptr)
        *tile.reachEdgePixels += reachEdgePixels;
}

// Green and blue of the half-pixel rows and columns a wide search tile's
// candidates reach, the picture's edges repeated beyond its sides, once for
// all its strips. Row 0 is half-pixel row 2 (first anaglyph row) +
// tileReach.kFirst, column 0 half-pixel column 2 (first anaglyph column) +
// tileReach.lFirst. Returns the rows' stride.
int CopyWideUpsampled(const WideSearchTile& tile, const OffsetBox& tileReach, int lanes, SearchScratch& scratch) {
    const int upsampledWidth = tile.upsampled.width;
    const int upsampledHeight = tile.upsampled.height;
    const int reachColumns = tile.columnCount + 2 * kWindowReach;
    const int upsampledRows = 2 * (tile.rowCount + 2 * kWindowReach - 1) + (tileReach.kLast - tileReach.kFirst) + 1;
    const int upsampledColumns = 2 * (reachColumns - 1) + (tileReach.lLast - tileReach.lFirst) + lanes;
    const int stride = RoundUp(upsampledColumns, kMaxLanes);
    const std::size_t upsampledSize = static_cast<std::size_t>(upsampledRows) * stride;
    if (upsampledSize > scratch.wideUpsampledSize) {
        scratch.wideUpsampled = hwy::AllocateAligned<std::int32_t>(upsampledSize);
        if (!scratch.wideUpsampled)
            throw std::bad_alloc();
        scratch.wideUpsampledSize = upsampledSize;
    }
    const int firstUpsampledRow = 2 * (tile.firstRow - kWindowReach) + tileReach.kFirst;
    const int firstUpsampledColumn = 2 * (tile.firstColumn - kWindowReach) + tileReach.lFirst;
    const int firstInside = std::clamp(-firstUpsampledColumn, 0, upsampledColumns);
    const int endInside = std::clamp(upsampledWidth - firstUpsampledColumn, firstInside, upsampledColumns);
    for (int row = 0; row < upsampledRows; ++row) {
        const PixelWord* source = tile.upsampled.Row(std::clamp(firstUpsampledRow + row, 0, upsampledHeight - 1));
        std::int32_t* target = scratch.wideUpsampled.get() + static_cast<std::size_t>(row) * stride;
        std::fill(target, target + firstInside, GreenBlue(source[0]));
        for (int c = firstInside; c < endInside; ++c)
            target[c] = GreenBlue(source[firstUpsampledColumn + c]);
        std::fill(target + endInside, target + upsampledColumns, GreenBlue(source[upsampledWidth - 1]));
    }
    return stride;
}

// What one strip of a wide search tile walks: the strip's walk, its reach
// and its half-pixel picture at its first column and offsets.
struct WideStrip {
    StripWalk walk;
    OffsetBox reach;
    const std::int32_t* upsampled;
    // Per row of the strip (at most a tile wide), its pixels with the small
    // window as bits.
    std::uint64_t smallPixels[kWideTileRows];
};

static_assert(kWideTileColumns <= 64, "a row of a wide search strip's pixels fits one word of bits");

// Which windows the pixels of a rectangle of the strip use.
Windows WindowsOf(const WideStrip& strip, const StripRectangle& rectangle) {
    const int columns = rectangle.columnLast - rectangle.columnFirst + 1;
    const std::uint64_t all = columns == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << columns) - 1;
    bool anySmall = false;
    bool allSmall = true;
    for (int row = rectangle.rowFirst; row <= rectangle.rowLast; ++row) {
        const std::uint64_t small = (strip.smallPixels[row] >> rectangle.columnFirst) & all;
        anySmall = anySmall || small != 0;
        allSmall = allSmall && small == all;
    }
    return allSmall ? Windows::kSmallOnly : anySmall ? Windows::kBoth : Windows::kLargeOnly;
}

// Walks one vector of a group at this k over only the rectangle of the
// pixels whose lists try any of its lanes.
void WalkRectangle(const WideStrip& strip, const StripRectangle& rectangle, const std::uint16_t* listOfPixel,
                   const std::uint16_t* triedLanes, int k, int groupFirst, int vector, int lanes) {
    const StripWalk& walk = strip.walk;
    StripWalk rectangleWalk = walk;
    rectangleWalk.rowCount = rectangle.rowLast - rectangle.rowFirst + 1;
    rectangleWalk.columns = rectangle.columnLast - rectangle.columnFirst + 1;
    const int pixelOffset = rectangle.rowFirst * walk.columns + rectangle.columnFirst;
    rectangleWalk.listOfPixel = listOfPixel + pixelOffset;
    rectangleWalk.listRowPixels = walk.columns;
    rectangleWalk.laneCost = walk.laneCost + pixelOffset * lanes;
    rectangleWalk.laneCandidate = walk.laneCandidate + pixelOffset * lanes;
    rectangleWalk.anaglyph = walk.anaglyph + rectangle.rowFirst * kAnaglyphStride + rectangle.columnFirst;
    rectangleWalk.smallWindow = walk.smallWindow + rectangle.rowFirst * kSearchTileColumns + rectangle.columnFirst;
    rectangleWalk.upsampled = strip.upsampled +
                              (k - strip.reach.kFirst + 2 * rectangle.rowFirst) * walk.upsampledStride +
                              2 * rectangle.columnFirst + groupFirst + vector * lanes;
    // A candidate counts the strip's offsets k-major from its first ones;
    // the product stays far below 2^31 for any picture within the limit.
    const int offsetSpan = strip.reach.lLast - strip.reach.lFirst + 1;
    rectangleWalk.firstOffsetIndex = vector * lanes;
    rectangleWalk.candidateBase = (k - strip.reach.kFirst) * offsetSpan + groupFirst;
    rectangleWalk.triedLanes = triedLanes;
    switch (WindowsOf(strip, rectangle)) {
        case Windows::kBoth:
            WalkTriedStrip<Windows::kBoth>(rectangleWalk);
            break;
        case Windows::kLargeOnly:
            WalkTriedStrip<Windows::kLargeOnly>(rectangleWalk);
            break;
        case Windows::kSmallOnly:
            WalkTriedStrip<Windows::kSmallOnly>(rectangleWalk);
            break;
    }
}

// Every k of the strip's reach in ascending order, and within it the runs of
// offsets some pixel tries, each walked in groups of up to kTriedVectors
// vectors, in ascending offsets so that among equal costs the smallest l of a
// k wins.
void WalkWideStrip(const WideStrip& strip, WideStripPlan& plan, int lanes) {
    const int groupLanes = kTriedVectors * lanes;
    for (int k = strip.reach.kFirst; k <= strip.reach.kLast; ++k) {
        plan.StartK(k);
        int runFirst = 0;
        int runLast = -1;
        while (plan.NextRun(runLast + 1, lanes, runFirst, runLast)) {
            for (int groupFirst = runFirst; groupFirst <= runLast; groupFirst += groupLanes) {
                const int vectorCount = std::min(kTriedVectors, (runLast - groupFirst) / lanes + 1);
                StripRectangle rectangles[kTriedVectors];
                plan.PlanGroup(groupFirst, vectorCount, lanes, rectangles);
                for (int vector = 0; vector < vectorCount; ++vector) {
                    if (!rectangles[vector].IsEmpty())
                        WalkRectangle(strip, rectangles[vector], plan.ListOfPixel(), plan.TriedLanes() + vector, k,
                                      groupFirst, vector, lanes);
                }
            }
        }
        plan.EndK();
    }
}

// Each pixel's choice: the lowest cost over its lanes, and among lanes with
// it the lowest candidate.
void ReduceLanes(const WideStrip& strip, const WideSearchTile& tile, int firstStripColumn) {
    const D32 d;
    const DU32 du;
    const int lanes = static_cast<int>(hn::Lanes(d));
    const StripWalk& walk = strip.walk;
    const int offsetSpan = strip.reach.lLast - strip.reach.lFirst + 1;
    for (int row = 0; row < tile.rowCount; ++row) {
        for (int i = 0; i < walk.columns; ++i) {
            const std::ptrdiff_t pixel = (static_cast<std::ptrdiff_t>(row) * walk.columns + i) * lanes;
            const VU32 costs = hn::BitCast(du, hn::Load(d, walk.laneCost + pixel));
            const VU32 lowest = hn::MinOfLanes(du, costs);
            const VU32 none = hn::Set(du, ~std::uint32_t{0});
            const bool found = hn::GetLane(lowest) != ~std::uint32_t{0};
            const auto candidate = static_cast<std::int32_t>(hn::GetLane(hn::MinOfLanes(
                du, hn::IfThenElse(hn::Eq(costs, lowest), hn::BitCast(du, hn::Load(d, walk.laneCandidate + pixel)),
                                   none))));
            const std::ptrdiff_t out = static_cast<std::ptrdiff_t>(row) * kWideTileColumns + firstStripColumn + i;
            tile.bestK[out] = found ? strip.reach.kFirst + candidate / offsetSpan : 0;
            tile.bestL[out] = found ? strip.reach.lFirst + candidate % offsetSpan : 0;
            tile.bestCost[out] = found ? static_cast<std::int32_t>(hn::GetLane(lowest)) : -1;
        }
    }
}

}  // namespace

void SearchTileImpl(const SearchTile& tile, SearchScratch& scratch) {
    const D32 d;
    const int lanes = static_cast<int>(hn::Lanes(d));
    const int width = tile.anaglyph.width;
    CopyAnaglyph(tile.anaglyph, tile.firstRow, tile.rowCount, tile.firstColumn, tile.columnCount, scratch);
    CopyUpsampled(tile, scratch);
    ChooseWindows(tile.rowCount, tile.columnCount, scratch);

    StripWalk walk{};
    walk.upsampledStride = kUpsampledStride;
    walk.columnSums = scratch.columnSums.get();
    walk.ring = scratch.ring.get();
    walk.bestKeys = scratch.bestKeys.get();
    walk.rowCount = tile.rowCount;
    walk.width = width;
    const int stripColumns = kStripLanes / lanes;
    const int vectorCount = kOffsetLanes / lanes;
    for (int firstStripColumn = 0; firstStripColumn < tile.columnCount; firstStripColumn += stripColumns) {
        walk.columns = std::min(stripColumns, tile.columnCount - firstStripColumn);
        walk.firstColumn = tile.firstColumn + firstStripColumn;
        walk.anaglyph = scratch.anaglyphGreenBlue.get() + firstStripColumn;
        walk.smallWindow = scratch.smallWindow.get() + firstStripColumn;
        const int lastX = walk.firstColumn + walk.columns - 1;
        // Offset indices that every pixel of the strip may take.
        const int commonLowest = kMaxLeftOffset - std::min(kMaxLeftOffset, walk.firstColumn);
        const int commonHighest = kMaxLeftOffset + std::min(kMaxRightOffset, width - lastX);
        walk.bestCost = scratch.bestCost.get() + firstStripColumn;
        walk.bestCandidate = scratch.bestCandidate.get() + firstStripColumn;
        for (int k = -kMaxVerticalOffset; k <= kMaxVerticalOffset; ++k) {
            walk.candidateBase = (k + kMaxVerticalOffset) << kCandidateLBits;
            for (int vector = 0; vector < vectorCount; ++vector) {
                const int firstIndex = vector * lanes;
                walk.upsampled = scratch.upsampledGreenBlue.get() + (k + kMaxVerticalOffset) * kUpsampledStride +
                                 2 * firstStripColumn + firstIndex;
                walk.firstOffsetIndex = firstIndex;
                // Lanes past the last offset are left out of every key alike;
                // only pixels near the picture's sides have others.
                const bool someOutOfRange =
                    firstIndex < commonLowest || std::min(firstIndex + lanes - 1, kLastOffsetIndex) > commonHighest;
                someOutOfRange ? WalkVector<LaneRule::kWithinSides>(walk, vector, vectorCount)
                               : WalkVector<LaneRule::kEveryLane>(walk, vector, vectorCount);
            }
        }
    }
    ComposeTile(tile, scratch);
}

void SearchWideTileImpl(const WideSearchTile& tile, SearchScratch& scratch) {
    const D32 d;
    const int lanes = static_cast<int>(hn::Lanes(d));
    CopyAnaglyph(tile.anaglyph, tile.firstRow, tile.rowCount, tile.firstColumn, tile.columnCount, scratch);
    ChooseWindows(tile.rowCount, tile.columnCount, scratch);
    WideStripPlan& plan = scratch.plan;
    plan.StartTile(tile, tile.rowCount);

    WideStrip strip{};
    StripWalk& walk = strip.walk;
    walk.columnSums = scratch.columnSums.get();
    walk.ring = scratch.ring.get();
    walk.laneCost = scratch.laneCost.get();
    walk.laneCandidate = scratch.laneCandidate.get();
    walk.rowCount = tile.rowCount;
    OffsetBox tileReach = OffsetBox::Nothing();
    for (int box = 0; box < tile.listStarts[tile.listCount]; ++box)
        tileReach = tileReach.Around(tile.boxes[box]);
    if (!tileReach.IsEmpty())
        walk.upsampledStride = CopyWideUpsampled(tile, tileReach, lanes, scratch);

    const int stripColumns = kWideStripLanes / lanes;
    for (int firstStripColumn = 0; firstStripColumn < tile.columnCount; firstStripColumn += stripColumns) {
        walk.columns = std::min(stripColumns, tile.columnCount - firstStripColumn);
        strip.reach = plan.StartStrip(firstStripColumn, walk.columns);
        if (strip.reach.IsEmpty()) {
            // No pixel of the strip tries anything.
            for (int row = 0; row < tile.rowCount; ++row) {
                std::fill_n(tile.bestK + row * kWideTileColumns + firstStripColumn, walk.columns, 0);
                std::fill_n(tile.bestL + row * kWideTileColumns + firstStripColumn, walk.columns, 0);
                std::fill_n(tile.bestCost + row * kWideTileColumns + firstStripColumn, walk.columns, -1);
            }
            continue;
        }
        strip.upsampled = scratch.wideUpsampled.get() + (strip.reach.kFirst - tileReach.kFirst) * walk.upsampledStride +
                          2 * firstStripColumn + (strip.reach.lFirst - tileReach.lFirst);
        walk.anaglyph = scratch.anaglyphGreenBlue.get() + firstStripColumn;
        walk.smallWindow = scratch.smallWindow.get() + firstStripColumn;
        for (int row = 0; row < tile.rowCount; ++row) {
            strip.smallPixels[row] = 0;
            for (int i = 0; i < walk.columns; ++i)
                strip.smallPixels[row] |= std::uint64_t{walk.smallWindow[row * kSearchTileColumns + i] != 0} << i;
        }
        // Every lane of every pixel starts without a candidate.
        std::fill_n(walk.laneCost, static_cast<std::size_t>(tile.rowCount) * walk.columns * lanes, -1);
        WalkWideStrip(strip, plan, lanes);
        ReduceLanes(strip, tile, firstStripColumn);
    }
}

// NOLINTNEXTLINE(google-readability-namespace-comments)
}  // namespace HWY_NAMESPACE
}  // namespace stereomend
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace stereomend {

SearchScratch::SearchScratch() {
    using namespace kernel;
    const auto allocate = [](std::size_t count) {
        Buffer buffer = hwy::AllocateAligned<std::int32_t>(count);
        if (!buffer)
            throw std::bad_alloc();
        // Vectors may read a few words past what a tile fills.
        std::fill_n(buffer.get(), count, 0);
        return buffer;
    };
    anaglyphGreenBlue = allocate(std::size_t{kAnaglyphRows} * kAnaglyphStride);
    upsampledGreenBlue = allocate(std::size_t{kUpsampledRows} * kUpsampledStride);
    columnSums = allocate(std::size_t{2} * kStripReachLanes);
    ring = allocate(std::size_t{kRingRows} * kStripReachLanes);
    bestKeys = allocate(std::size_t{kStripLanes} * kSearchTileRows);
    laneCost = allocate(std::size_t{kWideStripLanes} * kWideTileRows);
    laneCandidate = allocate(std::size_t{kWideStripLanes} * kWideTileRows);
    const std::size_t pixels = std::size_t{kSearchTileRows} * kSearchTileColumns;
    smallWindow = allocate(pixels);
    bestCost = allocate(pixels);
    bestCandidate = allocate(pixels);
}

HWY_EXPORT(SearchTileImpl);
HWY_EXPORT(SearchWideTileImpl);

void SearchTileFast(const SearchTile& tile, SearchScratch& scratch) {
    HWY_DYNAMIC_DISPATCH(SearchTileImpl)(tile, scratch);
}

void SearchWideTileFast(const WideSearchTile& tile, SearchScratch& scratch) {
    HWY_DYNAMIC_DISPATCH(SearchWideTileImpl)(tile, scratch);
}

}  // namespace stereomend
#endif
