#pragma once
// Starting the converter with an argument text and waiting for its end.

#include <string_view>

#include "platform/Process.h"

namespace convert {

// "VOC2TZX.exe <args> > output.txt", started minimised without a shell.
// The argument text must already be within the converter's limit.
platform::StartResult RunConverter(std::string_view argument_text);

}  // namespace convert
