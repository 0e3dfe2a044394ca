#include "ReconstructionRun.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <stdexcept>

#include "CarriedRed.h"
#include "FastSearch.h"
#include "FileAccess.h"
#include "FilledText.h"
#include "KindReconstruction.h"
#include "MatchWindow.h"
#include "OrderedBandRunner.h"
#include "Messages.h"
#include "PairCheck.h"
#include "RefineRed.h"
#include "UpsampleLeftImage.h"
#include "WideSearch.h"

namespace stereomend {

void CheckReconstructionInputs(const Bitmap& left, const Bitmap& anaglyph, Alignment alignment) {
    if (left.IsEmpty())
        throw std::runtime_error(kNoLeftImage);
    if (anaglyph.IsEmpty())
        throw std::runtime_error(kNoAnaglyphImage);
    if (AlignmentWanted(left, anaglyph, alignment)) {
        CheckAlignmentInputs(left, anaglyph);
        CheckRunFitsTheLimit(anaglyph.Width(), anaglyph.Height());
        return;
    }
    if (anaglyph.Width() != left.Width() || anaglyph.Height() != left.Height()) {
        throw std::runtime_error(
            FilledText(kRunSizeMismatch, anaglyph.Width(), anaglyph.Height(), left.Width(), left.Height()));
    }
    CheckRunFitsTheLimit(left.Width(), left.Height());
}

namespace {

bool FitsARun(int width, int height) {
    return (2 * std::int64_t{width} - 1) * (2 * std::int64_t{height} - 1) <= Bitmap::kMaxPixelCount;
}

// Whatever its shape, a picture refused for a run has more megapixels than
// the limit's quarter: rounding its count up and the limit down keeps the two
// figures apart.
constexpr std::int64_t kMega = 1000000;
constexpr long long kMostMegapixels = Bitmap::kMaxPixelCount / 4 / kMega;

long long MegapixelsOf(int width, int height) { return (std::int64_t{width} * height + kMega - 1) / kMega; }

}  // namespace

void CheckRunFitsTheLimit(int width, int height) {
    if (!FitsARun(width, height))
        throw std::runtime_error(FilledText(kLeftPictureTooLargeForRun, MegapixelsOf(width, height), kMostMegapixels));
}

PictureSizeCheck RunSizeCheck(const std::string& path) {
    return [path](const PictureSize& size) {
        if (!FitsARun(size.width, size.height))
            throw FileError(FilledText(kPictureTooLargeForRun, FullPath(path).c_str(),
                                       MegapixelsOf(size.width, size.height), kMostMegapixels),
                            0, true);
    };
}

namespace {

// Fresh pages cost the system a trap and a zeroing each: a picture of the
// size asked for keeps its memory.
bool HasSize(const Bitmap& picture, int width, int height) {
    return picture.Width() == width && picture.Height() == height;
}

}  // namespace

void BuildUpsampledLeft(Bitmap& left, Bitmap& upsampled, int threadCount) {
    const int width = 2 * left.Width() - 1;
    const int height = 2 * left.Height() - 1;
    if (!HasSize(upsampled, width, height))
        upsampled.Recreate(width, height);
    // Each left row makes two half-pixel rows of twice its width.
    const RasterView leftView = left.View();
    const RasterView upsampledView = upsampled.View();
    ForBandsOfRows(0, left.Height() - 1, 4 * left.Width(), threadCount, [&](int firstRow, int lastRow) {
        UpsampleLeftImageRows(leftView, upsampledView, firstRow, lastRow);
    });
}

void SizeResultLike(const Bitmap& left, Bitmap& result) {
    if (!HasSize(result, left.Width(), left.Height())) {
        result.Recreate(left.Width(), left.Height());
        return;
    }
    for (int y = 0; y < result.Height(); ++y)
        std::fill_n(result.ScanLine(y), result.Width(), Bitmap::kNewAreaColour);
}

namespace {

// The kind `anaglyph` chooses for these pictures, detecting it when asked.
AnaglyphMatrices ChosenAnaglyphMatrices(const RasterView& left, const RasterView& anaglyphPicture,
                                        const AnaglyphChoice& anaglyph) {
    if (anaglyph.matrices)
        return *anaglyph.matrices;
    const std::optional<AnaglyphKind> kind = DetectAnaglyphKind(left, anaglyphPicture);
    if (anaglyph.detected)
        anaglyph.detected(kind ? FilledText(kAnaglyphDetected, DisplayNameOfKind(*kind)) : kAnaglyphNotDetected);
    return MatricesOfKind(kind.value_or(AnaglyphKind::Colour));
}

}  // namespace

std::string WideSearchHint(const RunFindings& findings, const char* wideSearchChoice) {
    if (!findings.reachEdgePercent || *findings.reachEdgePercent < kWideSearchHintPercent)
        return std::string();
    return FilledText(kWideSearchHint, wideSearchChoice, *findings.reachEdgePercent);
}

namespace {

// The green of `from` into `to`, rows firstRow to lastRow, inside the
// margin that the searches leave.
void TakeGreen(const Bitmap& from, Bitmap& to, int firstRow, int lastRow) {
    for (int row = firstRow; row <= lastRow; ++row) {
        const PixelWord* source = from.ScanLine(row);
        PixelWord* target = to.ScanLine(row);
        for (int x = kSearchMargin; x < to.Width() - kSearchMargin; ++x)
            target[x] = (target[x] & ~kGreenMask) | (source[x] & kGreenMask);
    }
}

}  // namespace

RunFindings RunReconstruction(const RunPictures& pictures, SearchKind search, const PairWarningHook& goOnDespite,
                              const std::function<void()>& picturesSized, const RowHook& afterRow, OffsetMap* offsets,
                              const AnaglyphChoice& anaglyph, int threadCount, const RunExtras& extras) {
    CheckReconstructionInputs(pictures.left, pictures.anaglyph, anaglyph.alignment);
    // The left picture is replaced by the aligned one only once the run goes on.
    std::optional<LeftAligned> aligned;
    if (AlignmentWanted(pictures.left, pictures.anaglyph, anaglyph.alignment)) {
        aligned = AlignLeftToAnaglyph(pictures.left, pictures.anaglyph, anaglyph.matrices);
        if (anaglyph.aligned) {
            anaglyph.aligned(AlignmentReport(*aligned));
            if (const std::optional<std::string> outside = OutsideReport(*aligned))
                anaglyph.aligned(*outside);
        }
    }
    // The pictures as far as they show the same place: what an aligned
    // anaglyph shows beyond the left picture cannot match it.
    const auto seenByBoth = [&](Bitmap& picture) {
        return aligned ? InsideRectangle(aligned->insideSpans, picture.View()) : picture.View();
    };
    Bitmap& runLeft = aligned ? aligned->picture : pictures.left;
    AnaglyphReading reading(ChosenAnaglyphMatrices(seenByBoth(runLeft), seenByBoth(pictures.anaglyph), anaglyph));
    if (goOnDespite) {
        const std::optional<PairWarningDetails> warning =
            PairWarningFor(seenByBoth(runLeft), seenByBoth(pictures.anaglyph), reading);
        if (warning) {
            switch (goOnDespite(*warning)) {
            case PairAnswer::GoOn:
                break;
            case PairAnswer::Cancel:
                return RunFindings{};
            case PairAnswer::UseBetterKind:
                if (warning->betterKind)
                    reading = AnaglyphReading(MatricesOfKind(*warning->betterKind));
                break;
            }
        }
    }
    if (aligned)
        pictures.left = std::move(aligned->picture);
    // What lies outside the left picture is made white row by row, as the rows are finished.
    const RowHook rowDone = !aligned ? afterRow : RowHook([&](int row) {
        WhitenOutside(*aligned, row, pictures.result);
        return afterRow && afterRow(row);
    });
    BuildUpsampledLeft(pictures.left, pictures.upsampled, threadCount);
    SizeResultLike(pictures.left, pictures.result);
    if (picturesSized)
        picturesSized();
    // The search keeps a margin on every side; a picture without rows or
    // columns inside it stays white, a one-row picture too (the search
    // itself needs two rows).
    constexpr int kLeastSearched = 2 * kSearchMargin + 1;
    RunFindings findings{true, std::nullopt};
    if (pictures.left.Width() < kLeastSearched || pictures.left.Height() < kLeastSearched) {
        if (offsets)
            *offsets = OffsetMap(pictures.left.Width(), pictures.left.Height());
        if (extras.costs)
            *extras.costs = CostMap(pictures.left.Width(), pictures.left.Height());
        return findings;
    }
    // The refine step reads each pixel's cost, whether or not it is asked for.
    CostMap ownCosts;
    CostMap* costs = extras.costs ? extras.costs : (extras.refineRed ? &ownCosts : nullptr);
    // The refine step checks each offset against its neighbours'; without it
    // the map keeps none, also when an earlier run asked for them.
    if (costs)
        costs->withOffsets = extras.refineRed;
    // A colour anaglyph through a lossy file is searched, and its red
    // refined, with its green mended; the result takes the file's own green
    // back at the end, so that its green and blue are the anaglyph's as always.
    // Other kinds carry a mix of the left picture's channels instead of its
    // red: the left picture with that mix stands in for it. Where their
    // result's green and blue are not the anaglyph's own, they are made from
    // the file's anaglyph, and the refine step is not told of the noise.
    CarriedRed carried{pictures.anaglyph.View(), pictures.left.View()};
    bool carriesRed = reading.IsColour();
    Bitmap carryingLeft;
    if (!reading.IsColour() && reading.GreenShowsTheRightEye()) {
        carryingLeft.SetSize(pictures.left.Width(), pictures.left.Height());
        carriesRed = CarryMixedRed(pictures.anaglyph.View(), pictures.left.View(), carryingLeft.View(), threadCount);
        carried.left = carryingLeft.View();
    }
    const bool greenMended = carriesRed && RedsDiffer(carried);
    if (!greenMended)
        carryingLeft = Bitmap();  // `carried` is read only where the green is mended
    const bool resultTakesTheMendedGreen = greenMended && reading.SearchGivesTheRightPixel();
    Bitmap mended;
    if (greenMended) {
        mended.SetSize(pictures.anaglyph.Width(), pictures.anaglyph.Height());
        MendGreen(carried, mended.View(), threadCount);
    }
    const RasterView searchedAnaglyph = greenMended ? mended.View() : pictures.anaglyph.View();
    // Only a standard search that ran to its end leaves figures in `reach`.
    ReachFindings reach;
    bool stopped = false;
    int lastRowDone = kSearchMargin - 1;
    const RowHook searched = [&](int row) {
        lastRowDone = std::max(lastRowDone, row);
        return stopped = rowDone(row);
    };
    if (!reading.IsColour()) {
        ReconstructRightImageOfKind(reading, pictures.anaglyph.View(), pictures.left.View(), pictures.upsampled.View(),
                                    pictures.result.View(), search == SearchKind::Wide, searched, offsets, threadCount,
                                    costs, &reach, greenMended ? &searchedAnaglyph : nullptr);
    } else if (search == SearchKind::Standard) {
        ReconstructRightImageFast(searchedAnaglyph, pictures.upsampled.View(), pictures.result.View(), searched,
                                  threadCount, offsets, costs, &reach);
    } else {
        ReconstructRightImageWide(searchedAnaglyph, pictures.upsampled.View(), pictures.result.View(), searched,
                                  threadCount, offsets, costs);
    }
    // The result may hold the mended green now; its memory goes before the refine step's.
    mended = Bitmap();
    const bool refine = extras.refineRed && !stopped;
    if (refine) {
        // The carried red also tells the refine step how much noise a lossy
        // file left in the green and blue; where the reds agree there is none.
        RefineRed(*costs, pictures.result.View(), threadCount, resultTakesTheMendedGreen ? &carried : nullptr);
    }
    if (resultTakesTheMendedGreen)
        TakeGreen(pictures.anaglyph, pictures.result, kSearchMargin, lastRowDone);
    // The refine step reads across rows, and the green came back over whole
    // rows: what lies outside the left picture is made white again.
    if (aligned && (refine || greenMended))
        for (int row = 0; row < pictures.result.Height(); ++row)
            WhitenOutside(*aligned, row, pictures.result);
    if (search == SearchKind::Standard && !stopped)
        findings.reachEdgePercent = reach.ReachEdgePercent();
    return findings;
}

}  // namespace stereomend
