#pragma once
// One run of the converter: the recording read, the records decoded and
// reported, the tape image written. Returns the exit status.

#include "voc2tzx/Options.h"
#include "voc2tzx/Report.h"

namespace voc2tzx {

inline constexpr int kExitConverted = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
// The image holds the records decoded before the recording's damage.
inline constexpr int kExitIncomplete = 3;

int Convert(const Options& options, Report& report);

}  // namespace voc2tzx
