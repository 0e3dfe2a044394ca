#pragma once

namespace stereomend {

// Every text the window itself shows. Failures of loading, saving and the
// refusals before a run keep their own texts beside the code that raises them
// (BmpErrors.h, ReconstructionRun.h, EngineErrors.h).
inline constexpr const char* kApplicationTitle = "Stereomend";

// Loading a picture or starting while a run uses the pictures.
inline constexpr const char* kWaitForRunToFinish = "Wait for the calculation to finish or cancel it first";
// Save before any run has given the right image its size.
inline constexpr const char* kNoRightImageToSave = "There is no calculated right image to save yet";
// Anything thrown that is not a std::exception.
inline constexpr const char* kUnexpectedFailure = "An unexpected error occurred";

}  // namespace stereomend
