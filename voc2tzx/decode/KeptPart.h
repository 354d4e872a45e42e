#pragma once
// A stretch of the tape that carries pulses but is no record the converter
// read (a custom loader's tones, syncs, markers and data): kept in the image
// as blocks that play the same pulses back, in its place.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace voc2tzx {

struct KeptBlock {
    enum class Kind {
        tone,    // `count` pulses of `pulse` T-states
        pulses,  // `pulses` as they stand (the writer splits them into blocks of 255)
        data,    // `bytes`, most significant bit first, `used_bits` of the last byte
    };
    Kind kind = Kind::pulses;
    int pulse = 0;
    int count = 0;
    std::vector<std::uint16_t> pulses;
    // Data: the pulse length of a zero and of a one, in T-states; a bit is
    // two such pulses, or one where `single_pulse`.
    int zero = 0, one = 0;
    bool single_pulse = false;
    std::vector<std::uint8_t> bytes;
    int used_bits = 8;
};

struct KeptPart {
    double start = 0, end = 0;  // seconds, its first pulse and the end of its last
    std::vector<KeptBlock> blocks;
    // What it is in a few words, for the report: "tone of 1,500 pulses,
    // sync, 2,400 bytes at 3,100 baud, bits by single pulses, no checksum".
    std::string what;
    double pause_ms = 0;  // silence after it, before the next part or record
    // Where the part's pulses say that the recording lost some of the tape's
    // (short ones merged with their neighbours), and what says so: "a pulse
    // of 927 T-states where ...". The image plays what was recorded.
    struct Doubt {
        double at = 0;  // seconds
        std::string why;
    };
    std::optional<Doubt> may_be_incomplete;
    // A part kept whole from what plays like a firmware leader that led to
    // no record (a steady tone of a firmware one-bit's length with pulses
    // that make no runs behind it, or such a tone whose every pulse the
    // recording broke into a few uneven ones): where it begins, and its
    // pulse in T-states.
    struct Leader {
        double at = 0;  // seconds
        double pulse = 0;
        bool broken = false;  // its pulses split apart by the recording
    };
    std::optional<Leader> firmware_leader;
};

}  // namespace voc2tzx
