#include "AnaglyphKind.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "AnaglyphViews.h"
#include "FilledText.h"
#include "MatchWindow.h"
#include "Messages.h"
#include "RedFit.h"

namespace stereomend {
namespace {

using Row = std::array<double, 3>;
constexpr Row kNoChannel{0, 0, 0};
constexpr Row kLuma{0.299, 0.587, 0.114};

struct KindEntry {
    AnaglyphKind kind;
    const char* optionName;
    const char* displayName;
    AnaglyphMatrices matrices;
};

// Colour: the left eye's red, the right eye's green and blue.
constexpr AnaglyphMatrices::Matrix kLeftRed{{{1, 0, 0}, kNoChannel, kNoChannel}};
constexpr AnaglyphMatrices::Matrix kRightGreenBlue{{kNoChannel, {0, 1, 0}, {0, 0, 1}}};

const KindEntry kKinds[] = {
    {AnaglyphKind::Colour, "colour", "Colour", {kLeftRed, kRightGreenBlue}},
    {AnaglyphKind::HalfColour, "half-colour", "Half-colour", {{{kLuma, kNoChannel, kNoChannel}}, kRightGreenBlue}},
    {AnaglyphKind::Optimized, "optimized", "Optimized", {{{{0, 0.7, 0.3}, kNoChannel, kNoChannel}}, kRightGreenBlue}},
    {AnaglyphKind::Grey, "grey", "Grey", {{{kLuma, kNoChannel, kNoChannel}}, {{kNoChannel, kLuma, kLuma}}}},
    {AnaglyphKind::True, "true", "True", {{{kLuma, kNoChannel, kNoChannel}}, {{kNoChannel, kNoChannel, kLuma}}}},
    {AnaglyphKind::Dubois,
     "dubois",
     "Dubois",
     {{{{0.437, 0.449, 0.164}, {-0.062, -0.062, -0.024}, {-0.048, -0.050, -0.017}}},
      {{{-0.011, -0.032, -0.007}, {0.377, 0.761, 0.009}, {-0.026, -0.093, 1.234}}}}},
};

const KindEntry& EntryOf(AnaglyphKind kind) {
    for (const KindEntry& entry : kKinds)
        if (entry.kind == kind)
            return entry;
    throw std::invalid_argument("unknown anaglyph kind");
}

constexpr int kFractionBits = 16;
constexpr double kOne = 1 << kFractionBits;
constexpr std::int32_t kHalf = 1 << (kFractionBits - 1);

std::int32_t Fixed(double value) { return static_cast<std::int32_t>(std::lround(value * kOne)); }

// The lowest and highest value of row * pixel over all pixels, in units of 255.
double Lowest(const Row& row) {
    double sum = 0;
    for (double weight : row)
        sum += std::min(0.0, weight);
    return sum;
}
double Highest(const Row& row) {
    double sum = 0;
    for (double weight : row)
        sum += std::max(0.0, weight);
    return sum;
}

bool IsZero(const Row& row) { return row == kNoChannel; }

// Rounds half away from zero, as std::lround, after clamping to 0..255;
// adding a half and truncating gives the same for every value from 0.5 up.
int Rounded(double value) {
    const double clamped = std::clamp(value, 0.0, 255.0);
    return clamped < 0.5 ? 0 : static_cast<int>(clamped + 0.5);
}

PixelWord Word(int red, int green, int blue) {
    return (static_cast<PixelWord>(red) << 16) | (static_cast<PixelWord>(green) << 8) | static_cast<PixelWord>(blue);
}

}  // namespace

AnaglyphMatrices MatricesOfKind(AnaglyphKind kind) { return EntryOf(kind).matrices; }
const char* OptionNameOfKind(AnaglyphKind kind) { return EntryOf(kind).optionName; }
const char* DisplayNameOfKind(AnaglyphKind kind) { return EntryOf(kind).displayName; }

std::optional<AnaglyphKind> KindOfOptionName(std::string_view name) {
    for (const KindEntry& entry : kKinds)
        if (name == entry.optionName)
            return entry.kind;
    return std::nullopt;
}

std::optional<AnaglyphKind> KindOfMatrices(const AnaglyphMatrices& matrices) {
    for (const KindEntry& entry : kKinds)
        if (matrices == entry.matrices)
            return entry.kind;
    return std::nullopt;
}

AnaglyphMatrices ParseAnaglyphMatrices(std::string_view text) {
    std::vector<double> numbers;
    std::size_t at = 0;
    while (at < text.size()) {
        const char c = text[at];
        if (c == '#') {
            const std::size_t lineEnd = text.find('\n', at);
            at = lineEnd == std::string_view::npos ? text.size() : lineEnd;
            continue;
        }
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++at;
            continue;
        }
        std::size_t wordEnd = at;
        while (wordEnd < text.size() && !std::isspace(static_cast<unsigned char>(text[wordEnd])) &&
               text[wordEnd] != '#')
            ++wordEnd;
        const std::string_view word = text.substr(at, wordEnd - at);
        // from_chars takes no leading '+'; a number may have one.
        const std::string_view digits = word.starts_with('+') ? word.substr(1) : word;
        double value = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (error != std::errc() || end != digits.data() + digits.size() || !std::isfinite(value)) {
            throw std::invalid_argument(
                FilledText(kAnaglyphMatrixNotANumber, std::string(word.substr(0, 40)).c_str()));
        }
        numbers.push_back(value);
        at = wordEnd;
    }
    if (numbers.size() != 18)
        throw std::invalid_argument(FilledText(kAnaglyphMatrixCount, static_cast<int>(numbers.size())));
    AnaglyphMatrices matrices{};
    for (int i = 0; i < 9; ++i) {
        matrices.left[i / 3][i % 3] = numbers[i];
        matrices.right[i / 3][i % 3] = numbers[9 + i];
    }
    AnaglyphReading{matrices};  // refuses matrices without a solution
    return matrices;
}

