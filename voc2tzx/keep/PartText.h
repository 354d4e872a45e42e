#pragma once
// What a kept part is, in a few words for the report.

#include <string>
#include <vector>

#include "voc2tzx/decode/KeptPart.h"

namespace voc2tzx {

// 1500 -> "1,500".
std::string Grouped(long long number);

// "tone of 1,500 pulses, sync, 2,400 bytes at 3,100 baud, bits by single pulses".
std::string DescribeBlocks(const std::vector<KeptBlock>& blocks);

}  // namespace voc2tzx
