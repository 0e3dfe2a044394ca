#include "RefineRed.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

#include "OrderedBandRunner.h"

namespace stereomend {
namespace {

constexpr int kWeightOne = 255;
constexpr int kRadii = 3;
// The sums a window of the fill needs: kFillSums (weight, and weighted
// green, blue, red, and the products green², green·blue, blue², green·red,
// blue·red, red²); and where the anaglyph's red is given, one more:
// unweighted, the squared difference between the red it carries and the
// left picture's.
constexpr int kSums = kFillSums;

using ColumnSums = std::vector<std::int64_t>;  // laid out as a FillSumLayout says
// The fill slides its windows along a row this many columns at a time, one
// sum after another, and then refines those columns' pixels.
constexpr int kSlideColumns = 64;

// What the fill reads: per pixel its weight, and the result's words; and,
// where given, the anaglyph's and the left picture's red.
struct FillPictures {
    const std::uint8_t* weights;
    const float* costs;
    RasterView result;
    const CarriedRed* carried;

    const std::uint8_t* WeightRow(int y) const { return weights + static_cast<std::size_t>(y) * result.width; }
};

// Row y as the fill sums it: each pixel counting its fill weight, and where
// Sums holds them, the anaglyph's noise.
template <int Sums>
FillRow RowToSum(const FillPictures& pictures, int y) {
    FillRow fillRow{pictures.WeightRow(y), pictures.result.Row(y)};
    if constexpr (Sums > kSums) {
        fillRow.anaglyph = pictures.carried->anaglyph.Row(y);
        fillRow.left = pictures.carried->left.Row(y);
    }
    return fillRow;
}

// std::lround of a value of at least 0, written out so that it is inlined:
// what a value has beyond its whole part is exact in floating point, so this
// rounds as lround does.
inline int RoundHalfUp(double value) {
    const int whole = static_cast<int>(value);
    return whole + (value - whole >= 0.5);
}

// The weighted least squares line of red on green and blue over a window,
// with the ridge on its slopes, taken at a pixel of green g and blue b; the
// window's sums lie `step` values apart.
struct Line {
    double red;       // the line's red at the pixel, held to 0..255
    double error;     // what it leaves of the red's spread in the window, at least 1
    double distance;  // the pixel's squared Mahalanobis distance from the window's green and blue
};

Line LineAt(const std::int64_t* s, std::ptrdiff_t step, int g, int b) {
    const double n = static_cast<double>(s[0]);
    const double meanG = s[1 * step] / n;
    const double meanB = s[2 * step] / n;
    const double meanT = s[3 * step] / n;
    const double gg = s[4 * step] / n - meanG * meanG + kFillRegularisation;
    const double gb = s[5 * step] / n - meanG * meanB;
    const double bb = s[6 * step] / n - meanB * meanB + kFillRegularisation;
    const double gt = s[7 * step] / n - meanG * meanT;
    const double bt = s[8 * step] / n - meanB * meanT;
    const double tt = s[9 * step] / n - meanT * meanT;
    const double determinant = gg * bb - gb * gb;
    const double slopeG = (gt * bb - bt * gb) / determinant;
    const double slopeB = (bt * gg - gt * gb) / determinant;
    const double dg = g - meanG;
    const double db = b - meanB;
    return {std::clamp(meanT + slopeG * dg + slopeB * db, 0.0, 255.0),
            std::max(tt - slopeG * gt - slopeB * bt, 1.0),
            (bb * dg * dg - 2 * gb * dg * db + gg * db * db) / determinant};
}

// Only the red of LineAt, the same line to within rounding, with two
// divisions instead of eight: the fill asks it of the other windows at every
// pixel a noisy anaglyph leaves in doubt.
double LineRedAt(const std::int64_t* s, std::ptrdiff_t step, int g, int b) {
    const double inverse = 1.0 / static_cast<double>(s[0]);
    const double meanG = s[1 * step] * inverse;
    const double meanB = s[2 * step] * inverse;
    const double meanT = s[3 * step] * inverse;
    const double gg = s[4 * step] * inverse - meanG * meanG + kFillRegularisation;
    const double gb = s[5 * step] * inverse - meanG * meanB;
    const double bb = s[6 * step] * inverse - meanB * meanB + kFillRegularisation;
    const double gt = s[7 * step] * inverse - meanG * meanT;
    const double bt = s[8 * step] * inverse - meanB * meanT;
    const double inverseDeterminant = 1.0 / (gg * bb - gb * gb);
    const double slopeG = (gt * bb - bt * gb) * inverseDeterminant;
    const double slopeB = (bt * gg - gt * gb) * inverseDeterminant;
    return std::clamp(meanT + slopeG * (g - meanG) + slopeB * (b - meanB), 0.0, 255.0);
}

// The fill from the line and its expected squared error: where the line
// fits worse than the matched red t is likely to be off (half the cost per
// weight, the cost summing two channels), it leans towards t by the inverse
// of each one's squared error.
double Fill(double line, double lineError, int t, float cost) {
    const double matchError = std::max(static_cast<double>(cost) / 2, 1.0);
    return (line * matchError + t * lineError) / (matchError + lineError);
}

// Refines rows firstRow to lastRow into `refined` (one byte a pixel), with
// the sums of the anaglyph's noise where Sums holds them.
template <int Sums>
void RefineRows(const FillPictures& pictures, int firstRow, int lastRow, std::uint8_t* refined) {
    const int width = pictures.result.width;
    const int height = pictures.result.height;
    const int radius0 = FillRadius(width);
    const std::array<int, kRadii> radii = {radius0, 2 * radius0, 4 * radius0};
    // The columns past the picture's sides, as far as the widest window
    // reaches, stay 0.
    const FillSumLayout layout{width, Sums, radii[kRadii - 1] + 1};
    std::array<ColumnSums, kRadii> columns;
    for (int i = 0; i < kRadii; ++i) {
        columns[i].assign(layout.Count(), 0);
        for (int y = std::max(0, firstRow - radii[i]); y <= std::min(height - 1, firstRow + radii[i]); ++y) {
            const FillRow added = RowToSum<Sums>(pictures, y);
            MoveFillRows(&added, nullptr, layout, columns[i].data());
        }
    }
    // Each radius's window sums at kSlideColumns columns: sum k of radius i
    // at column first + j is slid[(i * Sums + k) * kSlideColumns + j].
    std::vector<std::int64_t> slid(static_cast<std::size_t>(kRadii) * Sums * kSlideColumns);
    for (int y = firstRow; y <= lastRow; ++y) {
        std::array<int, kRadii> windowRows{};
        for (int i = 0; i < kRadii; ++i) {
            const int r = radii[i];
            if (y > firstRow) {
                const FillRow added = RowToSum<Sums>(pictures, std::min(y + r, height - 1));
                const FillRow taken = RowToSum<Sums>(pictures, std::max(y - r - 1, 0));
                MoveFillRows(y + r < height ? &added : nullptr, y - r - 1 >= 0 ? &taken : nullptr, layout,
                             columns[i].data());
            }
            windowRows[i] = std::min(height - 1, y + r) - std::max(0, y - r) + 1;
        }
        const std::uint8_t* weights = pictures.WeightRow(y);
        const PixelWord* row = pictures.result.Row(y);
        std::uint8_t* out = refined + static_cast<std::size_t>(y) * width;
        // Each radius's window sums just before column 0, then just before
        // the next columns to slide along: sum k of radius i at i * Sums + k.
        std::array<std::int64_t, kRadii * Sums> window{};
        for (int i = 0; i < kRadii; ++i)
            for (int k = 0; k < Sums; ++k)
                for (int x = 0; x < std::min(width, radii[i]); ++x)
                    window[i * Sums + k] += columns[i][layout.Index(x, k)];
        const auto slidAt = [&](int i, int k, int j) -> std::int64_t& {
            return slid[(static_cast<std::size_t>(i) * Sums + k) * kSlideColumns + j];
        };
        for (int first = 0; first < width; first += kSlideColumns) {
            const int count = std::min(kSlideColumns, width - first);
            // Each window slid along: a column enters on the right and one
            // leaves on the left (0 past the picture's sides).
            std::array<const std::int64_t*, kRadii * Sums> entering{};
            std::array<const std::int64_t*, kRadii * Sums> leaving{};
            for (int i = 0; i < kRadii; ++i) {
                for (int k = 0; k < Sums; ++k) {
                    entering[i * Sums + k] = &columns[i][layout.Index(first + radii[i], k)];
                    leaving[i * Sums + k] = &columns[i][layout.Index(first - radii[i] - 1, k)];
                }
            }
            SlideFillWindows(entering.data(), leaving.data(), kRadii * Sums, count, window.data(), slid.data(),
                             kSlideColumns);
            for (int j = 0; j < count; ++j) {
                const int x = first + j;
                const int t = Red(row[x]);
                out[x] = static_cast<std::uint8_t>(t);
                const int w = weights[x];
                const float cost = pictures.costs[static_cast<std::size_t>(y) * width + x];
                if (w == kWeightOne || cost < 0.0f)
                    continue;
                // The smallest window whose weights make up enough of it; else
                // the largest that holds any.
                const auto windowArea = [&](int i) {
                    return static_cast<std::int64_t>(windowRows[i]) *
                           (std::min(width - 1, x + radii[i]) - std::max(0, x - radii[i]) + 1);
                };
                int chosen = -1;
                for (int i = 0; i < kRadii && chosen < 0; ++i)
                    if (slidAt(i, 0, j) >= kLeastFillWeight * kWeightOne * static_cast<double>(windowArea(i)))
                        chosen = i;
                if (chosen < 0 && slidAt(kRadii - 1, 0, j) > 0)
                    chosen = kRadii - 1;
                if (chosen < 0)
                    continue;
                const int g = Green(row[x]);
                const int b = Blue(row[x]);
                const Line line = LineAt(&slidAt(chosen, 0, j), kSlideColumns, g, b);
                double lineError = line.error;
                double noise = 0;
                if constexpr (Sums > kSums)
                    noise = slidAt(chosen, kSums, j) / static_cast<double>(windowArea(chosen));
                const auto refinedRed = [&](double error) {
                    return RoundHalfUp((w * t + (kWeightOne - w) * Fill(line.red, error, t, cost)) / kWeightOne);
                };
                if (noise > 0 && cost > 0.0f) {
                    const double share = 2 * noise / cost;
                    const double beyondError = line.error * std::max(0.0, line.distance / 2 - 1);
                    // The other windows' lines can only add to the error, which
                    // takes the red nearer t: where it rounds to t without them,
                    // it does with them.
                    if (refinedRed(lineError + share * beyondError) == t)
                        continue;
                    double spread = 0;
                    for (int i = 0; i < kRadii; ++i) {
                        if (i != chosen && slidAt(i, 0, j) > 0) {
                            const double gap = LineRedAt(&slidAt(i, 0, j), kSlideColumns, g, b) - line.red;
                            spread = std::max(spread, gap * gap);
                        }
                    }
                    lineError += share * (spread + beyondError);
                }
                out[x] = static_cast<std::uint8_t>(refinedRed(lineError));
            }
        }
    }
}

// Marks for LowerWeightsApart a place without an offset.
constexpr std::int16_t kNoOffset = std::numeric_limits<std::int16_t>::min();

// The middle one of nine numbers, by a fixed network of exchanges (plain
// minima and maxima, which the compiler can take several places at once).
inline std::int16_t MedianOfNine(std::array<std::int16_t, 9>& v) {
    const auto order = [&v](int a, int b) {
        const std::int16_t low = std::min(v[a], v[b]);
        v[b] = std::max(v[a], v[b]);
        v[a] = low;
    };
    order(1, 2), order(4, 5), order(7, 8), order(0, 1), order(3, 4), order(6, 7), order(1, 2), order(4, 5);
    order(7, 8), order(0, 3), order(5, 8), order(4, 7), order(3, 6), order(1, 4), order(2, 5), order(4, 7);
    order(4, 2), order(6, 4), order(4, 2);
    return v[4];
}

// apartAt for `count` places from column `first` on, whose eight places
// around all lie within the row: written so that the compiler takes several
// places at once.
void ApartInside(const std::array<const std::int16_t*, 9>& rows, const std::array<int, 9>& shifts,
                 const std::int16_t* centre, int first, int count, std::int16_t* apart) {
    const std::int16_t* __restrict q0 = rows[0] + shifts[0] + first;
    const std::int16_t* __restrict q1 = rows[1] + shifts[1] + first;
    const std::int16_t* __restrict q2 = rows[2] + shifts[2] + first;
    const std::int16_t* __restrict q3 = rows[3] + shifts[3] + first;
    const std::int16_t* __restrict q4 = rows[4] + shifts[4] + first;
    const std::int16_t* __restrict q5 = rows[5] + shifts[5] + first;
    const std::int16_t* __restrict q6 = rows[6] + shifts[6] + first;
    const std::int16_t* __restrict q7 = rows[7] + shifts[7] + first;
    const std::int16_t* __restrict q8 = rows[8] + shifts[8] + first;
    const std::int16_t* __restrict own = centre + first;
    std::int16_t* __restrict out = apart + first;
    for (int i = 0; i < count; ++i) {
        const std::int16_t o = own[i];
        const auto take = [o](std::int16_t v) { return v == kNoOffset ? o : v; };
        std::array<std::int16_t, 9> around = {take(q0[i]), take(q1[i]), take(q2[i]), take(q3[i]), take(q4[i]),
                                              take(q5[i]), take(q6[i]), take(q7[i]), take(q8[i])};
        const int d = o - MedianOfNine(around);
        out[i] = static_cast<std::int16_t>(std::min(d < 0 ? -d : d, 32767));
    }
}

// Lowers the weights of rows firstRow to lastRow where the pixel's offset
// stands apart from its neighbours': by (2 / d)², with d its distance in half
// pixels from the median of the offsets at the pixel and eight places
// around it, NeighbourReach pixels away across, down and aslant, where d
// is more than kOwnOffsetSpread. A place outside the picture or without an
// offset (kNoOffset in `offsets`) counts as the pixel's own.
void LowerWeightsApart(const std::int16_t* offsets, int width, int height, int firstRow, int lastRow,
                       std::uint8_t* weights) {
    const int reach = NeighbourReach(width);
    std::vector<std::int16_t> apart(width);
    for (int y = firstRow; y <= lastRow; ++y) {
        const std::int16_t* centre = offsets + static_cast<std::size_t>(y) * width;
        // The nine places as rows read at the pixel's column plus a shift;
        // a row outside the picture is read at the pixel itself.
        std::array<const std::int16_t*, 9> rows{};
        std::array<int, 9> shifts{};
        for (int r = 0; r < 3; ++r) {
            const int ay = y + (r - 1) * reach;
            const bool inside = ay >= 0 && ay < height;
            for (int c = 0; c < 3; ++c) {
                rows[3 * r + c] = inside ? offsets + static_cast<std::size_t>(ay) * width : centre;
                shifts[3 * r + c] = inside ? (c - 1) * reach : 0;
            }
        }
        const auto apartAt = [&](int x, bool checkColumns) {
            const std::int16_t own = centre[x];
            std::array<std::int16_t, 9> around{};
            for (int k = 0; k < 9; ++k) {
                const int ax = x + shifts[k];
                const std::int16_t value = !checkColumns || (ax >= 0 && ax < width) ? rows[k][ax] : own;
                around[k] = value == kNoOffset ? own : value;
            }
            return static_cast<std::int16_t>(std::min(std::abs(own - MedianOfNine(around)), 32767));
        };
        const int inner = width > 2 * reach ? width - 2 * reach : 0;
        for (int x = 0; x < width; ++x) {
            if (x == reach && inner > 0) {
                ApartInside(rows, shifts, centre, reach, inner, apart.data());
                x += inner - 1;
                continue;
            }
            apart[x] = apartAt(x, true);
        }
        std::uint8_t* weightRow = weights + static_cast<std::size_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            if (apart[x] > kOwnOffsetSpread && centre[x] != kNoOffset) {
                const int squared = apart[x] * apart[x];
                weightRow[x] = static_cast<std::uint8_t>((4 * weightRow[x] + squared / 2) / squared);
            }
        }
    }
}

}  // namespace

