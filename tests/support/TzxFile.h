/*
 * Walks the image once from front to back with a single offset, turning each block into a
 * TzxBlock. The small readers advance that offset without checking it, so every case first asks
 * need() for the bytes it is about to take. Cases with data only set its size; the common step
 * after the switch checks and copies the bytes. On the first problem the walk ends, and the caller
 * gets the blocks read so far with error set.
 */
#pragma once
// A test-side reader of the TZX blocks the converter writes, to check the
// image against what was recorded.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// One shape for all block kinds: a field the block's kind does not use keeps its default, so look
// at id before reading the others.
struct TzxBlock {
    int id = 0;
    std::vector<int> pulses;  // timings: turbo: pilot, sync1, sync2, zero, one; 0x14: zero, one;
                              // 0x12: pulse, count; 0x13: the pulses
    int pilot_count = 0;
    int used_bits = 8;
    int pause = 0;
    std::vector<std::uint8_t> data;
    std::string text;
};

// Check both valid_header and error: a file that breaks off in a later block still has a valid
// header.
struct TzxFile {
    bool valid_header = false;
    std::vector<TzxBlock> blocks;
    std::string error;  // empty when every block was read
};

inline TzxFile ReadTzx(const std::vector<std::uint8_t>& bytes) {
    TzxFile file;
    std::size_t at = 0;
    // True when n more bytes remain from the current offset; n may reach exactly to the end.
    auto need = [&](std::size_t n) { return at + n <= bytes.size(); };
    auto u8 = [&] { return static_cast<int>(bytes[at++]); };
    // TZX numbers are little-endian: the bytes 0x78 0x08 give 0x0878, which is 2168.
    auto u16 = [&] {
        const int v = bytes[at] | (bytes[at + 1] << 8);
        at += 2;
        return v;
    };
    auto u32 = [&] {
        const int v =
            bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (bytes[at + 3] << 24);
        at += 4;
        return v;
    };
    auto u24 = [&] {
        const int v = bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16);
        at += 3;
        return v;
    };
    static const std::uint8_t kHeader[] = {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20};
    // The size is tested first because equal reads ten bytes of the image. The last two header
    // bytes are the version, so only 1.20 is accepted.
    if (bytes.size() < 10 || !std::equal(std::begin(kHeader), std::end(kHeader), bytes.begin())) {
        file.error = "bad header";
        return file;
    }
    file.valid_header = true;
    at = 10;
    // An image that is only a header gives no blocks and no error.
    while (at < bytes.size()) {
        TzxBlock block;
        block.id = u8();
        switch (block.id) {
            case 0x11:
                // Five timings, the pilot count, the used bits, the pause and a three-byte length:
                // 10 + 2 + 1 + 2 + 3 = 18. The comma form sets the error, then returns the file.
                if (!need(18)) return file.error = "short turbo block", file;
                for (int i = 0; i < 5; ++i) block.pulses.push_back(u16());
                block.pilot_count = u16();
                block.used_bits = u8();
                block.pause = u16();
                block.data.resize(static_cast<std::size_t>(u24()));
                break;
            case 0x14:
                if (!need(10)) return file.error = "short data block", file;
                // Braces evaluate from left to right, so the zero timing is read before the one
                // timing; function arguments would not promise that.
                block.pulses = {u16(), u16()};
                block.used_bits = u8();
                block.pause = u16();
                block.data.resize(static_cast<std::size_t>(u24()));
                break;
            case 0x12:
                if (!need(4)) return file.error = "short tone", file;
                block.pulses = {u16()};
                block.pilot_count = u16();
                break;
            case 0x13: {
                if (!need(1)) return file.error = "short sequence", file;
                const int count = u8();
                // Each pulse takes two bytes, so a count of 3 needs 6 more.
                if (!need(static_cast<std::size_t>(2 * count)))
                    return file.error = "short sequence", file;
                for (int i = 0; i < count; ++i) block.pulses.push_back(u16());
                break;
            }
            case 0x19: {
                // Generalised data with no pilot: its data symbols' pulses,
                // the symbols in pilot_count, the symbol stream in data.
                if (!need(4)) return file.error = "short generalised data", file;
                const std::size_t length = static_cast<std::size_t>(u32());
                // The fixed fields alone take 14 bytes: pause 2, pilot symbols 4, two skipped
                // bytes, data symbols 4, pulses per symbol 1 and alphabet size 1.
                if (length < 14 || !need(length))
                    return file.error = "short generalised data", file;
                const std::size_t end = at + length;
                block.pause = u16();
                const int pilot_symbols = u32();
                at += 2;
                block.pilot_count = u32();
                const int pulses = u8();
                // The size is one byte, so 0 stands for 256 symbols.
                const int symbols = bytes[at] == 0 ? 256 : bytes[at];
                ++at;
                if (pilot_symbols != 0) return file.error = "generalised data with a pilot", file;
                for (int k = 0; k < symbols; ++k) {
                    // Bounded by the block's end and not the file's, so a symbol table cannot run
                    // on into the next block. With 2 pulses a symbol takes 1 + 2 * 2 = 5 bytes.
                    if (at + 1 + 2 * static_cast<std::size_t>(pulses) > end)
                        return file.error = "short symbols", file;
                    ++at;  // the symbol's flags
                    for (int p = 0; p < pulses; ++p) block.pulses.push_back(u16());
                }
                // With one bit to a symbol, this is the number of bits used in the last byte: 13
                // symbols leave 5, 16 fill it and give 8.
                block.used_bits = block.pilot_count % 8 == 0 ? 8 : block.pilot_count % 8;
                // What remains of the block is the stream; the copy below then leaves the offset
                // at end.
                block.data.resize(end - at);
                break;
            }
            case 0x20:
                if (!need(2)) return file.error = "short pause", file;
                block.pause = u16();
                break;
            case 0x30: {
                if (!need(1)) return file.error = "short text", file;
                const int size = u8();
                if (!need(static_cast<std::size_t>(size))) return file.error = "short text", file;
                block.text.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                  bytes.begin() + static_cast<std::ptrdiff_t>(at + size));
                at += static_cast<std::size_t>(size);
                break;
            }
            default:
                // The length of an unknown block is not known, so the walk cannot step over it.
                // The id is printed in decimal: 0x21 appears as 33.
                file.error = "unexpected block " + std::to_string(block.id);
                return file;
        }
        if (!block.data.empty()) {
            // The length came from the image itself, so it is checked before the copy.
            if (!need(block.data.size())) return file.error = "short data", file;
            std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                      bytes.begin() + static_cast<std::ptrdiff_t>(at + block.data.size()),
                      block.data.begin());
            at += block.data.size();
        }
        file.blocks.push_back(std::move(block));
    }
    return file;
}

// The pause the image plays before its first record: its pause blocks
// before the first block that plays a signal.
inline int LeadInMs(const TzxFile& file) {
    // Pauses of 1000 and 500 before a 0x14 block give 1500. Text blocks are passed over, and a
    // signal block's own pause does not count. Without a signal block, the result is the sum of
    // all the pause blocks.
    int ms = 0;
    for (const TzxBlock& block : file.blocks) {
        if (block.id == 0x20) ms += block.pause;
        if (block.id >= 0x10 && block.id <= 0x19) break;
    }
    return ms;
}

}  // namespace testsupport
