#include "PairCheck.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "MatchWindow.h"
#include "Messages.h"

namespace stereomend {
namespace {

constexpr int kEnergyBlock = 4;

// 1 - 2 cov / (var a + var b), from the sums of a*a, b*b and a*b: the squared
// difference of the two series relative to their sizes; 0 for equal series,
// 1 for unrelated ones.
double Departure(double sumAA, double sumBB, double sumAB) {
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
    return varA > 0 && varB > 0 ? 1.0 - cov / std::sqrt(varA * varB) : 0.0;
}

std::string Format(const char* format, double value) {
    char text[1024];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

double RedPsnrOverSearchedArea(const RasterView& left, const RasterView& anaglyph) {
    double squares = 0;
    long long count = 0;
    for (int y = kSearchMargin; y < left.height - kSearchMargin; ++y) {
        const PixelWord* leftRow = left.Row(y);
        const PixelWord* anaglyphRow = anaglyph.Row(y);
        for (int x = kSearchMargin; x < left.width - kSearchMargin; ++x) {
            const double difference = Red(leftRow[x]) - Red(anaglyphRow[x]);
            squares += difference * difference;
        }
        count += std::max(0, left.width - 2 * kSearchMargin);
    }
    if (count == 0 || squares == 0)
        return std::numeric_limits<double>::infinity();
    return 10.0 * std::log10(255.0 * 255.0 * count / squares);
}

double AnaglyphLikeness(const RasterView& picture) {
    const int blockColumns = (picture.width - 1) / kEnergyBlock;
    const int blockRows = picture.height / kEnergyBlock;
    if (blockColumns < 1 || blockRows < 1)
        return 0.0;
    std::vector<double> redEnergy(static_cast<std::size_t>(blockColumns) * blockRows);
    std::vector<double> cyanEnergy(redEnergy.size());
    double redRed = 0, cyanCyan = 0, redCyan = 0;
    for (int y = 0; y < blockRows * kEnergyBlock; ++y) {
        const PixelWord* row = picture.Row(y);
        const std::size_t blockRow = static_cast<std::size_t>(y / kEnergyBlock) * blockColumns;
        for (int x = 0; x < blockColumns * kEnergyBlock; ++x) {
            const double red = Red(row[x + 1]) - Red(row[x]);
            const double cyan = 0.5 * ((Green(row[x + 1]) - Green(row[x])) + (Blue(row[x + 1]) - Blue(row[x])));
            redRed += red * red;
            cyanCyan += cyan * cyan;
            redCyan += red * cyan;
            redEnergy[blockRow + x / kEnergyBlock] += red * red;
            cyanEnergy[blockRow + x / kEnergyBlock] += cyan * cyan;
        }
    }
    return Departure(redRed, cyanCyan, redCyan) + Decorrelation(redEnergy, cyanEnergy);
}

std::optional<std::string> PairWarning(const RasterView& left, const RasterView& anaglyph) {
    const double psnr = RedPsnrOverSearchedArea(left, anaglyph);
    if (psnr < kMinRedPsnr)
        return Format(kPairRedDiffers, psnr);
    const double anaglyphLikeness = AnaglyphLikeness(anaglyph);
    if (anaglyphLikeness < kPhotographLikeness && AnaglyphLikeness(left) > anaglyphLikeness + kSwappedLikenessMargin)
        return std::string(kPairSwapped);
    return std::nullopt;
}

}  // namespace stereomend
