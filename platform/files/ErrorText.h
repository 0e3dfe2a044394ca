#pragma once

#include <string>
#include <string_view>

namespace stereomend {

// A failure's message as the error box shows it: a "." is added when the
// message is not empty and its last character comes after "." in character
// order, so "Stream read error" and "code 42" get one while "Done." and
// "(see above)" stay as they are. The batch command prints the same.
std::string ErrorBoxText(std::string_view message);

// One of the texts of Messages.h with its printf-style fields filled in.
std::string FilledText(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace stereomend
