#pragma once

#include <functional>
#include <optional>
#include <string>

#include "AnaglyphAlignment.h"
#include "AnaglyphKind.h"
#include "Bitmap.h"
#include "OffsetSearch.h"
#include "PairCheck.h"
#include "ReconstructRightImage.h"

namespace stereomend {

// Refuses a run whose left picture or anaglyph is missing, whose two
// pictures differ in size (unless they are to be aligned: then pictures that
// cannot be, CheckAlignmentInputs), or whose half-pixel picture would pass
// the pixel limit (CheckRunFitsTheLimit), before anything is changed or
// allocated.
void CheckReconstructionInputs(const Bitmap& left, const Bitmap& anaglyph,
                               Alignment alignment = Alignment::WhenSizesDiffer);

// Throws std::runtime_error with kLeftPictureTooLargeForRun when the
// half-pixel picture of a width x height left picture would have more than
// Bitmap::kMaxPixelCount pixels.
void CheckRunFitsTheLimit(int width, int height);

// The check Bitmap::LoadFromFile makes of a picture from `path` for a run:
// one that CheckRunFitsTheLimit would refuse is refused from its file's
// header, before it is read, with kPictureTooLargeForRun naming the file (a
// FileError).
PictureSizeCheck RunSizeCheck(const std::string& path);

// Makes `upsampled` a (2W - 1) x (2H - 1) picture for the W x H left picture,
// in one step so that no size between the old and the new one is ever asked
// for, and fills it with the half-pixel picture, in bands of rows on
// `threadCount` threads (0: one per processor the program may use). A
// picture of that size already keeps its memory.
void BuildUpsampledLeft(Bitmap& left, Bitmap& upsampled, int threadCount = 0);

// Makes `result` a white picture of the left picture's size: nothing of an
// earlier run's picture stays in it. A picture of that size already keeps
// its memory.
void SizeResultLike(const Bitmap& left, Bitmap& result);

// Which search a run uses: the standard one, or the wide one for pictures
// whose shifts between the eyes exceed the standard reach.
enum class SearchKind { Standard, Wide };

// The pictures a run borrows for its whole duration. It reads the left
// picture and the anaglyph, rebuilds the half-pixel picture and sizes the
// result before writing it row by row.
struct RunPictures {
    Bitmap& left;
    Bitmap& anaglyph;
    Bitmap& upsampled;
    Bitmap& result;
};

// What the user answers a warning: go on, end the run before anything is
// changed, or go on reading the anaglyph as the kind the warning names.
enum class PairAnswer { GoOn, Cancel, UseBetterKind };

// Called with the warning when the left picture and the anaglyph do not look
// like a pair (PairWarningFor).
using PairWarningHook = std::function<PairAnswer(const PairWarningDetails& warning)>;

// How a run reads the anaglyph: as made with the given matrices (a colour
// anaglyph unless told otherwise), or, without them, as the kind detected
// from the two pictures (colour when none fits clearly), telling `detected`
// the kind found in one line ("Dubois anaglyph (detected)").
// Pictures of two sizes, or of one when `alignment` says so, are aligned
// first: the left picture is replaced by its view on the anaglyph's grid,
// `aligned` told where the anaglyph was found and how much of it lies
// outside, and the result is the anaglyph's size, white outside.
struct AnaglyphChoice {
    std::optional<AnaglyphMatrices> matrices = MatricesOfKind(AnaglyphKind::Colour);
    std::function<void(const std::string& line)> detected;
    Alignment alignment = Alignment::WhenSizesDiffer;
    std::function<void(const std::string& line)> aligned;
};

// What a run may give besides the right picture, once its search runs to its
// end: how sure each pixel's match is (a map of the picture's size), and the
// red refined where the match is poor (RefineRed).
struct RunExtras {
    CostMap* costs = nullptr;
    bool refineRed = false;
};

// What a run found besides the picture.
struct RunFindings {
    // False when `goOnDespite` ended the run before it began.
    bool ran = false;
    // For a standard search that ran to its end: the share of the computed
    // pixels, in per cent, matched at the edge of its reach (ReachFindings).
    std::optional<double> reachEdgePercent;

    explicit operator bool() const { return ran; }
};

// From this share of pixels at the edge of the standard search's reach on,
// a run suggests the wide search: a few such pixels are ordinary in any
// picture, where a flat or repeated patch matches anywhere.
inline constexpr double kWideSearchHintPercent = 2.0;

// The hint to try the wide search after `findings`, naming `wideSearchChoice`
// (the menu item or the option); empty when there is none.
std::string WideSearchHint(const RunFindings& findings, const char* wideSearchChoice);

// One reconstruction run, the same for the window and the batch command:
// refuses missing, mismatched or too large pictures before anything is
// changed, checks that the two belong together (asking `goOnDespite` when not;
// without it the run goes on), builds the half-pixel picture, makes the result
// white, calls `picturesSized` (the window sizes its controls then), and
// searches, calling `afterRow` after each row. Gives its findings, false
// when `goOnDespite` ended the run.
// When `offsets` is given and the search runs to its end, it receives the
// offset chosen for every pixel; `extras` asks for more (RunExtras).
// An anaglyph of another kind than colour is read as `anaglyph` says: the
// half-pixel picture then holds the views the search compared, and the
// result the right eye's picture in all three channels. The search runs on
// `threadCount` threads, 0 taking one per processor the program may use.
RunFindings RunReconstruction(const RunPictures& pictures, SearchKind search, const PairWarningHook& goOnDespite,
                              const std::function<void()>& picturesSized, const RowHook& afterRow,
                              OffsetMap* offsets = nullptr, const AnaglyphChoice& anaglyph = {}, int threadCount = 0,
                              const RunExtras& extras = {});

}  // namespace stereomend