AnaglyphReading::AnaglyphReading(const AnaglyphMatrices& matrices) : matrices_(matrices) {
    const Row& rightGreen = matrices.right[1];
    const Row& rightBlue = matrices.right[2];
    // The right eye's green and blue in the anaglyph's green and blue.
    const double gg = rightGreen[1], gb = rightGreen[2], bg = rightBlue[1], bb = rightBlue[2];
    const double determinant = gg * bb - gb * bg;
    const double size = std::max({std::abs(gg), std::abs(gb), std::abs(bg), std::abs(bb)});
    if (size > 0 && std::abs(determinant) > 1e-3 * size * size) {
        equations_ = Equations::Two;
        inverse_ = {{{bb / determinant, -gb / determinant}, {-bg / determinant, gg / determinant}}};
    } else {
        // The rows are proportional: one equation, whose weights are the
        // first row that has any. When both rows have some, the blue one is
        // ratio times the green one, and the two right sides are combined by
        // least squares.
        equations_ = Equations::One;
        const bool greenSeen = gg != 0 || gb != 0;
        weightGreen_ = greenSeen ? gg : bg;
        weightBlue_ = greenSeen ? gb : bb;
        // Scaling the matched place's green and blue meets the equation only
        // when both weigh in the same direction.
        if (weightGreen_ < 0 || weightBlue_ < 0 || weightGreen_ + weightBlue_ <= 0)
            throw std::invalid_argument(kAnaglyphMatrixUnsolvable);
        const double ratio = greenSeen ? (bg * gg + bb * gb) / (gg * gg + gb * gb) : 0.0;
        shareGreen_ = greenSeen ? 1.0 / (1.0 + ratio * ratio) : 0.0;
        shareBlue_ = greenSeen ? ratio / (1.0 + ratio * ratio) : 1.0;
    }

    // Each channel's range, target and candidate together, in units of 255.
    const auto range = [&](int channel, double& lowest, double& highest) {
        const Row& own = matrices.right[channel];
        const Row& left = matrices.left[channel];
        lowest = std::min(Lowest(own), -Highest(left));
        highest = std::max(Highest(own), 1.0 - Lowest(left));
    };
    double greenLowest = 0, greenHighest = 0, blueLowest = 0, blueHighest = 0;
    range(1, greenLowest, greenHighest);
    range(2, blueLowest, blueHighest);
    scale_ = 1.0 / std::max(greenHighest - greenLowest, blueHighest - blueLowest);
    const auto view = [&](int channel, double lowest) {
        ChannelView result{};
        if (IsZero(matrices.right[channel]))
            return result;  // compared as 0 on both sides
        const Row& fromRight = matrices.right[channel];
        const Row& fromLeft = matrices.left[channel];
        const std::int32_t constant = Fixed(-lowest * 255.0 * scale_) + kHalf;
        result.candidate = {Fixed(fromRight[0] * scale_), Fixed(fromRight[1] * scale_), Fixed(fromRight[2] * scale_),
                            0, constant};
        result.target = {Fixed(-fromLeft[0] * scale_), Fixed(-fromLeft[1] * scale_), Fixed(-fromLeft[2] * scale_),
                         Fixed(scale_), constant};
        return result;
    };
    green_ = view(1, greenLowest);
    blue_ = view(2, blueLowest);

    // The right eye's green and blue (two equations), or the one equation's
    // right side, as sums over the left pixel, the anaglyph's green and blue
    // and the right eye's red.
    const auto rest = [&](int channel) {
        const Row& fromLeft = matrices.left[channel];
        return Solution{-fromLeft[0], -fromLeft[1], -fromLeft[2], channel == 1 ? 1.0 : 0.0, channel == 2 ? 1.0 : 0.0,
                        -matrices.right[channel][0]};
    };
    const auto combined = [](double first, const Solution& a, double second, const Solution& b) {
        Solution sum;
        for (std::size_t i = 0; i < sum.size(); ++i)
            sum[i] = first * a[i] + second * b[i];
        return sum;
    };
    const Solution greenRest = rest(1), blueRest = rest(2);
    if (equations_ == Equations::Two) {
        green_.solution = combined(inverse_[0][0], greenRest, inverse_[0][1], blueRest);
        blue_.solution = combined(inverse_[1][0], greenRest, inverse_[1][1], blueRest);
    } else {
        green_.solution = combined(shareGreen_, greenRest, shareBlue_, blueRest);
    }
}

