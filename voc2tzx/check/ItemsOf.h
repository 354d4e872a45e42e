#pragma once
// The records and kept parts of an image that comes without the converter's
// list of them (an image read from a file): each begins with the first block
// that plays after a pause; a record is one timed as the firmware times one
// (its leader as long as a one, a zero half a one) whose data begins with a
// firmware sync byte; a damaged record is still one. Where each lies in the
// recording is not known (start below 0): the check looks for it where the
// run before ended.

#include <cstdint>
#include <vector>

#include "voc2tzx/tape/ImageItem.h"

namespace voc2tzx::check {

// Throws ImageError where a block cannot be read.
std::vector<ImageItem> ItemsOf(const std::vector<std::uint8_t>& image);

}  // namespace voc2tzx::check
