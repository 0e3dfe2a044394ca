#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "AnaglyphAlignment.h"
#include "AnaglyphKind.h"
#include "PairList.h"
#include "PictureFormat.h"
#include "StereoPair.h"

namespace stereomend {

// What the command line asks for. Options may stand before, between or after
// the three file names; "--" ends the options, so that a file name may begin
// with "-".
//
// A job of many pairs gives no file names but --list or --match; every other
// option applies to each pair, --offsets, --confidence and --stereo as
// patterns whose "*"
// stands for the pair's OUT without folder and extension.
struct BatchOptions {
    bool showHelp = false;
    bool showVersion = false;
    std::string leftPath;
    std::string anaglyphPath;
    std::string outputPath;
    // --wide: the wide search instead of the standard one.
    bool wideSearch = false;
    // --align: find the anaglyph in the left picture even at equal sizes;
    // --no-align: refuse pictures of two sizes instead.
    Alignment alignment = Alignment::WhenSizesDiffer;
    // --offsets FILE: also save a picture of the horizontal offsets chosen,
    // in the format of the name's extension (BMP when it has none).
    std::string offsetsPath;
    PictureFormat offsetsFormat = PictureFormat::Bmp;
    // --confidence FILE: also save a grey picture of each pixel's match cost
    // (black where the match is sure), in the format of the name's extension.
    std::string confidencePath;
    PictureFormat confidenceFormat = PictureFormat::Bmp;
    // --refine: the red refined where the match is poor.
    bool refineRed = false;
    // The right picture's file format, from the output name's extension (BMP
    // when it has none).
    PictureFormat outputFormat = PictureFormat::Bmp;
    // --stereo FILE: the left and right picture as one file as well, in the
    // layout that --layout names (parallel when not given) or a .jps or .mpo
    // name brings, and in the format of the name's extension.
    std::optional<std::string> stereoPath;
    StereoLayout stereoLayout = StereoLayout::Parallel;
    PictureFormat stereoFormat = PictureFormat::Bmp;
    // --anaglyph KIND or --anaglyph-matrix FILE: how the anaglyph was made,
    // colour when neither is given; nothing for --anaglyph auto, which
    // detects the kind.
    std::optional<AnaglyphMatrices> anaglyphMatrices = MatricesOfKind(AnaglyphKind::Colour);
    // --layout as given, for the pairs of a job to read.
    std::optional<std::string> layoutName;

    // --list FILE: the pairs of a job, one a line ("-": standard input).
    std::optional<std::string> listPath;
    // --match LEFT ANAGLYPH OUT: the pairs of a job found by three patterns.
    std::vector<std::string> matchPatterns;
    // --skip-existing: a pair whose OUT exists is skipped.
    bool skipExisting = false;
    // --jobs N: pairs computed at once, sharing the processors.
    int jobs = 1;
    // --shard I/N: the job takes every N-th pair from the I-th on.
    int shardIndex = 1;
    int shardCount = 1;

    bool IsJob() const { return listPath.has_value() || !matchPatterns.empty(); }
};

// A command line that cannot be carried out; its text says why.
class UsageError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// Throws UsageError for an unknown option, a missing option value, a count
// of file names other than three (unless help or the version is asked for), an
// empty file name, two outputs that are the same file or an output that is
// one of the pictures read (links followed), a name whose extension gives no
// format that is written, an unknown layout, a layout that does not apply, an
// unknown anaglyph kind, or a matrix file that cannot be read or holds no
// usable matrices (the file is read here).
BatchOptions ParseBatchArguments(const std::vector<std::string>& arguments);

// The options for one pair of a job: `job`'s with the pair's files, its
// offsets and stereo names made from the patterns. Throws UsageError as
// ParseBatchArguments does for names whose format is unknown.
BatchOptions OptionsForPair(const BatchOptions& job, const PairFiles& pair);

}  // namespace stereomend
