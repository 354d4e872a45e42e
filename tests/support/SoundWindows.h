#pragma once
// Where a recording, or an image as a player plays it, holds sound: 10 ms
// windows of 16-bit mono samples at 44,100 Hz (as sox writes them), and the
// pauses of an image that lie over the recording's sound.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace testsupport {

constexpr double kWindowSeconds = 0.01;
// A tenth of full scale: an 8-bit file's dither and a held level swing less.
constexpr int kLeastSwing = 6554;

// The swing of each 10 ms window of `raw`: 16-bit mono samples at 44,100 Hz,
// as sox writes them.
inline std::vector<int> WindowSwings(const std::string& raw) {
    const std::size_t per_window = static_cast<std::size_t>(44100 * kWindowSeconds);
    std::vector<int> swings;
    for (std::size_t at = 0; at + 2 * per_window <= raw.size(); at += 2 * per_window) {
        int lowest = 32767, highest = -32768;
        for (std::size_t k = at; k < at + 2 * per_window; k += 2) {
            const int v = static_cast<std::int16_t>(static_cast<std::uint8_t>(raw[k]) |
                                                    (static_cast<std::uint8_t>(raw[k + 1]) << 8));
            lowest = std::min(lowest, v);
            highest = std::max(highest, v);
        }
        swings.push_back(highest - lowest);
    }
    return swings;
}

// Each 10 ms window of `raw`, with signal (a swing of `least_swing` or more) or without.
inline std::vector<bool> SignalWindows(const std::string& raw, int least_swing = kLeastSwing) {
    std::vector<bool> windows;
    for (const int swing : WindowSwings(raw)) windows.push_back(swing >= least_swing);
    return windows;
}

inline std::size_t FirstSignal(const std::vector<bool>& windows) {
    return static_cast<std::size_t>(std::find(windows.begin(), windows.end(), true) - windows.begin());
}

// Each silence of the image of 200 ms or more, after its lead-in, laid
// where it falls in the recording (the image's lead-in may be longer than
// the recording's): at most a tenth of it, 100 ms and 1 % of the time
// inside its ends, may be the recording's sound.
inline std::string PausesOverSound(const std::vector<bool>& recording, const std::vector<bool>& image) {
    const std::size_t rec_first = FirstSignal(recording), img_first = FirstSignal(image);
    if (rec_first >= recording.size() || img_first >= image.size()) return "no signal found";
    std::string faults;
    for (std::size_t w = img_first; w < image.size();) {
        if (image[w]) {
            ++w;
            continue;
        }
        std::size_t end = w;
        while (end < image.size() && !image[end]) ++end;
        if (end - w >= 20 && end < image.size()) {
            const std::size_t slack = 10 + (w - img_first) / 100;
            std::size_t sound = 0, looked = 0;
            for (std::size_t i = w + slack; i + slack < end; ++i) {
                const std::size_t r = i - img_first + rec_first;
                if (r >= recording.size()) break;
                ++looked;
                sound += recording[r] ? 1 : 0;
            }
            if (looked > 0 && sound * 10 > looked) {
                char line[160];
                std::snprintf(line, sizeof line, "a pause of %.2f s over %.2f s of the recording's sound at %.2f s\n",
                              static_cast<double>(end - w) * kWindowSeconds,
                              static_cast<double>(sound) * kWindowSeconds,
                              static_cast<double>(w - img_first + rec_first) * kWindowSeconds);
                faults += line;
            }
        }
        w = end;
    }
    return faults;
}

}  // namespace testsupport
