#include "BatchCommand.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "Bitmap.h"
#include "FileAccess.h"
#include "FilledText.h"
#include "MatchWindow.h"
#include "Messages.h"
#include "ReconstructionRun.h"
#include "WideSearch.h"
#include "StereoPair.h"

namespace stereomend {
namespace {

// Prints the share of searched rows each time it changes; the batch command
// never asks the search to stop.
RowHook ProgressOnTerminal(int height) {
    if (!::isatty(STDERR_FILENO))
        return [](int) { return false; };
    const int firstRow = kSearchMargin;
    const int lastRow = height - 1 - kSearchMargin;
    const int searchedRows = lastRow - firstRow + 1;
    return [=, shown = -1](int row) mutable {
        const int percent = static_cast<int>((row - firstRow + 1) * 100LL / searchedRows);
        if (percent != shown) {
            shown = percent;
            std::fprintf(stderr, "\r%3d%%", percent);
            if (row == lastRow)
                std::fputc('\n', stderr);
            std::fflush(stderr);
        }
        return false;
    };
}

// Runs one step on a file; a failure's text is led by the file's role and
// name unless it names the file already, and a write failure gets the
// system's reason.
template <typename Step>
auto OnFile(const char* role, const std::string& path, Step&& step) {
    try {
        return step();
    } catch (const FileError& failure) {
        if (failure.NamesFile())
            throw;
        std::string text = failure.what();
        if (failure.SystemError() != 0)
            text = FilledText(kWithSystemReason, text.c_str(), std::strerror(failure.SystemError()));
        throw std::runtime_error(FilledText(kFileAtFault, role, path.c_str(), text.c_str()));
    } catch (const std::runtime_error& failure) {
        throw std::runtime_error(FilledText(kFileAtFault, role, path.c_str(), failure.what()));
    }
}

using WarningLine = std::function<void(const std::string& line)>;

void Load(Bitmap& picture, const char* role, const std::string& path, const WarningLine& warn) {
    const LoadReport report = OnFile(role, path, [&] { return picture.LoadFromFile(path, RunSizeCheck(path)); });
    if (report.missingRows > 0)
        warn(FilledText(kFileEndedEarly, role, path.c_str(), report.missingRows, report.fileRows));
}

}  // namespace

bool ReconstructFiles(const BatchOptions& options, const PairRun& pairRun) {
    const WarningLine warn =
        pairRun.warn ? pairRun.warn : [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
    // A run may take minutes: an output that cannot be saved is refused first.
    OnFile(kRightPictureRole, options.outputPath, [&] { CheckCanSave(options.outputPath); });
    const bool wantOffsets = !options.offsetsPath.empty();
    if (wantOffsets)
        OnFile(kOffsetsPictureRole, options.offsetsPath, [&] { CheckCanSave(options.offsetsPath); });
    const bool wantCosts = !options.confidencePath.empty();
    if (wantCosts)
        OnFile(kConfidencePictureRole, options.confidencePath, [&] { CheckCanSave(options.confidencePath); });
    if (options.stereoPath)
        OnFile(kStereoPairRole, *options.stereoPath, [&] { CheckCanSave(*options.stereoPath); });
    Bitmap left;
    Load(left, kLeftPictureRole, options.leftPath, warn);
    Bitmap anaglyph;
    Load(anaglyph, kAnaglyphRole, options.anaglyphPath, warn);
    RunBuffers ownBuffers;
    RunBuffers& buffers = pairRun.buffers ? *pairRun.buffers : ownBuffers;
    Bitmap& upsampled = buffers.upsampled;
    Bitmap& result = buffers.result;
    OffsetMap offsets;
    CostMap costs;
    // A pair that does not look right is worth one line; the run goes on, as
    // the user of a script cannot be asked, and the line names the option that
    // reads the anaglyph as a kind that fits better.
    const auto warnAndGoOn = [&](const PairWarningDetails& warning) {
        std::string text = warning.text;
        if (warning.betterKind)
            text += FilledText(kPairUseKindOption, OptionNameOfKind(*warning.betterKind));
        warn(FilledText(kBatchWarning, text.c_str()));
        return PairAnswer::GoOn;
    };
    bool stopped = false;
    const RowHook afterRow = pairRun.afterRow ? RowHook([&](int row) { return stopped = pairRun.afterRow(row); })
                                              : ProgressOnTerminal(anaglyph.Height());
    const auto picturesSized = [&] {
        if (pairRun.searchStarts)
            pairRun.searchStarts(anaglyph.Height());
    };
    const RunFindings findings = RunReconstruction(
        {left, anaglyph, upsampled, result}, options.wideSearch ? SearchKind::Wide : SearchKind::Standard, warnAndGoOn,
        picturesSized, afterRow, wantOffsets ? &offsets : nullptr, {options.anaglyphMatrices, warn, options.alignment, warn},
        pairRun.threadCount, {wantCosts ? &costs : nullptr, options.refineRed});
    if (stopped)
        return false;
    const std::string hint = WideSearchHint(findings, kWideSearchOption);
    if (!hint.empty())
        warn(hint);
    // The search leaves a margin on every side; a smaller picture stays white.
    constexpr int kLeastSearched = 2 * kSearchMargin + 1;
    if (left.Width() < kLeastSearched || left.Height() < kLeastSearched)
        warn(FilledText(kNothingComputed, left.Width(), left.Height(), kLeastSearched, kLeastSearched));
    OnFile(kRightPictureRole, options.outputPath,
           [&] { result.SaveToFile(options.outputPath, options.outputFormat); });
    // A picture drawn from what the search handed back, the size of the result.
    const auto saveDrawn = [&](const char* role, const std::string& path, PictureFormat format, const auto& draw) {
        Bitmap picture(result.Width(), result.Height());
        draw(picture.View());
        OnFile(role, path, [&] { picture.SaveToFile(path, format); });
    };
    if (wantOffsets)
        saveDrawn(kOffsetsPictureRole, options.offsetsPath, options.offsetsFormat,
                  [&](const RasterView& view) { DrawHorizontalOffsets(offsets, view); });
    if (wantCosts)
        saveDrawn(kConfidencePictureRole, options.confidencePath, options.confidenceFormat,
                  [&](const RasterView& view) { DrawCosts(costs, view); });
    if (options.stereoPath)
        OnFile(kStereoPairRole, *options.stereoPath, [&] {
            SaveStereoPair(left, result, *options.stereoPath, options.stereoLayout, options.stereoFormat);
        });
    return true;
}

}  // namespace stereomend
