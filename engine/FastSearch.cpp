#include "FastSearch.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <numeric>
#include <vector>

#include "MatchWindow.h"
#include "OrderedBandRunner.h"
#include "SearchKernel.h"

namespace stereomend {
namespace {

// A band is the unit handed over to the result: its rows reach the result
// one by one with a hook call after each, so on one thread the window waits
// for a whole band between two hook calls. Bands are made as tall as this
// many candidates allow (about 30 ms on one AVX-512 core, 50 ms on AVX2), so
// that a band of a 20000 pixel wide picture is 3 rows, one of a 6000 pixel
// wide picture 10 and one of a 1280 pixel wide picture 48. Each band computes
// the window's reach of 12 rows again, which costs a 3 row band about a third
// of its speed (measured: 80 million candidates ran a 20000 x 300 picture in
// 0.75 of the time 40 million did). Tiles split a band's columns so that all
// threads find work.
constexpr double kBandCandidates = 60e6;
constexpr int kMaxTileColumns = kSearchTileColumns;

struct SearchLayout {
    int firstRow;
    int lastRow;
    int firstColumn;
    int lastColumn;
    int bandRows;  // all bands but the last have this many rows
    int bandCount;
    int tileCount;
    int tileColumns;  // all tiles but the last have this many columns

    int BandFirstRow(int band) const { return firstRow + band * bandRows; }
    int BandRowCount(int band) const { return std::min(bandRows, lastRow + 1 - BandFirstRow(band)); }
    int TileFirstColumn(int tile) const { return firstColumn + tile * tileColumns; }
    int TileColumnCount(int tile) const {
        return std::min(tileColumns, lastColumn + 1 - TileFirstColumn(tile));
    }
};

SearchLayout MakeLayout(int width, int height) {
    SearchLayout layout{};
    layout.firstRow = kSearchMargin;
    layout.lastRow = height - 1 - kSearchMargin;
    layout.firstColumn = kSearchMargin;
    layout.lastColumn = width - 1 - kSearchMargin;
    const int rows = layout.lastRow - layout.firstRow + 1;
    const int columns = layout.lastColumn - layout.firstColumn + 1;
    constexpr int kCandidatesPerPixel = (2 * kMaxVerticalOffset + 1) * (kMaxLeftOffset + kMaxRightOffset + 1);
    layout.bandRows = std::clamp(static_cast<int>(kBandCandidates / (static_cast<double>(columns) * kCandidatesPerPixel)),
                                 1, kSearchTileRows);
    layout.bandCount = (rows + layout.bandRows - 1) / layout.bandRows;
    layout.tileCount = (columns + kMaxTileColumns - 1) / kMaxTileColumns;
    layout.tileColumns = (columns + layout.tileCount - 1) / layout.tileCount;
    return layout;
}

// Each pixel's offset and cost per weight, from what the kernel leaves in
// the scratch after a tile.
void KeepChoices(const SearchTile& tile, const SearchScratch& scratch, OffsetMap* offsets, CostMap* costs) {
    for (int row = 0; row < tile.rowCount; ++row) {
        for (int column = 0; column < tile.columnCount; ++column) {
            const int pixel = row * kSearchTileColumns + column;
            const int x = tile.firstColumn + column;
            const int y = tile.firstRow + row;
            int k = 0;
            int l = 0;
            if (offsets || costs)
                CandidateOffset(scratch.bestCandidate[pixel], k, l);
            if (offsets) {
                const std::size_t at = offsets->Index(x, y);
                offsets->vertical[at] = k;
                offsets->horizontal[at] = l;
                offsets->computed[at] = 1;
            }
            if (costs) {
                costs->perWeight[costs->Index(x, y)] =
                    CostPerWeight(scratch.bestCost[pixel], scratch.smallWindow[pixel] != 0);
                costs->KeepOffset(costs->Index(x, y), l);
            }
        }
    }
}

}  // namespace

void ReconstructRightImageFast(const RasterView& anaglyph, const RasterView& upsampled, const RasterView& result,
                               const RowHook& afterRow, int threadCount, OffsetMap* offsets, CostMap* costs,
                               ReachFindings* findings) {
    CheckSearchArguments(anaglyph, upsampled, result);
    if (offsets)
        *offsets = OffsetMap(result.width, result.height);
    if (costs)
        costs->Reset(result.width, result.height);
    if (result.width < 2 * kSearchMargin + 1) {
        // No pixel to compute, yet every row still gives the window its turn.
        for (int y = kSearchMargin; y <= result.height - 1 - kSearchMargin; ++y)
            if (afterRow(y))
                return;
        return;
    }
    if (result.height < 2 * kSearchMargin + 1)
        return;
    const SearchLayout layout = MakeLayout(result.width, result.height);

    const int threads = std::min(ThreadsToUse(threadCount), layout.bandCount * layout.tileCount);
    // Each thread may be one band ahead of the others, plus the band being
    // handed over.
    const int bandSlots = std::min(layout.bandCount, threads + 1);
    const std::size_t bandWords = static_cast<std::size_t>(layout.bandRows) * anaglyph.width;
    const std::unique_ptr<PixelWord[]> bands = std::make_unique<PixelWord[]>(bandWords * bandSlots);
    const auto bandRows = [&](int band) { return bands.get() + (band % bandSlots) * bandWords; };

    PerThread<SearchScratch> scratch(threads);
    // Each thread counts its own tiles' pixels at the reach's edge.
    std::vector<std::int64_t> reachEdgePixels(findings != nullptr ? threads : 0);
    OrderedBandRunner runner(layout.bandCount, layout.tileCount, threads - 1, bandSlots,
                             [&](int band, int tile, int thread) {
                                 SearchTile job;
                                 job.anaglyph = anaglyph;
                                 job.upsampled = upsampled;
                                 job.firstRow = layout.BandFirstRow(band);
                                 job.rowCount = layout.BandRowCount(band);
                                 job.firstColumn = layout.TileFirstColumn(tile);
                                 job.columnCount = layout.TileColumnCount(tile);
                                 job.output = bandRows(band);
                                 job.outputStride = anaglyph.width;
                                 job.reachEdgePixels = findings != nullptr ? &reachEdgePixels[thread] : nullptr;
                                 SearchTileFast(job, scratch.For(thread));
                                 if (offsets || costs)
                                     KeepChoices(job, scratch.For(thread), offsets, costs);
                             });

    const std::size_t rowBytes = sizeof(PixelWord) * (layout.lastColumn - layout.firstColumn + 1);
    for (int band = 0; band < layout.bandCount; ++band) {
        runner.WaitForBand(band);
        const int firstRow = layout.BandFirstRow(band);
        for (int row = 0; row < layout.BandRowCount(band); ++row) {
            std::memcpy(result.Row(firstRow + row) + layout.firstColumn,
                        bandRows(band) + static_cast<std::size_t>(row) * anaglyph.width + layout.firstColumn,
                        rowBytes);
            if (afterRow(firstRow + row))
                return;
        }
        runner.ReleaseBand(band);
    }
    if (findings != nullptr) {
        findings->computedPixels = std::int64_t{layout.lastRow - layout.firstRow + 1} *
                                   (layout.lastColumn - layout.firstColumn + 1);
        findings->reachEdgePixels = std::accumulate(reachEdgePixels.begin(), reachEdgePixels.end(), std::int64_t{0});
    }
}

}  // namespace stereomend
