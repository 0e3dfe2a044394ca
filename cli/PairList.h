#pragma once

#include <istream>
#include <optional>
#include <string>
#include <vector>

namespace stereomend {

// The files of one pair of a job.
struct PairFiles {
    std::string leftPath;
    std::string anaglyphPath;
    std::string outputPath;
    std::optional<std::string> stereoPath;
};

// One entry of a job, in the job's order: a pair to compute, or a file that a
// pattern found without its partner, which the job reports as skipped.
struct PairEntry {
    PairFiles files;
    // Where the pair comes from, for messages: "line 7" of a list, or the left
    // picture's name for a pair that patterns found.
    std::string origin;
    // For a file without a partner: why it is skipped (naming the missing
    // partner); `files` then holds only the file that was found.
    std::optional<std::string> withoutPartner;
};

// Reads a list of pairs, one a line: LEFT, ANAGLYPH and OUT, and optionally
// STEREO, separated by tabs. Blank lines and lines starting with "#" are
// skipped; a line's closing carriage return is dropped. Throws UsageError
// naming the line for a line with another count of fields or an empty name.
std::vector<PairEntry> ReadPairList(std::istream& list);

// The pairs whose left picture and anaglyph the two patterns find with the
// same part in place of their "*", each with the output that part gives in
// `outputPattern`, in the order of that part; a file found by one pattern
// alone comes as an entry without a partner. Each pattern has exactly one "*",
// in its file name (not in its folder); the rest is taken literally. Throws
// UsageError for another pattern, and when a pattern's folder cannot be read.
std::vector<PairEntry> MatchPairs(const std::string& leftPattern, const std::string& anaglyphPattern,
                                  const std::string& outputPattern);

// The pattern with its "*" replaced by `part`; a pattern without "*" stays.
std::string FillPattern(const std::string& pattern, const std::string& part);

// An output name's file name without folder and extension: what "*" stands
// for in the --offsets and --stereo patterns of a job.
std::string NameWithoutExtension(const std::string& path);

// Every `count`-th entry, starting at the `index`-th (1-based), so that
// `count` shards together take each entry exactly once.
std::vector<PairEntry> TakeShard(const std::vector<PairEntry>& entries, int index, int count);

}  // namespace stereomend
