#pragma once
// One run of the converter: the recording read, the records decoded and
// reported, the tape image written. Returns the exit status.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "voc2tzx/Options.h"
#include "voc2tzx/report/Report.h"
#include "voc2tzx/input/SampleSource.h"

namespace voc2tzx {

inline constexpr int kExitConverted = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
// The image holds the records decoded before the recording's damage.
inline constexpr int kExitIncomplete = 3;
// The image is written, but a record in it is damaged or a file's block missing.
inline constexpr int kExitDamaged = 4;

int Convert(const Options& options, Report& report);

// The same with the recording from `open` (called once; it may throw
// InputError), e.g. one held in memory; `image` receives the tape image,
// and only when one is written.
int ConvertToMemory(const Options& options,
                    const std::function<std::unique_ptr<SampleSource>()>& open,
                    std::vector<std::uint8_t>& image, Report& report);

}  // namespace voc2tzx
