#pragma once

#include <string>
#include <string_view>

#include "FilledText.h"

namespace stereomend {

// A failure's message as the error box shows it: a "." is added when the
// message is not empty and its last character comes after "." in character
// order, so "Stream read error" and "code 42" get one while "Done." and
// "(see above)" stay as they are. The batch command prints the same.
std::string ErrorBoxText(std::string_view message);

}  // namespace stereomend
