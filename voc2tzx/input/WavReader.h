#pragma once
// WAV files holding 8- or 16-bit PCM, read one piece at a time.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "voc2tzx/input/SampleSource.h"

namespace voc2tzx {

class BinaryFile;

std::unique_ptr<SampleSource> OpenWav(std::unique_ptr<BinaryFile> file);

bool LooksLikeWav(const std::uint8_t* start, std::size_t size);

}  // namespace voc2tzx
