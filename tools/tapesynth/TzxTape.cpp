/*
 * Builds a TZX image in memory, one block per call, in the order of the calls. Each block method
 * appends its ID, its fields and its data to `bytes_`; those whose block takes playing time also
 * add it to `tstates_`, from which `Seconds()` is derived. The two must be kept in step by hand,
 * since the time is never worked out from the bytes. Nothing reaches the disk until `Save`.
 */
#include "tools/tapesynth/TzxTape.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <stdexcept>

namespace tapesynth {

// A zero is two pulses of `zero` and a one two pulses of twice that, so an average bit lasts 3 *
// `zero` T-states. At 1000 baud 1166.67 rounds to 1167, and a one's pulse is 2334.
TurboTimings FirmwareTimings(double baud, int pilot_count) {
    const int zero = static_cast<int>(std::lround(3500000.0 / (3 * baud)));
    return {2 * zero, zero, zero, zero, 2 * zero, pilot_count};
}

TzxTape::TzxTape() {
    const char header[] = "ZXTape!\x1A";
    // Eight bytes, so that the literal's closing null stays out; the format's major and minor
    // version follow.
    bytes_.assign(header, header + 8);
    Byte(1);
    Byte(20);
}

void TzxTape::Byte(int value) { bytes_.push_back(static_cast<std::uint8_t>(value & 0xFF)); }

void TzxTape::Word(int value) {
    if (value < 0 || value > 0xFFFF) throw std::invalid_argument("a TZX word out of range");
    Byte(value);
    Byte(value >> 8);
}

void TzxTape::Triple(std::size_t value) {
    if (value > 0xFFFFFF) throw std::invalid_argument("a TZX block longer than 16 MB");
    Byte(static_cast<int>(value));
    Byte(static_cast<int>(value >> 8));
    Byte(static_cast<int>(value >> 16));
}

// Adds only playing time and writes no bytes. Bits go from the highest down, and `used_bits` cuts
// the last byte alone: 0xA0 with 3 used bits is 1, 0, 1.
void TzxTape::Bits(const TzxBytes& data, int used_bits, int zero, int one, int pulses_per_bit) {
    for (std::size_t i = 0; i < data.size(); ++i) {
        const int bits = i + 1 == data.size() ? used_bits : 8;
        for (int b = 0; b < bits; ++b) {
            tstates_ += pulses_per_bit * ((data[i] >> (7 - b)) & 1 ? one : zero);
        }
    }
}

void TzxTape::Standard(const TzxBytes& data, int pause_ms) {
    Byte(0x10);
    Word(pause_ms);
    // The length field is a word here, so `Word` throws on data above 65,535 bytes.
    Word(static_cast<int>(data.size()));
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    // The ROM's timings: a header's tone is longer than a data block's.
    const bool header = !data.empty() && data[0] < 128;
    tstates_ += 2168.0 * (header ? 8063 : 3223) + 667 + 735 + pause_ms * 3500.0;
    Bits(data, 8, 855, 1710, 2);
}

void TzxTape::Turbo(const TurboTimings& t, const TzxBytes& data, int pause_ms, int used_bits) {
    Byte(0x11);
    for (int v : {t.pilot, t.sync1, t.sync2, t.zero, t.one, t.pilot_count}) Word(v);
    Byte(used_bits);
    Word(pause_ms);
    Triple(data.size());
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    // In double, because two values of up to 65,535 multiplied could overflow an int.
    tstates_ += double(t.pilot) * t.pilot_count + t.sync1 + t.sync2 + pause_ms * 3500.0;
    Bits(data, used_bits, t.zero, t.one, 2);
}

void TzxTape::Tone(int pulse, int count) {
    Byte(0x12);
    Word(pulse);
    Word(count);
    tstates_ += double(pulse) * count;
}

void TzxTape::Pulses(const std::vector<int>& pulses) {
    // The block's count is a single byte: 600 pulses become blocks of 255, 255 and 90, and an
    // empty list writes none.
    for (std::size_t at = 0; at < pulses.size(); at += 255) {
        const std::size_t count = std::min<std::size_t>(255, pulses.size() - at);
        Byte(0x13);
        Byte(static_cast<int>(count));
        for (std::size_t i = 0; i < count; ++i) {
            Word(pulses[at + i]);
            tstates_ += pulses[at + i];
        }
    }
}

void TzxTape::PureData(int zero, int one, const TzxBytes& data, int pause_ms, int used_bits) {
    Byte(0x14);
    Word(zero);
    Word(one);
    Byte(used_bits);
    Word(pause_ms);
    Triple(data.size());
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    tstates_ += pause_ms * 3500.0;
    Bits(data, used_bits, zero, one, 2);
}

void TzxTape::SinglePulseData(int zero, int one, const TzxBytes& data, int used_bits) {
    std::vector<int> pulses;
    for (std::size_t i = 0; i < data.size(); ++i) {
        const int bits = i + 1 == data.size() ? used_bits : 8;
        for (int b = 0; b < bits; ++b) pulses.push_back((data[i] >> (7 - b)) & 1 ? one : zero);
    }
    // `Pulses` counts the time too, so calling `Bits` here would count it twice.
    Pulses(pulses);
}

void TzxTape::Pause(int ms) {
    Byte(0x20);
    Word(ms);
    tstates_ += ms * 3500.0;
}

void TzxTape::Text(const std::string& text) {
    Byte(0x30);
    // The length is one byte, so longer text is cut at 255 bytes.
    const std::size_t size = std::min<std::size_t>(255, text.size());
    Byte(static_cast<int>(size));
    bytes_.insert(bytes_.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(size));
}

void TzxTape::Save(const std::string& name) const {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes_.data()),
              static_cast<std::streamsize>(bytes_.size()));
    // Closing flushes what is still buffered, so the one test below catches a failed open, write
    // or flush.
    out.close();
    if (!out)
        throw std::runtime_error("Could not write the tape image '" + name +
                                 "': check that its folder exists and is writable.");
}

}  // namespace tapesynth
