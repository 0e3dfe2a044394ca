/*
 * Turns the command line into a BatchOptions and derives the options of a single pair from those
 * of a job. ParseBatchArguments first gathers the values in one pass, then makes the checks that
 * need the whole line. For a single run it resolves the output formats at once; for a job it
 * leaves them open, and OptionsForPair fills the name patterns and resolves them through the same
 * ResolveOutputs. What the user got wrong is thrown as UsageError.
 */
#include "BatchOptions.h"

#include <charconv>
#include <iterator>
#include <vector>

#include "ErrorText.h"
#include "FileAccess.h"
#include "FilledText.h"
#include "Messages.h"

namespace stereomend {
namespace {

// The format a written file's name asks for; BMP when it has no extension.
std::optional<PictureFormat> WrittenFormatOfName(const std::string& path) {
    if (LowerCaseExtension(path).empty())
        return PictureFormat::Bmp;
    const std::optional<PictureFormat> format = PictureFormatOfName(path);
    // A format that is known but cannot be written is refused like an unknown one; the caller
    // chooses the error text.
    if (!format || !CanWrite(*format))
        return std::nullopt;
    return format;
}

StereoLayout LayoutOfOption(const std::string& value) {
    if (value == "parallel")
        return StereoLayout::Parallel;
    if (value == "cross")
        return StereoLayout::CrossEyed;
    if (value == "over-under")
        return StereoLayout::OverUnder;
    throw UsageError(FilledText(kUnknownStereoLayout, value.c_str()));
}

// A matrix file is a few lines of numbers; anything longer is not one.
constexpr std::int64_t kMostMatrixFileBytes = 1 << 20;

// Turns the expected failures into UsageError: a FileError keeps its own text, a parse error is
// joined with the path, and any other runtime_error is reported as a file that is too long.
AnaglyphMatrices MatricesOfFile(const std::string& path) {
    try {
        const LargeVector<std::uint8_t> bytes = ReadWholeFile(path, kMostMatrixFileBytes);
        return ParseAnaglyphMatrices(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    } catch (const FileError& error) {
        throw UsageError(error.what());
    } catch (const std::invalid_argument& error) {
        throw UsageError(FilledText(kAnaglyphMatrixFile, path.c_str(), error.what()));
    } catch (const std::runtime_error&) {
        throw UsageError(FilledText(kAnaglyphMatrixFile, path.c_str(), kAnaglyphMatrixFileTooLong));
    }
}

// The value of an option given as "--name VALUE" or "--name=VALUE"; the
// next argument is the value, whatever it looks like. Without one the text
// `missing` is the error, or else kMissingOptionValue.
std::optional<std::string> OptionValue(const std::string& name, const std::vector<std::string>& arguments,
                                       std::size_t& index, const char* missing = nullptr) {
    // An argument that is not this option gives nothing and leaves `index` alone, so the parser
    // can try one name after another.
    const std::string& argument = arguments[index];
    if (argument == name) {
        if (index + 1 >= arguments.size())
            throw UsageError(missing ? std::string(missing) : FilledText(kMissingOptionValue, name.c_str()));
        // Moves the caller's index onto the value; the loop's own increment then steps past it.
        return arguments[++index];
    }
    // The "=" belongs to the test: without it "--anaglyph" would also take
    // "--anaglyph-matrix=FILE". "--name=" gives an empty value, not a missing one.
    if (argument.starts_with(name + "="))
        return argument.substr(name.size() + 1);
    return std::nullopt;
}

// A whole number from `text`, or nothing when it holds anything else.
std::optional<int> WholeNumber(std::string_view text) {
    int number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // The whole text must be used up: "4x" stops early, "" and " 4" hold no number at their start,
    // and a number too large for int gives an error. "-3" is accepted, so callers check the range.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return number;
}

// "2/3" gives index 2 and count 3. "0/3" and "4/3" are refused, and so is "2", which has no slash
// and therefore no count. As 1 <= index <= count holds afterwards, the count cannot be zero. The
// options change only once both numbers are good.
void ParseShard(const std::string& value, BatchOptions& options) {
    const std::size_t slash = value.find('/');
    const std::optional<int> index = WholeNumber(std::string_view(value).substr(0, slash));
    const std::optional<int> count =
        slash == std::string::npos ? std::nullopt : WholeNumber(std::string_view(value).substr(slash + 1));
    if (!index || !count || *index < 1 || *index > *count)
        throw UsageError(FilledText(kBadShard, value.c_str()));
    options.shardIndex = *index;
    options.shardCount = *count;
}

// The formats of the outputs that the names ask for, and the stereo pair's
// layout. In a job, --layout may be given for the pairs whose list line names
// a stereo pair even when others have none.
void ResolveOutputs(BatchOptions& options, bool layoutMayGoUnused) {
    const std::optional<PictureFormat> outputFormat = WrittenFormatOfName(options.outputPath);
    if (!outputFormat)
        throw UsageError(FilledText(kUnknownOutputExtension, options.outputPath.c_str()));
    options.outputFormat = *outputFormat;
    // Holds references into `options`, so setting picture.format below sets the option itself. The
    // loop treats both extra pictures alike, apart from the error text.
    const struct {
        const std::string& path;
        PictureFormat& format;
        const char* unknown;
    } pictures[] = {{options.offsetsPath, options.offsetsFormat, kUnknownOffsetsExtension},
                    {options.confidencePath, options.confidenceFormat, kUnknownConfidenceExtension}};
    for (const auto& picture : pictures) {
        // An empty path means that the picture was not asked for.
        if (picture.path.empty())
            continue;
        const std::optional<PictureFormat> format = WrittenFormatOfName(picture.path);
        if (!format)
            throw UsageError(FilledText(picture.unknown, picture.path.c_str()));
        picture.format = *format;
    }

    const std::optional<std::string>& layout = options.layoutName;
    if (!options.stereoPath) {
        if (layout && !layoutMayGoUnused)
            throw UsageError(kLayoutWithoutStereo);
        return;
    }
    // A name that brings its own layout also fixes the format as JPEG, and a --layout beside it is
    // an error even when both agree.
    if (const std::optional<StereoLayout> ownLayout = StereoLayoutOfName(*options.stereoPath)) {
        if (layout)
            throw UsageError(kLayoutOfJpsOrMpo);
        options.stereoLayout = *ownLayout;
        options.stereoFormat = PictureFormat::Jpeg;
        return;
    }
    const std::optional<PictureFormat> stereoFormat = WrittenFormatOfName(*options.stereoPath);
    if (!stereoFormat)
        throw UsageError(FilledText(kUnknownStereoExtension, options.stereoPath->c_str()));
    options.stereoFormat = *stereoFormat;
    // Without --layout the value already in the options stays, which is parallel by default.
    if (layout)
        options.stereoLayout = LayoutOfOption(*layout);
}

// What a job's command line may not hold: file names, or --offsets and
// --stereo names that every pair would write.
void CheckJob(const BatchOptions& options, const std::vector<std::string>& fileNames) {
    if (options.listPath && !options.matchPatterns.empty())
        throw UsageError(kListAndMatch);
    if (!fileNames.empty())
        throw UsageError(kJobWithFileNames);
    // Without a star each pair would fill in the same name. The null pointer stands for a --stereo
    // that was not given.
    for (const std::string* pattern :
         {&options.offsetsPath, &options.confidencePath, options.stereoPath ? &*options.stereoPath : nullptr})
        if (pattern && !pattern->empty() && pattern->find('*') == std::string::npos)
            throw UsageError(FilledText(kJobOutputNeedsStar, pattern->c_str()));
    // Called only for its throw: a misspelt layout is refused before the pairs are read, even if
    // none of them uses it.
    if (options.layoutName)
        LayoutOfOption(*options.layoutName);
}

// Refuses, before anything is read or written, a file name that is empty
// and outputs that would write over each other or over a picture read.
void CheckFileNames(const BatchOptions& options) {
    // A file name with the label it carries on the command line, for the error texts.
    struct Named {
        const char* place;
        const std::string* name;
    };
    std::vector<Named> outputs = {{"OUT", &options.outputPath}};
    if (options.stereoPath)
        outputs.push_back({"--stereo", &*options.stereoPath});
    if (!options.offsetsPath.empty())
        outputs.push_back({"--offsets", &options.offsetsPath});
    if (!options.confidencePath.empty())
        outputs.push_back({"--confidence", &options.confidencePath});
    const Named inputs[] = {{"LEFT", &options.leftPath}, {"ANAGLYPH", &options.anaglyphPath}};
    for (const Named& file : inputs)
        if (file.name->empty())
            throw UsageError(FilledText(kEmptyFileName, file.place));
    // Each output is compared with the outputs before it and with both inputs, so no two are
    // compared twice. With --stereo given, OUT meets LEFT and ANAGLYPH, then --stereo meets OUT,
    // LEFT and ANAGLYPH. The names in `others` have already been found not empty.
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        if (outputs[i].name->empty())
            throw UsageError(FilledText(kEmptyFileName, outputs[i].place));
        std::vector<Named> others(outputs.begin(), outputs.begin() + static_cast<std::ptrdiff_t>(i));
        others.insert(others.end(), std::begin(inputs), std::end(inputs));
        for (const Named& other : others)
            if (NameTheSameFile(*outputs[i].name, *other.name))
                throw UsageError(FilledText(kSameFileTwice, other.place, other.name->c_str(), outputs[i].place,
                                            outputs[i].name->c_str()));
    }
}

}  // namespace

BatchOptions ParseBatchArguments(const std::vector<std::string>& arguments) {
    BatchOptions options;
    std::vector<std::string> fileNames;
    bool optionsEnded = false;
    // Kept aside until the loop ends, so that the order of the two options does not matter and
    // giving both can be noticed.
    std::optional<std::string> anaglyphKind;
    std::optional<std::string> matrixPath;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        // A lone "-" counts as a file name. So does an empty argument, which CheckFileNames
        // refuses later with the place it stands in.
        if (optionsEnded || argument.empty() || argument[0] != '-' || argument == "-") {
            fileNames.push_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--help" || argument == "-h") {
            options.showHelp = true;
        } else if (argument == "--version") {
            options.showVersion = true;
        } else if (argument == "--wide") {
            options.wideSearch = true;
        } else if (argument == "--refine") {
            options.refineRed = true;
        } else if (argument == "--align" || argument == "--no-align") {
            const Alignment alignment = argument == "--align" ? Alignment::Always : Alignment::Never;
            // WhenSizesDiffer, the default, serves as "neither given yet". Repeating the same
            // option is fine; only the opposite one is refused.
            if (options.alignment != Alignment::WhenSizesDiffer && options.alignment != alignment)
                throw UsageError(kAlignOptionsTogether);
            options.alignment = alignment;
        } else if (std::optional<std::string> value =
                       OptionValue("--offsets", arguments, index, kOffsetsNeedsFileName)) {
            // Refused here because an empty offsetsPath later means that no such picture is
            // wanted.
            if (value->empty())
                throw UsageError(kOffsetsNeedsFileName);
            options.offsetsPath = std::move(*value);
        } else if (std::optional<std::string> value =
                       OptionValue("--confidence", arguments, index, kConfidenceNeedsFileName)) {
            if (value->empty())
                throw UsageError(kConfidenceNeedsFileName);
            options.confidencePath = std::move(*value);
        } else if (std::optional<std::string> value = OptionValue("--stereo", arguments, index)) {
            options.stereoPath = std::move(value);
        } else if (std::optional<std::string> value = OptionValue("--layout", arguments, index)) {
            options.layoutName = std::move(value);
        } else if (std::optional<std::string> value = OptionValue("--anaglyph", arguments, index)) {
            anaglyphKind = std::move(value);
        } else if (std::optional<std::string> value = OptionValue("--anaglyph-matrix", arguments, index)) {
            matrixPath = std::move(value);
        } else if (std::optional<std::string> value = OptionValue("--list", arguments, index)) {
            options.listPath = std::move(value);
        } else if (std::optional<std::string> value = OptionValue("--match", arguments, index)) {
            // `index` now stands on the first pattern, and two more must follow. For "--match L A
            // O" at the end of the line it is 1 of 4 arguments, and 1 + 2 < 4 passes. With
            // "--match=L" it stands on the option itself, and the same sum holds.
            if (index + 2 >= arguments.size())
                throw UsageError(kMatchNeedsThreePatterns);
            options.matchPatterns = {*value, arguments[index + 1], arguments[index + 2]};
            index += 2;
        } else if (argument == "--skip-existing") {
            options.skipExisting = true;
        } else if (std::optional<std::string> value = OptionValue("--jobs", arguments, index)) {
            const std::optional<int> jobs = WholeNumber(*value);
            if (!jobs || *jobs < 1)
                throw UsageError(FilledText(kBadJobs, value->c_str()));
            options.jobs = *jobs;
        } else if (std::optional<std::string> value = OptionValue("--shard", arguments, index)) {
            ParseShard(*value, options);
        } else {
            throw UsageError(FilledText(kUnknownOption, argument.c_str()));
        }
    }
    // Help and version need no file names, so the checks below are left out. Errors found in the
    // loop are still thrown.
    if (options.showHelp || options.showVersion)
        return options;
    if (options.IsJob()) {
        CheckJob(options, fileNames);
    } else {
        // Compares with the defaults, so "--jobs 1" or "--shard 1/1", which ask for nothing
        // special, pass without a job.
        if (options.skipExisting || options.jobs != 1 || options.shardCount != 1)
            throw UsageError(kJobOptionWithoutJob);
        if (fileNames.size() != 3)
            throw UsageError(kExpectedThreeFileNames);
        options.leftPath = fileNames[0];
        options.anaglyphPath = fileNames[1];
        options.outputPath = fileNames[2];
        CheckFileNames(options);
    }

