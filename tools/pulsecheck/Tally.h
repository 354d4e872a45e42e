#pragma once
// The verdict of the check: the source cut into parts (a part starts at a
// tone or after a pause), and for each what share of its pulses the image
// reproduces. Tones are judged by their last 256 pulses, pauses by presence;
// the pulse on either side of a pause is not counted, since the players
// place the edges around a pause each their own way. A loader locks on to
// the pulses right after a tone, so a part lacking any of them is missing,
// however few they are; they are judged as the loader times them, by full
// cycles (each two pulses together within 10 %).

#include <cstddef>
#include <string>
#include <vector>

#include "tools/pulsecheck/PulseStream.h"

namespace pulsecheck {

inline constexpr double kPassShare = 0.99;         // of the pulses outside tones
inline constexpr double kPartPresentShare = 0.90;  // of a part's counted pulses
inline constexpr double kToneEndShare = 0.95;      // of a tone's last 256 pulses
inline constexpr double kExtraShare = 0.01;        // of the counted pulses, at most
inline constexpr std::size_t kSyncPulses = 4;      // after a tone: two cycles, sync and first bit

struct PartResult {
    double start_s = 0;
    std::size_t tone_pulses = 0;  // 0: the part has no tone
    double tone_length = 0;
    std::size_t tone_end = 0, tone_end_found = 0;
    std::size_t sync = 0, sync_found = 0;  // cycles right after its tone
    std::size_t counted = 0, found = 0;
    std::size_t pauses = 0, pauses_found = 0;  // the pauses that end it

    bool Present() const;
};

struct CheckResult {
    std::vector<PartResult> parts;
    std::size_t counted = 0, found = 0;
    std::size_t pauses = 0, pauses_found = 0;
    // Pulses of the image outside its tones that play no source pulse's
    // place: a part played twice, or hiss kept as if it were a part.
    std::size_t extra = 0;

    double Share() const { return counted == 0 ? 1.0 : double(found) / double(counted); }
    std::size_t PartsPresent() const;
    bool Passed() const;
};

struct Alignment;

CheckResult Tally(const PulseStream& source, const PulseStream& image, const Alignment& alignment);

// The lines of the report for one player.
std::vector<std::string> Describe(const CheckResult& result, const std::string& player);

}  // namespace pulsecheck
