#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Bitmap.h"
#include "OwnedRaster.h"

namespace stereomend {

// What the benchmarks that start the batch command share: made-up pictures
// saved as files, a scratch folder for them, and the median of the times.

inline void SaveAsBmp(const testing::OwnedRaster& raster, const std::string& path) {
    Bitmap bitmap(raster.Width(), raster.Height());
    for (int y = 0; y < raster.Height(); ++y)
        for (int x = 0; x < raster.Width(); ++x)
            bitmap.ScanLine(y)[x] = raster.At(x, y);
    bitmap.SaveToFile(path);
}

inline double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Calls `measure` with a new folder under /tmp named from `prefix`, removed
// afterwards whatever happens; gives the exit status for main: 1 when the
// folder cannot be made or `measure` throws (its text goes to stderr).
inline int InScratchFolder(const std::string& prefix, const std::function<void(const std::string& folder)>& measure) {
    std::string folderTemplate = "/tmp/" + prefix + "-XXXXXX";
    if (!::mkdtemp(folderTemplate.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    int status = 0;
    try {
        measure(folderTemplate);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        status = 1;
    }
    std::filesystem::remove_all(folderTemplate);
    return status;
}

}  // namespace stereomend
