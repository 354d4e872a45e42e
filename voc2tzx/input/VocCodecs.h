#pragma once
// The codecs a Creative Voice file's sound sections name: the PCM formats
// the converter reads, or a sentence on why the section cannot be read.

#include <cstdint>
#include <string>

#include "voc2tzx/input/Pcm.h"

namespace voc2tzx {

// "0x0004" for Hex(4, 4).
std::string Hex(unsigned value, int digits);

// The codec byte of section types 1 and 8; throws InputError for one that
// is not 8- or 16-bit PCM. `offset`: where the section begins, for the message.
PcmFormat OldCodec(unsigned codec, int channels, std::uint64_t offset);

// The codec word and sample size of section type 9, the same way.
PcmFormat NewCodec(unsigned codec, unsigned bits, int channels, std::uint64_t offset);

}  // namespace voc2tzx
