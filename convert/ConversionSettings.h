#pragma once
// The option values as they stand in the window at the moment of a command.
// Numbers stay text until the argument text is built, so that a bad entry is
// reported there, and only when it is needed.

#include <string>

namespace convert {

// 0 for OFF, 1 to 4 for the checked Speedlock radio button.
using SpeedlockMode = int;
inline constexpr SpeedlockMode kSpeedlockOff = 0;

struct ConversionSettings {
    std::string maxp = "20";
    std::string diff = "30";
    std::string pilot = "1024";
    std::string std_v = "0";
    SpeedlockMode speedlock = kSpeedlockOff;
    std::string slock1val = "2";
    std::string slock3val = "2";
    std::string slskip = "4";
    std::string vocfile;
};

}  // namespace convert
