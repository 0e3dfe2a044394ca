#include "BatchOptions.h"

#include "Messages.h"

namespace stereomend {

BatchOptions ParseBatchArguments(const std::vector<std::string>& arguments) {
    BatchOptions options;
    std::vector<std::string> fileNames;
    bool optionsEnded = false;
    for (auto next = arguments.begin(); next != arguments.end(); ++next) {
        const std::string& argument = *next;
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
        } else if (argument == "--offsets") {
            // The next argument is the file name, whatever it looks like.
            if (++next == arguments.end() || next->empty())
                throw UsageError(kOffsetsNeedsFileName);
            options.offsetsPath = *next;
        } else {
            throw UsageError("unknown option " + argument);
        }
    }
    if (options.showHelp || options.showVersion)
        return options;
    if (fileNames.size() != 3)
        throw UsageError("expected three file names: LEFT ANAGLYPH OUT");
    options.leftPath = fileNames[0];
    options.anaglyphPath = fileNames[1];
    options.outputPath = fileNames[2];
    return options;
}

}  // namespace stereomend