int MatchWeight(float costPerWeight) {
    if (costPerWeight < 0.0f)
        return 0;
    const double ratio = costPerWeight / static_cast<double>(kSureMatchCost);
    return RoundHalfUp(kWeightOne / (1.0 + ratio * ratio));
}

int FillRadius(int width) { return std::max(4, width / 80); }

int NeighbourReach(int width) { return std::max(4, width / 160); }

void RefineRed(CostMap& costs, const RasterView& result, int threadCount, const CarriedRed* carried) {
    const int width = result.width;
    const int height = result.height;
    if (costs.width != width || costs.height != height || width == 0 || height == 0)
        return;
    const std::size_t pixels = static_cast<std::size_t>(width) * height;
    // The weights and, further on, the refined red, each in a block of just
    // its size (whole 2 MB pages would more than double them at 640 x 360).
    std::vector<std::uint8_t> weightBytes(pixels);
    std::uint8_t* const weights = weightBytes.data();
    // Pixels without a cost weigh nothing and keep their red.
    const bool offsetsKept = costs.withOffsets && costs.horizontal.size() == pixels;
    ForBandsOfRows(0, height - 1, width, threadCount, [&](int firstRow, int lastRow) {
        for (std::size_t i = static_cast<std::size_t>(firstRow) * width; i < static_cast<std::size_t>(lastRow + 1) * width;
             ++i) {
            weights[i] = static_cast<std::uint8_t>(MatchWeight(costs.perWeight[i]));
            if (offsetsKept && costs.perWeight[i] < 0.0f)
                costs.horizontal[i] = kNoOffset;
        }
    });
    // Each band reads the offsets of the rows around it, so this waits for
    // every band to have marked its places without an offset.
    if (offsetsKept)
        ForBandsOfRows(0, height - 1, width, threadCount, [&](int firstRow, int lastRow) {
            LowerWeightsApart(costs.horizontal.data(), width, height, firstRow, lastRow, weights);
        });
    // The offsets are no longer needed: their memory goes before the fill's.
    std::vector<std::int16_t>().swap(costs.horizontal);
    std::vector<std::uint8_t> refinedBytes(pixels);
    std::uint8_t* const refined = refinedBytes.data();
    // The fill reads the matched red of the rows around each band, so the
    // refined red waits in a picture of its own until every band is done.
    const auto sameGrid = [&](const RasterView& picture) {
        return picture.width == width && picture.height == height;
    };
    if (carried && (!sameGrid(carried->anaglyph) || !sameGrid(carried->left)))
        carried = nullptr;
    // An anaglyph whose red is the left picture's everywhere tells of no
    // noise, and the fill needs no sums of it.
    if (carried && !RedsDiffer(*carried))
        carried = nullptr;
    const FillPictures pictures{weights, costs.perWeight.data(), result, carried};
    ForBandsOfRows(0, height - 1, width * 60, threadCount,
                   [&](int firstRow, int lastRow) {
                       if (carried)
                           RefineRows<kSums + 1>(pictures, firstRow, lastRow, refined);
                       else
                           RefineRows<kSums>(pictures, firstRow, lastRow, refined);
                   });
    ForBandsOfRows(0, height - 1, width, threadCount, [&](int firstRow, int lastRow) {
        for (int y = firstRow; y <= lastRow; ++y) {
            PixelWord* row = result.Row(y);
            const std::uint8_t* red = refined + static_cast<std::size_t>(y) * width;
            for (int x = 0; x < width; ++x)
                row[x] = (row[x] & ~kRedMask) | static_cast<PixelWord>(red[x]) << 16;
        }
    });
}

}  // namespace stereomend
