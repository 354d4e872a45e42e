#pragma once
// Puts the segments of a firmware record read across damage back in their
// places. Where the bits broke off and went on, some bits were lost or
// added; each segment after such a place is looked for near where it should
// begin, and taken there only where its CRC is good.

#include <cstddef>
#include <optional>
#include <vector>

#include "voc2tzx/Record.h"

namespace voc2tzx {

struct Alignment {
    // Segments (from 1) found again after damage by their good CRC.
    std::vector<int> found_again;
};

// `promised`: the segments the header before it promised, if known. The
// record's bytes are replaced by the aligned ones.
Alignment AlignSegments(Record& record, std::optional<std::size_t> promised);

}  // namespace voc2tzx
