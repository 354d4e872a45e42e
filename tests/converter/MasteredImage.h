#pragma once
// Tape images as a mastering tool writes them, for tape2wav to play.

#include <cmath>
#include <string>
#include <vector>

#include "tools/tapesynth/TapeSynth.h"

namespace testsupport {

// A tape image as a mastering tool writes it: a pause of 3 s first, which
// tape2wav plays as a steady level, then turbo blocks at `baud`, each header
// `gap_ms` before its data.
inline std::string MasteredImage(const std::vector<tapesynth::Bytes>& records, double baud,
                                 int gap_ms = 50) {
    std::string tzx("ZXTape!\x1A\x01\x14", 10);
    const auto u16 = [&](int v) {
        tzx += static_cast<char>(v & 0xFF);
        tzx += static_cast<char>((v >> 8) & 0xFF);
    };
    tzx += '\x20';
    u16(3000);
    const int zero = static_cast<int>(std::lround(3500000 / (3 * baud)));
    for (std::size_t i = 0; i < records.size(); ++i) {
        tzx += '\x11';
        for (int v : {2 * zero, zero, zero, zero, 2 * zero, 4096}) u16(v);
        tzx += '\x08';
        u16(i % 2 == 0 ? gap_ms : 1500);
        const std::size_t size = records[i].size();
        u16(static_cast<int>(size & 0xFFFF));
        tzx += static_cast<char>(size >> 16);
        tzx.append(records[i].begin(), records[i].end());
    }
    return tzx;
}

}  // namespace testsupport
