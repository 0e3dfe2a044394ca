// stereomend-cli [options] LEFT ANAGLYPH OUT, or many pairs with --list or
// --match: the window's run for scripts.
#include <QLoggingCategory>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "BatchCommand.h"
#include "BatchJob.h"
#include "BatchOptions.h"
#include "ErrorText.h"
#include "Messages.h"
#include "StereomendVersion.h"

int main(int argc, char** argv) {
    // The picture readers' own remarks ("premature end of data segment")
    // would come between the command's lines; it says what it found in its
    // own words.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.gui.imageio.*=false"));
    stereomend::BatchOptions options;
    try {
        options = stereomend::ParseBatchArguments(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const stereomend::UsageError& error) {
        std::fprintf(stderr, stereomend::kBatchUsageError, stereomend::kBatchUsage, error.what());
        return 2;
    }
    if (options.showHelp) {
        std::fputs(stereomend::kBatchUsage, stdout);
        return 0;
    }
    if (options.showVersion) {
        std::printf(stereomend::kBatchVersion, stereomend::kVersion);
        return 0;
    }
    try {
        if (options.IsJob())
            return stereomend::RunBatchJob(options);
        stereomend::ReconstructFiles(options);
    } catch (const stereomend::UsageError& error) {
        std::fprintf(stderr, stereomend::kBatchUsageError, "", error.what());
        return 2;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "%s\n", stereomend::ErrorBoxText(failure.what()).c_str());
        return 1;
    }
    return 0;
}
