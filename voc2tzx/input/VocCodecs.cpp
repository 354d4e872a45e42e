/*
 * Maps the codec fields of a sound section to a PcmFormat, or throws an InputError that gives the
 * section's offset. The two lookups keep no state and return only for 8- or 16-bit PCM, so a
 * caller that gets a format back can go straight on to the samples.
 */
#include "voc2tzx/input/VocCodecs.h"

#include <cstdio>

#include "voc2tzx/input/InputError.h"

namespace voc2tzx {

std::string Hex(unsigned value, int digits) {
    // Room for "0x", up to 13 digits and the final null; `digits` is a least width, so
    // Hex(0x12345, 4) gives "0x12345", not a cut value.
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

PcmFormat OldCodec(unsigned codec, int channels, std::uint64_t offset) {
    switch (codec) {
        case 0: return {8, channels};
        case 4: return {16, channels};
        case 1:
        case 2:
        case 3:
            throw InputError("The sound section at offset " + std::to_string(offset) +
                             " is Creative ADPCM (codec " + std::to_string(codec) +
                             "), which is not supported; save the recording as 8- or 16-bit PCM.");
        default:
            throw InputError("The sound section at offset " + std::to_string(offset) +
                             " uses unknown codec " + std::to_string(codec) + ".");
    }
}

PcmFormat NewCodec(unsigned codec, unsigned bits, int channels, std::uint64_t offset) {
    // Stays null for an unknown codec and for a PCM codec whose sample size does not match: codec
    // 4 with 8 bits ends in the last message, which shows both numbers.
    const char* name = nullptr;
    switch (codec) {
        case 0x0000:
            if (bits == 8) return {8, channels};
            break;
        case 0x0004:
            if (bits == 16) return {16, channels};
            break;
        case 0x0006: name = "A-law"; break;
        case 0x0007: name = "u-law"; break;
        case 0x0200: name = "4-bit ADPCM"; break;
        case 0x0001:
        case 0x0002:
        case 0x0003: name = "Creative ADPCM"; break;
        default: break;
    }
    const std::string where = "The sound section at offset " + std::to_string(offset);
    if (name) {
        throw InputError(where + " is " + name +
                         ", which is not supported; save the recording as 8- or 16-bit PCM.");
    }
    throw InputError(where + " uses codec " + Hex(codec, 4) + " with " + std::to_string(bits) +
                     " bits, which is not supported.");
}

}  // namespace voc2tzx
