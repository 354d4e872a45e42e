#pragma once
// The converter's argument text: the options in a fixed order, then the
// input name, one space, and the staging name.

#include <string>
#include <string_view>

#include "convert/ConversionSettings.h"

namespace convert {

// Throws platform::ConversionError for the first bad number (in the order
// std, pilot, diff, maxp, Speedlock value, slskip) and CommandRefused for a
// name with a double quote or a text too long for the converter.
std::string BuildArgs(const ConversionSettings& settings, std::string_view staging_name,
                      bool trial);

}  // namespace convert
