#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace stereomend {

// What the command line asks for. Options may stand before, between or after
// the three file names; "--" ends the options, so that a file name may begin
// with "-".
struct BatchOptions {
    bool showHelp = false;
    bool showVersion = false;
    std::string leftPath;
    std::string anaglyphPath;
    std::string outputPath;
    // --wide: the wide search instead of the standard one.
    bool wideSearch = false;
    // --offsets FILE: also save a picture of the horizontal offsets chosen.
    std::string offsetsPath;
};

// A command line that cannot be carried out; its text says why.
class UsageError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// Throws UsageError for an unknown option, a missing option value or a count
// of file names other than three (unless help or the version is asked for).
BatchOptions ParseBatchArguments(const std::vector<std::string>& arguments);

}  // namespace stereomend
