/*
 * Runs ErrorBoxText on pairs of a message and the text to be shown. The last byte decides: a full
 * stop is added when it sorts after '.' (0x2E), and an empty message stays empty.
 */
#include <gtest/gtest.h>

#include <string>

#include "ErrorText.h"

namespace stereomend {
namespace {

struct TextCase {
    const char* message;
    const char* shown;
    friend void PrintTo(const TextCase& c, std::ostream* out) { *out << '"' << c.message << '"'; }
};

class ErrorBox : public ::testing::TestWithParam<TextCase> {};

TEST_P(ErrorBox, AddsAFullStopOnlyAfterCharactersThatComeAfterIt) {
    EXPECT_EQ(ErrorBoxText(GetParam().message), GetParam().shown);
}

// '/' (0x2F) and '?' (0x3F) lie above '.', so they gain a stop; ')' (0x29), '!' (0x21), ',' (0x2C)
// and '-' (0x2D) lie below.
INSTANTIATE_TEST_SUITE_P(Cases, ErrorBox,
                         ::testing::Values(TextCase{"", ""}, TextCase{"Stream read error", "Stream read error."},
                                           TextCase{"Done.", "Done."}, TextCase{"code 42", "code 42."},
                                           TextCase{"path/", "path/."}, TextCase{"(see above)", "(see above)"},
                                           TextCase{"Really?", "Really?."}, TextCase{"Stop!", "Stop!"},
                                           TextCase{"a,", "a,"}, TextCase{"-", "-"},
                                           // Bytes of UTF-8 text come after '.' too.
                                           TextCase{"Gr\xC3\xBC\xC3\x9F", "Gr\xC3\xBC\xC3\x9F."}));

}  // namespace
}  // namespace stereomend