bool AnaglyphReading::ViewsAreThePictures() const {
    constexpr std::int32_t kFixedOne = 1 << kFractionBits;
    return green_.candidate == ChannelWeights{0, kFixedOne, 0, 0, kHalf} &&
           blue_.candidate == ChannelWeights{0, 0, kFixedOne, 0, kHalf} &&
           green_.target == ChannelWeights{0, 0, 0, kFixedOne, kHalf} &&
           blue_.target == ChannelWeights{0, 0, 0, kFixedOne, kHalf};
}

bool AnaglyphReading::SearchGivesTheRightPixel() const {
    return ViewsAreThePictures() && equations_ == Equations::Two && green_.solution == Solution{0, 0, 0, 1, 0, 0} &&
           blue_.solution == Solution{0, 0, 0, 0, 1, 0};
}

bool AnaglyphReading::GreenShowsTheRightEye() const {
    return matrices_.right[1] != AnaglyphMatrices::Matrix::value_type{};
}

void AnaglyphReading::PrepareTarget(const RasterView& anaglyph, const RasterView& left,
                                    const RasterView& target) const {
    for (int y = 0; y < anaglyph.height; ++y)
        ViewRow(left.Row(y), anaglyph.Row(y), target.Row(y), anaglyph.width, green_.target, blue_.target, 0);
}

void AnaglyphReading::PrepareCandidates(const RasterView& upsampled) const {
    for (int y = 0; y < upsampled.height; ++y) {
        PixelWord* row = upsampled.Row(y);
        ViewRow(row, row, row, upsampled.width, green_.candidate, blue_.candidate, kRedMask);
    }
}

