/*
 * Runs a whole job of picture pairs and gives the program's exit status. The entries are read and
 * checked first, then cut down to this shard, sorted into pairs to compute and lines for skipped
 * ones, and the memory is checked, so a usage error ends the job before any pair starts. After
 * that the calling thread and its helpers draw pairs from a shared counter and hand each to
 * ReconstructFiles. One mutex guards both the progress record and the lines on stderr, while an
 * atomic signal number, set by the handler, tells the threads to stop.
 */
#include "BatchJob.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "BatchCommand.h"
#include "ErrorText.h"
#include "FileAccess.h"
#include "JobMemory.h"
#include "JobProgress.h"
#include "Messages.h"
#include "PairList.h"
#include "UsableProcessors.h"

namespace stereomend {
namespace {

// The signal that asked the job to stop, 0 while none has; read by every
// thread of the job.
std::atomic<int> gStopSignal = 0;
static_assert(std::atomic<int>::is_always_lock_free, "set in a signal handler");

// Stores the number and nothing more, since a signal handler may not lock, allocate or print. The
// threads act on it when they next read it.
extern "C" void RememberStopSignal(int signal) { gStopSignal = signal; }

// While a job runs, Ctrl-C and SIGTERM (a cluster's time limit) ask it to
// stop; a second one ends the program at once, as the handler is reset.
class StopOnSignal {
public:
    StopOnSignal() {
        struct sigaction handler {};
        handler.sa_handler = RememberStopSignal;
        handler.sa_flags = SA_RESETHAND;
        sigemptyset(&handler.sa_mask);
        for (int i = 0; i < 2; ++i) {
            ::sigaction(kSignals[i], nullptr, &replaced_[i]);
            // A signal that was already ignored when the program started, as under nohup, stays
            // ignored.
            if (replaced_[i].sa_handler != SIG_IGN)
                ::sigaction(kSignals[i], &handler, nullptr);
        }
    }
    StopOnSignal(const StopOnSignal&) = delete;
    StopOnSignal& operator=(const StopOnSignal&) = delete;
    ~StopOnSignal() {
        for (int i = 0; i < 2; ++i)
            ::sigaction(kSignals[i], &replaced_[i], nullptr);
    }

private:
    static constexpr int kSignals[2] = {SIGINT, SIGTERM};
    struct sigaction replaced_[2];
};

// Needs options of a job: without match patterns listPath is dereferenced unchecked.
// ParseBatchArguments has already refused both together.
std::vector<PairEntry> ReadEntries(const BatchOptions& options) {
    if (!options.matchPatterns.empty())
        return MatchPairs(options.matchPatterns[0], options.matchPatterns[1], options.matchPatterns[2]);
    if (*options.listPath == "-")
        return ReadPairList(std::cin);
    std::ifstream list(*options.listPath);
    if (!list)
        throw UsageError(FileErrorText(kCannotOpenFile, *options.listPath, errno));
    return ReadPairList(list);
}

// Puts the entry's origin before the error text, so that the user can find the entry at fault
// among many.
BatchOptions OptionsOfPair(const BatchOptions& options, const PairEntry& entry) {
    try {
        return OptionsForPair(options, entry.files);
    } catch (const UsageError& error) {
        throw UsageError(entry.origin + ": " + error.what());
    }
}

// Refuses names of unknown formats and two pairs (or one pair's outputs)
// writing the same file, over the whole job, so that every shard of it
// refuses the same.
void CheckPairs(const BatchOptions& options, const std::vector<PairEntry>& entries) {
    std::map<std::string, std::string> writers;  // full path, where the pair comes from
    for (const PairEntry& entry : entries) {
        if (entry.withoutPartner)
            continue;
        // The names are compared as filled in for the pair. With --offsets "o_*.png", the outputs
        // a/x.png and b/x.png differ, but both would write o_x.png and are refused.
        const BatchOptions pair = OptionsOfPair(options, entry);
        for (const std::string* output :
             {&pair.outputPath, &pair.offsetsPath, &pair.confidencePath,
              pair.stereoPath ? &*pair.stereoPath : nullptr}) {
            if (!output || output->empty())
                continue;
            // FullPath makes different spellings of one path meet in the map. emplace keeps the
            // earlier entry, so the error can name both origins.
            const auto [writer, added] = writers.emplace(FullPath(*output), entry.origin);
            if (!added)
                throw UsageError(
                    FilledText(kOutputOfTwoPairs, entry.origin.c_str(), output->c_str(), writer->second.c_str()));
        }
    }
}

}  // namespace

int RunBatchJob(const BatchOptions& options) {
    const std::vector<PairEntry> entries = ReadEntries(options);
    CheckPairs(options, entries);

    // The shard's entries: those to compute, and the skipped ones' lines.
    std::vector<BatchOptions> pairs;
    // Held back until the checks below have passed and the progress record exists.
    std::vector<std::string> skippedLines;
    // The shard is taken before existing outputs are skipped, so files finished meanwhile cannot
    // move pairs from one shard to another.
    for (const PairEntry& entry : TakeShard(entries, options.shardIndex, options.shardCount)) {
        if (entry.withoutPartner)
            skippedLines.push_back(JobProgress::SkippedLine(entry.origin, *entry.withoutPartner));
        else if (options.skipExisting && std::filesystem::exists(entry.files.outputPath))
            skippedLines.push_back(JobProgress::SkippedLine(entry.files.outputPath, kOutputExists));
        else
            pairs.push_back(OptionsOfPair(options, entry));
    }

    // No more workers than pairs, but at least one, which then finds nothing to do in an empty
    // job.
    const int workers = std::max(1, std::min<int>(options.jobs, static_cast<int>(pairs.size())));
    if (workers > 1) {
        std::vector<std::int64_t> pixelCounts;
        for (const BatchOptions& pair : pairs)
            pixelCounts.push_back(PicturePixelsFromHeader(pair.leftPath));
        const int extraBytes = options.refineRed                ? kRefineRunBytesPerPixel
                               : !options.confidencePath.empty() ? kCostMapBytesPerPixel
                                                                 : 0;
        // False for --anaglyph auto too, as an empty optional equals no matrices; the estimate
        // then includes the carried mix.
        const bool readAsColour = options.anaglyphMatrices == MatricesOfKind(AnaglyphKind::Colour);
        CheckJobsFitMemory(workers, std::move(pixelCounts),
                           (options.wideSearch ? kWideRunBytesPerPixel : kStandardRunBytesPerPixel) +
                               kMendedGreenBytesPerPixel + (readAsColour ? 0 : kCarriedMixBytesPerPixel) + extraBytes,
                           AvailableMemoryBytes());
    }

    // Set up after the checks: until here a signal has its usual effect.
    const StopOnSignal stopOnSignal;
    const bool onTerminal = ::isatty(STDERR_FILENO) != 0;
    std::mutex linesAndProgress;
    JobProgress progress(static_cast<int>(pairs.size()), JobProgress::Clock::now());
    // On a terminal the running line stays below the others.
    const auto showRunning = [&] {
        if (onTerminal) {
            std::fprintf(stderr, "\r%s\x1b[K", progress.RunningText(JobProgress::Clock::now()).c_str());
            std::fflush(stderr);
        }
    };
    // Overwrites the running line, erases what is left of it and draws it again below. Once the
    // helpers run, callers must hold linesAndProgress.
    const auto printLine = [&](const std::string& line) {
        std::fprintf(stderr, onTerminal ? "\r%s\x1b[K\n" : "%s\n", line.c_str());
        showRunning();
    };
    for (const std::string& line : skippedLines) {
        progress.Skipped();
        printLine(line);
    }

    // The processors are shared among the pairs computed at once.
    const int threadsPerPair = std::max(1, (UsableProcessorCount() + workers - 1) / workers);
    std::atomic<std::size_t> nextPair = 0;
    const auto computePairs = [&] {
        // One set for each worker thread, reused from pair to pair and never shared, so it needs
        // no lock.
        RunBuffers buffers;
        // The stop is tested before a number is drawn. The atomic increment gives each index to
        // one thread only.
        for (std::size_t at; gStopSignal == 0 && (at = nextPair++) < pairs.size();) {
            const BatchOptions& pair = pairs[at];
            const int number = static_cast<int>(at) + 1;
            const auto started = JobProgress::Clock::now();
            PairRun run;
            // The share is rounded up so that no processor is left over: 8 processors and 3
            // workers give (8 + 2) / 3 = 3 threads each.
            run.threadCount = threadsPerPair;
            run.buffers = &buffers;
            run.searchStarts = [&](int height) {
                const std::lock_guard lock(linesAndProgress);
                progress.PairStarted(number, height);
            };
            run.afterRow = [&](int row) {
                if (onTerminal) {
                    const std::lock_guard lock(linesAndProgress);
                    if (progress.RowDone(number, row, JobProgress::Clock::now()))
                        showRunning();
                }
                // Asked after each row, on a terminal or not, so a signal need not wait for the
                // pair to end.
                return gStopSignal != 0;
            };
            run.warn = [&](const std::string& line) {
                const std::lock_guard lock(linesAndProgress);
                printLine(FilledText(kJobPairWarning, pair.outputPath.c_str(), line.c_str()));
            };
            try {
                const bool saved = ReconstructFiles(pair, run);
                // Locked only after ReconstructFiles returns, because its hooks take the same
                // mutex and would wait forever.
                const std::lock_guard lock(linesAndProgress);
                if (!saved) {
                    progress.PairStopped(number);
                } else {
                    progress.PairDone(number);
                    if (onTerminal)
                        showRunning();
                    else
                        printLine(progress.DoneLine(number, pair.outputPath, JobProgress::Clock::now() - started));
                }
            } catch (const std::exception& failure) {
                // The lock inside the try block is released before this one is taken. Catching
                // here keeps one pair's failure from ending the other pairs.
                const std::lock_guard lock(linesAndProgress);
                progress.PairFailed(number);
                printLine(progress.FailedLine(number, pair.outputPath, ErrorBoxText(failure.what())));
            }
        }
    };
    std::vector<std::jthread> helpers;
    // Counts from 1 because the calling thread is a worker as well.
    for (int helper = 1; helper < workers; ++helper)
        helpers.emplace_back(computePairs);
    computePairs();
    // Joined before the summary, which reads the progress without the lock.
    for (std::jthread& helper : helpers)
        helper.join();

    std::fprintf(stderr, onTerminal ? "\r%s\x1b[K\n" : "%s\n",
                 progress.SummaryText(JobProgress::Clock::now(), gStopSignal != 0).c_str());
    // With the default action restored, raising the signal ends the process by it, so a shell or
    // scheduler sees the true cause. The summary is flushed first.
    if (gStopSignal != 0) {
        std::fflush(stderr);
        ::signal(gStopSignal, SIG_DFL);
        ::raise(gStopSignal);
    }
    return progress.Failed() > 0 ? 1 : 0;
}

}  // namespace stereomend
