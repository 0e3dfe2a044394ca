#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "OffsetBox.h"

namespace stereomend {

// A tile of the wide search is at most this many rows by this many columns,
// and each of its pixels tries the candidates of at most this many boxes.
inline constexpr int kWideTileRows = 16;
inline constexpr int kWideTileColumns = 64;
inline constexpr int kMaxPixelBoxes = 9;

// The lists of boxes a wide search tile's pixels try: list n is
// boxes[listStarts[n]] up to boxes[listStarts[n + 1]]; a pixel with an empty
// list tries nothing. Neighbouring pixels mostly try the same boxes, so they
// share a list. The pixel of tile row r and column c has list
// listOfPixel[r * kWideTileColumns + c].
struct TileLists {
    const OffsetBox* boxes = nullptr;
    const int* listStarts = nullptr;
    int listCount = 0;
    const std::uint16_t* listOfPixel = nullptr;
};

// A rectangle of a strip's pixels, rows and columns counted within the strip.
struct StripRectangle {
    int rowFirst;
    int rowLast;
    int columnFirst;
    int columnLast;

    bool IsEmpty() const { return rowLast < rowFirst; }
};

// What the wide search's kernel walks in one strip of a tile's columns, and
// in what order: for each vertical offset k in ascending order, the runs of
// horizontal offsets that some pixel of the strip tries, in groups of up to
// kTriedVectors vectors of offsets; for each vector of a group, which lanes
// each of the strip's lists tries and the rectangle of the pixels whose lists
// try any of them, so that only it is walked. Each list's tried offsets are
// kept as bits, one row of bits per list and k.
class WideStripPlan {
public:
    // A group is at most this many vectors: the 128 bits read at a time.
    static constexpr int kTriedVectors = 8;
    // The bits are set out for as many k at a time as fit this many words
    // (2 MB): all of them, for an ordinary picture's strips; those of a very
    // tall picture whose boxes reach over much of its height need more.
    static constexpr std::size_t kMaxTriedWords = std::size_t{1} << 18;

    void StartTile(const TileLists& lists, int rowCount);

    // Gathers the lists of the strip's pixels, each with the rectangle of its
    // pixels, and returns the reach of their boxes (empty when no pixel of the
    // strip tries anything).
    OffsetBox StartStrip(int firstStripColumn, int columns);
    // Offsets l are numbered from the strip's reach.lFirst, 0 to OffsetSpan() - 1.
    int OffsetSpan() const { return reach_.lLast - reach_.lFirst + 1; }

    // Sets out the offsets tried at the strip's next k, each k of its reach
    // in ascending order.
    void StartK(int k);
    // The first run of offsets at or after `from` that the strip's lists try
    // at this k, joined across gaps narrower than `lanes`; false when there
    // is none.
    bool NextRun(int from, int lanes, int& runFirst, int& runLast) const;
    // For the `vectorCount` vectors of `lanes` offsets from `groupFirst` on:
    // sets which lanes each list tries and gives each vector's rectangle.
    void PlanGroup(int groupFirst, int vectorCount, int lanes, StripRectangle* rectangles);
    // Leaves every lane clear again for the next k.
    void EndK();

    // Per pixel of the strip, rows `columns` apart: the number of its list
    // within the strip.
    const std::uint16_t* ListOfPixel() const { return listOfPixel_.data(); }
    // Per list, kTriedVectors entries apart: for each vector of the group,
    // the lanes it tries at this k as bits.
    const std::uint16_t* TriedLanes() const { return triedLanes_.data(); }

private:
    struct StripList {
        int list;
        StripRectangle pixels;
        // The same as lowest values: rowFirst, -rowLast, columnFirst and
        // -columnLast, so that rectangles join by taking each side's least.
        std::int32_t sides[4];
        OffsetBox reach;  // of its boxes
        int firstRow;     // its tried offsets at k are bit row firstRow + k
    };

    void GatherLists(int firstStripColumn, int columns);
    void SortListsByK();
    void ClearTriedLanes();
    int SetTriedOffsets(int first);
    std::uint64_t* BitsOf(const StripList& known, int k) {
        return triedOffsets_.data() + static_cast<std::size_t>(known.firstRow + k) * words_;
    }

    TileLists tile_;
    int rowCount_ = 0;
    int columns_ = 0;
    OffsetBox reach_{};
    std::vector<StripList> lists_;
    std::vector<int> numberOfList_;  // per list of the tile, or -1
    std::vector<std::uint16_t> listOfPixel_;
    // The lists that reach k are listsOfK_[listsAt_[k - reach_.kFirst]] up to
    // the next k's.
    std::vector<int> listsAt_, listsOfK_;
    const int* firstListOfK_ = nullptr;
    const int* endListOfK_ = nullptr;
    int k_ = 0;
    int lastKSet_ = 0;
    // The bits, with two words to spare for reading 128 bits anywhere, and
    // below them their union at this k (anyList_).
    int words_ = 0;
    std::vector<std::uint64_t> triedOffsets_;
    std::uint64_t* anyList_ = nullptr;
    std::vector<std::uint16_t> triedLanes_;
    // The lists whose lanes the last group set.
    std::vector<int> listsWithLanes_;
};

}  // namespace stereomend
