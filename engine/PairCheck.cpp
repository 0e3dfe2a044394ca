/*
 * Judges from pixel values alone whether two pictures fit together as left picture and anaglyph,
 * and which is which. One measure compares the anaglyph's red with the red expected from the left
 * picture; the others look at how well a picture's red goes with its own green and blue.
 * PairWarningFor turns these into a message, trying the red first and a swapped pair only when the
 * red raises no objection. TellAnaglyphApart uses them to put two pictures in order. No state is
 * kept between calls.
 */
#include "PairCheck.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <vector>

#include "FilledText.h"
#include "MatchWindow.h"
#include "Messages.h"

namespace stereomend {
namespace {

// Side in pixels of the square blocks that both block measures use; columns and rows that do not
// fill a block are left out.
constexpr int kEnergyBlock = 4;

// 1 - 2 cov / (var a + var b), from the sums of a*a, b*b and a*b: the squared
// difference of the two series relative to their sizes; 0 for equal series,
// 1 for unrelated ones.
double Departure(double sumAA, double sumBB, double sumAB) {
    // Opposite series give 2, the largest value. Two series without any change give 0 instead of a
    // division by zero.
    const double sizes = sumAA + sumBB;
    return sizes > 0 ? 1.0 - 2.0 * sumAB / sizes : 0.0;
}

// 1 - the correlation of the two series: 0 when they rise and fall together.
double Decorrelation(const std::vector<double>& a, const std::vector<double>& b) {
    const std::size_t n = a.size();
    if (n < 2)
        return 0.0;
    double meanA = 0, meanB = 0;
    for (std::size_t i = 0; i < n; ++i) {
        meanA += a[i];
        meanB += b[i];
    }
    meanA /= n;
    meanB /= n;
    double varA = 0, varB = 0, cov = 0;
    for (std::size_t i = 0; i < n; ++i) {
        varA += (a[i] - meanA) * (a[i] - meanA);
        varB += (b[i] - meanB) * (b[i] - meanB);
        cov += (a[i] - meanA) * (b[i] - meanB);
    }
    // A series that never varies has no correlation, so it counts as 0, no departure, rather than
    // dividing by zero.
    return varA > 0 && varB > 0 ? 1.0 - cov / std::sqrt(varA * varB) : 0.0;
}

// The anaglyph's red against `predicted` of the left picture's pixels over
// the area the search computes, as a peak signal-to-noise ratio in dB.
template <typename Prediction>
double RedPsnr(const RasterView& left, const RasterView& anaglyph, const Prediction& predicted) {
    // Loops over the left picture's size, so the anaglyph must be at least as large.
    double squares = 0;
    long long count = 0;
    for (int y = kSearchMargin; y < left.height - kSearchMargin; ++y) {
        const PixelWord* leftRow = left.Row(y);
        const PixelWord* anaglyphRow = anaglyph.Row(y);
        for (int x = kSearchMargin; x < left.width - kSearchMargin; ++x) {
            const double difference = predicted(leftRow[x]) - Red(anaglyphRow[x]);
            squares += difference * difference;
        }
        count += std::max(0, left.width - 2 * kSearchMargin);
    }
    // Covers both an empty searched area and a perfect match, and keeps the division below from
    // meeting a zero.
    if (count == 0 || squares == 0)
        return std::numeric_limits<double>::infinity();
    // A red that is off by 10 everywhere gives 10 log10(65025 / 100), about 28.1 dB. Off by 16 it
    // is 24.05 dB, just above kMinRedPsnr, and off by 17 it is 23.5 dB, below it.
    return 10.0 * std::log10(255.0 * 255.0 * count / squares);
}


}  // namespace

double RedPsnrOverSearchedArea(const RasterView& left, const RasterView& anaglyph) {
    return RedPsnr(left, anaglyph, [](PixelWord leftPixel) { return static_cast<double>(Red(leftPixel)); });
}

double PredictedRedPsnr(const RasterView& left, const RasterView& anaglyph, const AnaglyphReading& reading) {
    // Where the prediction is the left picture's own red, as for a colour
    // anaglyph, that red is taken as it is: the same figures, sooner.
    const AnaglyphMatrices& matrices = reading.Matrices();
    const auto weight = [&](int channel) { return matrices.left[0][channel] + matrices.right[0][channel]; };
    // The comparison is exact: weights even slightly off 1, 0, 0 take the general path below.
    if (weight(0) == 1.0 && weight(1) == 0.0 && weight(2) == 0.0)
        return RedPsnrOverSearchedArea(left, anaglyph);
    return RedPsnr(left, anaglyph, [&](PixelWord leftPixel) { return reading.PredictedRed(leftPixel); });
}

double AnaglyphLikeness(const RasterView& picture) {
    // Each change reads the pixel to its right, so the last column starts no change: a width of 9
    // gives 2 blocks, a width of 8 only 1.
    const int blockColumns = (picture.width - 1) / kEnergyBlock;
    const int blockRows = picture.height / kEnergyBlock;
    if (blockColumns < 1 || blockRows < 1)
        return 0.0;
    // The sums are taken in integers of the red's change and of twice the
    // cyan's: every product and sum is a whole number of quarters far below
    // 2^50, so a double holds each of them exactly, whatever the order.
    std::vector<double> redEnergy(static_cast<std::size_t>(blockColumns) * blockRows);
    std::vector<double> cyanEnergy(redEnergy.size());
    std::vector<std::int32_t> redBlock(blockColumns);
    std::vector<std::int32_t> cyanBlock(blockColumns);  // of twice the cyan
    std::int64_t redRed = 0, cyanCyan = 0, redCyan = 0;
    for (int y = 0; y < blockRows * kEnergyBlock; ++y) {
        const PixelWord* row = picture.Row(y);
        for (int block = 0; block < blockColumns; ++block) {
            std::int32_t redSquares = 0, cyanSquares = 0, products = 0;
            for (int x = block * kEnergyBlock; x < (block + 1) * kEnergyBlock; ++x) {
                const std::int32_t red = Red(row[x + 1]) - Red(row[x]);
                // The sum of green's and blue's changes is twice their mean, hence the factor 0.25
                // on its squares and 0.5 on its products later. If all three channels change by
                // 10, red is 10 and cyan 20: the scaled sums are 100, 100 and 100, and Departure
                // gives 0.
                const std::int32_t cyan = (Green(row[x + 1]) - Green(row[x])) + (Blue(row[x + 1]) - Blue(row[x]));
                redSquares += red * red;
                cyanSquares += cyan * cyan;
                products += red * cyan;
            }
            redBlock[block] += redSquares;
            cyanBlock[block] += cyanSquares;
            redRed += redSquares;
            cyanCyan += cyanSquares;
            redCyan += products;
        }
        // The last row of a block row: its energies are stored and the running sums cleared for
        // the next one.
        if (y % kEnergyBlock == kEnergyBlock - 1) {
            const std::size_t blockRow = static_cast<std::size_t>(y / kEnergyBlock) * blockColumns;
            for (int block = 0; block < blockColumns; ++block) {
                redEnergy[blockRow + block] = redBlock[block];
                cyanEnergy[blockRow + block] = 0.25 * cyanBlock[block];
            }
            std::fill(redBlock.begin(), redBlock.end(), 0);
            std::fill(cyanBlock.begin(), cyanBlock.end(), 0);
        }
    }
    return Departure(static_cast<double>(redRed), 0.25 * static_cast<double>(cyanCyan),
                     0.5 * static_cast<double>(redCyan)) +
           Decorrelation(redEnergy, cyanEnergy);
}

double SharedRedEdgeAgreement(const RasterView& picture, const RasterView& other) {
    const int columns = picture.width / kEnergyBlock;
    const int rows = picture.height / kEnergyBlock;
    // Every edge needs a block to the right and one below, so a single row or column of blocks has
    // none.
    if (columns < 2 || rows < 2)
        return 0.0;
    // Per block: the two pictures' red, summed, and this picture's green
    // and blue, summed.
    std::vector<int> red(static_cast<std::size_t>(columns) * rows);
    std::vector<int> cyan(red.size());
    for (int y = 0; y < rows * kEnergyBlock; ++y) {
        const PixelWord* row = picture.Row(y);
        const PixelWord* otherRow = other.Row(y);
        const std::size_t blockRow = static_cast<std::size_t>(y / kEnergyBlock) * columns;
        for (int x = 0; x < columns * kEnergyBlock; ++x) {
            // Sums serve as well as averages, because a common factor cancels in the final ratio.
            // Adding both pictures' red makes this series the same whichever picture is asked
            // about.
            red[blockRow + x / kEnergyBlock] += Red(row[x]) + Red(otherRow[x]);
            cyan[blockRow + x / kEnergyBlock] += Green(row[x]) + Blue(row[x]);
        }
    }
    double redCyan = 0, redRed = 0, cyanCyan = 0;
    for (int y = 0; y + 1 < rows; ++y)
        for (int x = 0; x + 1 < columns; ++x) {
            const std::size_t at = static_cast<std::size_t>(y) * columns + x;
            // Strength of the edge at a block, from its steps to the right and downwards; the
            // direction is dropped.
            const double redEdge = std::hypot(red[at + 1] - red[at], red[at + columns] - red[at]);
            const double cyanEdge = std::hypot(cyan[at + 1] - cyan[at], cyan[at + columns] - cyan[at]);
            redCyan += redEdge * cyanEdge;
            redRed += redEdge * redEdge;
            cyanCyan += cyanEdge * cyanEdge;
        }
    // No mean is subtracted, and strengths are not negative, so the result lies between 0 and 1.
    return redRed > 0 && cyanCyan > 0 ? redCyan / std::sqrt(redRed * cyanCyan) : 0.0;
}

AnaglyphToldApart TellAnaglyphApart(const RasterView& first, const RasterView& second) {
    if (first.width == second.width && first.height == second.height &&
        RedPsnrOverSearchedArea(first, second) >= kMinRedPsnr) {
        const double firstAgreement = SharedRedEdgeAgreement(first, second);
        const double secondAgreement = SharedRedEdgeAgreement(second, first);
        // A tie, as for two identical pictures, decides nothing and falls through to the likeness.
        if (firstAgreement != secondAgreement)
            return {firstAgreement < secondAgreement, false};
    }
    const double firstLikeness = AnaglyphLikeness(first);
    const double secondLikeness = AnaglyphLikeness(second);
    const std::int64_t firstPixels = std::int64_t{first.width} * first.height;
    const std::int64_t secondPixels = std::int64_t{second.width} * second.height;
    // Pictures of different shape but equal pixel count also end here; on a tie the second is
    // taken as the anaglyph.
    if (firstPixels == secondPixels)
        return {firstLikeness > secondLikeness, false};
    const bool firstIsSmaller = firstPixels < secondPixels;
    const double smallerLikeness = firstIsSmaller ? firstLikeness : secondLikeness;
    const double largerLikeness = firstIsSmaller ? secondLikeness : firstLikeness;
    // The larger is the anaglyph only if both conditions hold: scores of 0.2 for the smaller and
    // 0.6 for the larger do it, while a smaller one scoring 0.5 stays the anaglyph whatever the
    // larger scores.
    if (smallerLikeness < kPhotographLikeness && largerLikeness > smallerLikeness + kSwappedLikenessMargin)
        return {!firstIsSmaller, false};
    return {firstIsSmaller, true};
}

std::optional<PairWarningDetails> PairWarningFor(const RasterView& left, const RasterView& anaglyph,
                                                 const AnaglyphReading& reading) {
    const double psnr = PredictedRedPsnr(left, anaglyph, reading);
    // Empty for matrices that belong to no known kind; the text then uses the custom name, and any
    // detected kind counts as another one.
    const std::optional<AnaglyphKind> readAs = KindOfMatrices(reading.Matrices());
    const char* readAsName = readAs ? DisplayNameOfKind(*readAs) : kCustomAnaglyphKind;
    // Another kind whose prediction the red matches, and clearly better.
    std::optional<AnaglyphKind> better = DetectAnaglyphKind(left, anaglyph);
    double betterPsnr = 0;
    if (better && better != readAs) {
        betterPsnr = PredictedRedPsnr(left, anaglyph, AnaglyphReading(MatricesOfKind(*better)));
        // Both limits must be met: a reading at 22 dB needs a rival of at least 25 dB, one at 15
        // dB a rival of at least 24 dB.
        if (betterPsnr < std::max(kMinRedPsnr, psnr + kClearlyBetterPsnr))
            better.reset();
    } else {
        better.reset();
    }
    PairWarningDetails details;
    if (psnr < kMinRedPsnr)
        details.text = readAs == AnaglyphKind::Colour ? FilledText(kPairRedDiffers, psnr)
                                                      : FilledText(kPairRedDiffersForKind, readAsName, psnr);
    else if (better)
        details.text = FilledText(kPairOtherKindFitsBetter, readAsName, psnr);
    // A text exists when the red differs or another kind fits better. The swap check below is then
    // skipped, so one pair gets one kind of warning.
    if (!details.text.empty()) {
        if (better) {
            details.text += FilledText(kPairFitsOtherKind, DisplayNameOfKind(*better), betterPsnr);
            details.betterKind = better;
        }
        return details;
    }
    const double anaglyphLikeness = AnaglyphLikeness(anaglyph);
    // The left picture is measured only if the anaglyph scores like a photograph.
    if (anaglyphLikeness < kPhotographLikeness && AnaglyphLikeness(left) > anaglyphLikeness + kSwappedLikenessMargin)
        return PairWarningDetails{kPairSwapped, std::nullopt};
    return std::nullopt;
}

std::optional<std::string> PairWarning(const RasterView& left, const RasterView& anaglyph) {
    std::optional<PairWarningDetails> details =
        PairWarningFor(left, anaglyph, AnaglyphReading(MatricesOfKind(AnaglyphKind::Colour)));
    if (!details)
        return std::nullopt;
    return std::move(details->text);
}

}  // namespace stereomend
