#include "WideCandidates.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>
#include <vector>

#include "MatchWindow.h"
#include "OrderedBandRunner.h"

namespace stereomend {

OffsetBox WideReach(int width, int height) {
    const int horizontal = std::max(kMaxRightOffset, (2 * width + kWideReachWidthDivisor - 1) / kWideReachWidthDivisor);
    const int vertical = std::max(kMaxVerticalOffset, (2 * height * kWideReachHeightPercent + 99) / 100);
    return {-vertical, vertical, -horizontal, horizontal};
}

// Windows may reach past the pictures' sides, where the pictures' edges
// repeat: near the sides a match seen only in part is still better than none.
OffsetBox AllowedOffsets(int x, int y, int width, int height, const OffsetBox& reach) {
    const OffsetBox inside{-2 * y, 2 * (height - 1) - 2 * y, -2 * x, 2 * (width - 1) - 2 * x};
    return inside.Within(reach);
}

namespace {

// The offsets a finer pixel tries around an offset its coarser level chose,
// doubled.
OffsetBox RefineBox(int doubledK, int doubledL, const RefineReach& refine, bool own) {
    const int vertical = own ? refine.vertical : refine.neighbourVertical;
    return {doubledK - vertical, doubledK + vertical, doubledL - refine.horizontal, doubledL + refine.horizontal};
}

// Per coarse pixel, at which edges of what it could take its offset lies.
LargeVector<std::uint8_t> EdgeFlags(const OffsetMap& coarser, const SearchArea& area, int threadCount) {
    const OffsetBox coarseReach = WideReach(coarser.width, coarser.height);
    LargeVector<std::uint8_t> edgeFlags(static_cast<std::size_t>(coarser.width) * coarser.height);
    const int columns = area.lastColumn - area.firstColumn + 1;
    ForBandsOfRows(area.firstRow, area.lastRow, columns, threadCount, [&](int firstRow, int lastRow) {
        for (int y = firstRow; y <= lastRow; ++y) {
            for (int x = area.firstColumn; x <= area.lastColumn; ++x) {
                const std::size_t at = coarser.Index(x, y);
                const int k = coarser.vertical[at];
                const int l = coarser.horizontal[at];
                const OffsetBox allowed = AllowedOffsets(x, y, coarser.width, coarser.height, coarseReach);
                edgeFlags[at] = static_cast<std::uint8_t>((k == allowed.kFirst ? kKFirstEdge : 0) |
                                                          (k == allowed.kLast ? kKLastEdge : 0) |
                                                          (l == allowed.lFirst ? kLFirstEdge : 0) |
                                                          (l == allowed.lLast ? kLLastEdge : 0));
            }
        }
    });
    return edgeFlags;
}

// The lowest and highest offsets and the edges met down one column of a
// coarse pixel's 3 x 3 neighbourhood.
struct ColumnExtremes {
    std::vector<int> kLow, kHigh, lLow, lHigh;
    std::vector<std::uint8_t> edges;

