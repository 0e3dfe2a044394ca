/*
 * Puts a left and a right picture of equal size into one file. Most layouts are composed into one
 * new bitmap, which is then saved as a picture; the multi-picture layout joins two encoded JPEGs
 * instead. Both ways check the pair first, so mismatched or empty pictures fail before anything is
 * written.
 */
#include "StereoPair.h"

#include <algorithm>
#include <stdexcept>

#include "ErrorText.h"
#include "FileAccess.h"
#include "JpegFile.h"
#include "Messages.h"
#include "MpoFile.h"

namespace stereomend {
namespace {

void CheckPair(const Bitmap& left, const Bitmap& right) {
    if (left.Width() != right.Width() || left.Height() != right.Height())
        throw std::runtime_error(
            FilledText(kStereoPairSizeMismatch, left.Width(), left.Height(), right.Width(), right.Height()));
    // The sizes are equal by now, so an empty left picture means an empty right one too.
    if (left.IsEmpty())
        throw std::runtime_error(kNothingToSave);
}

// The caller must already have sized `pair` to hold the picture at this offset.
void CopyInto(const Bitmap& picture, Bitmap& pair, int left, int top) {
    for (int y = 0; y < picture.Height(); ++y)
        std::copy_n(picture.ScanLine(y), picture.Width(), pair.ScanLine(top + y) + left);
}

}  // namespace

std::optional<StereoLayout> StereoLayoutOfName(const std::string& path) {
    const std::string extension = LowerCaseExtension(path);
    if (extension == ".jps")
        return StereoLayout::Jps;
    if (extension == ".mpo")
        return StereoLayout::Mpo;
    return std::nullopt;
}

Bitmap ComposeStereoPair(const Bitmap& left, const Bitmap& right, StereoLayout layout) {
    CheckPair(left, right);
    const int width = left.Width();
    const int height = left.Height();
    // Widened before multiplying: two pictures of 40000 x 30000 make 2,400,000,000 pixels, more
    // than a 32-bit int holds.
    if (static_cast<std::int64_t>(width) * height * 2 > Bitmap::kMaxPixelCount)
        throw std::runtime_error(kPictureTooLarge);
    Bitmap pair;
    switch (layout) {
    case StereoLayout::Parallel:
        pair.SetSize(2 * width, height);
        CopyInto(left, pair, 0, 0);
        CopyInto(right, pair, width, 0);
        break;
    case StereoLayout::CrossEyed:
    case StereoLayout::Jps:
        pair.SetSize(2 * width, height);
        // With pictures 100 wide, the right one fills columns 0 to 99 and the left one 100 to 199.
        CopyInto(right, pair, 0, 0);
        CopyInto(left, pair, width, 0);
        break;
    case StereoLayout::OverUnder:
        pair.SetSize(width, 2 * height);
        CopyInto(left, pair, 0, 0);
        CopyInto(right, pair, 0, height);
        break;
    case StereoLayout::Mpo:
        throw std::invalid_argument("ComposeStereoPair: an MPO pair is two pictures");
    }
    return pair;
}

void SaveStereoPair(const Bitmap& left, const Bitmap& right, const std::string& path, StereoLayout layout,
                    PictureFormat format) {
    if (layout == StereoLayout::Mpo) {
        CheckPair(left, right);
        // Both pictures are encoded before saving starts, so an encoding failure leaves `path`
        // untouched.
        const std::vector<std::uint8_t> file = AssembleMpo(EncodeJpeg(left), EncodeJpeg(right));
        SaveFileSafely(path, [&file](int fd) { WriteAll(fd, file.data(), file.size()); });
        return;
    }
    ComposeStereoPair(left, right, layout).SaveToFile(path, layout == StereoLayout::Jps ? PictureFormat::Jpeg : format);
}

}  // namespace stereomend
