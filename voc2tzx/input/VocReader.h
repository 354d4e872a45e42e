#pragma once
// Creative Voice files: the header is checked, then the blocks are read one
// piece at a time. Sound (types 1, 2, 8, 9) in 8-bit unsigned or 16-bit
// signed PCM, silence (3), repeats (6, 7); markers and texts are passed over.

#include <memory>
#include <string>

#include "voc2tzx/input/SampleSource.h"

namespace voc2tzx {

class BinaryFile;

// `file` is positioned at its start; throws InputError for a bad header.
std::unique_ptr<SampleSource> OpenVoc(std::unique_ptr<BinaryFile> file);

bool LooksLikeVoc(const std::uint8_t* start, std::size_t size);

}  // namespace voc2tzx
