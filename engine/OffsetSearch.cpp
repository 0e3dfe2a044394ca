#include "OffsetSearch.h"

#include <algorithm>
#include <limits>

#include "MatchWindow.h"
#include "TextureMap.h"

namespace stereomend {
namespace {

// Borders around the packed pictures, which repeat the pictures' edges. A
// tile reads its rows and columns plus the window's reach; a window may reach
// past the pictures' sides; and at a candidate that only some of its pixels
// try, the others read up to a tile's width (or twice its height in
// half-pixel rows) further.
constexpr int kBorderColumns = kOffsetTileColumns + 16;
constexpr int kBorderRows = 2 * kOffsetTileRows + 24;

std::int32_t GreenBlue(PixelWord word) {
    return static_cast<std::int32_t>((word & kBlueMask) | ((word & kGreenMask) << 8));
}

constexpr std::int32_t kNoRunFirst = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kNoRunLast = std::numeric_limits<std::int32_t>::min();

struct Run {
    std::int32_t first;
    std::int32_t last;
    bool operator<(const Run& other) const { return first < other.first; }
};

// Sorts runs and joins those that overlap or touch.
void JoinRuns(std::vector<Run>& runs) {
    std::sort(runs.begin(), runs.end());
    std::size_t kept = 0;
    for (const Run& run : runs) {
        if (kept > 0 && run.first <= runs[kept - 1].last + 1)
            runs[kept - 1].last = std::max(runs[kept - 1].last, run.last);
        else
            runs[kept++] = run;
    }
    runs.resize(kept);
}

// Cells of a tile: one row by half its columns.
constexpr int kCellColumns = kOffsetTileColumns / 2;
constexpr int kCellsPerRow = 2;
constexpr int kCells = kOffsetTileRows * kCellsPerRow;
static_assert(kCells <= 32, "cells are bits of one word");

int CellOf(int pixel) { return pixel / kOffsetTileStride * kCellsPerRow + pixel % kOffsetTileStride / kCellColumns; }

// A cell starts or stops trying offsets at `offset`.
struct CellEvent {
    int offset;
    int cell;
    bool starts;
    bool operator<(const CellEvent& other) const { return offset < other.offset; }
};

}  // namespace

OffsetMap::OffsetMap(int mapWidth, int mapHeight)
    : width(mapWidth),
      height(mapHeight),
      vertical(static_cast<std::size_t>(mapWidth) * mapHeight, 0),
      horizontal(static_cast<std::size_t>(mapWidth) * mapHeight, 0),
      computed(static_cast<std::size_t>(mapWidth) * mapHeight, 0) {}

OffsetBox OffsetBox::Within(const OffsetBox& other) const {
    return {std::max(kFirst, other.kFirst), std::min(kLast, other.kLast), std::max(lFirst, other.lFirst),
            std::min(lLast, other.lLast)};
}

SearchPictures::SearchPictures(const RasterView& anaglyph, const RasterView& upsampled)
    : width_(anaglyph.width),
      height_(anaglyph.height),
      smallWindow_(static_cast<std::size_t>(width_) * height_, 0),
      anaglyphStride_(width_ + 2 * kBorderColumns),
      anaglyph_(static_cast<std::size_t>(anaglyphStride_) * (height_ + 2 * kBorderRows), 0),
      upsampledStride_(width_ + 2 * kBorderColumns),
      upsampledEven_(static_cast<std::size_t>(upsampledStride_) * (upsampled.height + 2 * kBorderRows), 0),
      upsampledOdd_(upsampledEven_.size(), 0) {
    const TextureMap texture(anaglyph);
    for (int y = 1; y + 1 < height_; ++y)
        for (int x = 1; x + 1 < width_; ++x)
            smallWindow_[static_cast<std::size_t>(y) * width_ + x] =
                WindowForTexture(texture.TextureAt(x, y)).radius == kSmallWindow.radius;
    for (int y = -kBorderRows; y < height_ + kBorderRows; ++y) {
        const PixelWord* source = anaglyph.Row(std::clamp(y, 0, height_ - 1));
        std::int32_t* target = anaglyph_.data() + (y + kBorderRows) * anaglyphStride_;
        for (int x = -kBorderColumns; x < width_ + kBorderColumns; ++x)
            target[x + kBorderColumns] = GreenBlue(source[std::clamp(x, 0, width_ - 1)]);
    }
    for (int row = -kBorderRows; row < upsampled.height + kBorderRows; ++row) {
        const PixelWord* source = upsampled.Row(std::clamp(row, 0, upsampled.height - 1));
        const std::ptrdiff_t start = (row + kBorderRows) * upsampledStride_;
        for (int x = -kBorderColumns; x < width_ + kBorderColumns; ++x) {
            upsampledEven_[start + x + kBorderColumns] = GreenBlue(source[std::clamp(2 * x, 0, upsampled.width - 1)]);
            upsampledOdd_[start + x + kBorderColumns] =
                GreenBlue(source[std::clamp(2 * x + 1, 0, upsampled.width - 1)]);
        }
    }
}

const std::int32_t* SearchPictures::AnaglyphAt(int x, int y) const {
    return anaglyph_.data() + (y + kBorderRows) * anaglyphStride_ + (x + kBorderColumns);
}

const std::int32_t* SearchPictures::UpsampledAt(int parity, int x, int row) const {
    return (parity != 0 ? upsampledOdd_ : upsampledEven_).data() + (row + kBorderRows) * upsampledStride_ +
           (x + kBorderColumns);
}

struct OffsetTileSearch::Scratch {
    static constexpr int kPixels = kOffsetTileRows * kOffsetTileStride;
    OffsetKernelScratch kernel;
    alignas(64) std::int32_t runFirst[kOffsetRunsPerPixel][kPixels];
    alignas(64) std::int32_t runLast[kOffsetRunsPerPixel][kPixels];
    alignas(64) std::int32_t smallWindow[kPixels];
    alignas(64) std::int32_t bestCost[kPixels];
    alignas(64) std::int32_t bestK[kPixels];
    alignas(64) std::int32_t bestL[kPixels];
    OffsetBox boxes[kPixels][kMaxOffsetBoxes];
    int boxCount[kPixels];
    std::vector<Run> pixelRuns;
    std::vector<Run> cellRuns[kCells];
    std::vector<CellEvent> events;
    std::vector<OffsetRun> tileRuns;
};

OffsetTileSearch::OffsetTileSearch() : scratch_(std::make_unique<Scratch>()) {}
OffsetTileSearch::~OffsetTileSearch() = default;

void OffsetTileSearch::Search(const SearchPictures& pictures, int firstColumn, int firstRow, int columnCount,
                              int rowCount, const CandidatesOfPixel& candidatesOf, OffsetMap& offsets) {
    Scratch& s = *scratch_;
    int kFirst = std::numeric_limits<int>::max();
    int kLast = std::numeric_limits<int>::min();
    bool anySmall = false;
    bool anyLarge = false;
    for (int row = 0; row < kOffsetTileRows; ++row) {
        for (int column = 0; column < kOffsetTileColumns; ++column) {
            const int pixel = row * kOffsetTileStride + column;
            s.bestCost[pixel] = std::numeric_limits<std::int32_t>::max();
            s.bestK[pixel] = 0;
            s.bestL[pixel] = 0;
            s.smallWindow[pixel] = 0;
            s.boxCount[pixel] = 0;
            if (row >= rowCount || column >= columnCount)
                continue;
            const int x = firstColumn + column;
            const int y = firstRow + row;
            const bool small = pictures.SmallWindowAt(x, y);
            s.smallWindow[pixel] = small ? -1 : 0;
            anySmall = anySmall || small;
            anyLarge = anyLarge || !small;
            int count = 0;
            OffsetBox found[kMaxOffsetBoxes];
            const int given = candidatesOf(x, y, found);
            for (int i = 0; i < given; ++i) {
                if (found[i].IsEmpty())
                    continue;
                if (std::find_if(s.boxes[pixel], s.boxes[pixel] + count, [&](const OffsetBox& box) {
                        return box.kFirst == found[i].kFirst && box.kLast == found[i].kLast &&
                               box.lFirst == found[i].lFirst && box.lLast == found[i].lLast;
                    }) != s.boxes[pixel] + count)
                    continue;
                s.boxes[pixel][count++] = found[i];
                kFirst = std::min(kFirst, found[i].kFirst);
                kLast = std::max(kLast, found[i].kLast);
            }
            // Sorted by their first horizontal offset, a pixel's runs at any k
            // come out in order.
            std::sort(s.boxes[pixel], s.boxes[pixel] + count,
                      [](const OffsetBox& a, const OffsetBox& b) { return a.lFirst < b.lFirst; });
            s.boxCount[pixel] = count;
        }
    }

    OffsetKernelJob job;
    job.anaglyph = pictures.AnaglyphAt(firstColumn - 6, firstRow - 6);
    job.anaglyphStride = pictures.AnaglyphStride();
    job.upsampledStep = 2 * pictures.UpsampledStride();
    job.rows = rowCount;
    job.columns = kOffsetTileColumns;
    for (int run = 0; run < kOffsetRunsPerPixel; ++run) {
        job.runFirst[run] = s.runFirst[run];
        job.runLast[run] = s.runLast[run];
    }
    job.smallWindow = s.smallWindow;
    job.anySmallWindow = anySmall;
    job.anyLargeWindow = anyLarge;
    job.bestCost = s.bestCost;
    job.bestK = s.bestK;
    job.bestL = s.bestL;

    for (int k = kFirst; k <= kLast; ++k) {
        bool anyRun = false;
        bool singleRuns = true;
        for (std::vector<Run>& cellRuns : s.cellRuns)
            cellRuns.clear();
        for (int pixel = 0; pixel < Scratch::kPixels; ++pixel) {
            s.pixelRuns.clear();
            for (int i = 0; i < s.boxCount[pixel]; ++i) {
                const OffsetBox& box = s.boxes[pixel][i];
                if (k < box.kFirst || k > box.kLast)
                    continue;
                if (!s.pixelRuns.empty() && box.lFirst <= s.pixelRuns.back().last + 1)
                    s.pixelRuns.back().last = std::max(s.pixelRuns.back().last, box.lLast);
                else
                    s.pixelRuns.push_back({box.lFirst, box.lLast});
            }
            // More runs than the kernel takes: the closest ones are joined
            // across their gap, so a pixel may then try a few candidates more.
            while (s.pixelRuns.size() > kOffsetRunsPerPixel) {
                std::size_t narrowest = 1;
                for (std::size_t i = 2; i < s.pixelRuns.size(); ++i)
                    if (s.pixelRuns[i].first - s.pixelRuns[i - 1].last <
                        s.pixelRuns[narrowest].first - s.pixelRuns[narrowest - 1].last)
                        narrowest = i;
                s.pixelRuns[narrowest - 1].last = s.pixelRuns[narrowest].last;
                s.pixelRuns.erase(s.pixelRuns.begin() + static_cast<std::ptrdiff_t>(narrowest));
            }
            std::vector<Run>& cellRuns = s.cellRuns[CellOf(pixel)];
            for (int run = 0; run < kOffsetRunsPerPixel; ++run) {
                const bool used = run < static_cast<int>(s.pixelRuns.size());
                s.runFirst[run][pixel] = used ? s.pixelRuns[run].first : kNoRunFirst;
                s.runLast[run][pixel] = used ? s.pixelRuns[run].last : kNoRunLast;
                if (used)
                    cellRuns.push_back(s.pixelRuns[run]);
            }
            anyRun = anyRun || !s.pixelRuns.empty();
            singleRuns = singleRuns && s.pixelRuns.size() <= 1;
        }
        if (!anyRun)
            continue;
        // Where in the tile each offset is tried, by cells of a row and half
        // the tile's columns, so that the kernel works only on the rows and
        // columns that need it: a sweep over the offsets at which a cell
        // starts or stops trying them.
        s.events.clear();
        for (int cell = 0; cell < kCells; ++cell) {
            JoinRuns(s.cellRuns[cell]);
            for (const Run& run : s.cellRuns[cell]) {
                s.events.push_back({run.first, cell, true});
                s.events.push_back({run.last + 1, cell, false});
            }
        }
        std::sort(s.events.begin(), s.events.end());
        s.tileRuns.clear();
        std::uint32_t activeCells = 0;
        for (std::size_t e = 0; e < s.events.size();) {
            const int l = s.events[e].offset;
            for (; e < s.events.size() && s.events[e].offset == l; ++e)
                activeCells = s.events[e].starts ? activeCells | (1u << s.events[e].cell)
                                                 : activeCells & ~(1u << s.events[e].cell);
            if (activeCells == 0 || e == s.events.size())
                continue;
            OffsetRun run{l, s.events[e].offset - 1, kOffsetTileRows, -1, kOffsetTileColumns, -1};
            for (int cell = 0; cell < kCells; ++cell) {
                if ((activeCells & (1u << cell)) == 0)
                    continue;
                const int row = cell / kCellsPerRow;
                const int column = (cell % kCellsPerRow) * kCellColumns;
                run.rowFirst = std::min(run.rowFirst, row);
                run.rowLast = std::max(run.rowLast, row);
                run.columnFirst = std::min(run.columnFirst, column);
                run.columnLast = std::max(run.columnLast, column + kCellColumns - 1);
            }
            s.tileRuns.push_back(run);
        }
        job.k = k;
        job.singleRuns = singleRuns;
        job.runs = s.tileRuns.data();
        job.runCount = static_cast<int>(s.tileRuns.size());
        // Half-pixel row 2 (firstRow - 6) + k, column 2 (firstColumn - 6) + parity.
        job.upsampledEven = pictures.UpsampledAt(0, firstColumn - 6, 2 * (firstRow - 6) + k);
        job.upsampledOdd = pictures.UpsampledAt(1, firstColumn - 6, 2 * (firstRow - 6) + k);
        SearchOffsetsAtOneK(job, s.kernel);
    }

    for (int row = 0; row < rowCount; ++row) {
        for (int column = 0; column < columnCount; ++column) {
            const int pixel = row * kOffsetTileStride + column;
            const std::size_t index = offsets.Index(firstColumn + column, firstRow + row);
            offsets.vertical[index] = s.bestK[pixel];
            offsets.horizontal[index] = s.bestL[pixel];
            offsets.computed[index] = s.boxCount[pixel] > 0 ? 1 : 0;
        }
    }
}

}  // namespace stereomend
