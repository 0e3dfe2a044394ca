#pragma once

namespace stereomend {

// Texts of the failures of loading and saving pictures. The window shows them
// as they stand, so they use the words users of the original tool know.
inline constexpr const char* kBitmapNotValid = "Bitmap image is not valid";
inline constexpr const char* kStreamReadError = "Stream read error";
inline constexpr const char* kStreamWriteError = "Stream write error";
// Filled with the file's full path and the system's text for the reason.
inline constexpr const char* kCannotOpenFile = "Cannot open file \"%s\". %s";
inline constexpr const char* kCannotCreateFile = "Cannot create file \"%s\". %s";

// A picture (or a file claiming one) beyond the pixel limit of Bitmap.
inline constexpr const char* kPictureTooLarge =
    "The picture is too large: a picture may have at most 536870912 pixels (2 GiB in memory)";
// Saving a bitmap that holds no picture: a BMP file cannot have 0 rows or columns.
inline constexpr const char* kNothingToSave = "There is no picture to save: it has no pixels";

}  // namespace stereomend
