/*
 * Runs the command-line program as a child process on made-up scenes and checks its exit status,
 * its messages and the files it writes. The BatchCommand fixture gives each test a folder of its
 * own and a Run method; a test saves input pictures there, starts the program and loads the
 * results back. The expected right picture comes from calling the engine in the test's own process
 * or, for jobs of many pairs, from a single run of the same pair. Expected statuses are 0 for
 * success, 1 for a failed run and 2 for wrong usage.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "AnaglyphKind.h"
#include "Bitmap.h"
#include "KindAnaglyphs.h"
#include "KindReconstruction.h"
#include "PlacedPicture.h"
#include "ErrorText.h"
#include "FastSearch.h"
#include "Messages.h"
#include "ReconstructionRun.h"
#include "StereoPair.h"
#include "ReconstructRightImage.h"
#include "SyntheticScene.h"
#include "UpsampleLeftImage.h"
#include "WideScene.h"
#include "WideSearch.h"

namespace stereomend {
namespace {

using testing::OwnedRaster;

// Copies whole pixel values with no mask, so what a BMP gives back can be compared directly with
// the raster it came from.
Bitmap ToBitmap(const OwnedRaster& raster) {
    Bitmap bitmap(raster.Width(), raster.Height());
    for (int y = 0; y < raster.Height(); ++y)
        for (int x = 0; x < raster.Width(); ++x)
            bitmap.ScanLine(y)[x] = raster.At(x, y);
    return bitmap;
}

// A file that cannot be opened gives an empty string, since the iterator over a failed stream is
// at its end from the start. The Ctrl-C test relies on this when it polls a file the child may not
// have created yet.
std::string ReadText(const std::filesystem::path& path) {
    std::ifstream stream(path);
    return {std::istreambuf_iterator<char>(stream), {}};
}

// Opened in binary, for comparing files before and after a run. It gives a vector; an overload
// further down takes a std::string and gives a string, and calls with a std::string argument pick
// that one from there on.
std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), {}};
}

// What one run left behind. The status stays -1 unless the command ended by exiting, so it cannot
// be mistaken for one of the expected 0, 1 and 2.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Base of all fixtures here. SetUp must have run before Path or Run is used, because both build
// their names from directory_.
class BatchCommand : public ::testing::Test {
protected:
    void SetUp() override {
        // A parameterised test's name holds a slash, which would make the
        // folder a subfolder and leave its parent behind.
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Without this, a name such as ReportsOnStderrAndWritesNothing/MissingAnaglyph would be
        // two path levels, and TearDown would remove only the inner one.
        std::replace(name.begin(), name.end(), '/', '-');
        // The process id keeps test programs running at the same time apart; the test's name keeps
        // the tests of one program apart.
        directory_ = std::filesystem::temp_directory_path() /
                     ("stereomend-cli-" + std::to_string(::getpid()) + "-" + name);
        // A run that crashed may have left a folder behind, and process ids come round again.
        // Stale files would break the checks that an output does not exist.
        std::filesystem::remove_all(directory_);
        std::filesystem::create_directories(directory_);
    }
    void TearDown() override { std::filesystem::remove_all(directory_); }

    // Only builds the name; the file need not exist. It gives a std::string so that it can be
    // joined straight into a command line.
    std::string Path(const std::string& name) const { return (directory_ / name).string(); }

    // Runs the program with stdout and stderr in files (so stderr is no
    // terminal and no progress is printed).
    // `shellFirst` runs in the same shell before it.
    Outcome Run(const std::string& arguments, const std::string& shellFirst = "") const {
        // The arguments go to the shell as they stand, so a test must itself quote what the shell
        // would change, such as '' for an empty name or a pattern with a star. shellFirst needs
        // its own closing "; " because nothing is put between it and the program.
        const std::string command = shellFirst + "'" + STEREOMEND_CLI + "' " + arguments + " >'" + Path("stdout") +
                                    "' 2>'" + Path("stderr") + "'";
        // Blocks until the program has ended, so both output files are complete when they are read
        // below.
        const int status = std::system(command.c_str());
        Outcome outcome;
        // std::system gives a wait status, not an exit code: exit code 2, for example, has to be
        // taken out with WEXITSTATUS before it can be compared with 2.
        outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // Each run overwrites these two files. The Outcome holds copies, so it stays valid after
        // further runs in the same test.
        outcome.out = ReadText(Path("stdout"));
        outcome.err = ReadText(Path("stderr"));
        return outcome;
    }

    // Set anew by SetUp for each test and removed with all its contents by TearDown.
    std::filesystem::path directory_;
};

// Computes the expected picture with the reference version of the reconstruction, on the same pair
// the program reads from disk, and compares every pixel including the margins.
TEST_F(BatchCommand, SavesExactlyTheEnginesResultWithWhiteMargins) {
    const testing::SyntheticStereoPair pair = testing::MakeSyntheticStereoPair(64, 48, 7);
    ToBitmap(pair.left).SaveToFile(Path("left.bmp"));
    ToBitmap(pair.anaglyph).SaveToFile(Path("anaglyph.bmp"));

    // The positional order is left picture, anaglyph, output; all the tests here keep to it.
    const Outcome outcome = Run(Path("left.bmp") + " " + Path("anaglyph.bmp") + " " + Path("right.bmp"));
    // ASSERT rather than EXPECT, with stderr attached: without a result file the checks further
    // down would only hide the real reason.
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");

    OwnedRaster left = pair.left;
    OwnedRaster anaglyph = pair.anaglyph;
    // Doubling the grid puts one sample between each two neighbours, which gives 2n - 1 of them:
    // 64 x 48 becomes 127 x 95.
    OwnedRaster upsampled(2 * 64 - 1, 2 * 48 - 1);
    UpsampleLeftImage(left.View(), upsampled.View());
    // Filled beforehand with the colour of a new bitmap's area, because the engine leaves the
    // margins as it finds them.
    OwnedRaster expected(64, 48, Bitmap::kNewAreaColour);
    ReconstructRightImageReference(anaglyph.View(), upsampled.View(), expected.View(), [](int) { return false; });

    Bitmap saved;
    saved.LoadFromFile(Path("right.bmp"));
    // The sizes are asserted before the loop, since reading pixels of a smaller picture would go
    // past its rows.
    ASSERT_EQ(saved.Width(), 64);
    ASSERT_EQ(saved.Height(), 48);
    // The corner lies in the margin. Checking it against the constant ties the margin to the
    // bitmap's own fill colour as it comes back from the file.
    EXPECT_EQ(saved.ScanLine(0)[0], Bitmap::kNewAreaColour);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            ASSERT_EQ(saved.ScanLine(y)[x], expected.At(x, y)) << "pixel " << x << ", " << y;
}

// Shifts beyond the standard reach put many pixels at its edge: one line
// names the option that looks further, and --wide has nothing to say.
TEST_F(BatchCommand, ShiftsBeyondTheStandardReachGetOneLineSuggestingTheWideSearch) {
    // One pair serves both runs, so the hint can only come from the choice of search and not from
    // the pictures.
    const testing::SyntheticStereoPair pair = testing::MakeWideStereoPair(192);
    ToBitmap(pair.left).SaveToFile(Path("left.bmp"));
    ToBitmap(pair.anaglyph).SaveToFile(Path("anaglyph.bmp"));
    const std::string files = Path("left.bmp") + " " + Path("anaglyph.bmp") + " " + Path("right.bmp");

    const Outcome standard = Run(files);
    ASSERT_EQ(standard.status, 0) << standard.err;
    const std::string hint = "--wide may do better: ";
    const std::string reach = " % of the pixels matched at the edge of the standard search's reach\n";
    // The percentage between the fixed start and the fixed end is left open, so a small change in
    // the search does not break the test.
    EXPECT_TRUE(standard.err.starts_with(hint)) << standard.err;
    EXPECT_TRUE(standard.err.ends_with(reach)) << standard.err;
    // The first line break being the last character means exactly one line. Empty output would
    // pass as well, because find gives npos and 0 - 1 wraps round to the same value; the two
    // checks above rule that out.
    EXPECT_EQ(standard.err.find('\n'), standard.err.size() - 1) << standard.err;

    const Outcome wide = Run("--wide " + files);
    ASSERT_EQ(wide.status, 0) << wide.err;
    EXPECT_EQ(wide.err, "");
}

TEST_F(BatchCommand, APairThatDoesNotBelongTogetherGetsOneWarningLineAndTheRunGoesOn) {
    // The left picture of another scene: its red is not the anaglyph's.
    ToBitmap(testing::MakeSyntheticStereoPair(64, 48, 101).left).SaveToFile(Path("left.bmp"));
    // Same size as the left picture but made from seed 7 instead of 101, so the sizes raise no
    // error and only the content disagrees.
    ToBitmap(testing::MakeSyntheticStereoPair(64, 48, 7).anaglyph).SaveToFile(Path("anaglyph.bmp"));

    const Outcome outcome = Run(Path("left.bmp") + " " + Path("anaglyph.bmp") + " " + Path("right.bmp"));
    // A mismatch is a warning and not a failure: the status stays 0 and the right picture is still
    // written, which the load below confirms.
    EXPECT_EQ(outcome.status, 0);
    const std::string start = "warning: The anaglyph's red does not match the left image's red (";
    // Compares only the fixed beginning, because the figures in the brackets depend on the
    // pictures.
    EXPECT_EQ(outcome.err.substr(0, start.size()), start) << outcome.err;
    EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << outcome.err;
    // The line must close with the verdict: "poor" and its line break are the last five
    // characters.
    EXPECT_EQ(outcome.err.substr(outcome.err.size() - 5), "poor\n");
    Bitmap saved;
    saved.LoadFromFile(Path("right.bmp"));
    EXPECT_EQ(saved.Width(), 64);
}

// One failing command line with the status and the exact stderr text it must give. PrintTo makes
// GoogleTest show the case's name; without it the struct would be printed as raw bytes.
struct FailureCase {
    const char* name;
    const char* arguments;  // names inside the test's directory
    int status;
    const char* err;  // "%s" stands for the test's directory
    friend void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }
};

// Joins the fixture's folder and Run with GoogleTest's parameter, so that every case starts from a
// fresh folder.
class BatchCommandFailure : public BatchCommand, public ::testing::WithParamInterface<FailureCase> {};

// Prepares every input that any case may name, then runs the one command of its parameter. A new
// case can use left.bmp, narrow.bmp, flat.bmp, text.bmp and cut.jpg without further setup.
TEST_P(BatchCommandFailure, ReportsOnStderrAndWritesNothing) {
    ToBitmap(testing::MakeSyntheticStereoPair(64, 48, 1).left).SaveToFile(Path("left.bmp"));
    // 32 pixels wide is one less than the 33 that alignment needs, so this picture is refused for
    // its size.
    ToBitmap(OwnedRaster(32, 48, 0x123456)).SaveToFile(Path("narrow.bmp"));
    // 40 x 34 passes the 33 x 33 minimum, but a single colour gives the alignment nothing to hold
    // on to, so this one fails later, at the search for its place.
    ToBitmap(OwnedRaster(40, 34, 0x123456)).SaveToFile(Path("flat.bmp"));
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // program runs.
    std::ofstream(Path("text.bmp")) << "This is not a picture at all.\n";
    // A JPEG file cut off within its header.
    const std::string jpeg = Path("whole.jpg");
    ToBitmap(testing::MakeSyntheticStereoPair(64, 48, 2).left).SaveToFile(jpeg, PictureFormat::Jpeg);
    // 200 bytes end before any picture data, so this is an error; the early-end test further down
    // cuts a JPEG much later and gets only a warning.
    std::filesystem::resize_file(jpeg, 200);
    std::filesystem::rename(jpeg, Path("cut.jpg"));

    std::string arguments;
    // Splits the case's arguments at blanks and puts the folder in front of each word that is not
    // an option. The blank added at the end flushes the last word, which would otherwise be lost.
    for (std::string word; const char c : std::string(GetParam().arguments) + " ") {
        if (c != ' ') {
            word += c;
        } else if (!word.empty()) {
            // "left.bmp --no-align" becomes the full path of left.bmp followed by --no-align
            // unchanged. An option's value is a word of its own and so gets the folder too; the
            // form --name=value would not.
            arguments += (word[0] == '-' ? word : Path(word)) + " ";
            word.clear();
        }
    }
    const Outcome outcome = Run(arguments);
    EXPECT_EQ(outcome.status, GetParam().status);
    std::string expected = GetParam().err;
    // Replaces the first %s only, so a case's message may name the folder once. Messages without
    // it are compared as they are.
    if (const auto at = expected.find("%s"); at != std::string::npos)
        expected.replace(at, 2, directory_.string());
    EXPECT_EQ(outcome.err, expected);
    EXPECT_EQ(outcome.out, "");
    // A failed run must leave no output, not even a partial one.
    EXPECT_FALSE(std::filesystem::exists(Path("right.bmp")));
}

// The tests compare it as a prefix, so the option list that follows the first line can change
// freely.
constexpr const char* kUsageFirstLine = "usage: stereomend-cli [options] LEFT ANAGLYPH OUT\n";

// The last argument names each test after its case, so case names must be unique and use only
// letters, digits and underscores. The cases about missing folders pass text.bmp as the left
// picture on purpose: if the output were checked later, the message would be about that picture
// instead.
INSTANTIATE_TEST_SUITE_P(
    Cases, BatchCommandFailure,
    ::testing::Values(
        FailureCase{"MissingAnaglyph", "left.bmp missing.bmp right.bmp", 1,
                    "Cannot open file \"%s/missing.bmp\". No such file or directory.\n"},
        FailureCase{"AnaglyphOfAnotherSizeNotAligned", "left.bmp narrow.bmp right.bmp --no-align", 1,
                    "The anaglyph image is 32 x 48 pixels but the left image is 64 x 48: both must have the same "
                    "size.\n"},
        FailureCase{"AnaglyphTooNarrowToAlign", "left.bmp narrow.bmp right.bmp", 1,
                    "The anaglyph is 32 x 48 pixels: at least 33 x 33 are needed to find it in the left picture.\n"},
        FailureCase{"FlatAnaglyphNotFound", "left.bmp flat.bmp right.bmp", 1,
                    "The anaglyph could not be found in the left picture: the two may not be of the same scene.\n"},
        FailureCase{"NotAPicture", "text.bmp left.bmp right.bmp", 1,
                    "left picture %s/text.bmp: Bitmap image is not valid.\n"},
        FailureCase{"JpegEndingInItsHeader", "left.bmp cut.jpg right.bmp", 1,
                    "The JPEG file \"%s/cut.jpg\" cannot be read: the file ends before the picture does.\n"},
        FailureCase{"OutputInAMissingFolder", "left.bmp left.bmp nowhere/right.bmp", 1,
                    "Cannot create file \"%s/nowhere/right.bmp\". No such file or directory.\n"},
        // Checked before the pictures are even loaded, let alone computed.
        FailureCase{"OutputInAMissingFolderBeforeAnythingElse", "text.bmp narrow.bmp nowhere/right.bmp", 1,
                    "Cannot create file \"%s/nowhere/right.bmp\". No such file or directory.\n"},
        FailureCase{"OffsetsInAMissingFolderBeforeAnythingElse",
                    "text.bmp narrow.bmp right.bmp --offsets nowhere/offsets.bmp", 1,
                    "Cannot create file \"%s/nowhere/offsets.bmp\". No such file or directory.\n"},
        FailureCase{"ConfidenceInAMissingFolderBeforeAnythingElse",
                    "text.bmp narrow.bmp right.bmp --refine --confidence nowhere/confidence.png", 1,
                    "Cannot create file \"%s/nowhere/confidence.png\". No such file or directory.\n"},
        FailureCase{"AnaglyphThatIsNoPicture", "left.bmp text.bmp right.bmp", 1,
                    "anaglyph %s/text.bmp: Bitmap image is not valid.\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The same pair as PNG files (named .bmp, .png or nothing: the content
// decides) gives the same right picture, in the format the output's name asks for.
TEST_F(BatchCommand, APngPairGivesTheSameRightPictureAsTheBmpPair) {
    // Writes the same pixels twice, as BMP and as PNG, and runs the program once on each pair; any
    // difference between the two results must then come from reading or writing a format.
    const testing::SyntheticStereoPair pair = testing::MakeSyntheticStereoPair(64, 48, 3);
    ToBitmap(pair.left).SaveToFile(Path("left.bmp"));
    ToBitmap(pair.anaglyph).SaveToFile(Path("anaglyph.bmp"));
    // The anaglyph's PNG has no extension at all, so it can be read only if the program looks at
    // the content.
    ToBitmap(pair.left).SaveToFile(Path("left.png"), PictureFormat::Png);
    ToBitmap(pair.anaglyph).SaveToFile(Path("anaglyph"), PictureFormat::Png);

    // Supplies the result that the PNG run is measured against, so its success is asserted first.
    ASSERT_EQ(Run(Path("left.bmp") + " " + Path("anaglyph.bmp") + " " + Path("right.bmp")).status, 0);
    const Outcome outcome = Run(Path("left.png") + " " + Path("anaglyph") + " " + Path("right.png"));
    ASSERT_EQ(outcome.status, 0) << outcome.err;

    Bitmap fromBmp;
    fromBmp.LoadFromFile(Path("right.bmp"));
    Bitmap fromPng;
    fromPng.LoadFromFile(Path("right.png"));
    EXPECT_EQ(std::ifstream(Path("right.png"), std::ios::binary).get(), 0x89);  // a PNG file
    ASSERT_EQ(fromPng.Width(), 64);
    ASSERT_EQ(fromPng.Height(), 48);
    // The BMP keeps the top byte of each pixel, while a picture loaded from PNG is expected to
    // have zero there; the mask leaves only red, green and blue to compare.
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            ASSERT_EQ(fromPng.ScanLine(y)[x], fromBmp.ScanLine(y)[x] & 0xFFFFFF) << "pixel " << x << ", " << y;
}

// One way of writing the --stereo options. The arguments must contain PAIR and also FILES with a
// blank on each side, because the test replaces both by position.
struct StereoCase {
    const char* name;
    const char* arguments;  // before and after "LEFT ANAGLYPH OUT"; PAIR stands for the pair's path
    const char* pairName;
    StereoLayout layout;
    friend void PrintTo(const StereoCase& c, std::ostream* out) { *out << c.name; }
};

class BatchCommandStereo : public BatchCommand, public ::testing::WithParamInterface<StereoCase> {};

// Composes the expected picture from the right picture the program itself saved, so this checks
// the arrangement and the file format and not the search.
TEST_P(BatchCommandStereo, WritesTheLeftAndRightPictureAsOneFile) {
    const testing::SyntheticStereoPair pair = testing::MakeSyntheticStereoPair(64, 48, 4);
    ToBitmap(pair.left).SaveToFile(Path("left.bmp"));
    ToBitmap(pair.anaglyph).SaveToFile(Path("anaglyph.bmp"));
    // Starts and ends with a blank, to stand in for the two blanks that are replaced together with
    // FILES below.
    std::string files = " ";
    for (const char* name : {"left.bmp", "anaglyph.bmp", "right.bmp"})
        files += Path(name) + " ";
    std::string arguments = GetParam().arguments;
    // find gives npos if the case lacks the placeholder, and replace then throws
    // std::out_of_range. The lengths 4 and 7 are those of "PAIR" and of " FILES " with its blanks:
    // "--stereo PAIR FILES " becomes the option, the pair's path and three file names.
    arguments.replace(arguments.find("PAIR"), 4, Path(GetParam().pairName));
    arguments.replace(arguments.find(" FILES "), 7, files);

    const Outcome outcome = Run(arguments);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    Bitmap right;
    right.LoadFromFile(Path("right.bmp"));
    Bitmap written;
    written.LoadFromFile(Path(GetParam().pairName));
    const Bitmap expected = ComposeStereoPair(ToBitmap(pair.left), right, GetParam().layout);
    // Comparing with the composed picture's own size covers both arrangements, side by side and
    // one above the other.
    ASSERT_EQ(written.Width(), expected.Width());
    ASSERT_EQ(written.Height(), expected.Height());
    for (int y = 0; y < expected.Height(); ++y)
        for (int x = 0; x < expected.Width(); ++x)
            ASSERT_EQ(written.ScanLine(y)[x], expected.ScanLine(y)[x] & 0xFFFFFF) << "pixel " << x << ", " << y;
}

// The cases put the options before, after and around the file names, and use both --stereo PAIR
// and --stereo=PAIR, so the parser is tested along with the layouts and with PNG and TIFF output.
INSTANTIATE_TEST_SUITE_P(
    Cases, BatchCommandStereo,
    ::testing::Values(StereoCase{"ParallelByDefault", "--stereo PAIR FILES ", "pair.png", StereoLayout::Parallel},
                      StereoCase{"CrossAfterTheNames", " FILES --layout cross --stereo=PAIR", "pair.tif",
                                 StereoLayout::CrossEyed},
                      StereoCase{"OverUnderAround", "--layout=over-under FILES --stereo PAIR", "pair.png",
                                 StereoLayout::OverUnder}),
    [](const auto& info) { return std::string(info.param.name); });

// No --layout is given: these two extensions decide the format and the arrangement by themselves.
TEST_F(BatchCommand, JpsAndMpoNamesBringTheirOwnFormat) {
    const testing::SyntheticStereoPair pair = testing::MakeSyntheticStereoPair(64, 48, 5);
    ToBitmap(pair.left).SaveToFile(Path("left.bmp"));
    ToBitmap(pair.anaglyph).SaveToFile(Path("anaglyph.bmp"));
    // Each round runs the whole program again and writes right.jpg over the one before; only the
    // stereo file's name differs.
    for (const char* name : {"pair.jps", "pair.mpo"}) {
        const Outcome outcome =
            Run(Path("left.bmp") + " " + Path("anaglyph.bmp") + " " + Path("right.jpg") + " --stereo " + Path(name));
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        std::ifstream file(Path(name), std::ios::binary);
        // get() reads one byte at a time, so the two checks must stay in this order: 0xFF first,
        // 0xD8 second.
        EXPECT_EQ(file.get(), 0xFF) << name;  // a JPEG's start-of-image marker
        EXPECT_EQ(file.get(), 0xD8) << name;
    }
    Bitmap jps;
    jps.LoadFromFile(Path("pair.jps"));
    // Both 64-pixel pictures lie side by side, 2 * 64 = 128, and the height stays that of one
    // picture.
    EXPECT_EQ(jps.Width(), 128);
    EXPECT_EQ(jps.Height(), 48);
}

// The names have no folder and belong to no prepared files. That works because each command line
// must be refused while it is parsed, before any picture is opened.
TEST_F(BatchCommand, UnknownFormatsAndLayoutsAreUsageErrors) {
    // The expected texts are built from the program's own message constants, so rewording a
    // message does not break the test, while choosing the wrong message does.
    const struct {
        std::string arguments;
        std::string message;
    } cases[] = {
        {"a.bmp b.bmp c.gif", FilledText(kUnknownOutputExtension, "c.gif")},
        {"a.bmp b.bmp c.webp", FilledText(kUnknownOutputExtension, "c.webp")},
        {"a.bmp b.bmp c.bmp --stereo p.gif", FilledText(kUnknownStereoExtension, "p.gif")},
        {"a.bmp b.bmp c.bmp --stereo p.png --layout sideways", FilledText(kUnknownStereoLayout, "sideways")},
        {"a.bmp b.bmp c.bmp --layout cross", kLayoutWithoutStereo},
        {"a.bmp b.bmp c.bmp --stereo p.jps --layout cross", kLayoutOfJpsOrMpo},
        {"a.bmp b.bmp c.bmp --stereo", "missing value for --stereo"},
        {"a.bmp b.bmp c.bmp --offsets o.gif", FilledText(kUnknownOffsetsExtension, "o.gif")},
        {"a.bmp b.bmp c.bmp --offsets=o.txt", FilledText(kUnknownOffsetsExtension, "o.txt")},
        {"a.bmp b.bmp c.bmp --offsets=", kOffsetsNeedsFileName},
        {"a.bmp b.bmp c.bmp --confidence c.gif", FilledText(kUnknownConfidenceExtension, "c.gif")},
        {"a.bmp b.bmp c.bmp --confidence=", kConfidenceNeedsFileName},
        {"a.bmp b.bmp c.bmp --confidence", kConfidenceNeedsFileName},
    };
    for (const auto& c : cases) {
        const Outcome outcome = Run(c.arguments);
        EXPECT_EQ(outcome.status, 2) << c.arguments;
        // Only the end is compared because the usage text may come before the message.
        EXPECT_TRUE(outcome.err.ends_with("stereomend-cli: " + c.message + "\n")) << outcome.err;
    }
}

// Refused at once, before anything is read or written: an empty name, and
// outputs that would write over each other or over a picture read.
TEST_F(BatchCommand, FileNamesThatCannotAllBeWrittenAreUsageErrorsAndNothingIsWritten) {
    // A single pair serves all the cases, since a refused run must change nothing; the loop checks
    // that after every run, so a case that wrote something is the one reported.
    const testing::SyntheticStereoPair pair = testing::MakeSyntheticStereoPair(40, 36, 6);
    ToBitmap(pair.left).SaveToFile(Path("left.bmp"));
    ToBitmap(pair.anaglyph).SaveToFile(Path("anaglyph.bmp"));
    // The target is relative to the link's own folder, so link.bmp leads to the anaglyph beside
    // it.
    std::filesystem::create_symlink("anaglyph.bmp", directory_ / "link.bmp");
    // A hard link shares the left picture's data under a second name that no path comparison can
    // trace back, so it can be recognised only by the identity of the file itself.
    std::filesystem::create_hard_link(Path("left.bmp"), Path("hard.bmp"));
    // Must exist for sub/../right.bmp to be a usable path. As right.bmp itself does not exist yet,
    // that case can be recognised only from the path.
    std::filesystem::create_directory(directory_ / "sub");
    const std::string left = Path("left.bmp");
    const std::string anaglyph = Path("anaglyph.bmp");
    const std::string right = Path("right.bmp");
    // Ends in a blank so that a case can append its output directly.
    const std::string inputs = left + " " + anaglyph + " ";
    // Each message names the two roles in the order LEFT, ANAGLYPH, OUT, --stereo, --offsets,
    // --confidence, with each path as it was typed and not in its resolved form.
    const struct {
        std::string arguments;
        std::string message;
    } cases[] = {
        {inputs + "''", FilledText(kEmptyFileName, "OUT")},
        {inputs + right + " --stereo=", FilledText(kEmptyFileName, "--stereo")},
        {inputs + right + " --stereo ''", FilledText(kEmptyFileName, "--stereo")},
        {"'' " + anaglyph + " " + right, FilledText(kEmptyFileName, "LEFT")},
        {inputs + right + " --stereo " + right,
         FilledText(kSameFileTwice, "OUT", right.c_str(), "--stereo", right.c_str())},
        {inputs + right + " --offsets " + Path("sub/../right.bmp"),
         FilledText(kSameFileTwice, "OUT", right.c_str(), "--offsets", Path("sub/../right.bmp").c_str())},
        {inputs + right + " --stereo " + Path("pair.bmp") + " --offsets " + Path("pair.bmp"),
         FilledText(kSameFileTwice, "--stereo", Path("pair.bmp").c_str(), "--offsets", Path("pair.bmp").c_str())},
        {inputs + right + " --offsets " + Path("o.bmp") + " --confidence " + Path("o.bmp"),
         FilledText(kSameFileTwice, "--offsets", Path("o.bmp").c_str(), "--confidence", Path("o.bmp").c_str())},
        {inputs + left, FilledText(kSameFileTwice, "LEFT", left.c_str(), "OUT", left.c_str())},
        {inputs + Path("link.bmp"),
         FilledText(kSameFileTwice, "ANAGLYPH", anaglyph.c_str(), "OUT", Path("link.bmp").c_str())},
        {inputs + right + " --stereo " + Path("hard.bmp"),
         FilledText(kSameFileTwice, "LEFT", left.c_str(), "--stereo", Path("hard.bmp").c_str())},
    };
    // Read before the first run, so that every later comparison is with the untouched inputs.
    const std::vector<std::uint8_t> leftBytes = ReadBytes(left);
    const std::vector<std::uint8_t> anaglyphBytes = ReadBytes(anaglyph);
    for (const auto& c : cases) {
        const Outcome outcome = Run(c.arguments);
        EXPECT_EQ(outcome.status, 2) << c.arguments;
        EXPECT_TRUE(outcome.err.ends_with("stereomend-cli: " + c.message + "\n")) << outcome.err;
        // right.bmp and pair.bmp must still be missing, including in cases where only another
        // output was at fault.
        EXPECT_FALSE(std::filesystem::exists(right)) << c.arguments;
        EXPECT_FALSE(std::filesystem::exists(Path("pair.bmp"))) << c.arguments;
        // Outputs that point at an input, directly or through a link, would show here as changed
        // bytes.
        EXPECT_EQ(ReadBytes(left), leftBytes) << c.arguments;
        EXPECT_EQ(ReadBytes(anaglyph), anaglyphBytes) << c.arguments;
    }
}

// Different names for different files pass, /dev/null twice among them.
TEST_F(BatchCommand, OutputsOfTheirOwnAreNotTakenForTheSameFile) {
    // The counterpart of the test above: the check for equal files must not refuse a device, where
    // a second write destroys nothing.
    const testing::SyntheticStereoPair pair = testing::MakeSyntheticStereoPair(40, 36, 6);
    ToBitmap(pair.left).SaveToFile(Path("left.bmp"));
    ToBitmap(pair.anaglyph).SaveToFile(Path("anaglyph.bmp"));
    const Outcome outcome = Run(Path("left.bmp") + " " + Path("anaglyph.bmp") + " " + Path("right.bmp") +
                                " --stereo /dev/null --offsets /dev/null");
    // /dev/null has no extension, so status 0 also shows that a name without one is not refused as
    // an unknown format.
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_TRUE(std::filesystem::exists(Path("right.bmp")));
}

// Covers too few and too many file names and an unknown option. The usage must come first on
// stderr, and stdout must stay free of it.
TEST_F(BatchCommand, WrongArgumentsPrintUsageAndExitWith2) {
    for (const std::string arguments : {"", "a.bmp b.bmp", "a.bmp b.bmp c.bmp d.bmp", "-x a.bmp b.bmp"}) {
        const Outcome outcome = Run(arguments);
        EXPECT_EQ(outcome.status, 2) << arguments;
        EXPECT_EQ(outcome.err.substr(0, std::string(kUsageFirstLine).size()), kUsageFirstLine) << arguments;
        EXPECT_EQ(outcome.out, "");
    }
}

// Needs no file names, although other command lines without them are usage errors. The number
// comes from the build's macro, so the test follows the project's version.
TEST_F(BatchCommand, VersionPrintsTheProjectsVersionOnStdout) {
    const Outcome outcome = Run("--version");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, std::string("stereomend-cli ") + STEREOMEND_VERSION + "\n");
    EXPECT_EQ(outcome.err, "");
}

// Writing in place to what /dev/stdout stands for: here a pipe.
TEST_F(BatchCommand, SavesToStandardOutputThroughAPipe) {
    // Builds its own command instead of calling Run, because Run would send stdout to a file and
    // there would be no pipe.
    const testing::SyntheticStereoPair pair = testing::MakeSyntheticStereoPair(40, 36, 3);
    ToBitmap(pair.left).SaveToFile(Path("left.bmp"));
    ToBitmap(pair.anaglyph).SaveToFile(Path("anaglyph.bmp"));
    const std::string command = std::string("'") + STEREOMEND_CLI + "' '" + Path("left.bmp") + "' '" +
                                Path("anaglyph.bmp") + "' /dev/stdout | cat >'" + Path("piped.bmp") + "'";
    // A pipeline's status is that of its last command, here cat, so 0 says little about the
    // program itself. The size and the picture checked below are the real proof.
    ASSERT_EQ(std::system(command.c_str()), 0);
    Bitmap piped;
    piped.LoadFromFile(Path("piped.bmp"));
    EXPECT_EQ(piped.Width(), 40);
    EXPECT_EQ(piped.Height(), 36);
    // A 54-byte header and 4 bytes for each pixel: 54 + 5760 = 5814. Anything else the program
    // printed to stdout would make the file longer.
    EXPECT_EQ(std::filesystem::file_size(Path("piped.bmp")), 54u + 4 * 40 * 36);
}

// A file that ends early still gives a picture, with a warning naming it.
TEST_F(BatchCommand, WarnsOfAFileThatEndedEarly) {
    // Cuts the anaglyph twice, first as a BMP, where the number of missing rows can be worked out,
    // then as a JPEG, where only the wording can be checked.
    const testing::SyntheticStereoPair pair = testing::MakeSyntheticStereoPair(40, 36, 4);
    ToBitmap(pair.left).SaveToFile(Path("left.bmp"));
    ToBitmap(pair.anaglyph).SaveToFile(Path("anaglyph.bmp"));
    // The last 10 rows stored (the top of the picture) and a bit more.
    std::filesystem::resize_file(Path("anaglyph.bmp"), 54 + 4 * 40 * 26 - 3);
    const Outcome outcome = Run(Path("left.bmp") + " " + Path("anaglyph.bmp") + " " + Path("right.bmp"));
    EXPECT_EQ(outcome.status, 0);
    // A row takes 4 * 40 = 160 bytes. 26 rows less 3 bytes leave 25 whole ones, and the row that
    // was cut counts as missing: 36 - 25 = 11.
    EXPECT_EQ(outcome.err, "warning: anaglyph " + Path("anaglyph.bmp") +
                               " ended early: 11 of its 36 rows are missing and were read as zeros\n");
    EXPECT_TRUE(std::filesystem::exists(Path("right.bmp")));

    // A JPEG file, likewise: how many rows its data reached depends on the
    // encoder, the words do not.
    ToBitmap(pair.anaglyph).SaveToFile(Path("anaglyph.jpg"), PictureFormat::Jpeg);
    // Nine tenths of the file keeps the header and most of the data, unlike the 200-byte JPEG of
    // the failure cases.
    std::filesystem::resize_file(Path("anaglyph.jpg"), std::filesystem::file_size(Path("anaglyph.jpg")) * 9 / 10);
    const Outcome jpeg = Run(Path("left.bmp") + " " + Path("anaglyph.jpg") + " " + Path("right.bmp"));
    EXPECT_EQ(jpeg.status, 0);
    const std::string start = "warning: anaglyph " + Path("anaglyph.jpg") + " ended early: ";
    EXPECT_EQ(jpeg.err.substr(0, start.size()), start);
    EXPECT_TRUE(jpeg.err.ends_with(" of its 36 rows are missing and were read as zeros\n")) << jpeg.err;
    // A count of 0 would mean that the cut had not been noticed in the rows, so the one thing
    // ruled out about the number is zero.
    EXPECT_NE(jpeg.err, start + "0 of its 36 rows are missing and were read as zeros\n");
}

// One row or column is as small as any other picture under the search's
// margins: a white result, with offsets, and a warning.
TEST_F(BatchCommand, WarnsThatPicturesTooSmallForTheSearchGetNothingComputed) {
    // 40 x 32 misses the minimum height by one row. 33 x 1 is wide enough but not high enough, and
    // 1 x 40 the other way round, so each direction is tested by itself.
    for (const auto& [width, height] : {std::pair{40, 32}, std::pair{1, 1}, std::pair{33, 1}, std::pair{1, 40}}) {
        // The same file serves as both inputs, which is allowed since neither is written. Equal
        // sizes also keep the run away from alignment, which refuses small pictures with an error.
        ToBitmap(OwnedRaster(width, height, 0x808080)).SaveToFile(Path("small.bmp"));
        const Outcome outcome = Run(Path("small.bmp") + " " + Path("small.bmp") + " " + Path("right.bmp") +
                                    " --offsets " + Path("offsets.bmp"));
        EXPECT_EQ(outcome.status, 0) << width << " x " << height;
        EXPECT_EQ(outcome.err, FilledText(kNothingComputed, width, height, 33, 33) + "\n");
        Bitmap saved;
        saved.LoadFromFile(Path("right.bmp"));
        ASSERT_EQ(saved.Width(), width);
        ASSERT_EQ(saved.Height(), height);
        // The last pixel of the last row; in the 1 x 1 picture it is the only one.
        EXPECT_EQ(saved.ScanLine(height - 1)[width - 1], Bitmap::kNewAreaColour);
        EXPECT_TRUE(std::filesystem::exists(Path("offsets.bmp")));
    }
}

// ---- Pictures no run could take are refused from their header.

void PutBigEndian(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value, int size) {
    // Writes the highest byte first: 16383 is 0x3FFF and gives 3F FF with size 2. The size is at
    // most 4, higher bits that do not fit are dropped, and the vector must already reach at +
    // size.
    for (int i = 0; i < size; ++i)
        bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * (size - 1 - i)));
}

void PutLittleEndian(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value, int size) {
    // Writes the lowest byte first, so 0x3FFF gives FF 3F. The same limits hold as for
    // PutBigEndian.
    for (int i = 0; i < size; ++i)
        bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t LittleEndian(const std::vector<std::uint8_t>& bytes, std::size_t at, int size) {
    // Goes from the last byte to the first, so the highest one ends up on top: FF 3F gives first
    // 0x3F and then 0x3FFF.
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | bytes[at + i];
    return value;
}

// PNG's chunk checksum.
std::uint32_t Crc32(const std::uint8_t* data, std::size_t size) {
    // The register starts with all bits set and is inverted at the end; both are part of the
    // checksum's definition, and a reader would reject the chunk without them.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // 0u - (crc & 1u) is all ones when the lowest bit is set and zero when it is not, so the
        // constant is applied only for a set bit, without a branch.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A file of an 8 x 8 picture in `format` whose header claims `side` x `side`
// pixels.
std::vector<std::uint8_t> ClaimingASquareOf(const std::string& format, std::uint32_t side) {
    // Lets Qt write a valid small file and then overwrites only the size fields in place. The data
    // still holds 8 x 8 pixels, so the files stay tiny whatever size they claim.
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::gray);
    QByteArray written;
    QBuffer buffer(&written);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, format == "bmp" ? "bmp" : format.c_str()).write(image);
    std::vector<std::uint8_t> file(written.begin(), written.end());
    if (format == "bmp") {
        // In a BMP the width is at byte 18 and the height at byte 22, each with 4 bytes.
        PutLittleEndian(file, 18, side, 4);
        PutLittleEndian(file, 22, side, 4);
    } else if (format == "png") {
        // The size must be changed before the checksum is worked out, since the checksum covers
        // it.
        PutBigEndian(file, 16, side, 4);
        PutBigEndian(file, 20, side, 4);
        // The chunk's type starts at byte 12; 4 bytes of type and 13 of data make 17, so the
        // checksum lies at 12 + 17 = 29. With the old one left in place the file would be refused
        // as damaged and not as too large.
        PutBigEndian(file, 29, Crc32(&file[12], 17), 4);  // over the chunk's type and data
    } else if (format == "jpeg") {
        // Looks for the frame header of a baseline (C0) or progressive (C2) JPEG. The bound at + 8
        // < size keeps the last byte written below inside the file.
        for (std::size_t at = 2; at + 8 < file.size(); ++at)
            if (file[at] == 0xFF && (file[at + 1] == 0xC0 || file[at + 1] == 0xC2)) {
                // After the marker come 2 bytes of length and 1 of precision, so the height is at
                // 5 and the width at 7. Each has 2 bytes, so side must not exceed 65535.
                PutBigEndian(file, at + 5, side, 2);
                PutBigEndian(file, at + 7, side, 2);
                // Only the first match is the header; the same two bytes may turn up again later
                // in the data.
                break;
            }
    } else if (format == "tiff") {
        // Bytes 4 to 7 hold the position of the first directory. Reading them this way takes a
        // little-endian file for granted.
        const std::uint32_t directory = LittleEndian(file, 4, 4);
        for (std::uint32_t entry = 0; entry < LittleEndian(file, directory, 2); ++entry) {
            // The directory starts with a 2-byte count, followed by entries of 12 bytes: tag,
            // type, count and value at offsets 0, 2, 4 and 8. Entry 1 therefore starts at
            // directory + 14.
            const std::size_t at = directory + 2 + 12 * entry;
            const std::uint32_t tag = LittleEndian(file, at, 2);
            // Type 3 is a 16-bit value and fills only 2 of the 4 value bytes; other types are
            // written with all 4.
            if (tag == 256 || tag == 257)  // width, length
                PutLittleEndian(file, at + 8, side, LittleEndian(file, at + 2, 2) == 3 ? 2 : 4);
        }
    } else if (format == "webp") {
        // The name of the first chunk, after the 12 bytes of the RIFF header, tells how the
        // picture is coded and so where its size is.
        const std::string chunk(file.begin() + 12, file.begin() + 16);
        if (chunk == "VP8 ") {
            // Width and height have 14 bits each, with 2 scaling bits above them. A side up to
            // 16383 leaves those at zero.
            PutLittleEndian(file, 26, side, 2);
            PutLittleEndian(file, 28, side, 2);
        } else if (chunk == "VP8L") {
            // One 32-bit field holds width - 1 in the low 14 bits and height - 1 in the next 14.
            // The top 4 bits mean something else and are kept.
            const std::uint32_t rest = LittleEndian(file, 21, 4) & 0xF0000000u;
            PutLittleEndian(file, 21, rest | (side - 1) | (side - 1) << 14, 4);
        } else {
            // Without this a different kind of file would go through unpatched, and the test would
            // fail later with a misleading message.
            ADD_FAILURE() << "a WebP file of another kind: " << chunk;
        }
    }
    return file;
}

// The address space a refusal must fit in. AddressSanitizer reserves
// terabytes of it for its shadow memory at start, so under it the bound
// cannot be set and the test checks the refusal alone.
#if defined(__SANITIZE_ADDRESS__)
constexpr const char* kAddressSpaceBound = "";
#else
// The shell counts in units of 1024 bytes, so this is 256,000,000 bytes. The limit holds for that
// one shell and the program it starts, not for the test itself.
constexpr const char* kAddressSpaceBound = "ulimit -v 250000; ";
#endif

// Decoding the claimed 16383 x 16383 picture (the most WebP allows) would
// take a gigabyte; the refusal, naming the file, comes within the address
// space the program starts with and 150 MB more. A large file of junk is
// refused from its first bytes.
TEST_F(BatchCommand, PicturesTooLargeForARunAreRefusedFromTheirHeaderNamingTheFile) {
    // One format per round, each with its own header layout, so a format whose size is looked at
    // only after decoding fails by name.
    for (const std::string format : {"bmp", "png", "jpeg", "tiff", "webp"}) {
        const std::string path = Path("huge." + format);
        // 16383 * 16383 is 268,402,689 pixels, which the message gives as 269 million. At 4 bytes
        // each they would need over a thousand million bytes, far beyond the address space
        // allowed.
        const std::vector<std::uint8_t> file = ClaimingASquareOf(format, 16383);
        // The unnamed stream is closed at the end of the statement, so the file is complete before
        // the program opens it.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
        const Outcome outcome = Run(path + " " + path + " " + Path("right.bmp"), kAddressSpaceBound);
        EXPECT_EQ(outcome.status, 1) << format;
        // (The TIFF reader warns of the strips' sizes that do not fit first.)
        EXPECT_TRUE(outcome.err.ends_with(FilledText(kPictureTooLargeForRun, path.c_str(), 269LL, 134LL) + ".\n"))
            << format << ": " << outcome.err;
    }
    const std::string junk = Path("junk.bmp");
    std::ofstream(junk) << "This is not a picture at all.\n";
    // Extends the short text to 1 GiB; the added part reads as zeros. A program that loaded the
    // whole file before looking at it would run into the address-space limit.
    std::filesystem::resize_file(junk, std::uintmax_t{1} << 30);
    const Outcome outcome = Run(junk + " " + junk + " " + Path("right.bmp"), kAddressSpaceBound);
    EXPECT_EQ(outcome.status, 1);
    // The same message as for the small text file in the failure cases: the size of the junk must
    // make no difference.
    EXPECT_EQ(outcome.err, "left picture " + junk + ": Bitmap image is not valid.\n");
    EXPECT_FALSE(std::filesystem::exists(Path("right.bmp")));
}

// A file-size limit stands in for a full disk; the message gives the reason.
TEST_F(BatchCommand, AWriteFailureNamesTheFileAndTheSystemsReason) {
    const testing::SyntheticStereoPair pair = testing::MakeSyntheticStereoPair(40, 36, 5);
    ToBitmap(pair.left).SaveToFile(Path("left.bmp"));
    ToBitmap(pair.anaglyph).SaveToFile(Path("anaglyph.bmp"));
    // The result would take 54 + 5760 = 5814 bytes, more than 2 blocks hold whether a block is 512
    // or 1024 bytes. The short message on stderr still fits, since the limit applies to each file
    // separately.
    const Outcome outcome =
        Run(Path("left.bmp") + " " + Path("anaglyph.bmp") + " " + Path("right.bmp"), "ulimit -f 2; ");
    // Passing the limit also raises SIGXFSZ, which ends a process by default. Status 1 with a
    // message therefore requires that the program outlives the signal and sees the failed write.
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "right picture " + Path("right.bmp") + ": Stream write error: File too large.\n");
    // The part written before the limit was reached must be gone again.
    EXPECT_FALSE(std::filesystem::exists(Path("right.bmp")));
}

// Help that was asked for is a success and goes to stdout, whereas the same usage text after a
// mistake goes to stderr with status 2.
TEST_F(BatchCommand, HelpPrintsUsageOnStdout) {
    const Outcome outcome = Run("--help");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out.substr(0, std::string(kUsageFirstLine).size()), kUsageFirstLine);
    EXPECT_EQ(outcome.err, "");
}

enum class SearchChoice { Standard, Wide };

// One search combined with one output format. The options must end exactly where the path begins,
// in a blank or an equals sign, since the test joins the two without a separator.
struct OffsetsCase {
    const char* name;
    SearchChoice search;
    const char* options;      // put after the file names, the offset picture's path right after them
    const char* offsetsName;  // whose extension gives the format written
    const char* confidenceName;  // given with --confidence, in the same format
    bool png;
    friend void PrintTo(const OffsetsCase& c, std::ostream* out) { *out << c.name; }
};

class BatchCommandOffsets : public BatchCommand, public ::testing::WithParamInterface<OffsetsCase> {};

// The right picture is the chosen search's, and the offset picture shows the
// offsets that search chose, grey, with a black margin.
TEST_P(BatchCommandOffsets, SavesTheSearchsResultAndItsOffsetPicture) {
    // Repeats in the test's process what the chosen search does, then compares three saved files
    // with it: the right picture, the offsets and the confidence.
    const testing::SyntheticStereoPair pair = testing::MakeWideStereoPair(192);
    const int width = pair.left.Width();
    const int height = pair.left.Height();
    ToBitmap(pair.left).SaveToFile(Path("left.bmp"));
    ToBitmap(pair.anaglyph).SaveToFile(Path("anaglyph.bmp"));

    const Outcome outcome = Run(Path("left.bmp") + " " + Path("anaglyph.bmp") + " " + Path("right.bmp") + " " +
                                GetParam().options + Path(GetParam().offsetsName) + " --confidence " +
                                Path(GetParam().confidenceName));
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    // The standard search cannot reach this pair's shifts, and says so.
    EXPECT_TRUE(outcome.err.empty() || outcome.err.starts_with("--wide may do better: ")) << outcome.err;

    OwnedRaster left = pair.left;
    OwnedRaster anaglyph = pair.anaglyph;
    OwnedRaster upsampled(2 * width - 1, 2 * height - 1);
    UpsampleLeftImage(left.View(), upsampled.View());
    OwnedRaster expected(width, height, Bitmap::kNewAreaColour);
    // Both maps are filled by the branch below and drawn afterwards by the same code, so the two
    // searches differ only in how the maps are obtained.
    OffsetMap offsets;
    CostMap costs;
    if (GetParam().search == SearchChoice::Wide) {
        // The wide search delivers the picture, the offsets and the costs in a single call.
        ReconstructRightImageWide(anaglyph.View(), upsampled.View(), expected.View(), [](int) { return false; }, 0,
                                  &offsets, &costs);
    } else {
        // For the standard search the three come from separate calls: the picture here, the
        // offsets from StandardSearchOffsets, and the costs from a run of the fast version.
        ReconstructRightImage(anaglyph.View(), upsampled.View(), expected.View(), [](int) { return false; });
        offsets = StandardSearchOffsets(anaglyph.View(), upsampled.View());
        // Needed only because the fast version must have a picture to write into; the costs are
        // what is wanted, and this picture is not compared.
        OwnedRaster again(width, height);
        ReconstructRightImageFast(anaglyph.View(), upsampled.View(), again.View(), [](int) { return false; }, 1,
                                  nullptr, &costs);
    }
    OwnedRaster expectedOffsets(width, height);
    // Drawn with the engine's own functions, so the test covers which values are saved and in
    // which format, not how a value becomes a shade of grey.
    DrawHorizontalOffsets(offsets, expectedOffsets.View());
    OwnedRaster expectedConfidence(width, height);
    DrawCosts(costs, expectedConfidence.View());
    Bitmap savedConfidence;
    savedConfidence.LoadFromFile(Path(GetParam().confidenceName));
    ASSERT_EQ(savedConfidence.Width(), width);
    ASSERT_EQ(savedConfidence.Height(), height);

    Bitmap saved;
    saved.LoadFromFile(Path("right.bmp"));
    Bitmap savedOffsets;
    savedOffsets.LoadFromFile(Path(GetParam().offsetsName));
    std::ifstream offsetsFile(Path(GetParam().offsetsName), std::ios::binary);
    // The first two bytes tell the formats apart: 0x89 and P for PNG, B and M for BMP. They are
    // read in turn, so the order of these checks matters.
    EXPECT_EQ(offsetsFile.get(), GetParam().png ? 0x89 : 'B');
    EXPECT_EQ(offsetsFile.get(), GetParam().png ? 'P' : 'M');
    ASSERT_EQ(saved.Width(), width);
    ASSERT_EQ(savedOffsets.Width(), width);
    ASSERT_EQ(savedOffsets.Height(), height);
    // Row 15 is the last of 16 margin rows at the top, and column width - 16 is the first of 16 at
    // the right. This agrees with the smallest usable size of 33: 16 + 1 + 16.
    EXPECT_EQ(savedOffsets.ScanLine(15)[100], 0u);
    EXPECT_EQ(savedOffsets.ScanLine(50)[width - 16], 0u);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The right picture is a BMP in every case here, so it is compared without masking the
            // top byte.
            ASSERT_EQ(saved.ScanLine(y)[x], expected.At(x, y)) << "right picture, pixel " << x << ", " << y;
            ASSERT_EQ(savedOffsets.ScanLine(y)[x], expectedOffsets.At(x, y)) << "offsets, pixel " << x << ", " << y;
            ASSERT_EQ(savedConfidence.ScanLine(y)[x], expectedConfidence.At(x, y))
                << "confidence, pixel " << x << ", " << y;
        }
    }
}

// Two cases are enough to cover both searches, both formats and both ways of giving --offsets its
// value.
INSTANTIATE_TEST_SUITE_P(Cases, BatchCommandOffsets,
                         ::testing::Values(OffsetsCase{"Standard", SearchChoice::Standard, "--offsets ", "offsets.bmp",
                                                       "confidence.bmp", false},
                                           OffsetsCase{"WideAsPng", SearchChoice::Wide, "--wide --offsets=", "o.png",
                                                       "c.png", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Here --offsets is the last word, so no value can follow it; the empty value after an equals sign
// is covered by the table of usage errors above.
TEST_F(BatchCommand, OffsetsWithoutAFileNamePrintUsageAndExitWith2) {
    const Outcome outcome = Run("a.bmp b.bmp c.bmp --offsets");
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err.substr(0, std::string(kUsageFirstLine).size()), kUsageFirstLine);
    EXPECT_NE(outcome.err.find(std::string("stereomend-cli: ") + kOffsetsNeedsFileName + "\n"), std::string::npos);
}

// --- Kinds of anaglyph.

class BatchCommandKinds : public BatchCommand {
protected:
    // A Dubois anaglyph of a made-up photograph, and its left picture.
    void SaveDuboisPair() {
        // The left picture is saved as it is, and the anaglyph is mixed from both pictures with
        // the Dubois matrices, so the true right picture never reaches the program.
        ToBitmap(pair_.left).SaveToFile(Path("left.bmp"));
        ToBitmap(testing::MakeAnaglyph(pair_.left, pair_.right, MatricesOfKind(AnaglyphKind::Dubois)))
            .SaveToFile(Path("anaglyph.bmp"));
    }

    // The output is right.bmp each time. A test that runs twice must read the first result before
    // the second run overwrites it.
    std::string Files() const { return Path("left.bmp") + " " + Path("anaglyph.bmp") + " " + Path("right.bmp"); }

    // Loads a result and clears the top byte of each pixel, so BMP and PNG results can be compared
    // with the same expected raster by ==.
    OwnedRaster Saved(const std::string& name) const {
        Bitmap saved;
        saved.LoadFromFile(Path(name));
        OwnedRaster raster(saved.Width(), saved.Height());
        for (int y = 0; y < saved.Height(); ++y)
            for (int x = 0; x < saved.Width(); ++x)
                raster.At(x, y) = saved.ScanLine(y)[x] & 0xFFFFFF;
        return raster;
    }

    // Built anew for each test, since GoogleTest makes a new fixture object every time; a test may
    // change it without affecting the others.
    testing::SyntheticStereoPair pair_ = testing::MakeSyntheticStereoPair(128, 96, 5, testing::SceneColours::Photographic);
};

// --refine gives the run's refined picture for any kind and either search;
// the confidence picture is the search's, whatever the refine step does.
TEST_F(BatchCommandKinds, RefineGivesTheRunsRefinedPictureForEveryKindAndSearch) {
    // Colour goes with the standard search and grey with the wide one, so each kind and each
    // search is covered once without running all four combinations.
    const struct {
        AnaglyphKind kind;
        const char* option;
        bool wide;
    } cases[] = {{AnaglyphKind::Colour, "colour", false}, {AnaglyphKind::Grey, "grey", true}};
    ToBitmap(pair_.left).SaveToFile(Path("left.bmp"));
    for (const auto& c : cases) {
        // Adds the kind's option to every failure message in this round.
        SCOPED_TRACE(c.option);
        const OwnedRaster anaglyph = testing::MakeAnaglyph(pair_.left, pair_.right, MatricesOfKind(c.kind));
        ToBitmap(anaglyph).SaveToFile(Path("anaglyph.bmp"));
        const Outcome outcome = Run(Files() + " --refine --confidence " + Path("c.png") + " --anaglyph " + c.option +
                                    (c.wide ? " --wide" : ""));
        ASSERT_EQ(outcome.status, 0) << outcome.err;

        // Does in memory what the program does with files. Each call builds its own bitmaps, so
        // the refined and the plain run start from the same state.
        const auto engine = [&](bool refine, Bitmap& result, CostMap& costs) {
            Bitmap left = ToBitmap(pair_.left);
            Bitmap anaglyphBitmap = ToBitmap(anaglyph);
            Bitmap upsampled;
            RunReconstruction({left, anaglyphBitmap, upsampled, result}, c.wide ? SearchKind::Wide : SearchKind::Standard,
                              nullptr, nullptr, [](int) { return false; }, nullptr, {MatricesOfKind(c.kind), nullptr, Alignment::WhenSizesDiffer, nullptr},
                              0, {&costs, refine});
        };
        Bitmap refined;
        CostMap costs;
        engine(true, refined, costs);
        Bitmap plain;
        CostMap plainCosts;
        // The second run differs only in the refine flag, so any difference between the results is
        // the refine step's work.
        engine(false, plain, plainCosts);
        // Equal costs show that the confidence belongs to the search and is not touched by
        // refining.
        EXPECT_EQ(costs.perWeight, plainCosts.perWeight);
        OwnedRaster expected(128, 96);
        OwnedRaster unrefined(128, 96);
        for (int y = 0; y < 96; ++y)
            for (int x = 0; x < 128; ++x) {
                expected.At(x, y) = refined.ScanLine(y)[x] & 0xFFFFFF;
                unrefined.At(x, y) = plain.ScanLine(y)[x] & 0xFFFFFF;
            }
        // Guards the test itself: if refining changed nothing here, the next check would pass even
        // with --refine ignored.
        EXPECT_FALSE(expected == unrefined);
        EXPECT_EQ(Saved("right.bmp"), expected);
        OwnedRaster confidence(128, 96);
        DrawCosts(costs, confidence.View());
        // Compared with the costs of the refined run, which were just shown to equal those of the
        // plain one.
        EXPECT_EQ(Saved("c.png"), confidence);
    }
}

// Gives the kind first by name and then as a file of numbers; both must produce the picture the
// engine computes with the same matrices.
TEST_F(BatchCommandKinds, ADuboisAnaglyphGivesTheEnginesResultForItsKind) {
    SaveDuboisPair();
    const Outcome outcome = Run(Files() + " --anaglyph dubois");
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");

    OwnedRaster left = pair_.left;
    OwnedRaster anaglyph = testing::MakeAnaglyph(pair_.left, pair_.right, MatricesOfKind(AnaglyphKind::Dubois));
    OwnedRaster upsampled(2 * 128 - 1, 2 * 96 - 1);
    UpsampleLeftImage(left.View(), upsampled.View());
    // White beforehand, because the margins are not computed; Saved clears the top byte, so the
    // fill has none either.
    OwnedRaster expected(128, 96, 0xFFFFFF);
    // Gets the left picture both at its own size and upsampled, unlike the calls for colour
    // anaglyphs above.
    ReconstructRightImageOfKind(AnaglyphReading(MatricesOfKind(AnaglyphKind::Dubois)), anaglyph.View(), left.View(),
                                upsampled.View(), expected.View(), false, [](int) { return false; });
    EXPECT_EQ(Saved("right.bmp"), expected);

    // The same matrices from a file give the same picture.
    std::ofstream(Path("dubois.txt")) << "0.437 0.449 0.164 -0.062 -0.062 -0.024 -0.048 -0.050 -0.017\n"
                                         "-0.011 -0.032 -0.007 0.377 0.761 0.009 -0.026 -0.093 1.234\n";
    // Written under a name of its own, so the result of the first run cannot pass for this one.
    ASSERT_EQ(Run(Path("left.bmp") + " " + Path("anaglyph.bmp") + " " + Path("matrix.bmp") + " --anaglyph-matrix " +
                  Path("dubois.txt"))
                  .status,
              0);
    // The file holds 18 numbers, nine for each of the two pictures. Exact equality requires that
    // they be read as the same values as the built-in matrices.
    EXPECT_EQ(Saved("matrix.bmp"), expected);
}

// Uses the run with the kind named as the yardstick: detection must lead to the same picture, not
// merely to the right name.
TEST_F(BatchCommandKinds, AutoSaysWhichKindItFoundInOneLine) {
    SaveDuboisPair();
    ASSERT_EQ(Run(Files() + " --anaglyph dubois").status, 0);
    // Read before the next run, which writes to the same file.
    const OwnedRaster asDubois = Saved("right.bmp");
    const Outcome outcome = Run(Files() + " --anaglyph=auto");
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    // Compared as a whole: detection adds its one line and no warning.
    EXPECT_EQ(outcome.err, "Dubois anaglyph (detected)\n");
    EXPECT_EQ(Saved("right.bmp"), asDubois);

    // A left picture of another scene fits no kind: read as colour, and said so.
    ToBitmap(testing::MakeSyntheticStereoPair(128, 96, 101).left).SaveToFile(Path("left.bmp"));
    const Outcome unclear = Run(Files() + " --anaglyph auto");
    EXPECT_EQ(unclear.status, 0);
    // Searching backwards from position 0 can match only there, so this means "starts with". The
    // line about the failed detection comes first, and the warning about the pair follows it.
    EXPECT_EQ(unclear.err.rfind(std::string(kAnaglyphNotDetected) + "\nwarning: ", 0), 0u) << unclear.err;
}

// No --anaglyph is given, so the Dubois picture is read as colour. The run still succeeds, but the
// warning must name the better kind and the exact option for it.
TEST_F(BatchCommandKinds, ReadAsColourTheWarningNamesTheOptionToPass) {
    SaveDuboisPair();
    const Outcome outcome = Run(Files());
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err.rfind("warning: ", 0), 0u) << outcome.err;
    // The measured figure after the bracket is left open; the fixed words before and after it are
    // checked separately.
    EXPECT_NE(outcome.err.find(". It fits another kind of anaglyph: Dubois ("), std::string::npos) << outcome.err;
    EXPECT_TRUE(outcome.err.ends_with("): pass --anaglyph dubois\n")) << outcome.err;
    // Both the advice and the warning are in one line, so the first line break must be the last
    // character.
    EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << outcome.err;
}

// An anaglyph at half the size, cropped by 5 % on the left and the top, as
// found on a web page.
TEST_F(BatchCommand, AnAnaglyphOfAnotherSizeIsFoundSaidAndRecoveredAtItsSize) {
    // No alignment option is given: the different size alone must start the search for the
    // anaglyph's place.
    const testing::SyntheticStereoPair pair =
        testing::MakeSyntheticStereoPair(320, 240, 6, testing::SceneColours::Photographic);
    AnaglyphPlacement placement;
    // Scale 2 means 2 left-picture pixels per anaglyph pixel, and the shifts are in left-picture
    // pixels. 320 x 240 becomes 160 x 120, and cropping 16 / 2 = 8 columns and 12 / 2 = 6 rows
    // leaves 152 x 114.
    placement.scale = 2;
    placement.shiftX = 16;
    placement.shiftY = 12;
    ToBitmap(pair.left).SaveToFile(Path("left.bmp"));
    ToBitmap(testing::PlacedPicture(pair.anaglyph, placement, 152, 114)).SaveToFile(Path("anaglyph.bmp"));
    const std::string files = Path("left.bmp") + " " + Path("anaglyph.bmp") + " " + Path("right.bmp");
    const Outcome outcome = Run(files + " --stereo " + Path("pair.bmp"));
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    // The scale is reported the other way round, 1 / 2 = 50 %, while the shifts stay in pixels of
    // the left picture.
    EXPECT_EQ(outcome.err, "anaglyph found in the left picture at 50.0 %, shifted 16.0, 12.0 px, turned 0.0\u00b0\n");
    Bitmap right;
    right.LoadFromFile(Path("right.bmp"));
    // The result has the size of the anaglyph and not of the left picture, because only the
    // anaglyph's own pixels can be recovered.
    EXPECT_EQ(right.Width(), 152);
    EXPECT_EQ(right.Height(), 114);
    // The stereo pair's left half is the left picture on the anaglyph's grid.
    Bitmap stereo;
    stereo.LoadFromFile(Path("pair.bmp"));
    // 2 * 152 = 304 columns: both halves must have the anaglyph's size, although the left picture
    // on disk is 320 wide.
    EXPECT_EQ(stereo.Width(), 2 * 152);
    EXPECT_EQ(stereo.Height(), 114);

    // The two options contradict each other, so neither wins and the command line is refused.
    const Outcome both = Run(files + " --align --no-align");
    EXPECT_EQ(both.status, 2);
    EXPECT_TRUE(both.err.ends_with(std::string("stereomend-cli: ") + kAlignOptionsTogether + "\n")) << both.err;
}

// The pictures are good ones, so a run that is refused can only be refused because of its options.
TEST_F(BatchCommandKinds, BadKindsAndMatrixFilesAreUsageErrorsAndNothingRuns) {
    SaveDuboisPair();
    // 9 + 8 = 17 numbers, one short of the 18 needed; the message must give the number found.
    std::ofstream(Path("short.txt")) << "1 0 0  0 0 0  0 0 0\n0 0 0  0 1 0  0 0\n";
    // The count is right here, but the last entry is a word, so the number check must report it.
    std::ofstream(Path("word.txt")) << "1 0 0  0 0 0  0 0 0\n0 0 0  0 1 0  0 0 one\n";
    // Begins with a comment line, which the reader must skip: the error expected is about the
    // matrix and not about a word that is no number.
    std::ofstream(Path("unsolvable.txt")) << "# green and blue never reach the anaglyph\n"
                                             "1 0 0  0 0 0  0 0 0\n0 0 0  0 0 0  0 0 0\n";
    // The second case names a short file as well, yet the message expected is that a kind and a
    // matrix were both given. For the missing file only its path is required, and the reason's
    // wording is left open.
    const struct {
        std::string options;
        std::string message;
    } cases[] = {
        {"--anaglyph sepia", FilledText(kUnknownAnaglyphKind, "sepia")},
        {"--anaglyph dubois --anaglyph-matrix " + Path("short.txt"), kAnaglyphKindAndMatrix},
        {"--anaglyph-matrix " + Path("short.txt"),
         FilledText(kAnaglyphMatrixFile, Path("short.txt").c_str(), FilledText(kAnaglyphMatrixCount, 17).c_str())},
        {"--anaglyph-matrix " + Path("word.txt"),
         FilledText(kAnaglyphMatrixFile, Path("word.txt").c_str(), FilledText(kAnaglyphMatrixNotANumber, "one").c_str())},
        {"--anaglyph-matrix " + Path("unsolvable.txt"),
         FilledText(kAnaglyphMatrixFile, Path("unsolvable.txt").c_str(), kAnaglyphMatrixUnsolvable)},
        {"--anaglyph-matrix " + Path("missing.txt"), Path("missing.txt")},
    };
    for (const auto& c : cases) {
        const Outcome outcome = Run(Files() + " " + c.options);
        EXPECT_EQ(outcome.status, 2) << c.options;
        EXPECT_NE(outcome.err.find("stereomend-cli: "), std::string::npos) << outcome.err;
        EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
        // Checked after each case, so that an output is blamed on the options that let the run
        // start.
        EXPECT_FALSE(std::filesystem::exists(Path("right.bmp"))) << c.options;
    }
}



// --- Jobs of many pairs.

std::string ReadBytes(const std::string& path) {
    // From here on this overload is the better match for Path's std::string results, and it gives
    // a string that GoogleTest compares and prints as text. The tests above were compiled before
    // it was declared and use the vector version; moving it up would change their type.
    std::ifstream stream(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), {}};
}

class BatchJob : public BatchCommand {
protected:
    // Pair `name` (files NAME_L.bmp and NAME_A.bmp), a scene of its own.
    void MakePair(const std::string& name, std::uint32_t seed, int width = 64, int height = 48) const {
        // The seed decides the scene, so pairs with different seeds give different results and a
        // mix-up between two pairs shows in the bytes.
        const testing::SyntheticStereoPair pair = testing::MakeSyntheticStereoPair(width, height, seed);
        ToBitmap(pair.left).SaveToFile(Path(name + "_L.bmp"));
        ToBitmap(pair.anaglyph).SaveToFile(Path(name + "_A.bmp"));
    }

    // A list file of tab-separated lines whose names lie in the test's folder.
    std::string WriteList(const std::vector<std::vector<std::string>>& lines) const {
        // The stream closes when the function returns, so the caller gets the name of a complete
        // file.
        std::ofstream list(Path("list.txt"));
        for (const std::vector<std::string>& fields : lines) {
            // The tab goes before each field but the first: three fields give two tabs and none at
            // the end. A fourth field names the stereo pair.
            for (std::size_t field = 0; field < fields.size(); ++field)
                list << (field > 0 ? "\t" : "") << Path(fields[field]);
            list << "\n";
        }
        return Path("list.txt");
    }

    // What a single run of the pair gives, with the same options.
    std::string SingleRunsOutput(const std::string& name, const std::string& options = "") const {
        // A folder of its own keeps these yardsticks from overwriting the job's outputs. Creating
        // it again for the next pair does no harm.
        std::filesystem::create_directories(Path("single"));
        // Run replaces the stdout and stderr files, so a test that reads those files itself must
        // do so before calling this. Files named in the options stay in the folder, and the caller
        // may read them afterwards.
        const Outcome outcome = Run(Path(name + "_L.bmp") + " " + Path(name + "_A.bmp") + " " +
                                    Path("single/" + name + ".bmp") + " " + options);
        // EXPECT and not ASSERT, because GoogleTest's ASSERT returns without a value and so works
        // only in void functions.
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        return ReadBytes(Path("single/" + name + ".bmp"));
    }
};

// Splits without keeping the line breaks. A break at the very end adds no empty line, so "a\nb\n"
// gives two lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

TEST_F(BatchJob, AListComputesEachPairAsASingleRunWouldAndGoesOnPastAFailedOne) {
    // Different seeds per pair, so that outputs swapped between pairs would not match their single
    // runs.
    for (const auto& [name, seed] : {std::pair{"a", 11u}, {"b", 12u}, {"c", 13u}})
        MakePair(name, seed);
    std::filesystem::create_directories(Path("out"));
    // The second line names an anaglyph that does not exist, placed between two good pairs to show
    // that the job goes on after it. The third has a fourth field for a stereo picture.
    const std::string list = WriteList({{"a_L.bmp", "a_A.bmp", "out/a.bmp"},
                                        {"b_L.bmp", "missing_A.bmp", "out/b.bmp"},
                                        {"c_L.bmp", "c_A.bmp", "out/c.bmp", "out/c_pair.png"}});
    // The results must not depend on how many pairs run at once. With two, the lines may come in
    // another order, so they are searched for and not read by position.
    for (const char* jobs : {"1", "2"}) {
        // Without this the second round could pass on files left by the first.
        std::filesystem::remove_all(Path("out"));
        std::filesystem::create_directories(Path("out"));
        // The inner quotes keep the shell from expanding the star. The program fills it with the
        // output's name: out/a.bmp gives out/a_offsets.bmp.
        const Outcome outcome = Run("--list " + list + " --jobs " + jobs + " --offsets '" + Path("out/*_offsets.bmp") +
                                    "' --layout cross");
        // One failed pair makes the whole job end with 1, although the other two were saved.
        EXPECT_EQ(outcome.status, 1) << outcome.err;
        const std::vector<std::string> lines = Lines(outcome.err);
        // One line for each of the three pairs and one summary.
        ASSERT_EQ(lines.size(), 4u) << outcome.err;
        // Counts the lines for each good output and wants exactly one, so a pair reported twice
        // fails as well. The time in the brackets is left open.
        for (const char* output : {"a", "c"}) {
            const std::string done = " of 3 done: " + Path(std::string("out/") + output + ".bmp") + " (";
            EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                    [&](const std::string& line) { return line.find(done) != std::string::npos; }),
                      1)
                << outcome.err;
        }
        // The failed pair is called 2 of 3 in both rounds, so with --jobs 2 as well.
        EXPECT_NE(std::find(lines.begin(), lines.end(),
                            "2 of 3 failed: " + Path("out/b.bmp") + ": Cannot open file \"" + Path("missing_A.bmp") +
                                "\". No such file or directory."),
                  lines.end())
            << outcome.err;
        EXPECT_TRUE(lines.back().starts_with("2 done, 1 failed, 0 skipped in ")) << outcome.err;
        // Neither the picture nor its offsets may be left behind for the failed pair.
        EXPECT_FALSE(std::filesystem::exists(Path("out/b.bmp")));
        EXPECT_FALSE(std::filesystem::exists(Path("out/b_offsets.bmp")));
        // This call also creates single/a_offsets.bmp, which the next line reads, so the two must
        // stay in this order.
        EXPECT_EQ(ReadBytes(Path("out/a.bmp")), SingleRunsOutput("a", "--offsets " + Path("single/a_offsets.bmp")));
        EXPECT_EQ(ReadBytes(Path("out/a_offsets.bmp")), ReadBytes(Path("single/a_offsets.bmp")));
        // The single run gets --layout cross as well, because in the job the option applies to the
        // stereo picture named in the list.
        EXPECT_EQ(ReadBytes(Path("out/c.bmp")),
                  SingleRunsOutput("c", "--stereo " + Path("single/c_pair.png") + " --layout cross"));
        EXPECT_EQ(ReadBytes(Path("out/c_pair.png")), ReadBytes(Path("single/c_pair.png")));
    }
}

// Nothing runs: no output appears, not even for the lines before the fault.
TEST_F(BatchJob, AMalformedJobIsAUsageErrorAndNothingRuns) {
    // One good pair is used by every line, so the faults lie only in the list's form and in the
    // options.
    MakePair("a", 21);
    std::filesystem::create_directories(Path("out"));
    // Ends with a tab, so a case only has to add the output's name to get a complete line.
    const std::string good = Path("a_L.bmp") + "\t" + Path("a_A.bmp") + "\t";
    const struct {
        const char* name;
        std::string list;
        std::string options;
        std::string error;
    } cases[] = {
        {"FieldCount",
         good + Path("out/1.bmp") + "\n\n" + good + Path("out/2.bmp") + "\n" + Path("a_L.bmp") + "\t" +
             Path("a_A.bmp") + "\n",
         "", FilledText(kListLineFields, 4, 2)},
        {"EmptyName", good + Path("out/1.bmp") + "\n" + Path("a_L.bmp") + "\t\t" + Path("out/2.bmp") + "\n", "",
         FilledText(kListEmptyName, 2, kAnaglyphRole)},
        {"SameOutputTwice", good + Path("out/1.bmp") + "\n" + good + Path("out/../out/1.bmp") + "\n", "",
         "line 2: \"" + Path("out/../out/1.bmp") + "\" is written by line 1 too"},
        {"OffsetsOfTwoPairs", good + Path("out/1.bmp") + "\n" + good + Path("out/1.png") + "\n",
         "--offsets '" + Path("out/*_offsets.bmp") + "'",
         "line 2: \"" + Path("out/1_offsets.bmp") + "\" is written by line 1 too"},
        {"UnknownFormat", good + Path("out/1.bmp") + "\n" + good + Path("out/2.gif") + "\n", "",
         "line 2: " + FilledText(kUnknownOutputExtension, Path("out/2.gif").c_str())},
        {"OffsetsWithoutStar", good + Path("out/1.bmp") + "\n", "--offsets " + Path("out/offsets.bmp"),
         FilledText(kJobOutputNeedsStar, Path("out/offsets.bmp").c_str())},
        {"ConfidenceWithoutStar", good + Path("out/1.bmp") + "\n", "--confidence " + Path("out/c.bmp"),
         FilledText(kJobOutputNeedsStar, Path("out/c.bmp").c_str())},
        {"NoJobs", good + Path("out/1.bmp") + "\n", "--jobs 0", FilledText(kBadJobs, "0")},
        {"ShardPastItsCount", good + Path("out/1.bmp") + "\n", "--shard 3/2", FilledText(kBadShard, "3/2")},
        {"ShardWithoutCount", good + Path("out/1.bmp") + "\n", "--shard=1", FilledText(kBadShard, "1")},
        {"FileNamesBeside", good + Path("out/1.bmp") + "\n", Path("a_L.bmp"), kJobWithFileNames},
    };
    for (const auto& c : cases) {
        // Each case overwrites the list; the stream closes at the end of the statement, before the
        // program reads it.
        std::ofstream(Path("list.txt")) << c.list;
        const Outcome outcome = Run("--list " + Path("list.txt") + " " + c.options);
        EXPECT_EQ(outcome.status, 2) << c.name;
        EXPECT_TRUE(outcome.err.ends_with("stereomend-cli: " + c.error + "\n")) << c.name << ": " << outcome.err;
        // Most lists begin with a valid line, so an empty folder shows that the whole job was
        // checked before the first pair was computed.
        EXPECT_TRUE(std::filesystem::is_empty(Path("out"))) << c.name;
    }
    // The opposite mistake: an option for jobs beside three plain file names.
    const Outcome withoutJob = Run("--jobs 2 " + Path("a_L.bmp") + " " + Path("a_A.bmp") + " " + Path("out/1.bmp"));
    EXPECT_EQ(withoutJob.status, 2);
    EXPECT_TRUE(withoutJob.err.ends_with(std::string("stereomend-cli: ") + kJobOptionWithoutJob + "\n"));
}

// Three pairs, one for each outcome: a has its output already, b is computed, and c has lost its
// anaglyph.
TEST_F(BatchJob, PatternsPairFilesByTheirStarPartAndSkipLoneFilesAndExistingOutputs) {
    MakePair("a", 31);
    MakePair("b", 32);
    MakePair("c", 33);
    std::filesystem::remove(Path("c_A.bmp"));
    std::filesystem::create_directories(Path("out"));
    // Plain text that is no picture, so any rewriting would show. It also proves that existence
    // alone decides, since the content would not load.
    std::ofstream(Path("out/a_R.bmp")) << "an earlier result";

    // Each pattern is quoted so that the program gets the star and not the shell's list of
    // matching files.
    const Outcome outcome = Run("--skip-existing --match '" + Path("*_L.bmp") + "' '" + Path("*_A.bmp") + "' '" +
                                Path("out/*_R.bmp") + "'");
    // Skipped pairs are no failures, so the status stays 0.
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    const std::vector<std::string> lines = Lines(outcome.err);
    ASSERT_EQ(lines.size(), 4u) << outcome.err;
    // The skipped pairs are reported before the computing starts, which is why these lines can be
    // checked by position.
    EXPECT_EQ(lines[0], "skipped: " + Path("out/a_R.bmp") + ": it exists already");
    EXPECT_EQ(lines[1], "skipped: " + Path("c_L.bmp") + ": there is no anaglyph " + Path("c_A.bmp"));
    // 1 of 1: the skipped pairs are not part of the total, and only the summary counts them.
    EXPECT_TRUE(lines[2].starts_with("1 of 1 done: " + Path("out/b_R.bmp") + " (")) << lines[2];
    EXPECT_TRUE(lines[3].starts_with("1 done, 0 failed, 2 skipped in ")) << lines[3];
    EXPECT_EQ(ReadBytes(Path("out/a_R.bmp")), "an earlier result");
    EXPECT_EQ(ReadBytes(Path("out/b_R.bmp")), SingleRunsOutput("b"));
    EXPECT_FALSE(std::filesystem::exists(Path("out/c_R.bmp")));
}

// Two shards of one list under GNU parallel, as on two machines.
TEST_F(BatchJob, ShardsUnderGnuParallelComputeEachPairExactlyOnce) {
    // Five pairs do not divide evenly by two, so the test also shows that the pair left over is
    // neither lost nor done twice.
    std::vector<std::vector<std::string>> lines;
    for (int pair = 0; pair < 5; ++pair) {
        const std::string name = std::string("p").append(std::to_string(pair));
        MakePair(name, 40 + static_cast<std::uint32_t>(pair));
        lines.push_back({name + "_L.bmp", name + "_A.bmp", "out/" + name + ".bmp"});
    }
    std::filesystem::create_directories(Path("out"));
    const std::string list = WriteList(lines);
    // parallel starts the program once for each value after ":::", putting 1 and 2 in place of {},
    // so the shards are 1/2 and 2/2. --will-cite keeps its citation notice out of stderr.
    const std::string command = "parallel --will-cite '" + std::string(STEREOMEND_CLI) + "' --list " + list +
                                " --shard {}/2 ::: 1 2 2>'" + Path("stderr") + "'";
    // parallel's status is the number of jobs that failed, so 0 covers both shards. GNU parallel
    // must be installed for this test.
    ASSERT_EQ(std::system(command.c_str()), 0) << ReadText(Path("stderr"));
    // Must be read before the loop: SingleRunsOutput goes through Run, which overwrites this same
    // file.
    const std::string err = ReadText(Path("stderr"));
    for (int pair = 0; pair < 5; ++pair) {
        const std::string name = "p" + std::to_string(pair);
        const std::string output = Path("out/" + name + ".bmp");
        std::size_t doneLines = 0;
        // Adds up over both shards' messages; 0 would mean that a pair was left out and 2 that
        // both shards took it.
        for (const std::string& line : Lines(err))
            doneLines += line.find(" done: " + output + " (") != std::string::npos ? 1 : 0;
        EXPECT_EQ(doneLines, 1u) << err;
        EXPECT_EQ(ReadBytes(output), SingleRunsOutput(name)) << name;
    }
    // 5 = 3 + 2. The test leaves open which shard gets the larger part.
    EXPECT_NE(err.find("3 done, 0 failed, 0 skipped in "), std::string::npos) << err;
    EXPECT_NE(err.find("2 done, 0 failed, 0 skipped in "), std::string::npos) << err;
}


// Ctrl-C while the second of three pairs is computed: the first pair's files
// stay whole, nothing of the second is left, and the summary says how far the
// job came before the program ends by the signal.
TEST_F(BatchJob, CtrlCStopsAfterTheSavedPairsAndSaysHowFarTheJobCame) {
    MakePair("small", 51);
    // Large enough that its search lasts well beyond the moment the first
    // pair's line appears.
    MakePair("large", 52, 3000, 2000);
    std::filesystem::create_directories(Path("out"));
    // The small pair comes before and after the large one: the first gives a saved result, the
    // third must never be started.
    const std::string list = WriteList({{"small_L.bmp", "small_A.bmp", "out/1.bmp"},
                                        {"large_L.bmp", "large_A.bmp", "out/2.bmp"},
                                        {"small_L.bmp", "small_A.bmp", "out/3.bmp"}});
    const std::string err = Path("stderr");
    // Not through Run, because std::system would block until the job's end and put a shell between
    // the test and the program. With fork and exec the process id is the program's own, so the
    // signal and the wait status are too.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Sends the child's stderr to the file the parent polls. This has to happen before the
        // exec, which keeps the open descriptors.
        std::freopen(err.c_str(), "w", stderr);
        ::execl(STEREOMEND_CLI, STEREOMEND_CLI, "--list", list.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Keeps a program that never prints the line from holding up the test for ever; the signal is
    // then sent all the same, and the checks below fail.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    // Waits for the first pair's line and not for a fixed time, so the signal arrives after that
    // pair is saved and while the large one is being computed, on fast and slow machines alike.
    while (ReadText(err).find("1 of 3 done") == std::string::npos && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ::kill(child, SIGINT);
    // Waits for the child's end, so that its last message and its cleaning up are finished before
    // the files are looked at.
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The program must die of SIGINT itself and not exit with a code, so that a calling shell can
    // tell that it was interrupted.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << ReadText(err);
    const std::vector<std::string> lines = Lines(ReadText(err));
    // The first pair's line and the summary, with no line for the interrupted pair: it counts
    // neither as done nor as failed.
    ASSERT_EQ(lines.size(), 2u) << ReadText(err);
    EXPECT_TRUE(lines[1].starts_with("Stopped after 1 of 3 pairs: 1 done, 0 failed, 0 skipped in ")) << lines[1];
    std::vector<std::string> left;
    // Lists the folder instead of asking for out/2.bmp, so a leftover under any other name, such
    // as a temporary one, is found too.
    for (const auto& file : std::filesystem::directory_iterator(Path("out")))
        left.push_back(file.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"1.bmp"});
    // Comes last because the single run overwrites the stderr file used above. Equal bytes show
    // that the interruption did not damage the saved picture.
    EXPECT_EQ(ReadBytes(Path("out/1.bmp")), SingleRunsOutput("small"));
}

}  // namespace
}  // namespace stereomend
