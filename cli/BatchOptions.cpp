#include "BatchOptions.h"

namespace stereomend {

BatchOptions ParseBatchArguments(const std::vector<std::string>& arguments) {
    BatchOptions options;
    std::vector<std::string> fileNames;
    bool optionsEnded = false;
    for (const std::string& argument : arguments) {
        if (optionsEnded || argument.empty() || argument[0] != '-' || argument == "-") {
            fileNames.push_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--help" || argument == "-h") {
            options.showHelp = true;
        } else if (argument == "--version") {
            options.showVersion = true;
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
