#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "OwnedRaster.h"
#include "UpsampleLeftImage.h"

namespace stereomend {
namespace {

using testing::OwnedRaster;

OwnedRaster Upsample(OwnedRaster& left, bool bottomUp = false) {
    OwnedRaster upsampled(2 * left.Width() - 1, 2 * left.Height() - 1, 0xDEADBEEF, bottomUp);
    UpsampleLeftImage(left.View(), upsampled.View());
    return upsampled;
}

TEST(UpsampleLeftImage, TwoByTwoGivesCornersMidpointsAndCentre) {
    const PixelWord a = 0xAA102030, b = 0xBB305070, c = 0xCC50A0F0, d = 0xDD70F010;
    OwnedRaster left(2, 2);
    left.At(0, 0) = a;
    left.At(1, 0) = b;
    left.At(0, 1) = c;
    left.At(1, 1) = d;

    const OwnedRaster upsampled = Upsample(left);

    // Corners are copied whole, spare bits included; averages have none.
    const PixelWord expected[3][3] = {
        {a, 0x00203850, b},
        {0x00306090, 0x00408068, 0x0050A040},
        {c, 0x0060C880, d},
    };
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(upsampled.At(x, y), expected[y][x]) << "at (" << x << ", " << y << ")";
}

struct RoundingCase {
    std::vector<int> values;  // two for an edge midpoint, four for a centre
    int expected;
};

class UpsampleRounding : public ::testing::TestWithParam<std::tuple<RoundingCase, int>> {};

// Each channel is rounded down on its own: a carry or a lost bit between
// channels shows up as a wrong neighbour channel.
TEST_P(UpsampleRounding, ChannelSumsAreRoundedDown) {
    const auto& [rounding, shift] = GetParam();
    const bool centre = rounding.values.size() == 4;
    OwnedRaster left(2, centre ? 2 : 1);
    for (std::size_t i = 0; i < rounding.values.size(); ++i)
        left.At(static_cast<int>(i % 2), static_cast<int>(i / 2)) = static_cast<PixelWord>(rounding.values[i]) << shift;

    const OwnedRaster upsampled = Upsample(left);

    const PixelWord averaged = centre ? upsampled.At(1, 1) : upsampled.At(1, 0);
    EXPECT_EQ(averaged, static_cast<PixelWord>(rounding.expected) << shift);
}

INSTANTIATE_TEST_SUITE_P(AllChannels, UpsampleRounding,
                         ::testing::Combine(::testing::Values(RoundingCase{{0, 255}, 127}, RoundingCase{{1, 2}, 1},
                                                              RoundingCase{{255, 255}, 255},
                                                              RoundingCase{{1, 1, 1, 2}, 1},
                                                              RoundingCase{{255, 255, 255, 254}, 254}),
                                            ::testing::Values(0, 8, 16)));

TEST(UpsampleLeftImage, OnePixelStaysOnePixel) {
    OwnedRaster left(1, 1, 0x7F123456);
    EXPECT_EQ(Upsample(left).At(0, 0), 0x7F123456u);
}

// On a larger picture every upsampled pixel relates to its neighbours in the
// upsampled picture itself: even/even is the source, one odd coordinate is
// the mean of the two neighbours along that axis, odd/odd the mean of the
// four diagonal neighbours. Checked in both row orders.
TEST(UpsampleLeftImage, EveryPixelIsTheMeanOfItsNeighbours) {
    std::mt19937 random(7);
    OwnedRaster left(6, 5);
    for (int y = 0; y < left.Height(); ++y)
        for (int x = 0; x < left.Width(); ++x)
            left.At(x, y) = random() & 0x00FFFFFF;

    for (bool bottomUp : {false, true}) {
        OwnedRaster source = left.WithRowOrder(bottomUp);
        const OwnedRaster u = Upsample(source, bottomUp);
        auto mean = [](std::initializer_list<PixelWord> words) {
            PixelWord result = 0;
            for (int shift : {0, 8, 16}) {
                PixelWord sum = 0;
                for (PixelWord w : words)
                    sum += (w >> shift) & 0xFF;
                result |= (sum / static_cast<PixelWord>(words.size())) << shift;
            }
            return result;
        };
        for (int y = 0; y < u.Height(); ++y) {
            for (int x = 0; x < u.Width(); ++x) {
                const bool oddX = x % 2, oddY = y % 2;
                PixelWord expected;
                if (!oddX && !oddY)
                    expected = left.At(x / 2, y / 2);
                else if (oddX && !oddY)
                    expected = mean({u.At(x - 1, y), u.At(x + 1, y)});
                else if (!oddX && oddY)
                    expected = mean({u.At(x, y - 1), u.At(x, y + 1)});
                else
                    expected = mean({u.At(x - 1, y - 1), u.At(x + 1, y - 1), u.At(x - 1, y + 1), u.At(x + 1, y + 1)});
                ASSERT_EQ(u.At(x, y), expected) << "at (" << x << ", " << y << "), bottom-up " << bottomUp;
            }
        }
    }
}

TEST(UpsampleLeftImage, HalfPixelWordIsTheUpsampledPicturesColourAnywhere) {
    // Spare bits set in the left picture: the upsampled picture copies them
    // at whole pixels, the single word has none.
    std::mt19937 random(11);
    OwnedRaster left(5, 4);
    for (int y = 0; y < left.Height(); ++y)
        for (int x = 0; x < left.Width(); ++x)
            left.At(x, y) = random();
    const OwnedRaster upsampled = Upsample(left);
    for (int v = -2; v <= upsampled.Height() + 1; ++v) {
        for (int u = -2; u <= upsampled.Width() + 1; ++u) {
            const int nearestU = std::clamp(u, 0, upsampled.Width() - 1);
            const int nearestV = std::clamp(v, 0, upsampled.Height() - 1);
            ASSERT_EQ(HalfPixelWord(left.View(), u, v), upsampled.At(nearestU, nearestV) & 0x00FFFFFF)
                << "at (" << u << ", " << v << ")";
        }
    }
}

TEST(UpsampleLeftImage, RefusesATargetOfTheWrongSize) {
    OwnedRaster left(4, 3);
    OwnedRaster upsampled(8, 5);
    EXPECT_THROW(UpsampleLeftImage(left.View(), upsampled.View()), std::invalid_argument);
}

}  // namespace
}  // namespace stereomend
