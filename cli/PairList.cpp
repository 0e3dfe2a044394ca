/*
 * Builds a job's ordered entries, either from a tab-separated list or by pairing files that two
 * patterns find. For patterns, each folder is scanned for the text standing in place of the star,
 * the two sets of texts are joined in a sorted map, and the names are rebuilt from the text.
 * Malformed input ends in a UsageError instead of a partial list. Sharding works on positions in
 * the result, so shards complement each other only when every run builds the same entries in the
 * same order.
 */
#include "PairList.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <system_error>

#include "BatchOptions.h"
#include "ErrorText.h"
#include "FileAccess.h"
#include "Messages.h"

namespace stereomend {
namespace {

// Keeps empty fields, so two tabs in a row or one at the end yield an empty name that the caller
// can report; a line without tabs gives one field.
std::vector<std::string> SplitAtTabs(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
        fields.push_back(line.substr(start, tab - start));
    fields.push_back(line.substr(start));
    return fields;
}

bool IsBlank(const std::string& line) { return line.find_first_not_of(" \t") == std::string::npos; }

// A pattern split at its "*": the folder it looks in, and what a file name
// there must begin and end with.
struct SplitPattern {
    std::filesystem::path folder;
    std::string before;
    std::string after;
};

SplitPattern Split(const std::string& pattern) {
    const std::size_t star = pattern.find('*');
    const std::size_t slash = pattern.rfind('/');
    const bool starInName = star != std::string::npos && (slash == std::string::npos || star > slash);
    // The first test also covers a pattern without a star, so the search from star + 1 runs only
    // with a valid position.
    if (!starInName || pattern.find('*', star + 1) != std::string::npos)
        throw UsageError(FilledText(kPatternNeedsOneStar, pattern.c_str()));
    if (slash == std::string::npos)
        return {".", pattern.substr(0, star), pattern.substr(star + 1)};
    return {pattern.substr(0, slash + 1), pattern.substr(slash + 1, star - slash - 1), pattern.substr(star + 1)};
}

// The "*" part of every file in the pattern's folder that the pattern names.
std::vector<std::string> MatchingParts(const std::string& pattern) {
    const SplitPattern split = Split(pattern);
    std::error_code error;
    std::filesystem::directory_iterator files(split.folder, error);
    std::vector<std::string> parts;
    // A failure to open the folder or to step through it lands in error, ends the loop and is
    // thrown below, so a half-read folder never passes for a complete one.
    for (; !error && files != std::filesystem::directory_iterator(); files.increment(error)) {
        const std::string name = files->path().filename().string();
        std::error_code kindError;
        // The length test keeps the beginning and the end from overlapping: "ab*ba" must not match
        // "aba", where the length left for the star would wrap below zero.
        if (name.size() >= split.before.size() + split.after.size() && name.starts_with(split.before) &&
            name.ends_with(split.after) && !files->is_directory(kindError))
            parts.push_back(name.substr(split.before.size(), name.size() - split.before.size() - split.after.size()));
    }
    if (error)
        throw UsageError(FileErrorText(kCannotReadFolder, split.folder.string(), error.value()));
    return parts;
}

}  // namespace

std::vector<PairEntry> ReadPairList(std::istream& list) {
    static constexpr const char* kRoles[] = {kLeftPictureRole, kAnaglyphRole, kRightPictureRole, kStereoPairRole};
    std::vector<PairEntry> entries;
    int lineNumber = 0;
    for (std::string line; std::getline(list, line);) {
        ++lineNumber;
        if (line.ends_with('\r'))
            line.pop_back();
        // "#" marks a comment only as the very first character; after a space the line is read as
        // a pair.
        if (IsBlank(line) || line.starts_with('#'))
            continue;
        const std::vector<std::string> fields = SplitAtTabs(line);
        if (fields.size() != 3 && fields.size() != 4)
            throw UsageError(FilledText(kListLineFields, lineNumber, static_cast<int>(fields.size())));
        for (std::size_t field = 0; field < fields.size(); ++field)
            if (fields[field].empty())
                throw UsageError(FilledText(kListEmptyName, lineNumber, kRoles[field]));
        PairEntry entry;
        entry.files = {fields[0], fields[1], fields[2], std::nullopt};
        if (fields.size() == 4)
            entry.files.stereoPath = fields[3];
        entry.origin = FilledText(kListLine, lineNumber);
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<PairEntry> MatchPairs(const std::string& leftPattern, const std::string& anaglyphPattern,
                                  const std::string& outputPattern) {
    Split(outputPattern);  // refuses an output pattern without its one "*"
    // For each "*" part in order: whether a left picture and an anaglyph have it.
    std::map<std::string, std::pair<bool, bool>> found;
    // Looking up a part creates its entry with both sides false, so a side that is never found
    // stays false. The map also replaces the folder's unspecified order with a textual one, in
    // which "10" comes before "2".
    for (const std::string& part : MatchingParts(leftPattern))
        found[part].first = true;
    for (const std::string& part : MatchingParts(anaglyphPattern))
        found[part].second = true;
    std::vector<PairEntry> entries;
    for (const auto& [part, sides] : found) {
        PairEntry entry;
        const std::string left = FillPattern(leftPattern, part);
        const std::string anaglyph = FillPattern(anaglyphPattern, part);
        entry.origin = sides.first ? left : anaglyph;
        // Only a complete pair gets an output path; the other two branches leave it empty and name
        // the file that was expected.
        if (sides.first && sides.second) {
            entry.files = {left, anaglyph, FillPattern(outputPattern, part), std::nullopt};
        } else if (sides.first) {
            entry.files.leftPath = left;
            entry.withoutPartner = FilledText(kNoAnaglyphPartner, anaglyph.c_str());
        } else {
            entry.files.anaglyphPath = anaglyph;
            entry.withoutPartner = FilledText(kNoLeftPartner, left.c_str());
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::string FillPattern(const std::string& pattern, const std::string& part) {
    std::string filled = pattern;
    if (const std::size_t star = filled.find('*'); star != std::string::npos)
        filled.replace(star, 1, part);
    return filled;
}

// Only the last extension goes: "out/a.b.png" gives "a.b".
std::string NameWithoutExtension(const std::string& path) { return std::filesystem::path(path).stem().string(); }

std::vector<PairEntry> TakeShard(const std::vector<PairEntry>& entries, int index, int count) {
    std::vector<PairEntry> shard;
    // Index 2 of 3 over 7 entries takes positions 1 and 4, the second and fifth entries. Both
    // index and count must be at least 1: a count of 0 would never advance.
    for (std::size_t at = static_cast<std::size_t>(index - 1); at < entries.size();
         at += static_cast<std::size_t>(count))
        shard.push_back(entries[at]);
    return shard;
}

}  // namespace stereomend
