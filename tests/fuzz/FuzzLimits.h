#pragma once

#include <cstdint>

namespace stereomend::testing {

// The pixel limit the fuzzer decodes with, and the corpus replay with it: a
// few bytes can claim a picture of the full limit, and decoding that many
// pixels of zeros would make every such input slow without reaching new code.
inline constexpr std::int64_t kFuzzMaxPixels = std::int64_t{1} << 18;

}  // namespace stereomend::testing
