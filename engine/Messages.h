#pragma once

// Every text Stereomend shows a user, in the window's error box, its status
// line or the batch command's output. Texts filled in with printf-style
// fields say so above them.
namespace stereomend {

inline constexpr const char* kApplicationTitle = "Stereomend";

// --- Loading and saving pictures. The window shows them as they stand, so
// they use the words users of the original tool know.
inline constexpr const char* kBitmapNotValid = "Bitmap image is not valid";
inline constexpr const char* kStreamReadError = "Stream read error";
inline constexpr const char* kStreamWriteError = "Stream write error";
// Filled with the file's full path and the system's text for the reason.
inline constexpr const char* kCannotOpenFile = "Cannot open file \"%s\". %s";
inline constexpr const char* kCannotCreateFile = "Cannot create file \"%s\". %s";
// The reason given with kCannotOpenFile for a name that is neither a regular
// file nor a link to one (a device, a pipe, a socket).
inline constexpr const char* kNotARegularFile = "It is not a regular file";
// A picture (or a file claiming one) beyond the pixel limit of Bitmap.
inline constexpr const char* kPictureTooLarge =
    "The picture is too large: a picture may have at most 536870912 pixels (2 GiB in memory)";
// Saving a bitmap that holds no picture: a BMP file cannot have 0 rows or columns.
inline constexpr const char* kNothingToSave = "There is no picture to save: it has no pixels";

// --- Picture files other than BMP (PNG, JPEG, TIFF, WebP) and stereo pairs.
// Filled with the format's name, the file's full path and what is wrong.
inline constexpr const char* kPictureFileDamaged = "The %s file \"%s\" cannot be read: %s";
// What is wrong, for kPictureFileDamaged. (Qt's decoders say no more than
// "Unable to read image data" or "Unknown error".)
inline constexpr const char* kPictureHeaderDamaged = "its header is damaged or incomplete";
inline constexpr const char* kPictureDataDamaged = "its picture data is damaged or incomplete";
inline constexpr const char* kJpegEndsEarly = "the file ends before the picture does";
// Filled with the format's name.
inline constexpr const char* kNoPictureReader =
    "there is no %s reader in this installation (Debian installs it with qt6-image-formats-plugins)";
// Filled with the format's name and the encoder's words.
inline constexpr const char* kCannotEncodePicture = "The picture cannot be saved as %s: %s";
// Filled with the left and then the right picture's width and height.
inline constexpr const char* kStereoPairSizeMismatch =
    "The left image is %d x %d pixels but the calculated right image is %d x %d: "
    "calculate the right image again before saving the stereo pair";

// --- File dialogs. Filters are separated by ";;"; the window maps each
// save filter, in this order, to what it writes.
inline constexpr const char* kOpenPictureFilters =
    "Pictures (*.bmp *.png *.jpg *.jpeg *.tif *.tiff *.webp);;Bitmaps (*.bmp);;PNG (*.png);;"
    "JPEG (*.jpg *.jpeg);;TIFF (*.tif *.tiff);;WebP (*.webp);;All files (*)";
inline constexpr const char* kSavePictureFilters =
    "Bitmaps (*.bmp);;PNG (*.png);;TIFF (*.tif *.tiff);;JPEG (*.jpg *.jpeg)";
inline constexpr const char* kSaveStereoPairFilters =
    "Side by side, parallel (*.bmp *.png *.tif *.tiff *.jpg *.jpeg);;"
    "Side by side, cross-eyed (*.bmp *.png *.tif *.tiff *.jpg *.jpeg);;"
    "Over-under, left above right (*.bmp *.png *.tif *.tiff *.jpg *.jpeg);;"
    "JPS stereo JPEG, cross-eyed (*.jps);;MPO multi-picture stereo (*.mpo)";

// --- The search.
inline constexpr const char* kScanLineIndexOutOfRange = "Scan line index out of range";
inline constexpr const char* kAnaglyphSizeMismatch =
    "The anaglyph image must have the same width and height as the left image";

// --- Warnings before a run computes anything: the run goes on if the user
// wants (the window asks, the batch command prints the warning and goes on).
// Filled with the peak signal-to-noise ratio of the two reds in dB.
inline constexpr const char* kPairRedDiffers =
    "The anaglyph's red does not match the left image's red (%.1f dB). The left image may belong to another "
    "pair, the two may be swapped, or the anaglyph was made by a method that mixes the colours (half-colour, "
    "optimized or Dubois anaglyphs); the result will be poor";
inline constexpr const char* kPairSwapped =
    "The left image looks like an anaglyph and the anaglyph like a full-colour picture: the two seem to be "
    "swapped. Load the full-colour picture as the left image and the red-cyan one as the anaglyph, or the "
    "result will be poor";
// Filled with the kind's name (or kCustomAnaglyphKind) and the ratio in dB
// of the anaglyph's red to the red that kind of anaglyph would have from the
// left picture.
inline constexpr const char* kPairRedDiffersForKind =
    "The anaglyph's red does not match the red the left image gives in the kind of anaglyph it is read as "
    "(%s, %.1f dB). The left image may belong to another pair, the two may be swapped, or the anaglyph was made "
    "another way; the result will be poor";
inline constexpr const char* kCustomAnaglyphKind = "the matrices given";
// When the red matches, but another kind's prediction clearly better: filled
// with the name of the kind read (or kCustomAnaglyphKind) and its ratio.
inline constexpr const char* kPairOtherKindFitsBetter =
    "The anaglyph seems to be made another way than the kind it is read as (%s, %.1f dB); the result will be "
    "poorer than it can be";
// Follows any of the three above when another kind fits, filled with its
// name (as in kAnaglyphDetected) and the ratio for it.
inline constexpr const char* kPairFitsOtherKind = ". It fits another kind of anaglyph: %s (%.1f dB)";
// The batch command's ending of that, filled with the kind's option name.
inline constexpr const char* kPairUseKindOption = ": pass --anaglyph %s";
// The window's button that reads the anaglyph as that kind, filled with its name.
inline constexpr const char* kPairUseKindButton = "Use %s";
inline constexpr const char* kPairGoOnQuestion = "Calculate the right image anyway?";
inline constexpr const char* kPairGoOnButton = "Calculate Anyway";
// The batch command's line on stderr, filled with one of the two above.
inline constexpr const char* kBatchWarning = "warning: %s";

// --- Kinds of anaglyph. Filled with the kind's name ("Dubois").
inline constexpr const char* kAnaglyphDetected = "%s anaglyph (detected)";
inline constexpr const char* kAnaglyphNotDetected =
    "No kind of anaglyph fits clearly: read as a colour anaglyph";
// What is wrong with a matrix file's text. Filled with the count of numbers found.
inline constexpr const char* kAnaglyphMatrixCount =
    "it holds %d numbers, not 18 (the left matrix, then the right matrix, row by row)";
// Filled with the word.
inline constexpr const char* kAnaglyphMatrixNotANumber = "\"%s\" is not a number";
inline constexpr const char* kAnaglyphMatrixUnsolvable =
    "the right matrix's green and blue rows leave the right eye's green and blue without a solution";

// --- Refusals made before a run touches any picture.
// Filled with the left picture's megapixels (rounded up) and the most a run
// can take (rounded down): its half-pixel picture would pass the pixel limit.
inline constexpr const char* kLeftPictureTooLargeForRun =
    "The left picture has %lld megapixels; at most %lld megapixels can be processed";
// The same on loading, filled with the file's full path and the two figures.
inline constexpr const char* kPictureTooLargeForRun =
    "The picture \"%s\" has %lld megapixels; at most %lld megapixels can be processed";
inline constexpr const char* kNoLeftImage = "There is no left image to work from: load the left image first";
inline constexpr const char* kNoAnaglyphImage =
    "There is no anaglyph image to work from: load the anaglyph image first";
// Filled with the anaglyph's and then the left picture's width and height.
inline constexpr const char* kRunSizeMismatch =
    "The anaglyph image is %d x %d pixels but the left image is %d x %d: both must have the same size";

// --- An anaglyph of another size or crop than the left picture, found in it.
// Filled with the anaglyph's size in per cent of the left picture's, the
// place of its top-left corner in left pixels and its turn in degrees, the
// last three as signed figures (a minus sign for a negative one).
inline constexpr const char* kAnaglyphFound =
    "anaglyph found in the left picture at %.1f %%, shifted %s, %s px, turned %s\u00b0";
// Filled with the share of the anaglyph outside the left picture in per cent.
inline constexpr const char* kAnaglyphPartlyOutside =
    "%.1f %% of the anaglyph lies outside the left picture: the right picture is white there";
inline constexpr const char* kAnaglyphNotFound =
    "The anaglyph could not be found in the left picture: the two may not be of the same scene";
// Filled with the left picture's and the anaglyph's width and height, and the most times.
inline constexpr const char* kAlignSizesTooFarApart =
    "The left picture is %d x %d pixels and the anaglyph %d x %d: one is more than %d times the other's size, "
    "too far apart to find the anaglyph in the left picture";
// Filled with the anaglyph's width and height and the least of each.
inline constexpr const char* kAnaglyphTooSmallToAlign =
    "The anaglyph is %d x %d pixels: at least %d x %d are needed to find it in the left picture";

// --- The batch command's options.
// What --help prints, and what precedes a usage error.
inline constexpr const char* kBatchUsage =
    "usage: stereomend-cli [options] LEFT ANAGLYPH OUT\n"
    "Recovers the right-eye picture from the left picture and a red-cyan anaglyph\n"
    "of the same pair (one scaled or cropped is first found in the left picture),\n"
    "and saves it as a 32-bit BMP file. Pictures are read as BMP,\n"
    "PNG, JPEG, TIFF or WebP, whatever their names; OUT named .png, .tif, .tiff, .jpg\n"
    "or .jpeg is written in that format instead.\n"
    "Options, before, between or after the file names:\n"
    "  -h, --help         show this text\n"
    "  --version          show the program's version\n"
    "  --wide             search shifts up to a quarter of the width (large photographs)\n"
    "  --align            find the anaglyph in the left picture even when both have the\n"
    "                     same size (done whenever the sizes differ): for an anaglyph\n"
    "                     made from another crop; it is computed at the anaglyph's size\n"
    "  --no-align         refuse pictures of two sizes instead of aligning them\n"
    "  --offsets FILE     also save the horizontal shift chosen for each pixel as a grey\n"
    "                     picture (darkest: the smallest shift used; the margin black)\n"
    "  --confidence FILE  also save how well each pixel matched as a grey picture\n"
    "                     (black: sure; white: the highest cost; the margin blue)\n"
    "  --refine           refine the red where the match is poor, from the pixels\n"
    "                     around it that matched well\n"
    "  --stereo FILE      also write the left and right picture as one stereo file:\n"
    "                     .bmp, .png, .tif, .tiff, .jpg, .jpeg side by side or over-under,\n"
    "                     .jps (cross-eyed side-by-side JPEG) or .mpo (multi-picture)\n"
    "  --layout L         parallel (left | right, the default), cross (right | left)\n"
    "                     or over-under (left above right)\n"
    "  --anaglyph KIND    how the anaglyph was made: colour (the default), half-colour,\n"
    "                     optimized, grey, true, dubois, or auto to tell from the pictures\n"
    "  --anaglyph-matrix FILE\n"
    "                     how the anaglyph was made, as 18 numbers: the 3 x 3 matrices\n"
    "                     of the left and then the right eye, row by row (red, green,\n"
    "                     blue output), in anaglyph = left matrix * left + right matrix * right\n"
    "Many pairs, each with the options above (--offsets, --confidence and --stereo\n"
    "then name files by a pattern whose * stands for OUT's name without extension):\n"
    "  --list FILE        one pair a line: LEFT, ANAGLYPH, OUT and optionally STEREO,\n"
    "                     separated by tabs; - reads the list from standard input\n"
    "  --match L A OUT    the pairs of files whose names agree in place of the * in\n"
    "                     the patterns L and A, OUT named by the same part\n"
    "  --skip-existing    leave out the pairs whose OUT exists\n"
    "  --jobs N           compute N pairs at once (one at a time on all processors\n"
    "                     by default)\n"
    "  --shard I/N        take every N-th pair from the I-th on (1-based), to split\n"
    "                     a job across machines\n";
// A usage error: the text above, then the error.
inline constexpr const char* kBatchUsageError = "%sstereomend-cli: %s\n";
// Filled with the version.
inline constexpr const char* kBatchVersion = "stereomend-cli %s\n";
inline constexpr const char* kOffsetsNeedsFileName = "--offsets needs the name of the file to write";
inline constexpr const char* kConfidenceNeedsFileName = "--confidence needs the name of the file to write";
// Filled with the option's name.
inline constexpr const char* kMissingOptionValue = "missing value for %s";
// Filled with the option as given; both programs say it.
inline constexpr const char* kUnknownOption = "unknown option %s";
inline constexpr const char* kAlignOptionsTogether = "--align and --no-align cannot be given together";
inline constexpr const char* kExpectedThreeFileNames = "expected three file names: LEFT ANAGLYPH OUT";

// --- The window.
// Loading a picture or starting while a run uses the pictures.
inline constexpr const char* kWaitForRunToFinish = "Wait for the calculation to finish or cancel it first";
// Save before any run has given the right image its size.
inline constexpr const char* kNoRightImageToSave = "There is no calculated right image to save yet";
// Anything thrown that is not a std::exception.
inline constexpr const char* kUnexpectedFailure = "An unexpected error occurred";

// --- The batch command. Its messages say which file is at fault.
// The names of the files in its messages.
inline constexpr const char* kLeftPictureRole = "left picture";
inline constexpr const char* kAnaglyphRole = "anaglyph";
inline constexpr const char* kRightPictureRole = "right picture";
inline constexpr const char* kOffsetsPictureRole = "offset picture";
inline constexpr const char* kConfidencePictureRole = "confidence picture";
inline constexpr const char* kStereoPairRole = "stereo pair";
// Filled with a role above, the file's name as given and the failure's text.
inline constexpr const char* kFileAtFault = "%s %s: %s";
// Filled with a failure's text and the system's text for its reason.
inline constexpr const char* kWithSystemReason = "%s: %s";
// Filled with a role, the file's name, the rows missing and all rows.
inline constexpr const char* kFileEndedEarly =
    "warning: %s %s ended early: %d of its %d rows are missing and were read as zeros";
// Filled with the pictures' width and height and the least size searched.
inline constexpr const char* kNothingComputed =
    "warning: nothing was computed: the pictures are %d x %d pixels, and the search needs at least %d x %d";

// --- The batch command's refusals of its command line (exit code 2).
// Filled with the file name.
inline constexpr const char* kUnknownOutputExtension =
    "cannot tell the format to write \"%s\" in: name it .bmp, .png, .tif, .tiff, .jpg or .jpeg "
    "(BMP when there is no extension)";
inline constexpr const char* kUnknownOffsetsExtension =
    "cannot tell the format to write the offset picture \"%s\" in: name it .bmp, .png, .tif, .tiff, .jpg or .jpeg "
    "(BMP when there is no extension)";
inline constexpr const char* kUnknownConfidenceExtension =
    "cannot tell the format to write the confidence picture \"%s\" in: name it .bmp, .png, .tif, .tiff, .jpg or "
    ".jpeg (BMP when there is no extension)";
inline constexpr const char* kUnknownStereoExtension =
    "cannot tell the format to write the stereo pair \"%s\" in: "
    "name it .bmp, .png, .tif, .tiff, .jpg, .jpeg, .jps or .mpo";
// Filled with the layout given.
inline constexpr const char* kUnknownStereoLayout = "unknown layout \"%s\": use parallel, cross or over-under";
// Filled with the kind given.
inline constexpr const char* kUnknownAnaglyphKind =
    "unknown anaglyph kind \"%s\": use colour, half-colour, optimized, grey, true, dubois or auto";
inline constexpr const char* kAnaglyphKindAndMatrix = "give either --anaglyph or --anaglyph-matrix, not both";
// Filled with the file's name and what is wrong with it.
inline constexpr const char* kAnaglyphMatrixFile = "anaglyph matrix file \"%s\": %s";
inline constexpr const char* kAnaglyphMatrixFileTooLong = "it is far too long to hold 18 numbers";
inline constexpr const char* kLayoutWithoutStereo = "--layout needs --stereo FILE";
inline constexpr const char* kLayoutOfJpsOrMpo = "a .jps or .mpo stereo pair brings its own layout: leave out --layout";
// A job of many pairs (--list, --match).
inline constexpr const char* kListAndMatch = "give either --list or --match, not both";
inline constexpr const char* kJobWithFileNames =
    "--list and --match take the pairs' files from the list or the patterns: leave out LEFT ANAGLYPH OUT";
inline constexpr const char* kJobOptionWithoutJob =
    "--skip-existing, --jobs and --shard apply to many pairs: give --list FILE or --match L A OUT";
inline constexpr const char* kMatchNeedsThreePatterns = "--match needs three patterns: LEFT ANAGLYPH OUT";
// Filled with the value given.
inline constexpr const char* kBadJobs = "--jobs needs a whole number of at least 1, not \"%s\"";
inline constexpr const char* kBadShard = "--shard needs I/N, two whole numbers with 1 <= I <= N, not \"%s\"";
// Filled with the --offsets, --confidence or --stereo name given for a job.
inline constexpr const char* kJobOutputNeedsStar =
    "\"%s\" would be written by every pair: put a * in it, which stands for OUT's name without extension";
// Filled with the pattern.
inline constexpr const char* kPatternNeedsOneStar = "the pattern \"%s\" needs exactly one * in its file name";
// Filled with the folder's full path and the system's text for the reason.
inline constexpr const char* kCannotReadFolder = "Cannot read folder \"%s\". %s";
// Where a list's pair comes from, filled with the line number.
inline constexpr const char* kListLine = "line %d";
// Filled with the line number and the count of fields found.
inline constexpr const char* kListLineFields =
    "line %d: expected LEFT, ANAGLYPH, OUT and optionally STEREO separated by tabs, found %d fields";
// Filled with the line number and the role of the file whose name is empty.
inline constexpr const char* kListEmptyName = "line %d: the name of the %s is empty";
// Filled with where the pair comes from, the output's name and where the
// other pair that writes it comes from.
inline constexpr const char* kOutputOfTwoPairs = "%s: \"%s\" is written by %s too";
// Why a file that a pattern found is skipped, filled with the partner's name.
inline constexpr const char* kNoAnaglyphPartner = "there is no anaglyph %s";
inline constexpr const char* kNoLeftPartner = "there is no left picture %s";
// Filled with the --jobs asked for, the memory that would take in GB, the
// largest pictures' megapixels, the bytes a run takes per pixel, the memory
// available in GB and the most pairs that fit at once.
inline constexpr const char* kJobsNeedTooMuchMemory =
    "--jobs %d would take about %.1f GB of memory (the %d largest pairs, up to %.1f megapixels, at %d bytes a "
    "pixel), more than 80 %% of the %.1f GB available: give --jobs %d or fewer";

// --- The batch command's lines while a job of many pairs runs (on stderr).
// Filled with the pair's number, the pairs to compute, and its rows done and
// all its rows (then the time left for the whole job).
inline constexpr const char* kJobRunning = "Pair %d of %d: row %d of %d";
inline constexpr const char* kJobRunningWithTimeLeft = "Pair %d of %d: row %d of %d, about %s left";
// Filled with the pair's number, the pairs to compute, OUT and the time it took.
inline constexpr const char* kJobPairDone = "%d of %d done: %s (%s)";
// Filled with the pair's number, the pairs to compute, OUT and the failure's text.
inline constexpr const char* kJobPairFailed = "%d of %d failed: %s: %s";
// Filled with the file and why it is skipped.
inline constexpr const char* kJobPairSkipped = "skipped: %s: %s";
inline constexpr const char* kOutputExists = "it exists already";
// A warning about one pair, filled with its OUT and the warning's line.
inline constexpr const char* kJobPairWarning = "%s: %s";
// Filled with the pairs done, failed and skipped and the job's duration.
inline constexpr const char* kJobSummary = "%d done, %d failed, %d skipped in %s";
// Filled with the pairs that ended, the pairs to compute, then as above.
inline constexpr const char* kJobStopped = "Stopped after %d of %d pairs: %d done, %d failed, %d skipped in %s";
// Filled with the place of the file name on the command line: "LEFT",
// "ANAGLYPH", "OUT", "--stereo", "--offsets" or "--confidence".
inline constexpr const char* kEmptyFileName = "%s needs a file name, not an empty one";
// Filled with two such places and the file names given there.
inline constexpr const char* kSameFileTwice =
    "%s \"%s\" and %s \"%s\" are the same file: each output needs a file of its own, apart from the pictures read";

// --- The window's status line.
// Filled with the rows done, the rows the search covers, the share done in
// percent, the time elapsed and the estimated time left.
inline constexpr const char* kRunProgress = "Row %d of %d (%d %%), %s elapsed, about %s left";
// The same before an estimate of the time left is worth giving.
inline constexpr const char* kRunProgressNoEstimate = "Row %d of %d (%d %%), %s elapsed";
inline constexpr const char* kRunPreparing = "Preparing the calculation...";
// Any of the run's messages led by the kind detected (kAnaglyphDetected or
// kAnaglyphNotDetected), filled with the two.
inline constexpr const char* kRunWithKind = "%s. %s";
// Filled with the run's duration.
inline constexpr const char* kRunDone = "Done in %s";
// Filled with the share done in percent, the rows done and the rows the search covers.
inline constexpr const char* kRunCancelled = "Cancelled after %d %% (row %d of %d)";
// After a standard run whose pixels often matched at the edge of its reach,
// filled with the way to choose the wide search (kWideSearchMenuItem in the
// window, kWideSearchOption in the batch command) and the pixels' share in
// per cent. The way comes first, so that a narrow status line still shows it.
inline constexpr const char* kWideSearchHint =
    "%s may do better: %.0f %% of the pixels matched at the edge of the standard search's reach";
inline constexpr const char* kWideSearchMenuItem = "Process \u203A Wide Search";
inline constexpr const char* kWideSearchOption = "--wide";
// kWideSearchHint followed by kRunDone, filled with the two: the hint first,
// where a narrow status line still shows it.
inline constexpr const char* kRunDoneWithHint = "%s. %s";
inline constexpr const char* kRunFailed = "The calculation stopped on an error";
inline constexpr const char* kRunNotStarted = "The calculation was not started";
// Durations, filled with seconds (tenths under ten seconds), minutes and
// seconds, or hours and minutes.
inline constexpr const char* kDurationTenths = "%.1f s";
inline constexpr const char* kDurationSeconds = "%d s";
inline constexpr const char* kDurationMinutes = "%d min %02d s";
inline constexpr const char* kDurationHours = "%d h %02d min";
// The pictures' sizes, filled with kPictureSize or kNoPicture for each.
inline constexpr const char* kPictureSizes = "Left %s, anaglyph %s";
// Filled with width and height.
inline constexpr const char* kPictureSize = "%d \u00D7 %d";
inline constexpr const char* kNoPicture = "none";
// The pixel under the mouse pointer in any panel, filled with its column and
// row in its picture and its red, green and blue.
inline constexpr const char* kPixelUnderPointer = "Pixel (%d, %d): red %d, green %d, blue %d";
// Filled with the file's name.
inline constexpr const char* kLeftImageLoaded = "Left image loaded from %s";
inline constexpr const char* kAnaglyphImageLoaded = "Anaglyph image loaded from %s";
// Follows a load's message for a file that ended early, filled with the
// file's name, the rows missing and all rows.
inline constexpr const char* kFileEndedEarlyNote =
    "; %s ended early: %d of its %d rows are missing and were read as zeros";
// Two files dropped together, filled with the file that became the left image
// and the one that became the anaglyph.
inline constexpr const char* kDroppedPairLoaded =
    "Left image: %s; anaglyph image: %s (its red departs more from its green and blue)";
// The same when the sizes decided.
inline constexpr const char* kDroppedPairLoadedBySize =
    "Left image: %s; anaglyph image: %s (the smaller picture)";

// --- Dropping files on the window.
inline constexpr const char* kDropOneOrTwoFiles =
    "Drop one picture on the left image or the anaglyph image, or the two pictures together anywhere on the window";
inline constexpr const char* kDropOnlyLocalFiles = "Only files on this computer can be dropped";

// --- The window program's command line.
// What --help prints, and what precedes a usage error.
inline constexpr const char* kWindowUsage =
    "usage: stereomend [LEFT [ANAGLYPH]]\n"
    "Opens the window that recovers the right-eye picture from the left picture and\n"
    "a red-cyan anaglyph of the same pair (one scaled or cropped is first found in\n"
    "the left picture). One picture given opens as the left image.\n"
    "Two open as the left image and the anaglyph in either order, told apart as two\n"
    "files dropped on the window are: the anaglyph is the smaller one when their\n"
    "sizes differ, else the one whose red departs more from its green and blue.\n"
    "Pictures are read as BMP, PNG, JPEG, TIFF or WebP.\n"
    "Options:\n"
    "  -h, --help         show this text\n"
    "  --version          show the program's version\n";
// A usage error: the text above, then the error.
inline constexpr const char* kWindowUsageError = "%sstereomend: %s\n";
// Filled with the version.
inline constexpr const char* kWindowVersion = "stereomend %s\n";
// More than two pictures given on the command line.
inline constexpr const char* kOpenOneOrTwoFiles =
    "Give the window one picture, the left image, or two, the left image and the anaglyph in either order";

}  // namespace stereomend
