#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "AnaglyphViews.h"
#include "Raster.h"

namespace stereomend {

// How an anaglyph was made from the two eyes' pictures, pixel by pixel over
// stored values (most tools mix them without linearising):
//   anaglyph = clamp(left matrix * left + right matrix * right)
// Rows are the anaglyph's red, green and blue; columns the eye's red, green
// and blue.
struct AnaglyphMatrices {
    using Matrix = std::array<std::array<double, 3>, 3>;
    Matrix left;
    Matrix right;
    bool operator==(const AnaglyphMatrices&) const = default;
};

// The ways anaglyphs are commonly made. A colour anaglyph keeps the left
// eye's red and the right eye's green and blue; the others mix channels.
enum class AnaglyphKind { Colour, HalfColour, Optimized, Grey, True, Dubois };
inline constexpr AnaglyphKind kAnaglyphKinds[] = {AnaglyphKind::Colour, AnaglyphKind::HalfColour,
                                                  AnaglyphKind::Optimized, AnaglyphKind::Grey,
                                                  AnaglyphKind::True, AnaglyphKind::Dubois};

AnaglyphMatrices MatricesOfKind(AnaglyphKind kind);
// The batch command's name of a kind ("half-colour") and the window's ("Half-colour").
const char* OptionNameOfKind(AnaglyphKind kind);
const char* DisplayNameOfKind(AnaglyphKind kind);
std::optional<AnaglyphKind> KindOfOptionName(std::string_view name);
// The kind made with exactly these matrices, if any.
std::optional<AnaglyphKind> KindOfMatrices(const AnaglyphMatrices& matrices);

// The 18 numbers of a matrix file: the left matrix, then the right one, row
// by row, separated by any white space; "#" starts a comment up to the end of
// its line. Throws std::invalid_argument saying what is wrong: a count other
// than 18, a word that is not a number, or right-eye green and blue rows that
// leave the right eye's green and blue without a solution.
AnaglyphMatrices ParseAnaglyphMatrices(std::string_view text);

// How the search and the result read one kind of anaglyph.
//
// At each pixel the search compares what the right eye put into the
// anaglyph's green and blue, the target (the anaglyph less the left matrix's
// share of the left picture at that pixel), with the right matrix's view of
// the left picture at each candidate place. Both views are mapped into the
// search's 8-bit channels by one affine map per channel with one scale for
// both, so that the cost stays the sum of the two channels' squared
// differences; the scale fits the wider of the two channels' ranges into
// 0..255. Red is then taken from the matched place. With two independent
// equations the right eye's green and blue are solved from them; with one
// (grey and true anaglyphs) the matched place's green and blue are scaled to
// meet it. A channel the right eye does not reach at all (the black green of
// a true anaglyph) is compared as 0 on both sides, so the other one decides.
class AnaglyphReading {
public:
    // Throws std::invalid_argument (kAnaglyphMatrixUnsolvable) when the right
    // matrix's green and blue rows leave green and blue without a solution.
    explicit AnaglyphReading(const AnaglyphMatrices& matrices);

    const AnaglyphMatrices& Matrices() const { return matrices_; }
    // Whether the search reads the pictures as they are: a colour anaglyph.
    bool IsColour() const { return matrices_ == MatricesOfKind(AnaglyphKind::Colour); }
    // Whether the result's green and blue need the matched place's green and
    // blue, not only its red.
    bool ScalesMatchedGreenBlue() const { return equations_ == Equations::One; }
    // The factor from the views' values to the search's channels.
    double ViewScale() const { return scale_; }

    // Whether both views are the pictures' own green and blue (as for
    // half-colour and optimized anaglyphs): the search may then read the
    // anaglyph and the half-pixel picture as they are.
    bool ViewsAreThePictures() const;
    // Whether the search's own result, the matched place's red with the
    // anaglyph's green and blue, is the right eye's pixel already.
    bool SearchGivesTheRightPixel() const;
    // Whether the anaglyph's green shows the right eye (every kind but the
    // true anaglyph's black green): then what a lossy file did to it may be
    // read off the red, where that is a mix of the left picture's channels
    // (CarriedRed.h).
    bool GreenShowsTheRightEye() const;
    // The target of every anaglyph pixel into `target`'s green and blue (red
    // 0); all three W x H.
    void PrepareTarget(const RasterView& anaglyph, const RasterView& left, const RasterView& target) const;
    // Replaces the half-pixel picture's green and blue by the right matrix's
    // view of it; its red stays.
    void PrepareCandidates(const RasterView& upsampled) const;
    // Makes `count` pixels of `result`, which hold the red taken from the
    // matched places, the right eye's, from the anaglyph's and the left
    // picture's pixels there; `matched` holds the left picture's pixels at
    // the matched places (read only when ScalesMatchedGreenBlue).
    void RightRow(const PixelWord* anaglyph, const PixelWord* left, const PixelWord* matched, PixelWord* result,
                  int count) const;
    // The anaglyph's red the left picture predicts, taking the right eye's
    // share of red as if it saw what the left one does.
    double PredictedRed(PixelWord left) const;

private:
    enum class Equations { Two, One };
    // Weights of the left pixel's red, green and blue, the anaglyph's green
    // and blue, and the right eye's red.
    using Solution = std::array<double, 6>;
    struct ChannelView {
        ChannelWeights candidate;  // of the half-pixel picture
        ChannelWeights target;     // of the left picture, and the anaglyph's own channel
        // Two equations: the right eye's channel. One equation: the green
        // view's holds the equation's right side.
        Solution solution{};
    };

    AnaglyphMatrices matrices_;
    Equations equations_ = Equations::Two;
    double scale_ = 1.0;
    ChannelView green_{}, blue_{};
    // Two equations: the inverse of the right matrix's green/blue block.
    std::array<std::array<double, 2>, 2> inverse_{};
    // One equation: its weights of green and blue, and how much of the green
    // and of the blue equation's right side it takes.
    double weightGreen_ = 0, weightBlue_ = 0, shareGreen_ = 0, shareBlue_ = 0;
};

// Which kind an anaglyph is, judged from how its red follows the left
// picture's channels (a least-squares fit over a subsample of the area the
// search computes) and, for kinds whose red is the left's luma, from its
// green and blue: equal in a grey anaglyph, green black in a true one.
// Nothing when no kind fits clearly. Both pictures W x H.
std::optional<AnaglyphKind> DetectAnaglyphKind(const RasterView& left, const RasterView& anaglyph);

}  // namespace stereomend