void AnaglyphReading::RightRow(const PixelWord* anaglyph, const PixelWord* left, const PixelWord* matched,
                               PixelWord* result, int count) const {
    const auto sum = [](const Solution& weights, PixelWord a, PixelWord l, int red) {
        return weights[0] * Red(l) + weights[1] * Green(l) + weights[2] * Blue(l) + weights[3] * Green(a) +
               weights[4] * Blue(a) + weights[5] * red;
    };
    for (int x = 0; x < count; ++x) {
        const int red = Red(result[x]);
        if (equations_ == Equations::Two) {
            result[x] = Word(red, Rounded(sum(green_.solution, anaglyph[x], left[x], red)),
                             Rounded(sum(blue_.solution, anaglyph[x], left[x], red)));
            continue;
        }
        const double wanted = sum(green_.solution, anaglyph[x], left[x], red);
        const double matchedSum = weightGreen_ * Green(matched[x]) + weightBlue_ * Blue(matched[x]);
        if (matchedSum < 0.5) {
            // The matched place is black in green and blue: grey meets the equation.
            const int grey = Rounded(wanted / (weightGreen_ + weightBlue_));
            result[x] = Word(red, grey, grey);
        } else {
            const double factor = wanted / matchedSum;
            result[x] = Word(red, Rounded(factor * Green(matched[x])), Rounded(factor * Blue(matched[x])));
        }
    }
}

double AnaglyphReading::PredictedRed(PixelWord left) const {
    const Row& fromLeft = matrices_.left[0];
    const Row& fromRight = matrices_.right[0];
    const double red = (fromLeft[0] + fromRight[0]) * Red(left) + (fromLeft[1] + fromRight[1]) * Green(left) +
                       (fromLeft[2] + fromRight[2]) * Blue(left);
    return std::clamp(red, 0.0, 255.0);
}

namespace {

// Detection fits the anaglyph's red on the means of about this many blocks
// of this many pixels square.
constexpr double kDetectionSamples = 20000;
constexpr int kDetectionBlock = 4;
// The fit must explain at least this share of the red's variance, and the
// red must follow the left picture's channels with weights of at least this
// sum; a left picture of another scene does neither.
constexpr double kLeastExplained = 0.8;
constexpr double kLeastWeightSum = 0.5;
// The fitted weights, scaled to sum 1, lie at most this far from a kind's
// (its left and right red rows together, which also sum 1). The kinds' rows
// lie at least 0.21 apart (half-colour and Dubois), so a fit this close to
// one is farther from all others. Measured on made-up scenes: at most 0.03
// as made, 0.07 after a JPEG file of quality 90.
constexpr double kMostDistance = 0.1;
// Of the kinds whose red is the left's luma: green and blue count as equal
// (grey) when they differ on average by less than this share of their mean,
// and green counts as black (true) when its mean is below this share of
// blue's; both leave room for a JPEG file's colour errors.
constexpr double kGreyDifferenceShare = 0.06;
constexpr double kTrueGreenShare = 0.08;

// The weights of R, G and B of a fit, scaled to sum 1, and the share of the
// red's variance they explain; nothing when the red does not follow the
// channels or they do not tell the weights apart.
std::optional<std::pair<std::array<double, 3>, double>> ScaledWeights(const RedFit& fit) {
    const double redVariation = fit.redSquares - fit.redSum * fit.redSum / fit.count;
    const std::optional<std::array<double, 4>> weights = redVariation > 0 ? fit.Mix() : std::nullopt;
    if (!weights)
        return std::nullopt;
    double explainedSquares = 0;
    for (int i = 0; i < 4; ++i)
        explainedSquares += (*weights)[i] * fit.withRed[i];
    const double explained = 1.0 - (fit.redSquares - explainedSquares) / redVariation;
    const double weightSum = (*weights)[0] + (*weights)[1] + (*weights)[2];
    if (weightSum < kLeastWeightSum)
        return std::nullopt;
    return std::pair{std::array<double, 3>{(*weights)[0] / weightSum, (*weights)[1] / weightSum,
                                           (*weights)[2] / weightSum},
                     explained};
}

}  // namespace

