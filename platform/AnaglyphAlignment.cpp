/*
 * Puts the left picture on the grid of an anaglyph of another size or crop, and reports what was
 * found. Sizes alone decide whether a run aligns and whether it may; the search then fills a
 * LeftAligned, which the later steps only read. Its insideSpans tie them together: one half-open
 * column range per anaglyph row, used to measure the uncovered share, to cut both pictures to
 * their common rectangle and to whiten result rows.
 */
#include "AnaglyphAlignment.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <stdexcept>

#include "FilledText.h"
#include "Messages.h"

namespace stereomend {

bool AlignmentWanted(const Bitmap& left, const Bitmap& anaglyph, Alignment alignment) {
    switch (alignment) {
    case Alignment::Always:
        return true;
    case Alignment::Never:
        return false;
    case Alignment::WhenSizesDiffer:
        break;
    }
    return left.Width() != anaglyph.Width() || left.Height() != anaglyph.Height();
}

void CheckAlignmentInputs(const Bitmap& left, const Bitmap& anaglyph) {
    const auto tooFar = [](int a, int b) {
        // Multiplying in 64 bits avoids overflow and keeps the limit exact: 1000 against 100
        // passes, 1001 against 100 is refused.
        return std::int64_t{a} > std::int64_t{b} * kMostAlignedSizeRatio ||
               std::int64_t{b} > std::int64_t{a} * kMostAlignedSizeRatio;
    };
    if (tooFar(left.Width(), anaglyph.Width()) || tooFar(left.Height(), anaglyph.Height())) {
        throw std::runtime_error(FilledText(kAlignSizesTooFarApart, left.Width(), left.Height(), anaglyph.Width(),
                                            anaglyph.Height(), kMostAlignedSizeRatio));
    }
    // Only the anaglyph has a floor of its own; the ratio check above already implies one for the
    // left picture, since 33 against 3 is refused and 33 against 4 passes.
    if (anaglyph.Width() < kLeastAlignedSide || anaglyph.Height() < kLeastAlignedSide) {
        throw std::runtime_error(FilledText(kAnaglyphTooSmallToAlign, anaglyph.Width(), anaglyph.Height(),
                                            kLeastAlignedSide, kLeastAlignedSide));
    }
}

namespace {

bool Credible(const PlacementFound& found) {
    // Both limits are inclusive, and a NaN in either figure fails its comparison, so it counts as
    // not found.
    return found.correlation >= kLeastFoundCorrelation && found.insideShare >= kLeastFoundInside;
}

// A figure with one decimal and a minus sign (not a hyphen) when it is
// negative; one that rounds to zero has no sign.
std::string SignedFigure(double value) {
    // Rounding comes before the sign is chosen: -0.26 becomes -0.3 and keeps its minus, while
    // -0.04 becomes negative zero, which compares equal to 0 below.
    const double rounded = std::round(value * 10) / 10;
    if (rounded == 0)
        return "0.0";
    const std::string digits = FilledText("%.1f", std::abs(rounded));
    return rounded < 0 ? "\u2212" + digits : digits;
}

}  // namespace

LeftAligned AlignLeftToAnaglyph(const Bitmap& left, const Bitmap& anaglyph,
                                const std::optional<AnaglyphMatrices>& matrices) {
    // The engine reads the pictures through views and changes neither.
    const RasterView leftView = const_cast<Bitmap&>(left).View();
    const RasterView anaglyphView = const_cast<Bitmap&>(anaglyph).View();
    const AnaglyphMatrices firstMatrices = matrices.value_or(MatricesOfKind(AnaglyphKind::Colour));
    LeftAligned aligned;
    // The search leaves the left picture resampled onto the anaglyph's grid.
    aligned.picture = Bitmap(anaglyph.Width(), anaglyph.Height());
    const RasterView alignedView = aligned.picture.View();
    aligned.found = FindAnaglyphInLeft(leftView, anaglyphView, firstMatrices, &alignedView);
    // Must come before kind detection, which compares pixels that correspond only if the placement
    // is right.
    if (!Credible(aligned.found))
        throw std::runtime_error(kAnaglyphNotFound);
    if (!matrices) {
        // These spans belong to the first placement and serve detection only.
        const std::vector<ColumnSpan> inside = InsideSpans(aligned.found.placement, anaglyph.Width(),
                                                           anaglyph.Height(), left.Width(), left.Height());
        const std::optional<AnaglyphKind> kind =
            DetectAnaglyphKind(InsideRectangle(inside, aligned.picture.View()), InsideRectangle(inside, anaglyphView));
        // When detection agrees with the first guess, a second search has nothing new to predict
        // the red from.
        if (kind && MatricesOfKind(*kind) != firstMatrices) {
            // A separate bitmap keeps the first picture intact in case the second placement is
            // rejected; that is no error, and the first result then stands.
            Bitmap picture(anaglyph.Width(), anaglyph.Height());
            const RasterView pictureView = picture.View();
            const PlacementFound again = RefineAnaglyphPlacement(leftView, anaglyphView, MatricesOfKind(*kind),
                                                                 aligned.found.placement, &pictureView);
            if (Credible(again)) {
                aligned.found = again;
                aligned.picture = std::move(picture);
            }
        }
    }
    // Computed afresh because the refinement may have replaced the placement.
    aligned.insideSpans = InsideSpans(aligned.found.placement, anaglyph.Width(), anaglyph.Height(), left.Width(),
                                      left.Height());
    aligned.anaglyphWidth = anaglyph.Width();
    return aligned;
}

std::string AlignmentReport(const LeftAligned& aligned) {
    const AnaglyphPlacement& placement = aligned.found.placement;
    // The scale is inverted into per cent, so 2 reads as 50, and the angle goes from radians to
    // degrees, so 0.01 reads as 0.6.
    return FilledText(kAnaglyphFound, 100 / placement.scale, SignedFigure(placement.shiftX).c_str(),
                      SignedFigure(placement.shiftY).c_str(),
                      SignedFigure(placement.angle * 180 / std::numbers::pi).c_str());
}

std::optional<std::string> OutsideReport(const LeftAligned& aligned) {
    std::int64_t inside = 0;
    for (const ColumnSpan& span : aligned.insideSpans)
        inside += span.end - span.first;
    const std::int64_t all = std::int64_t{aligned.anaglyphWidth} * static_cast<std::int64_t>(aligned.insideSpans.size());
    // Also catches an empty span list, where the division below would be by zero.
    if (inside == all)
        return std::nullopt;
    return FilledText(kAnaglyphPartlyOutside, 100.0 * double(all - inside) / double(all));
}

RasterView InsideRectangle(const std::vector<ColumnSpan>& insideSpans, const RasterView& picture) {
    int widest = 0;
    for (const ColumnSpan& span : insideSpans)
        widest = std::max(widest, span.end - span.first);
    // Rows this long lie next to each other: the anaglyph's square cuts the
    // left picture's in a convex shape.
    const int longEnough = widest - widest / 10;
    int firstRow = -1, lastRow = -1, firstColumn = 0, endColumn = picture.width;
    for (int row = 0; row < static_cast<int>(insideSpans.size()) && row < picture.height; ++row) {
        const ColumnSpan span = insideSpans[row];
        // Without the test for zero, a picture with no inside pixels would have every empty row
        // accepted, as longEnough is then 0 too.
        if (widest == 0 || span.end - span.first < longEnough)
            continue;
        if (firstRow < 0)
            firstRow = row;
        lastRow = row;
        // Intersects the accepted rows: 2 to 100 and 5 to 103 leave 5 to 100.
        firstColumn = std::max(firstColumn, span.first);
        endColumn = std::min(endColumn, span.end);
    }
    if (firstRow < 0 || endColumn <= firstColumn)
        return picture;
    // The view shares the pixels and stride of `picture`, so it must not outlive them.
    return RasterView{picture.Row(firstRow) + firstColumn, picture.rowStride, endColumn - firstColumn,
                      lastRow - firstRow + 1};
}

// Needs only the spans, so it still works after the aligned picture has been moved out, and
// repeating it on a row is harmless. An empty span whitens the whole row.
void WhitenOutside(const LeftAligned& aligned, int row, Bitmap& result) {
    if (row < 0 || row >= result.Height() || row >= static_cast<int>(aligned.insideSpans.size()))
        return;
    PixelWord* pixels = result.ScanLine(row);
    const ColumnSpan span = aligned.insideSpans[row];
    for (int x = 0; x < result.Width(); ++x)
        if (x < span.first || x >= span.end)
            pixels[x] = Bitmap::kNewAreaColour;
}

}  // namespace stereomend