    explicit ColumnExtremes(int width) : kLow(width), kHigh(width), lLow(width), lHigh(width), edges(width) {}
};

// The extremes of the coarse row y and the rows above and below it (the
// area's edge rows repeated).
void TakeColumnExtremes(const OffsetMap& coarser, const SearchArea& area, const LargeVector<std::uint8_t>& edgeFlags,
                        int y, ColumnExtremes& column) {
    const std::size_t above = coarser.Index(0, std::max(y - 1, area.firstRow));
    const std::size_t here = coarser.Index(0, y);
    const std::size_t below = coarser.Index(0, std::min(y + 1, area.lastRow));
    for (int x = area.firstColumn; x <= area.lastColumn; ++x) {
        const int* k = coarser.vertical.data() + x;
        const int* l = coarser.horizontal.data() + x;
        column.kLow[x] = std::min({k[above], k[here], k[below]});
        column.kHigh[x] = std::max({k[above], k[here], k[below]});
        column.lLow[x] = std::min({l[above], l[here], l[below]});
        column.lHigh[x] = std::max({l[above], l[here], l[below]});
        column.edges[x] = static_cast<std::uint8_t>(edgeFlags[above + x] | edgeFlags[here + x] | edgeFlags[below + x]);
    }
}

// The block's pixels try the same boxes when no pixel of the 3 x 3 around
// its coarse pixel (x, y) lies at an edge and the boxes of their lowest and
// highest offsets fit what every pixel of the block may take.
bool BlockAlike(const RefineLevel& level, const ColumnExtremes& column, int x, int y) {
    const int left = std::max(x - 1, level.coarseArea.firstColumn);
    const int right = std::min(x + 1, level.coarseArea.lastColumn);
    const RefineReach& refine = level.refine;
    const int ownK = level.coarser->vertical[level.coarser->Index(x, y)];
    // What every pixel of the block may take: the edges move inwards by a
    // pixel to its right and below.
    const OffsetBox allowed = AllowedOffsets(2 * x, 2 * y, level.width, level.height, level.reach)
                                  .Within(AllowedOffsets(2 * x + 1, 2 * y + 1, level.width, level.height, level.reach));
    return ((column.edges[left] | column.edges[x] | column.edges[right]) & kAnyEdge) == 0 &&
           2 * std::min({column.kLow[left], column.kLow[x], column.kLow[right]}) - refine.neighbourVertical >=
               allowed.kFirst &&
           2 * std::max({column.kHigh[left], column.kHigh[x], column.kHigh[right]}) + refine.neighbourVertical <=
               allowed.kLast &&
           2 * ownK - refine.vertical >= allowed.kFirst && 2 * ownK + refine.vertical <= allowed.kLast &&
           2 * std::min({column.lLow[left], column.lLow[x], column.lLow[right]}) - refine.horizontal >=
               allowed.lFirst &&
           2 * std::max({column.lHigh[left], column.lHigh[x], column.lHigh[right]}) + refine.horizontal <=
               allowed.lLast;
}

}  // namespace

OffsetMap SettleVerticalOffsets(const OffsetMap& coarser, const SearchArea& area, int threadCount) {
    OffsetMap settled = coarser;
    const OffsetBox reach = WideReach(coarser.width, coarser.height);
    const int columns = area.lastColumn - area.firstColumn + 1;
    ForBandsOfRows(area.firstRow, area.lastRow, columns, threadCount, [&](int firstRow, int lastRow) {
        for (int y = firstRow; y <= lastRow; ++y) {
            std::array<std::size_t, 9> around{};
            for (int x = area.firstColumn; x <= area.lastColumn; ++x) {
                int count = 0;
                for (int dy = -1; dy <= 1; ++dy) {
                    const int row = std::clamp(y + dy, area.firstRow, area.lastRow);
                    for (int dx = -1; dx <= 1; ++dx)
                        around[count++] = coarser.Index(std::clamp(x + dx, area.firstColumn, area.lastColumn), row);
                }
                std::array<int, 9> verticals{};
                for (int i = 0; i < 9; ++i)
                    verticals[i] = coarser.vertical[around[i]];
                std::nth_element(verticals.begin(), verticals.begin() + 4, verticals.end());
                const int median = verticals[4];
                const std::size_t at = coarser.Index(x, y);
                if (coarser.vertical[at] == median)
                    continue;
                const int own = coarser.horizontal[at];
                std::size_t nearest = at;
                int nearestDistance = std::numeric_limits<int>::max();
                for (const std::size_t neighbour : around) {
                    const int distance = std::abs(coarser.horizontal[neighbour] - own);
                    if (coarser.vertical[neighbour] == median && distance < nearestDistance) {
                        nearest = neighbour;
                        nearestDistance = distance;
                    }
                }
                // A neighbour nearer a side may have taken what this pixel cannot.
                const OffsetBox allowed = AllowedOffsets(x, y, coarser.width, coarser.height, reach);
                settled.vertical[at] = std::clamp(median, allowed.kFirst, allowed.kLast);
                settled.horizontal[at] = std::clamp(coarser.horizontal[nearest], allowed.lFirst, allowed.lLast);
            }
        }
    });
    return settled;
}

LargeVector<std::uint8_t> CoarseFlags(const RefineLevel& level, int threadCount) {
    const OffsetMap& coarser = *level.coarser;
    const SearchArea& area = level.coarseArea;
    const LargeVector<std::uint8_t> edgeFlags = EdgeFlags(coarser, area, threadCount);
    LargeVector<std::uint8_t> flags(edgeFlags.size());
    // Whether a block is alike is written apart from the edge flags it
    // reads, so that no thread reads bytes another writes. The
    // neighbourhood's extremes are taken down the columns, then along the row.
    const int columns = area.lastColumn - area.firstColumn + 1;
    ForBandsOfRows(area.firstRow, area.lastRow, columns, threadCount, [&](int firstRow, int lastRow) {
        ColumnExtremes column(coarser.width);
        for (int y = firstRow; y <= lastRow; ++y) {
            TakeColumnExtremes(coarser, area, edgeFlags, y, column);
            const std::size_t here = coarser.Index(0, y);
            for (int x = area.firstColumn; x <= area.lastColumn; ++x)
                flags[here + x] = static_cast<std::uint8_t>(edgeFlags[here + x] |
                                                            (BlockAlike(level, column, x, y) ? kBlockAlike : 0));
        }
    });
    return flags;
}

int RefineBoxesOfPixel(const RefineLevel& level, int x, int y, OffsetBox* boxes) {
    const OffsetMap& coarser = *level.coarser;
    const SearchArea& area = level.coarseArea;
    const int coarseX = std::min(x / 2, coarser.width - 1);
    const int coarseY = std::min(y / 2, coarser.height - 1);
    const bool blockAlike = x / 2 == coarseX && y / 2 == coarseY && area.Contains(coarseX, coarseY) &&
                            (level.flags[coarser.Index(coarseX, coarseY)] & kBlockAlike) != 0;
    const bool blockStart = ((x | y) & 1) == 0;
    if (blockAlike && !blockStart)
        return kSameAsBlockStart;
    // Where the block shares its boxes, those of the doubled offsets lie
    // inside what the pixel may take as they are.
    const OffsetBox allowed =
        blockAlike ? OffsetBox::Nothing() : AllowedOffsets(x, y, level.width, level.height, level.reach);
    // Otherwise a pixel's boxes follow from the coarse pixel, which is the
    // same for the whole block, and from what the pixel may take: where that
    // is what the block's first pixel may take, so are the boxes.
    if (!blockAlike && !blockStart &&
        allowed == AllowedOffsets(x & ~1, y & ~1, level.width, level.height, level.reach))
        return kSameAsBlockStart;
    if (blockAlike) {
        // The coarse pixel lies inside the area, so only its neighbours may
        // need the area's edge pixels instead.
        const int columns[3] = {std::max(coarseX - 1, area.firstColumn), coarseX,
                                std::min(coarseX + 1, area.lastColumn)};
        const RefineReach refine = level.refine;
        for (int dy = -1; dy <= 1; ++dy) {
            const std::size_t row = coarser.Index(0, std::clamp(coarseY + dy, area.firstRow, area.lastRow));
            const int* k = coarser.vertical.data() + row;
            const int* l = coarser.horizontal.data() + row;
            for (int dx = 0; dx < 3; ++dx)
                boxes[3 * (dy + 1) + dx] = RefineBox(2 * k[columns[dx]], 2 * l[columns[dx]], refine, dy == 0 && dx == 1);
        }
        return kMaxPixelBoxes;
    }
    int count = 0;
    for (int dy = -1; dy <= 1; ++dy) {
        const int ny = std::clamp(coarseY + dy, area.firstRow, area.lastRow);
        for (int dx = -1; dx <= 1; ++dx) {
            const int nx = std::clamp(coarseX + dx, area.firstColumn, area.lastColumn);
            const std::size_t at = coarser.Index(nx, ny);
            const bool own = dx == 0 && dy == 0;
            const std::uint8_t edges = level.flags[at];
            // The doubled offset, moved inside what the pixel may take.
            const OffsetBox around = RefineBox(std::clamp(2 * coarser.vertical[at], allowed.kFirst, allowed.kLast),
                                               std::clamp(2 * coarser.horizontal[at], allowed.lFirst, allowed.lLast),
                                               level.refine, own);
            const OffsetBox box{(edges & kKFirstEdge) != 0 ? allowed.kFirst : around.kFirst,
                                (edges & kKLastEdge) != 0 ? allowed.kLast : around.kLast,
                                (edges & kLFirstEdge) != 0 ? allowed.lFirst : around.lFirst,
                                (edges & kLLastEdge) != 0 ? allowed.lLast : around.lLast};
            boxes[count++] = box.Within(allowed);
        }
    }
    return count;
}

}  // namespace stereomend