std::optional<AnaglyphKind> DetectAnaglyphKind(const RasterView& left, const RasterView& anaglyph) {
    // The fit is made on the means of blocks, so that a JPEG file's coarser
    // colours (which blur an anaglyph's red most) do not weaken it.
    const int blockColumns = (left.width - 2 * kSearchMargin) / kDetectionBlock;
    const int blockRows = (left.height - 2 * kSearchMargin) / kDetectionBlock;
    if (blockColumns < 1 || blockRows < 1)
        return std::nullopt;
    const int step =
        std::max(1, static_cast<int>(std::sqrt(static_cast<double>(blockColumns) * blockRows / kDetectionSamples)));

    // Some tools brighten the red with a gamma of 1.5: a second fit undoes that.
    static const std::array<double, 256> kRedUndone = [] {
        std::array<double, 256> undone{};
        for (int red = 0; red < 256; ++red)
            undone[red] = 255.0 * std::pow(red / 255.0, 1.5);
        return undone;
    }();
    RedFit asStored, undoingGamma;
    double count = 0, greenSum = 0, blueSum = 0, greenBlueDifference = 0;
    for (int blockRow = 0; blockRow < blockRows; blockRow += step) {
        for (int blockColumn = 0; blockColumn < blockColumns; blockColumn += step) {
            std::array<double, 4> sample{0, 0, 0, 1};
            double red = 0, redUndone = 0;
            for (int y = 0; y < kDetectionBlock; ++y) {
                const int row = kSearchMargin + blockRow * kDetectionBlock + y;
                const PixelWord* leftRow = left.Row(row) + kSearchMargin + blockColumn * kDetectionBlock;
                const PixelWord* anaglyphRow = anaglyph.Row(row) + kSearchMargin + blockColumn * kDetectionBlock;
                for (int x = 0; x < kDetectionBlock; ++x) {
                    const PixelWord l = leftRow[x];
                    const PixelWord a = anaglyphRow[x];
                    sample[0] += Red(l);
                    sample[1] += Green(l);
                    sample[2] += Blue(l);
                    red += Red(a);
                    redUndone += kRedUndone[Red(a)];
                    count += 1;
                    greenSum += Green(a);
                    blueSum += Blue(a);
                    greenBlueDifference += std::abs(Green(a) - Blue(a));
                }
            }
            constexpr double kBlockPixels = kDetectionBlock * kDetectionBlock;
            for (int i = 0; i < 3; ++i)
                sample[i] /= kBlockPixels;
            asStored.Add(sample, red / kBlockPixels);
            undoingGamma.Add(sample, redUndone / kBlockPixels);
        }
    }
    auto fit = ScaledWeights(asStored);
    const auto gammaFit = ScaledWeights(undoingGamma);
    if (!fit || (gammaFit && gammaFit->second > fit->second))
        fit = gammaFit;
    if (!fit || fit->second < kLeastExplained)
        return std::nullopt;
    const std::array<double, 3>& weights = fit->first;

    std::optional<AnaglyphKind> nearest;
    double nearestDistance = kMostDistance;
    for (const AnaglyphKind kind :
         {AnaglyphKind::Colour, AnaglyphKind::HalfColour, AnaglyphKind::Optimized, AnaglyphKind::Dubois}) {
        const AnaglyphMatrices matrices = MatricesOfKind(kind);
        double squares = 0;
        for (int i = 0; i < 3; ++i) {
            const double difference = weights[i] - (matrices.left[0][i] + matrices.right[0][i]);
            squares += difference * difference;
        }
        if (std::sqrt(squares) <= nearestDistance) {
            nearestDistance = std::sqrt(squares);
            nearest = kind;
        }
    }
    if (nearest != AnaglyphKind::HalfColour)
        return nearest;
    const double greenMean = greenSum / count;
    const double blueMean = blueSum / count;
    if (greenMean < kTrueGreenShare * blueMean)
        return AnaglyphKind::True;
    if (greenBlueDifference / count < kGreyDifferenceShare * 0.5 * (greenMean + blueMean))
        return AnaglyphKind::Grey;
    return AnaglyphKind::HalfColour;
}

}  // namespace stereomend
