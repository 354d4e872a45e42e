#pragma once
// How much of a tape an image holds: each expected firmware record whole
// and byte-exact (up to its last CRC; the trailer carries no data), and the
// false ones, records whose every CRC checks but whose bytes the tape never
// played (neither a recorded record nor the start of one).

#include <string>
#include <vector>

#include "support/TzxFile.h"

namespace deck {

struct ImageScore {
    int expected = 0;
    int whole = 0;
    int false_records = 0;
    std::vector<std::string> missing;  // "record 3 (data, sync &16, 1 segment)"
};

ImageScore ScoreImage(const testsupport::TzxFile& expected, const testsupport::TzxFile& image);

// The file the image's firmware records carry: each data record's bytes, as
// long as the header before it says, one block after another.
std::vector<std::uint8_t> FileInImage(const testsupport::TzxFile& image);

}  // namespace deck
