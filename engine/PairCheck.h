#pragma once

#include <optional>
#include <string>

#include "AnaglyphKind.h"
#include "Raster.h"

namespace stereomend {

// Whether a left picture and an anaglyph belong together, checked before a
// run computes anything. In a red-cyan anaglyph the red is the left eye's, so
// the anaglyph's red should be the left picture's red; and the anaglyph,
// whose red comes from another eye than its green and blue, should look more
// like an anaglyph than the left picture does.

// The anaglyph's red against the left picture's red over the pixels the
// search computes, as a peak signal-to-noise ratio in dB; infinite when they
// are equal there or when the search computes nothing. Both W x H.
double RedPsnrOverSearchedArea(const RasterView& left, const RasterView& anaglyph);

// How far a picture's red departs from its green and blue, measured over the
// whole picture on horizontal changes, where the two eyes' views differ: pixel
// by pixel (the red's changes against the mean of green's and blue's), plus
// the same for their energies over 4 x 4 blocks, which shows shifted edges and
// textures even where the colours themselves are unrelated. Each part is 0 when
// the channels change together and about 1 when they are unrelated; a photo
// scores low, an anaglyph high. 0 for a picture too small to measure.
double AnaglyphLikeness(const RasterView& picture);

// Below this the red differs clearly. Measured on made-up pairs: a matching
// pair gives an infinite ratio; its anaglyph saved as JPEG with subsampled
// colours gives 24.9 dB or more at quality 50 and 26.8 dB or more at quality
// 75 when the channels are unrelated (the hardest case; 27 dB and more when
// they go together, as in photographs). A left picture of another scene gives
// 17 to 23 dB, half-colour anaglyphs of colourful pictures 21 to 22 dB and
// Dubois anaglyphs 22.5 to 23.7 dB.
inline constexpr double kMinRedPsnr = 24.0;
// How much closer to the red another kind's prediction must come to be named
// (it then passes kMinRedPsnr too).
inline constexpr double kClearlyBetterPsnr = 3.0;
// A pair counts as swapped when the anaglyph scores like a full-colour
// photograph, below kPhotographLikeness, and the left picture scores higher
// by kSwappedLikenessMargin. Photographs (tinted textures whose channels
// rise and fall together) score 0.01 to 0.38, JPEG files of them less;
// anaglyphs of them score 0.58 (a JPEG file of quality 50) to 1.7. Pictures
// whose channels are unrelated score 0.5 (a JPEG file of quality 50) to 1.5
// as left pictures and as anaglyphs alike: where the anaglyph is a JPEG file
// and the left picture is not, the left scores higher by up to 0.9, which the
// first condition keeps from counting as swapped.
inline constexpr double kPhotographLikeness = 0.45;
inline constexpr double kSwappedLikenessMargin = 0.3;

// How closely the edges of a picture's green and blue follow those of the red
// that it shares with `other`, a picture of its size: the correlation of the
// two edges' strengths, pixel by pixel, where both pictures are averaged over
// 4 x 4 blocks first, so that the colours a JPEG file keeps at half size look
// as sharp as the rest. In a left picture the shared red comes from the same
// eye as its green and blue, so their edges meet; in an anaglyph they part
// wherever the eyes' views differ. 0 for pictures too small to measure.
double SharedRedEdgeAgreement(const RasterView& picture, const RasterView& other);

// Which of two pictures given together is the anaglyph. At equal sizes, where
// their reds agree as a colour anaglyph's and its left picture's do, the one
// whose green and blue follow the shared red's edges less
// (SharedRedEdgeAgreement); otherwise the one whose red departs more from its
// green and blue (AnaglyphLikeness), which a JPEG file's smoothed colours can
// mislead.
// When the sizes differ, the one of fewer pixels: an anaglyph is usually
// scaled down for a web page, while the left picture is the photograph as
// taken. Unless the likeness says clearly otherwise, as the pair check would
// call the pair swapped: the smaller scores like a photograph and the larger
// higher by kSwappedLikenessMargin.
struct AnaglyphToldApart {
    bool firstIsAnaglyph = false;
    bool bySize = false;  // the sizes decided
};
AnaglyphToldApart TellAnaglyphApart(const RasterView& first, const RasterView& second);

// The anaglyph's red against the red `reading` predicts from the left
// picture, over the pixels the search computes, in dB as above.
double PredictedRedPsnr(const RasterView& left, const RasterView& anaglyph, const AnaglyphReading& reading);

// A warning about a pair, and the kind of anaglyph that fits it when it is
// not the kind it is read as.
struct PairWarningDetails {
    std::string text;
    std::optional<AnaglyphKind> betterKind;
};

// The warning for a pair read as `reading` that does not look right, or
// nothing. When another kind is detected whose prediction the red matches,
// by kClearlyBetterPsnr more than the reading's, the text names that kind,
// also when the reading's prediction would pass.
// Both pictures W x H, at least 2 x 2.
std::optional<PairWarningDetails> PairWarningFor(const RasterView& left, const RasterView& anaglyph,
                                                 const AnaglyphReading& reading);

// The text of the warning for a pair read as a colour anaglyph, or nothing.
std::optional<std::string> PairWarning(const RasterView& left, const RasterView& anaglyph);

}  // namespace stereomend
