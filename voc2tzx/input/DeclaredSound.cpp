/*
 * Finds the sound data of a WAV, RF64, W64 or AIFF container and compares its declared size with
 * the bytes the file has from there on. CutShortSound picks a walker by the first 12 bytes; the
 * walker steps from chunk to chunk until it meets the sound and returns its place and declared
 * size, or nothing when it finds none or the size tells nothing. Reads go by absolute position
 * through Peek, after a check that the bytes exist, so the caller's reading position is not
 * disturbed.
 */
#include "voc2tzx/input/DeclaredSound.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "voc2tzx/input/BinaryFile.h"
#include "voc2tzx/input/InputError.h"

namespace voc2tzx {
namespace {

// Chunks looked at before the sound data; a longer list is no recording's.
constexpr int kMostChunks = 4096;
constexpr std::uint32_t kUnknownSize = 0xFFFFFFFF;  // written by streaming writers

struct SoundData {
    std::uint64_t at = 0;    // where it starts
    std::uint64_t size = 0;  // as declared
};

std::uint64_t Le(const std::uint8_t* b, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b[i];
    return v;
}

std::uint64_t Be(const std::uint8_t* b, int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | b[i];
    return v;
}

// Subtracts rather than adding `at` and `count`, since a sum of 64-bit sizes taken from the file
// could wrap and pass.
bool Has(BinaryFile& file, std::uint64_t at, std::uint64_t count) {
    return at <= file.size() && count <= file.size() - at;
}

// RIFF/WAVE and RF64: 8-byte chunk headers, sizes of 32 bits padded to even;
// RF64's data size stands in its ds64 chunk.
std::optional<SoundData> RiffData(BinaryFile& file, bool rf64) {
    std::uint64_t at = 12;
    std::uint64_t ds64_data = 0;
    for (int i = 0; i < kMostChunks && Has(file, at, 8); ++i) {
        std::uint8_t head[8];
        file.Peek(at, head, 8, "a chunk");
        const std::uint64_t size = Le(head + 4, 4);
        if (std::memcmp(head, "ds64", 4) == 0 && Has(file, at + 8, 16)) {
            std::uint8_t sizes[16];
            file.Peek(at + 8, sizes, 16, "the ds64 chunk");
            ds64_data = Le(sizes + 8, 8);
        }
        if (std::memcmp(head, "data", 4) == 0) {
            // The ds64 chunk has to come before this one. Without it the size stays 0, which
            // CutShortSound takes as whole.
            if (rf64 && size == kUnknownSize) return SoundData{at + 8, ds64_data};
            // Neither value promises a length, so there is nothing to hold the file to.
            if (size == 0 || size == kUnknownSize) return std::nullopt;
            return SoundData{at + 8, size};
        }
        // An odd size is followed by a pad byte: a chunk of 5 bytes moves `at` by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return std::nullopt;
}

// W64: 16-byte GUIDs and 64-bit sizes that count the 24-byte header,
// chunks aligned to 8 bytes.
std::optional<SoundData> W64Data(BinaryFile& file) {
    static constexpr std::uint8_t kData[16] = {'d',  'a',  't',  'a',  0xF3, 0xAC, 0xD3, 0x11,
                                               0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
    std::uint64_t at = 40;
    for (int i = 0; i < kMostChunks && Has(file, at, 24); ++i) {
        std::uint8_t head[24];
        file.Peek(at, head, 24, "a chunk");
        const std::uint64_t size = Le(head + 16, 8);
        // A size below its own header would make `size - 24` wrap, and a size of 0 would keep the
        // walk on the same chunk.
        if (size < 24) return std::nullopt;
        if (std::memcmp(head, kData, 16) == 0) return SoundData{at + 24, size - 24};
        // Rounds up to the next multiple of 8: a size of 30 moves on by 32.
        at += (size + 7) / 8 * 8;
    }
    return std::nullopt;
}

// AIFF and AIFF-C: big-endian sizes padded to even; SSND's counts its
// offset and block-size fields.
std::optional<SoundData> AiffData(BinaryFile& file) {
    std::uint64_t at = 12;
    for (int i = 0; i < kMostChunks && Has(file, at, 8); ++i) {
        std::uint8_t head[8];
        file.Peek(at, head, 8, "a chunk");
        const std::uint64_t size = Be(head + 4, 4);
        if (std::memcmp(head, "SSND", 4) == 0) {
            if (size < 8 || size == kUnknownSize) return std::nullopt;
            // Skips the 8-byte header and the two 4-byte fields: with the chunk at 12 and a size
            // of 1008, the sound is 1000 bytes from 28.
            return SoundData{at + 16, size - 8};
        }
        at += 8 + size + (size & 1);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> CutShortSound(BinaryFile& file, double bytes_per_second) {
    if (file.size() < 40) return std::nullopt;
    std::uint8_t start[12];
    file.Peek(0, start, 12, "the header");
    std::optional<SoundData> data;
    const bool wave = std::memcmp(start + 8, "WAVE", 4) == 0;
    if (std::memcmp(start, "RIFF", 4) == 0 && wave) data = RiffData(file, false);
    if ((std::memcmp(start, "RF64", 4) == 0 || std::memcmp(start, "BW64", 4) == 0) && wave) {
        data = RiffData(file, true);
    }
    if (std::memcmp(start, "riff", 4) == 0) data = W64Data(file);
    if (std::memcmp(start, "FORM", 4) == 0 &&
        (std::memcmp(start + 8, "AIFF", 4) == 0 || std::memcmp(start + 8, "AIFC", 4) == 0)) {
        data = AiffData(file);
    }
    // The start may itself lie past the end, so that is tested first; otherwise the subtraction
    // would wrap.
    if (!data || data->at > file.size() || data->size <= file.size() - data->at)
        return std::nullopt;
    const std::uint64_t held = file.size() - data->at;
    // With a file of 1044 bytes, sound at 44 and 2000 bytes declared, 1000 are held; at 1000 bytes
    // per second that reads as 2.00 s promised and 1.00 s held.
    if (bytes_per_second <= 0) {
        return EndsEarly(file.name(), "its sound data should hold " + std::to_string(data->size) +
                                          " bytes, the file has " + std::to_string(held) + ".");
    }
    char text[96];
    std::snprintf(text, sizeof text, "its sound data promises %.2f s, the file holds %.2f s.",
                  static_cast<double>(data->size) / bytes_per_second,
                  static_cast<double>(held) / bytes_per_second);
    return EndsEarly(file.name(), text);
}

}  // namespace voc2tzx
