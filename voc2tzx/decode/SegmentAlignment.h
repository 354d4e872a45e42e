#pragma once
// Puts the segments of a firmware record read across damage back in their
// places. Where the bits broke off and went on, some bits were lost or
// added; each segment after such a place is looked for near where it should
// begin, and taken there only where its CRC is good.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "voc2tzx/decode/Record.h"

namespace voc2tzx {

// `data_promise`: the segments the header before it promised a data record,
// if known (a header holds one). Where bits were lost or added in the sync
// byte, it is read again from the bits before the first segment. The
// record's bytes are replaced by the aligned ones, once; the segments found
// again after damage by their good CRC are listed in it. Returns whether
// its bytes were replaced.
bool AlignSegments(Record& record, std::optional<std::size_t> data_promise);

// Each segment of `into` that is missing or has a bad CRC, and has a good
// one in `from` (another reading of the same record, aligned too), is taken
// from `from`; `how` says which reading. Returns whether any was taken.
bool TakeGoodSegments(Record& into, const Record& from, std::optional<std::size_t> promised,
                      const std::string& how);

}  // namespace voc2tzx
