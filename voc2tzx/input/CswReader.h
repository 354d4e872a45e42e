#pragma once
// CSW (compressed square wave) 1.01 and 2.0: a recording reduced to its
// pulses, RLE or Z-RLE (zlib). Each pulse becomes a run of 8-bit samples at
// the file's rate, at full scale as tape players render a tape, so the
// converter reads it as any recording.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "voc2tzx/input/SampleSource.h"

namespace voc2tzx {

class BinaryFile;

bool LooksLikeCsw(const std::uint8_t* start, std::size_t size);

// `file` is positioned at its start; throws InputError for a bad header.
std::unique_ptr<SampleSource> OpenCsw(std::unique_ptr<BinaryFile> file);

// The sample levels of the two halves of the wave.
inline constexpr std::uint8_t kCswLow = 0x00;
inline constexpr std::uint8_t kCswHigh = 0xFF;

}  // namespace voc2tzx
