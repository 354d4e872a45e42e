#pragma once
// Our own writer of TZX tape images, for the test tapes of the custom-loader
// families: the blocks that both independent players (tape2wav, castool)
// render right. Lengths are T-states of the 3.5 MHz clock.

#include <cstdint>
#include <string>
#include <vector>

namespace tapesynth {

using TzxBytes = std::vector<std::uint8_t>;

struct TurboTimings {
    int pilot = 2333;
    int sync1 = 1167;
    int sync2 = 1167;
    int zero = 1167;
    int one = 2333;
    int pilot_count = 4096;
};

// The firmware's timings at `baud` (1000: a zero-bit pulse of 1,167).
TurboTimings FirmwareTimings(double baud, int pilot_count = 4096);

class TzxTape {
  public:
    TzxTape();

    // 0x10: the Spectrum ROM's timings; kept for completeness of the writer.
    void Standard(const TzxBytes& data, int pause_ms);
    // 0x11: tone, two sync pulses, bits as two pulses each.
    void Turbo(const TurboTimings& timings, const TzxBytes& data, int pause_ms, int used_bits = 8);
    // 0x12
    void Tone(int pulse, int count);
    // 0x13, split into blocks of at most 255 pulses.
    void Pulses(const std::vector<int>& pulses);
    // 0x14: bits as two pulses each, no tone, no sync.
    void PureData(int zero, int one, const TzxBytes& data, int pause_ms, int used_bits = 8);
    // Bits read by single pulses: one pulse per bit, as 0x13 runs.
    void SinglePulseData(int zero, int one, const TzxBytes& data, int used_bits = 8);
    // 0x20; 0 stops the tape.
    void Pause(int ms);
    // 0x30
    void Text(const std::string& text);

    const TzxBytes& bytes() const { return bytes_; }
    // How long the tape plays, its pauses included.
    double Seconds() const { return tstates_ / 3500000.0; }
    // Throws std::runtime_error when the file cannot be written.
    void Save(const std::string& name) const;

  private:
    void Byte(int value);
    void Word(int value);
    void Triple(std::size_t value);

    void Bits(const TzxBytes& data, int used_bits, int zero, int one, int pulses_per_bit);

    TzxBytes bytes_;
    double tstates_ = 0;
};

}  // namespace tapesynth
