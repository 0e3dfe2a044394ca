#include "BatchOptions.h"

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
    const std::string& argument = arguments[index];
    if (argument == name) {
        if (index + 1 >= arguments.size())
            throw UsageError(missing ? std::string(missing) : FilledText(kMissingOptionValue, name.c_str()));
        return arguments[++index];
    }
    if (argument.starts_with(name + "="))
        return argument.substr(name.size() + 1);
    return std::nullopt;
}

}  // namespace

BatchOptions ParseBatchArguments(const std::vector<std::string>& arguments) {
    BatchOptions options;
    std::vector<std::string> fileNames;
    bool optionsEnded = false;
    std::optional<std::string> layout;
    std::optional<std::string> anaglyphKind;
    std::optional<std::string> matrixPath;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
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
        } else if (std::optional<std::string> value =
                       OptionValue("--offsets", arguments, index, kOffsetsNeedsFileName)) {
            if (value->empty())
                throw UsageError(kOffsetsNeedsFileName);
            options.offsetsPath = std::move(*value);
        } else if (std::optional<std::string> value = OptionValue("--stereo", arguments, index)) {
            options.stereoPath = std::move(value);
        } else if (std::optional<std::string> value = OptionValue("--layout", arguments, index)) {
            layout = std::move(value);
        } else if (std::optional<std::string> value = OptionValue("--anaglyph", arguments, index)) {
            anaglyphKind = std::move(value);
        } else if (std::optional<std::string> value = OptionValue("--anaglyph-matrix", arguments, index)) {
            matrixPath = std::move(value);
        } else {
            throw UsageError(FilledText(kBatchUnknownOption, argument.c_str()));
        }
    }
    if (options.showHelp || options.showVersion)
        return options;
    if (fileNames.size() != 3)
        throw UsageError(kExpectedThreeFileNames);
    options.leftPath = fileNames[0];
    options.anaglyphPath = fileNames[1];
    options.outputPath = fileNames[2];

    if (anaglyphKind && matrixPath)
        throw UsageError(kAnaglyphKindAndMatrix);
    if (anaglyphKind && *anaglyphKind == "auto") {
        options.anaglyphMatrices.reset();
    } else if (anaglyphKind) {
        const std::optional<AnaglyphKind> kind = KindOfOptionName(*anaglyphKind);
        if (!kind)
            throw UsageError(FilledText(kUnknownAnaglyphKind, anaglyphKind->c_str()));
        options.anaglyphMatrices = MatricesOfKind(*kind);
    }

    const std::optional<PictureFormat> outputFormat = WrittenFormatOfName(options.outputPath);
    if (!outputFormat)
        throw UsageError(FilledText(kUnknownOutputExtension, options.outputPath.c_str()));
    options.outputFormat = *outputFormat;
    if (!options.offsetsPath.empty()) {
        const std::optional<PictureFormat> offsetsFormat = WrittenFormatOfName(options.offsetsPath);
        if (!offsetsFormat)
            throw UsageError(FilledText(kUnknownOffsetsExtension, options.offsetsPath.c_str()));
        options.offsetsFormat = *offsetsFormat;
    }

    if (matrixPath)
        options.anaglyphMatrices = MatricesOfFile(*matrixPath);

    if (!options.stereoPath) {
        if (layout)
            throw UsageError(kLayoutWithoutStereo);
        return options;
    }
    if (const std::optional<StereoLayout> ownLayout = StereoLayoutOfName(*options.stereoPath)) {
        if (layout)
            throw UsageError(kLayoutOfJpsOrMpo);
        options.stereoLayout = *ownLayout;
        options.stereoFormat = PictureFormat::Jpeg;
        return options;
    }
    const std::optional<PictureFormat> stereoFormat = WrittenFormatOfName(*options.stereoPath);
    if (!stereoFormat)
        throw UsageError(FilledText(kUnknownStereoExtension, options.stereoPath->c_str()));
    options.stereoFormat = *stereoFormat;
    if (layout)
        options.stereoLayout = LayoutOfOption(*layout);
    return options;
}

}  // namespace stereomend
