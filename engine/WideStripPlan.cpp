#include "WideStripPlan.h"

#include <algorithm>
#include <limits>

namespace stereomend {
namespace {

// Sets bits first to last of a row of 64-bit words.
void SetBits(std::uint64_t* bits, int first, int last) {
    for (int word = first / 64; word <= last / 64; ++word) {
        const int from = word == first / 64 ? first % 64 : 0;
        const int to = word == last / 64 ? last % 64 : 63;
        const std::uint64_t ones = to - from == 63 ? ~std::uint64_t{0} : ((std::uint64_t{1} << (to - from + 1)) - 1);
        bits[word] |= ones << from;
    }
}

// The first bit at or after `from` that is set (or clear, when `clear`), or
// `end` if there is none before it.
int NextBit(const std::uint64_t* bits, int from, int end, bool clear = false) {
    for (int word = from / 64; word * 64 < end; ++word) {
        std::uint64_t left = clear ? ~bits[word] : bits[word];
        if (word == from / 64)
            left &= ~std::uint64_t{0} << (from % 64);
        if (left != 0)
            return std::min(end, word * 64 + __builtin_ctzll(left));
    }
    return end;
}

// The 128 bits from bit `first` on; two words past the last bit must exist.
void ReadBits(const std::uint64_t* bits, int first, std::uint64_t& low, std::uint64_t& high) {
    const int word = first / 64;
    const int shift = first % 64;
    low = shift == 0 ? bits[word] : (bits[word] >> shift) | (bits[word + 1] << (64 - shift));
    high = shift == 0 ? bits[word + 1] : (bits[word + 1] >> shift) | (bits[word + 2] << (64 - shift));
}

}  // namespace

void WideStripPlan::StartTile(const TileLists& lists, int rowCount) {
    tile_ = lists;
    rowCount_ = rowCount;
    numberOfList_.assign(lists.listCount, -1);
}

void WideStripPlan::GatherLists(int firstStripColumn, int columns) {
    lists_.clear();
    columns_ = columns;
    listOfPixel_.resize(static_cast<std::size_t>(rowCount_) * columns);
    for (int row = 0; row < rowCount_; ++row) {
        for (int i = 0; i < columns; ++i) {
            const int list = tile_.listOfPixel[row * kWideTileColumns + firstStripColumn + i];
            int& number = numberOfList_[list];
            if (number < 0) {
                number = static_cast<int>(lists_.size());
                lists_.push_back({list, {row, row, i, i}, {}, {}, 0});
            } else {
                StripRectangle& pixels = lists_[number].pixels;
                pixels.rowLast = row;
                pixels.columnFirst = std::min(pixels.columnFirst, i);
                pixels.columnLast = std::max(pixels.columnLast, i);
            }
            listOfPixel_[row * columns + i] = static_cast<std::uint16_t>(number);
        }
    }
}

OffsetBox WideStripPlan::StartStrip(int firstStripColumn, int columns) {
    GatherLists(firstStripColumn, columns);
    reach_ = OffsetBox::Nothing();
    for (StripList& known : lists_) {
        numberOfList_[known.list] = -1;
        const StripRectangle& pixels = known.pixels;
        known.sides[0] = pixels.rowFirst;
        known.sides[1] = -pixels.rowLast;
        known.sides[2] = pixels.columnFirst;
        known.sides[3] = -pixels.columnLast;
        known.reach = OffsetBox::Nothing();
        for (int box = tile_.listStarts[known.list]; box < tile_.listStarts[known.list + 1]; ++box)
            known.reach = known.reach.Around(tile_.boxes[box]);
        reach_ = reach_.Around(known.reach);
    }
    if (reach_.IsEmpty())
        return reach_;
    // All lanes are clear at the start of each group; the lists a group set
    // clear theirs before the next.
    triedLanes_.assign(lists_.size() * kTriedVectors, 0);
    listsWithLanes_.clear();
    SortListsByK();
    words_ = (OffsetSpan() + 63) / 64 + 2;
    lastKSet_ = reach_.kFirst - 1;
    return reach_;
}

void WideStripPlan::SortListsByK() {
    const int kSpan = reach_.kLast - reach_.kFirst + 1;
    listsAt_.assign(kSpan + 1, 0);
    for (const StripList& known : lists_)
        for (int k = known.reach.kFirst; k <= known.reach.kLast; ++k)
            ++listsAt_[k - reach_.kFirst + 1];
    for (int k = 0; k < kSpan; ++k)
        listsAt_[k + 1] += listsAt_[k];
    listsOfK_.resize(listsAt_[kSpan]);
    for (int number = 0; number < static_cast<int>(lists_.size()); ++number)
        for (int k = lists_[number].reach.kFirst; k <= lists_[number].reach.kLast; ++k)
            listsOfK_[listsAt_[k - reach_.kFirst]++] = number;
    for (int k = kSpan; k > 0; --k)
        listsAt_[k] = listsAt_[k - 1];
    listsAt_[0] = 0;
}

// Sets the bits from k = `first` on, for as many k as fit kMaxTriedWords (at
// least one); returns the last k set.
int WideStripPlan::SetTriedOffsets(int first) {
    const auto listsReaching = [&](int k) {
        return static_cast<std::size_t>(listsAt_[k - reach_.kFirst + 1] - listsAt_[k - reach_.kFirst]);
    };
    int last = first;
    std::size_t rows = listsReaching(first);
    while (last < reach_.kLast && (rows + listsReaching(last + 1) + 1) * words_ <= kMaxTriedWords)
        rows += listsReaching(++last);
    int row = 0;
    for (StripList& known : lists_) {
        // (A list without boxes reaches no k.)
        if (known.reach.kFirst > last || known.reach.kLast < first)
            continue;
        const int from = std::max(first, known.reach.kFirst);
        known.firstRow = row - from;
        row += std::min(last, known.reach.kLast) - from + 1;
    }
    triedOffsets_.assign((rows + 1) * words_, 0);
    anyList_ = triedOffsets_.data() + rows * words_;
    for (const StripList& known : lists_) {
        for (int box = tile_.listStarts[known.list]; box < tile_.listStarts[known.list + 1]; ++box) {
            const OffsetBox& b = tile_.boxes[box];
            const int from = std::max(first, b.kFirst);
            const int to = std::min(last, b.kLast);
            const int lFirst = b.lFirst - reach_.lFirst;
            const int lLast = b.lLast - reach_.lFirst;
            if (lLast - lFirst >= 64) {
                for (int k = from; k <= to; ++k)
                    SetBits(BitsOf(known, k), lFirst, lLast);
                continue;
            }
            // At most 64 bits fit two words from the first one's (a row has
            // two to spare), the same for each k: the rows of a list's k
            // follow one another.
            const unsigned __int128 ones = ((static_cast<unsigned __int128>(1) << (lLast - lFirst + 1)) - 1)
                                           << (lFirst % 64);
            const auto low = static_cast<std::uint64_t>(ones);
            const auto high = static_cast<std::uint64_t>(ones >> 64);
            std::uint64_t* bits = BitsOf(known, from) + lFirst / 64;
            for (int k = from; k <= to; ++k, bits += words_) {
                bits[0] |= low;
                bits[1] |= high;
            }
        }
    }
    return last;
}

void WideStripPlan::StartK(int k) {
    k_ = k;
    if (k > lastKSet_)
        lastKSet_ = SetTriedOffsets(k);
    firstListOfK_ = listsOfK_.data() + listsAt_[k - reach_.kFirst];
    endListOfK_ = listsOfK_.data() + listsAt_[k - reach_.kFirst + 1];
    for (const int* list = firstListOfK_; list != endListOfK_; ++list) {
        const StripList& known = lists_[*list];
        const std::uint64_t* bits = BitsOf(known, k);
        // Mostly a list's offsets lie within two words (a row has two to
        // spare), so the loop past them is rarely taken.
        const int firstWord = (known.reach.lFirst - reach_.lFirst) / 64;
        const int lastWord = (known.reach.lLast - reach_.lFirst) / 64;
        anyList_[firstWord] |= bits[firstWord];
        anyList_[firstWord + 1] |= bits[firstWord + 1];
        for (int word = firstWord + 2; word <= lastWord; ++word)
            anyList_[word] |= bits[word];
    }
}

bool WideStripPlan::NextRun(int from, int lanes, int& runFirst, int& runLast) const {
    const int span = OffsetSpan();
    runFirst = NextBit(anyList_, from, span);
    if (runFirst >= span)
        return false;
    runLast = runFirst;
    for (int next = runFirst; next < span && next <= runLast + lanes; next = NextBit(anyList_, runLast + 1, span))
        runLast = NextBit(anyList_, next, span, true) - 1;
    return true;
}

void WideStripPlan::PlanGroup(int groupFirst, int vectorCount, int lanes, StripRectangle* rectangles) {
    // Each vector's rectangle as the lowest sides (StripList::sides), empty
    // to begin with.
    std::int32_t sides[kTriedVectors][4];
    for (int vector = 0; vector < vectorCount; ++vector) {
        sides[vector][0] = rowCount_;
        sides[vector][1] = 1;
        sides[vector][2] = columns_;
        sides[vector][3] = 1;
    }
    ClearTriedLanes();
    // Offsets are numbered from the strip's reach; a list whose boxes lie
    // wholly beside the group tries none of its lanes.
    const int groupFirstL = reach_.lFirst + groupFirst;
    const int groupLastL = groupFirstL + vectorCount * lanes - 1;
    for (const int* list = firstListOfK_; list != endListOfK_; ++list) {
        const int number = *list;
        const StripList& known = lists_[number];
        if (known.reach.lLast < groupFirstL || known.reach.lFirst > groupLastL)
            continue;
        std::uint64_t low = 0;
        std::uint64_t high = 0;
        ReadBits(BitsOf(known, k_), groupFirst, low, high);
        if ((low | high) == 0)
            continue;
        listsWithLanes_.push_back(number);
        std::uint16_t* lanesOfList = triedLanes_.data() + number * kTriedVectors;
        for (int vector = 0; vector < vectorCount; ++vector) {
            const int shift = vector * lanes;
            const std::uint64_t bits = shift < 64 ? low >> shift : high >> (shift - 64);
            lanesOfList[vector] = static_cast<std::uint16_t>(bits & ((1u << lanes) - 1));
            // Without a branch: a list that tries none of the vector's lanes
            // leaves its rectangle as it is.
            const bool tries = lanesOfList[vector] != 0;
            for (int side = 0; side < 4; ++side)
                sides[vector][side] = std::min(sides[vector][side],
                                               tries ? known.sides[side] : std::numeric_limits<std::int32_t>::max());
        }
    }
    for (int vector = 0; vector < vectorCount; ++vector)
        rectangles[vector] = {sides[vector][0], -sides[vector][1], sides[vector][2], -sides[vector][3]};
}

void WideStripPlan::ClearTriedLanes() {
    for (const int number : listsWithLanes_)
        std::fill_n(triedLanes_.data() + number * kTriedVectors, kTriedVectors, 0);
    listsWithLanes_.clear();
}

void WideStripPlan::EndK() {
    ClearTriedLanes();
    std::fill_n(anyList_, words_, 0);
}

}  // namespace stereomend
