#pragma once
// What would help when nothing was found, from what the decoder saw.

#include <string>

#include "voc2tzx/decode/DecodeSettings.h"
#include "voc2tzx/decode/RecordDecoder.h"

namespace voc2tzx {

std::string Hint(const RecordDecoder& d, const DecodeSettings& s);

}  // namespace voc2tzx
