#pragma once
// The timings by which the decoder tells a record's pulses, as the
// firmware writes them, in one table: what a leader is made of, how its
// lengths are followed, what silence is, and how far a record is read past
// damage.

#include <cstddef>

#include "voc2tzx/decode/PulseLengths.h"

namespace voc2tzx {

struct FirmwareTimings {
    // Leader pulses outside these lengths (about 290 Hz to 14 kHz) are not a
    // tape leader but hum or hiss.
    LengthRange leader;
    // The bits' timings are followed over about so many bits, a leader's
    // pulse over so many cycles.
    int follow_bits;
    int follow_leader;
    // A pulse this many one-bit halves long is silence: the record has ended.
    SilenceRule silence;
    // A run this long is a piece of a leader; misfits spanning at most
    // most_gap_pulses leader pulses (a click, a split pulse), in at most
    // most_gap_pieces pulses, join the pieces around them into one leader.
    int chain_pulses;
    double most_gap_pulses;
    std::size_t most_gap_pieces;
    // Leader pulses after misfits taken for leader pulses, past which the
    // misfits were a click in the leader, not what came before a raw
    // record's sync.
    std::size_t most_tail_pulses;
    // After a bad cycle, this many good cycles in a row are where the record
    // goes on; they must begin within most_break_halves one-bit halves of it,
    // within most_break_pulses pulses.
    std::size_t resync_bits;
    double most_break_halves;
    std::size_t most_break_pulses;
    // The bits of a sync byte, after which the record's promise is known.
    int sync_bits;
    // The trailer the firmware writes: four bytes of ones.
    int trailer_ones;
    // Where a record lost its rhythm, its last CRC is looked for this many
    // bytes further for each place.
    int stray_bytes_per_break;
    // No tape record comes near this; a longer one is a steady tone, not data.
    int most_bits;
};

inline constexpr FirmwareTimings kFirmware{
    .leader = {250, 12000},
    .follow_bits = 32,
    .follow_leader = 64,
    .silence = {.ones = 16, .t_states = 0},
    .chain_pulses = 16,
    .most_gap_pulses = 8,
    .most_gap_pieces = 32,
    .most_tail_pulses = 64,
    .resync_bits = 8,
    .most_break_halves = 16,
    .most_break_pulses = 256,
    .sync_bits = 8,
    .trailer_ones = 32,
    .stray_bytes_per_break = 4,
    .most_bits = 8 * 1024 * 1024,
};

}  // namespace voc2tzx
