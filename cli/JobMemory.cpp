/*
 * Judges whether several pairs can be computed at once in the memory the system has, and supplies
 * the two figures such a check needs: the memory available and a picture's pixels. Both queries
 * answer 0 when they can't tell; 0 available bytes turns the check off, and a picture of 0 pixels
 * adds nothing to the sum.
 */
#include "JobMemory.h"

#include <QImageReader>
#include <QString>
#include <algorithm>
#include <fstream>
#include <functional>

#include "BatchOptions.h"
#include "ErrorText.h"
#include "Messages.h"

namespace stereomend {

void CheckJobsFitMemory(int jobs, std::vector<std::int64_t> pixelCounts, int bytesPerPixel,
                        std::int64_t availableBytes) {
    if (availableBytes <= 0 || pixelCounts.empty())
        return;
    std::sort(pixelCounts.begin(), pixelCounts.end(), std::greater<>());
    const double budget = 0.8 * static_cast<double>(availableBytes);
    // The most pairs that fit at once: the largest ones running together.
    int fitting = 0;
    double needed = 0;
    // The sum runs on past the budget because the message gives the full need. With 3 jobs, three
    // pictures of 12 million pixels, 29 bytes a pixel and 1 GB available, the budget is 800 MB:
    // two pairs take 696 MB, three 1044 MB, so fitting stays 2 and the error suggests 2.
    for (std::size_t pair = 0; pair < pixelCounts.size() && pair < static_cast<std::size_t>(jobs); ++pair) {
        needed += static_cast<double>(pixelCounts[pair]) * bytesPerPixel;
        if (needed <= budget)
            fitting = static_cast<int>(pair) + 1;
    }
    // One pair at a time is what a single run takes, and is never refused.
    const int atOnce = std::min<int>(jobs, static_cast<int>(pixelCounts.size()));
    if (atOnce <= 1 || fitting >= atOnce)
        return;
    constexpr double kGigabyte = 1e9;
    throw UsageError(FilledText(kJobsNeedTooMuchMemory, jobs, needed / kGigabyte, atOnce,
                                static_cast<double>(pixelCounts.front()) / 1e6, bytesPerPixel,
                                static_cast<double>(availableBytes) / kGigabyte, std::max(1, fitting)));
}

std::int64_t AvailableMemoryBytes() {
    std::ifstream meminfo("/proc/meminfo");
    for (std::string key; meminfo >> key;) {
        std::int64_t kilobytes = 0;
        std::string unit;
        meminfo >> kilobytes >> unit;
        if (key == "MemAvailable:")
            return kilobytes * 1024;
    }
    return 0;
}

std::int64_t PicturePixelsFromHeader(const std::string& path) {
    QImageReader reader(QString::fromStdString(path));
    const QSize size = reader.size();
    return size.isValid() ? std::int64_t{size.width()} * size.height() : 0;
}

}  // namespace stereomend
