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
// Offsets l are numbered from the leftmost one; lanes run over 96 indices,
// enough for the 91 offsets in whole vectors of any width.
constexpr int kOffsetLanes = 96;
constexpr int kLastOffsetIndex = kMaxLeftOffset + kMaxRightOffset;
constexpr int kCandidateLBits = 7;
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
// The wide search sets out the lanes each list tries for at most this many
// vectors of offsets in a row at one k: the 128 bits it reads at a time.
constexpr int kTriedVectors = 8;
// A strip's tried offsets are set out for as many k at a time as fit this
// many words (2 MB): all of them, for an ordinary picture's strips; those of
// a very tall picture whose boxes reach over much of its height need more.
constexpr std::size_t kMaxTriedWords = std::size_t{1} << 18;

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

// The walk takes its own copy of what it reads, so that the compiler need
// not fear that the sums it stores change it.
template <LaneRule kRule, KeyStep kStep>
HWY_INLINE void WalkStrip(const StripWalk walk) {
    const D32 d;
    const DU32 du;
    const int lanes = static_cast<int>(hn::Lanes(d));
    const int reachColumns = walk.columns + 2 * kWindowReach;
    std::int32_t* sums13 = walk.columnSums;
    std::int32_t* sums7 = walk.columnSums + kStripReachLanes;
    const auto ringRow = [&](int row) { return walk.ring + (row & (kRingRows - 1)) * kStripReachLanes; };
    // d of anaglyph row `row`, strip column q.
    const auto difference = [&](int row, int q) {
        return SquaredDifference(hn::Set(d, walk.anaglyph[row * kAnaglyphStride + q]),
                                 hn::LoadU(d, walk.upsampled + 2 * row * walk.upsampledStride + 2 * q));
    };

    // Sums for the first centre row, anaglyph row kWindowReach.
    for (int q = 0; q < reachColumns; ++q) {
        V32 sum13 = hn::Zero(d);
        V32 sum7 = hn::Zero(d);
        for (int row = 0; row <= 2 * kWindowReach; ++row) {
            const V32 value = difference(row, q);
            sum13 = hn::Add(sum13, value);
            if (row >= kWindowReach - 3 && row <= kWindowReach + 3)
                sum7 = hn::Add(sum7, value);
            hn::Store(value, d, ringRow(row) + q * lanes);
        }
        hn::Store(sum13, d, sums13 + q * lanes);
        hn::Store(sum7, d, sums7 + q * lanes);
    }

    const VU32 laneIndex = hn::Add(hn::Iota(du, 0), hn::Set(du, static_cast<std::uint32_t>(walk.firstOffsetIndex)));
    // Indices past the last offset never win; other lanes out of range
    // depend on the pixel.
    const VU32 laneBits = hn::Or(
        laneIndex, hn::VecFromMask(du, hn::Gt(laneIndex, hn::Set(du, static_cast<std::uint32_t>(kLastOffsetIndex)))));
    const V32 laneCandidates = hn::Add(hn::Set(d, walk.candidateBase), hn::BitCast(d, laneIndex));
    for (int r = 0; r < walk.rowCount; ++r) {
        const int centre = r + kWindowReach;
        if (r > 0) {
            // Row centre + 6 enters the 13 row sums and centre - 7 leaves;
            // centre + 3 enters the 7 row sums and centre - 4 leaves.
            const std::int32_t* leaving7 = ringRow(centre - 4);
            const std::int32_t* entering7 = ringRow(centre + 3);
            std::int32_t* entering13 = ringRow(centre + 6);
            const std::int32_t* leaving13 = ringRow(centre - 7);
            for (int q = 0; q < reachColumns; ++q) {
                const V32 in13 = difference(centre + 6, q);
                hn::Store(in13, d, entering13 + q * lanes);
                const V32 out13 = hn::Load(d, leaving13 + q * lanes);
                const V32 in7 = hn::Load(d, entering7 + q * lanes);
                hn::Store(hn::Add(hn::Load(d, sums13 + q * lanes), hn::Sub(in13, out13)), d, sums13 + q * lanes);
                hn::Store(hn::Add(hn::Load(d, sums7 + q * lanes), hn::Sub(in7, hn::Load(d, leaving7 + q * lanes))),
                          d, sums7 + q * lanes);
            }
        }
        const std::int32_t* up2 = ringRow(centre - 2);
        const std::int32_t* up1 = ringRow(centre - 1);
        const std::int32_t* mid = ringRow(centre);
        const std::int32_t* down1 = ringRow(centre + 1);
        const std::int32_t* down2 = ringRow(centre + 2);
        // d summed over the 3 rows around the centre row.
        const auto sum3 = [&](int q) {
            return hn::Add(hn::Add(hn::Load(d, up1 + q * lanes), hn::Load(d, mid + q * lanes)),
                           hn::Load(d, down1 + q * lanes));
        };
        // Pixel i's window spans strip columns i .. i + 12, centre i + 6.
        V32 box13 = hn::Zero(d);
        for (int q = 0; q <= 2 * kWindowReach; ++q)
            box13 = hn::Add(box13, hn::Load(d, sums13 + q * lanes));
        V32 box7 = hn::Zero(d);
        for (int q = kWindowReach - 3; q <= kWindowReach + 3; ++q)
            box7 = hn::Add(box7, hn::Load(d, sums7 + q * lanes));
        V32 sum3Left2 = sum3(kWindowReach - 2);
        V32 sum3Left1 = sum3(kWindowReach - 1);
        V32 sum3Centre = sum3(kWindowReach);
        V32 sum3Right1 = sum3(kWindowReach + 1);
        V32 bumpLeft = hn::Add(sum3Left1, hn::Load(d, mid + (kWindowReach - 1) * lanes));
        V32 bumpCentre = hn::Add(sum3Centre, hn::Load(d, mid + kWindowReach * lanes));
        for (int i = 0; i < walk.columns; ++i) {
            const int q = i + kWindowReach;
            if (i > 0) {
                box13 = hn::Add(box13, hn::Sub(hn::Load(d, sums13 + (q + 6) * lanes),
                                               hn::Load(d, sums13 + (q - 7) * lanes)));
                box7 = hn::Add(box7,
                               hn::Sub(hn::Load(d, sums7 + (q + 3) * lanes), hn::Load(d, sums7 + (q - 4) * lanes)));
            }
            const V32 sum3Right2 = sum3(q + 2);
            const V32 bumpRight = hn::Add(sum3Right1, hn::Load(d, mid + (q + 1) * lanes));
            // Both tables add the 3x3 sums and the centre row's 3 wide sum
            // (the bumps), and the centre column's 3 high sum once more.
            const V32 common = hn::Add(hn::Add(bumpLeft, bumpCentre), hn::Add(bumpRight, sum3Centre));
            const V32 small = hn::Add(box7, common);
            const V32 large = hn::Add(hn::Add(box13, common),
                                      hn::Add(hn::Add(sum3Left2, sum3Right2),
                                              hn::Add(hn::Load(d, up2 + q * lanes), hn::Load(d, down2 + q * lanes))));
            const V32 cost = hn::IfThenElse(
                hn::MaskFromVec(hn::Set(d, walk.smallWindow[static_cast<std::ptrdiff_t>(r) * kSearchTileColumns + i])),
                small, large);
            if constexpr (kStep == KeyStep::kKeepPerLane) {
                // Lanes the pixel does not try cost all ones: never a candidate.
                const std::ptrdiff_t pixel = static_cast<std::ptrdiff_t>(r) * walk.listRowPixels + i;
                const auto tried = hn::LoadMaskBits(
                    du, reinterpret_cast<const std::uint8_t*>(walk.triedLanes +
                                                              walk.listOfPixel[pixel] * kTriedVectors));
                const VU32 laneCost = hn::Or(hn::BitCast(du, cost), hn::VecFromMask(du, hn::Not(tried)));
                std::int32_t* const keptCost = walk.laneCost + pixel * lanes;
                std::int32_t* const keptCandidate = walk.laneCandidate + pixel * lanes;
                const VU32 kept = hn::BitCast(du, hn::Load(d, keptCost));
                hn::Store(hn::IfThenElse(hn::RebindMask(d, hn::Lt(laneCost, kept)), laneCandidates,
                                         hn::Load(d, keptCandidate)),
                          d, keptCandidate);
                hn::Store(hn::BitCast(d, hn::Min(laneCost, kept)), d, keptCost);
            } else {
                auto key = hn::Or(hn::ShiftLeft<kCandidateLBits>(hn::BitCast(du, cost)), laneBits);
                const std::ptrdiff_t stripPixel = static_cast<std::ptrdiff_t>(r) * walk.columns + i;
                if constexpr (kRule == LaneRule::kWithinSides)
                    key = hn::Or(key, OutOfRange(walk, walk.firstColumn + i, laneIndex));
                std::int32_t* best = walk.bestKeys + stripPixel * lanes;
                if constexpr (kStep == KeyStep::kKeepLower || kStep == KeyStep::kMerge)
                    key = hn::Min(key, hn::BitCast(du, hn::Load(d, best)));
                if constexpr (kStep == KeyStep::kMerge || kStep == KeyStep::kMergeAlone) {
                    // A later k wins only with a strictly lower cost. A key of
                    // all ones is no candidate: real costs stay below 2^25 - 1.
                    // Mostly no lane beats the best so far: then the lanes need
                    // not be reduced to their lowest.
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

            sum3Left2 = sum3Left1;
            sum3Left1 = sum3Centre;
            sum3Centre = sum3Right1;
            sum3Right1 = sum3Right2;
            bumpLeft = bumpCentre;
            bumpCentre = bumpRight;
        }
    }
}

// Sets bits first to last of a row of 64-bit words.
void SetBits(std::uint64_t* bits, int first, int last) {
    for (int word = first / 64; word <= last / 64; ++word) {
        const int from = word == first / 64 ? first % 64 : 0;
        const int to = word == last / 64 ? last % 64 : 63;
        const std::uint64_t ones = to - from == 63 ? ~std::uint64_t{0} : ((std::uint64_t{1} << (to - from + 1)) - 1);
        bits[word] |= ones << from;
    }
}

// The first bit at or after `from` that is set (or clear, when `clear`), or
// `end` if there is none before it.
int NextBit(const std::uint64_t* bits, int from, int end, bool clear = false) {
    for (int word = from / 64; word * 64 < end; ++word) {
        std::uint64_t left = clear ? ~bits[word] : bits[word];
        if (word == from / 64)
            left &= ~std::uint64_t{0} << (from % 64);
        if (left != 0)
            return std::min(end, word * 64 + __builtin_ctzll(left));
    }
    return end;
}

// The 128 bits from bit `first` on; two words past the last bit must exist.
void ReadBits(const std::uint64_t* bits, int first, std::uint64_t& low, std::uint64_t& high) {
    const int word = first / 64;
    const int shift = first % 64;
    low = shift == 0 ? bits[word] : (bits[word] >> shift) | (bits[word + 1] << (64 - shift));
    high = shift == 0 ? bits[word + 1] : (bits[word + 1] >> shift) | (bits[word + 2] << (64 - shift));
}

// The numbers of the lists that reach each k of `reach`: those of k are
// listsOfK[listsAt[k - reach.kFirst]] up to the next k's.
void SortListsByK(const std::vector<SearchScratch::StripList>& lists, const OffsetBox& reach,
                  std::vector<int>& listsAt, std::vector<int>& listsOfK) {
    const int kSpan = reach.kLast - reach.kFirst + 1;
    listsAt.assign(kSpan + 1, 0);
    for (const SearchScratch::StripList& known : lists)
        for (int k = known.reach.kFirst; k <= known.reach.kLast; ++k)
            ++listsAt[k - reach.kFirst + 1];
    for (int k = 0; k < kSpan; ++k)
        listsAt[k + 1] += listsAt[k];
    listsOfK.resize(listsAt[kSpan]);
    for (int number = 0; number < static_cast<int>(lists.size()); ++number)
        for (int k = lists[number].reach.kFirst; k <= lists[number].reach.kLast; ++k)
            listsOfK[listsAt[k - reach.kFirst]++] = number;
    for (int k = kSpan; k > 0; --k)
        listsAt[k] = listsAt[k - 1];
    listsAt[0] = 0;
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
HWY_NOINLINE void WalkTriedStrip(const StripWalk walk) {
    WalkStrip<LaneRule::kTriedByPixel, KeyStep::kKeepPerLane>(walk);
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

}  // namespace

void SearchTileImpl(const SearchTile& tile, SearchScratch& scratch) {
    const D32 d;
    const int lanes = static_cast<int>(hn::Lanes(d));
    const int width = tile.anaglyph.width;
    const int firstRow = tile.firstRow;
    const int rowCount = tile.rowCount;
    const int firstColumn = tile.firstColumn;
    const int columnCount = tile.columnCount;
    const int lastColumn = firstColumn + columnCount - 1;
    const int anaglyphColumns = columnCount + 2 * kWindowReach;
    const int anaglyphRows = rowCount + 2 * kWindowReach;

    CopyAnaglyph(tile.anaglyph, firstRow, rowCount, firstColumn, columnCount, scratch);
    // Green and blue of the upsampled rows and columns the candidates reach;
    // zero outside the picture, where only offsets out of a pixel's range land.
    const int upsampledRows = 2 * anaglyphRows - 1 + 2 * kMaxVerticalOffset;
    const int firstUpsampledRow = 2 * (firstRow - kWindowReach) - kMaxVerticalOffset;
    const int firstUpsampledColumn = 2 * (firstColumn - kWindowReach) - kMaxLeftOffset;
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
    ChooseWindows(rowCount, columnCount, scratch);

    StripWalk walk{};
    walk.upsampledStride = kUpsampledStride;
    walk.columnSums = scratch.columnSums.get();
    walk.ring = scratch.ring.get();
    walk.bestKeys = scratch.bestKeys.get();
    walk.rowCount = rowCount;
    walk.width = width;
    const int stripColumns = kStripLanes / lanes;
    const int vectorCount = kOffsetLanes / lanes;
    for (int firstStripColumn = 0; firstStripColumn < columnCount; firstStripColumn += stripColumns) {
        walk.columns = std::min(stripColumns, columnCount - firstStripColumn);
        walk.firstColumn = firstColumn + firstStripColumn;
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

    for (int row = 0; row < rowCount; ++row) {
        const int y = firstRow + row;
        const PixelWord* anaglyphRow = tile.anaglyph.Row(y);
        PixelWord* out = tile.output + static_cast<std::ptrdiff_t>(row) * tile.outputStride;
        const std::int32_t* candidates = scratch.bestCandidate.get() + row * kSearchTileColumns;
        for (int x = firstColumn; x <= lastColumn; ++x) {
            const int candidate = candidates[x - firstColumn];
            const int k = (candidate >> kCandidateLBits) - kMaxVerticalOffset;
            const int l = (candidate & ((1 << kCandidateLBits) - 1)) - kMaxLeftOffset;
            out[x] = (anaglyphRow[x] & (kGreenMask | kBlueMask)) | (tile.upsampled.At(2 * x + l, 2 * y + k) & kRedMask);
        }
    }
}

void SearchWideTileImpl(const WideSearchTile& tile, SearchScratch& scratch) {
    const D32 d;
    const DU32 du;
    const int lanes = static_cast<int>(hn::Lanes(d));
    const int rowCount = tile.rowCount;
    const int columnCount = tile.columnCount;
    const int upsampledWidth = tile.upsampled.width;
    const int upsampledHeight = tile.upsampled.height;
    CopyAnaglyph(tile.anaglyph, tile.firstRow, rowCount, tile.firstColumn, columnCount, scratch);
    ChooseWindows(rowCount, columnCount, scratch);
    scratch.stripListOf.assign(tile.listCount, -1);
    scratch.stripListOfPixel.resize(std::size_t{kWideTileRows} * kWideTileColumns);

    StripWalk walk{};
    walk.columnSums = scratch.columnSums.get();
    walk.ring = scratch.ring.get();
    walk.laneCost = scratch.laneCost.get();
    walk.laneCandidate = scratch.laneCandidate.get();
    walk.rowCount = rowCount;
    const int stripColumns = kWideStripLanes / lanes;
    const int groupLanes = kTriedVectors * lanes;

    // Green and blue of the half-pixel rows and columns the tile's
    // candidates reach, the picture's edges repeated beyond its sides, once
    // for all its strips. Row 0 is half-pixel row 2 (first anaglyph row) +
    // tileReach.kFirst, column 0 half-pixel column 2 (first anaglyph column)
    // + tileReach.lFirst.
    OffsetBox tileReach = OffsetBox::Nothing();
    for (int box = 0; box < tile.listStarts[tile.listCount]; ++box)
        tileReach = tileReach.Around(tile.boxes[box]);
    if (!tileReach.IsEmpty()) {
        const int reachColumns = columnCount + 2 * kWindowReach;
        const int upsampledRows = 2 * (rowCount + 2 * kWindowReach - 1) + (tileReach.kLast - tileReach.kFirst) + 1;
        const int upsampledColumns = 2 * (reachColumns - 1) + (tileReach.lLast - tileReach.lFirst) + lanes;
        walk.upsampledStride = RoundUp(upsampledColumns, kMaxLanes);
        const std::size_t upsampledSize = static_cast<std::size_t>(upsampledRows) * walk.upsampledStride;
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
            const PixelWord* source =
                tile.upsampled.Row(std::clamp(firstUpsampledRow + row, 0, upsampledHeight - 1));
            std::int32_t* target = scratch.wideUpsampled.get() + static_cast<std::size_t>(row) * walk.upsampledStride;
            std::fill(target, target + firstInside, GreenBlue(source[0]));
            for (int c = firstInside; c < endInside; ++c)
                target[c] = GreenBlue(source[firstUpsampledColumn + c]);
            std::fill(target + endInside, target + upsampledColumns, GreenBlue(source[upsampledWidth - 1]));
        }
    }

    for (int firstStripColumn = 0; firstStripColumn < columnCount; firstStripColumn += stripColumns) {
        walk.columns = std::min(stripColumns, columnCount - firstStripColumn);
        // The lists of the strip's pixels, each with the rectangle of its
        // pixels; their boxes' reach.
        std::vector<SearchScratch::StripList>& stripLists = scratch.stripLists;
        stripLists.clear();
        for (int row = 0; row < rowCount; ++row) {
            for (int i = 0; i < walk.columns; ++i) {
                const int list = tile.listOfPixel[row * kWideTileColumns + firstStripColumn + i];
                int& number = scratch.stripListOf[list];
                if (number < 0) {
                    number = static_cast<int>(stripLists.size());
                    stripLists.push_back({list, row, row, i, i, {}, 0});
                } else {
                    SearchScratch::StripList& known = stripLists[number];
                    known.rowLast = row;
                    known.columnFirst = std::min(known.columnFirst, i);
                    known.columnLast = std::max(known.columnLast, i);
                }
                scratch.stripListOfPixel[row * walk.columns + i] = static_cast<std::uint16_t>(number);
            }
        }
        OffsetBox reach = OffsetBox::Nothing();
        for (SearchScratch::StripList& known : stripLists) {
            scratch.stripListOf[known.list] = -1;
            known.reach = OffsetBox::Nothing();
            for (int box = tile.listStarts[known.list]; box < tile.listStarts[known.list + 1]; ++box)
                known.reach = known.reach.Around(tile.boxes[box]);
            reach = reach.Around(known.reach);
        }
        if (reach.IsEmpty()) {
            // No pixel of the strip tries anything.
            for (int row = 0; row < rowCount; ++row) {
                std::fill_n(tile.bestK + row * kWideTileColumns + firstStripColumn, walk.columns, 0);
                std::fill_n(tile.bestL + row * kWideTileColumns + firstStripColumn, walk.columns, 0);
            }
            continue;
        }

        // The tile's half-pixel picture at this strip's first column and the
        // strip's first offsets.
        const std::int32_t* const stripUpsampled = scratch.wideUpsampled.get() +
                                                   (reach.kFirst - tileReach.kFirst) * walk.upsampledStride +
                                                   2 * firstStripColumn + (reach.lFirst - tileReach.lFirst);
        walk.anaglyph = scratch.anaglyphGreenBlue.get() + firstStripColumn;
        walk.smallWindow = scratch.smallWindow.get() + firstStripColumn;
        // Every lane of every pixel starts without a candidate.
        std::fill_n(walk.laneCost, static_cast<std::size_t>(rowCount) * walk.columns * lanes, -1);
        // A candidate counts the strip's offsets k-major from its first ones;
        // the product stays far below 2^31 for any picture within the limit.
        const int offsetSpan = reach.lLast - reach.lFirst + 1;
        const int listCount = static_cast<int>(stripLists.size());
        // All lanes are clear at the start of each k; each list that reaches
        // it clears its own.
        scratch.triedLanes.assign(static_cast<std::size_t>(listCount) * kTriedVectors, 0);
        const auto wordsOf = [&](const SearchScratch::StripList& known) {
            return std::pair((known.reach.lFirst - reach.lFirst) / 64, (known.reach.lLast - reach.lFirst) / 64);
        };
        const std::vector<int>& listsAt = scratch.listsAtK;
        const std::vector<int>& listsOfK = scratch.listsOfK;
        SortListsByK(stripLists, reach, scratch.listsAtK, scratch.listsOfK);

        // Per list and k, the offsets it tries as bits from reach.lFirst,
        // with two words to spare for reading 128 bits anywhere, and below
        // them their union at one k. They are set for a run of k at a time,
        // as many as keep them within kMaxTriedWords (at least one k).
        const int words = (offsetSpan + 63) / 64 + 2;
        std::uint64_t* anyList = nullptr;
        const auto bitsOf = [&](const SearchScratch::StripList& known, int k) {
            return scratch.triedOffsets.data() + static_cast<std::size_t>(known.firstRow + k) * words;
        };
        // Sets the bits from k = `first` on; returns the last k set.
        const auto setTriedOffsets = [&](int first) {
            const auto listsReaching = [&](int k) {
                return static_cast<std::size_t>(listsAt[k - reach.kFirst + 1] - listsAt[k - reach.kFirst]);
            };
            int last = first;
            std::size_t rows = listsReaching(first);
            while (last < reach.kLast && (rows + listsReaching(last + 1) + 1) * words <= kMaxTriedWords)
                rows += listsReaching(++last);
            int row = 0;
            for (SearchScratch::StripList& known : stripLists) {
                // (A list without boxes reaches no k.)
                if (known.reach.kFirst > last || known.reach.kLast < first)
                    continue;
                const int from = std::max(first, known.reach.kFirst);
                known.firstRow = row - from;
                row += std::min(last, known.reach.kLast) - from + 1;
            }
            scratch.triedOffsets.assign((rows + 1) * words, 0);
            anyList = scratch.triedOffsets.data() + rows * words;
            for (const SearchScratch::StripList& known : stripLists) {
                for (int box = tile.listStarts[known.list]; box < tile.listStarts[known.list + 1]; ++box) {
                    const OffsetBox& b = tile.boxes[box];
                    for (int k = std::max(first, b.kFirst); k <= std::min(last, b.kLast); ++k)
                        SetBits(bitsOf(known, k), b.lFirst - reach.lFirst, b.lLast - reach.lFirst);
                }
            }
            return last;
        };
        for (int k = reach.kFirst, lastSet = k - 1; k <= reach.kLast; ++k) {
            if (k > lastSet)
                lastSet = setTriedOffsets(k);
            const int* const firstList = listsOfK.data() + listsAt[k - reach.kFirst];
            const int* const endList = listsOfK.data() + listsAt[k - reach.kFirst + 1];
            for (const int* list = firstList; list != endList; ++list) {
                const int number = *list;
                const SearchScratch::StripList& known = stripLists[number];
                const std::uint64_t* bits = bitsOf(known, k);
                const auto [firstWord, lastWord] = wordsOf(known);
                for (int word = firstWord; word <= lastWord; ++word)
                    anyList[word] |= bits[word];
            }

            // Runs of offsets some pixel tries, joined across gaps narrower
            // than a vector, each walked in groups of up to kTriedVectors
            // vectors, in ascending offsets so that among equal costs the
            // smallest l of a k wins.
            for (int runFirst = NextBit(anyList, 0, offsetSpan); runFirst < offsetSpan;) {
                int runLast = runFirst;
                for (int next = runFirst; next < offsetSpan && next <= runLast + lanes;
                     next = NextBit(anyList, runLast + 1, offsetSpan))
                    runLast = NextBit(anyList, next, offsetSpan, true) - 1;
                for (int groupFirst = runFirst; groupFirst <= runLast; groupFirst += groupLanes) {
                    const int vectorCount = std::min(kTriedVectors, (runLast - groupFirst) / lanes + 1);
                    // Which lanes each list tries, and per vector the
                    // rectangle of the pixels whose lists try any of its
                    // lanes: only it is walked.
                    struct Rectangle {
                        int rowFirst, rowLast, columnFirst, columnLast;
                    };
                    Rectangle rectangles[kTriedVectors];
                    std::fill_n(rectangles, vectorCount, Rectangle{rowCount, -1, walk.columns, -1});
                    for (const int* list = firstList; list != endList; ++list) {
                        const int number = *list;
                        const SearchScratch::StripList& known = stripLists[number];
                        std::uint16_t* lanesOfList = scratch.triedLanes.data() + number * kTriedVectors;
                        std::uint64_t low = 0;
                        std::uint64_t high = 0;
                        ReadBits(bitsOf(known, k), groupFirst, low, high);
                        if ((low | high) == 0) {
                            std::fill_n(lanesOfList, vectorCount, 0);
                            continue;
                        }
                        for (int vector = 0; vector < vectorCount; ++vector) {
                            const int shift = vector * lanes;
                            const std::uint64_t part = shift < 64 ? low >> shift : high >> (shift - 64);
                            lanesOfList[vector] = static_cast<std::uint16_t>(part & ((1u << lanes) - 1));
                            if (lanesOfList[vector] != 0) {
                                Rectangle& rectangle = rectangles[vector];
                                rectangle = {std::min(rectangle.rowFirst, known.rowFirst),
                                             std::max(rectangle.rowLast, known.rowLast),
                                             std::min(rectangle.columnFirst, known.columnFirst),
                                             std::max(rectangle.columnLast, known.columnLast)};
                            }
                        }
                    }
                    for (int vector = 0; vector < vectorCount; ++vector) {
                        const Rectangle& rectangle = rectangles[vector];
                        if (rectangle.rowLast < 0)
                            continue;
                        StripWalk part = walk;
                        part.rowCount = rectangle.rowLast - rectangle.rowFirst + 1;
                        part.columns = rectangle.columnLast - rectangle.columnFirst + 1;
                        const int pixelOffset = rectangle.rowFirst * walk.columns + rectangle.columnFirst;
                        part.listOfPixel = scratch.stripListOfPixel.data() + pixelOffset;
                        part.listRowPixels = walk.columns;
                        part.laneCost = walk.laneCost + pixelOffset * lanes;
                        part.laneCandidate = walk.laneCandidate + pixelOffset * lanes;
                        part.anaglyph = walk.anaglyph + rectangle.rowFirst * kAnaglyphStride + rectangle.columnFirst;
                        part.smallWindow =
                            walk.smallWindow + rectangle.rowFirst * kSearchTileColumns + rectangle.columnFirst;
                        part.upsampled = stripUpsampled +
                                         (k - reach.kFirst + 2 * rectangle.rowFirst) * walk.upsampledStride +
                                         2 * rectangle.columnFirst + groupFirst + vector * lanes;
                        part.firstOffsetIndex = vector * lanes;
                        part.candidateBase = (k - reach.kFirst) * offsetSpan + groupFirst;
                        part.triedLanes = scratch.triedLanes.data() + vector;
                        WalkTriedStrip(part);
                    }
                }
                runFirst = NextBit(anyList, runLast + 1, offsetSpan);
            }
            for (const int* list = firstList; list != endList; ++list)
                std::fill_n(scratch.triedLanes.data() + *list * kTriedVectors, kTriedVectors, 0);
            std::fill_n(anyList, words, 0);
        }

        for (int row = 0; row < rowCount; ++row) {
            for (int i = 0; i < walk.columns; ++i) {
                // The lowest cost over the lanes, and among lanes with it the
                // lowest candidate.
                const std::ptrdiff_t pixel = (static_cast<std::ptrdiff_t>(row) * walk.columns + i) * lanes;
                const VU32 costs = hn::BitCast(du, hn::Load(d, walk.laneCost + pixel));
                const VU32 lowest = hn::MinOfLanes(du, costs);
                const VU32 none = hn::Set(du, ~std::uint32_t{0});
                const bool found = hn::GetLane(lowest) != ~std::uint32_t{0};
                const auto candidate = static_cast<std::int32_t>(hn::GetLane(hn::MinOfLanes(
                    du, hn::IfThenElse(hn::Eq(costs, lowest), hn::BitCast(du, hn::Load(d, walk.laneCandidate + pixel)),
                                       none))));
                const std::ptrdiff_t out = static_cast<std::ptrdiff_t>(row) * kWideTileColumns + firstStripColumn + i;
                tile.bestK[out] = found ? reach.kFirst + candidate / offsetSpan : 0;
                tile.bestL[out] = found ? reach.lFirst + candidate % offsetSpan : 0;
            }
        }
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