    if (anaglyphKind && matrixPath)
        throw UsageError(kAnaglyphKindAndMatrix);
    if (anaglyphKind && *anaglyphKind == "auto") {
        // Empty matrices stand for detection, unlike the colour matrices that stay when neither
        // option is given.
        options.anaglyphMatrices.reset();
    } else if (anaglyphKind) {
        const std::optional<AnaglyphKind> kind = KindOfOptionName(*anaglyphKind);
        if (!kind)
            throw UsageError(FilledText(kUnknownAnaglyphKind, anaglyphKind->c_str()));
        options.anaglyphMatrices = MatricesOfKind(*kind);
    }
    // A job's pairs resolve their outputs each.
    if (!options.IsJob())
        ResolveOutputs(options, false);
    // Read last, so that the checks above can refuse the command line without opening the file.
    if (matrixPath)
        options.anaglyphMatrices = MatricesOfFile(*matrixPath);
    return options;
}

// Copies the job's options and replaces what differs for the pair. `job` itself stays unchanged,
// as its patterns are needed again for the next pair.
BatchOptions OptionsForPair(const BatchOptions& job, const PairFiles& pair) {
    BatchOptions options = job;
    // With both cleared, IsJob() is false for the result, which describes a single run.
    options.listPath.reset();
    options.matchPatterns.clear();
    options.leftPath = pair.leftPath;
    options.anaglyphPath = pair.anaglyphPath;
    options.outputPath = pair.outputPath;
    // For OUT "out/cat.png" the name is "cat", and the pattern "o_*.bmp" becomes "o_cat.bmp".
    const std::string name = NameWithoutExtension(pair.outputPath);
    options.offsetsPath = FillPattern(job.offsetsPath, name);
    options.confidencePath = FillPattern(job.confidencePath, name);
    // A stereo name given for the pair itself wins over the job's pattern. With neither, the pair
    // writes no stereo file.
    if (pair.stereoPath)
        options.stereoPath = pair.stereoPath;
    else if (job.stereoPath)
        options.stereoPath = FillPattern(*job.stereoPath, name);
    // Must come after the names are filled in, because the formats follow from their extensions.
    ResolveOutputs(options, true);
    return options;
}

}  // namespace stereomend
