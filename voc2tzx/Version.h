/*
 * Holds the converter's title and version as one compile-time string.
 */
#pragma once

#include <string_view>

namespace voc2tzx {

inline constexpr std::string_view kConverterTitle = "VOC2TZX 0.1, the Reelmate converter";

}  // namespace voc2tzx
