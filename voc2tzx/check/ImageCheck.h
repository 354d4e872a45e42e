#pragma once
// The converter's check of its own image: the recording read a second time
// as a CPC's tape input reads it, the image played by a player of our own,
// and the two laid against each other pulse by pulse. What it finds goes
// into the report after the summary: the share of the recording's pulses
// the image plays, and each stretch where the two differ. A stage like the
// others: pieces in, in order; no threads of its own.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "voc2tzx/tape/ImageItem.h"
#include "voc2tzx/check/TapeInput.h"
#include "voc2tzx/input/Pcm.h"

namespace voc2tzx::check {

// The report lists at most this many stretches that differ.
inline constexpr std::size_t kMostStretchLines = 20;

struct Stretch {
    double seconds = 0;
    std::string place;  // "record 3, 14.430 s" or "14.430 s, after record 2"
    std::string what;   // "2 pulses of the recording are not in the image"
    bool damaged = false;  // the recording is damaged there
};

struct CheckResult {
    bool played = true;  // false: the image could not be played, see `error`
    std::string error;
    std::size_t matched = 0, missing = 0, extra = 0;
    std::vector<Stretch> stretches;
    // A stretch where the image differs; one where the recording is damaged
    // is told, but proves nothing wrong with the image.
    bool Differs() const {
        return !played || std::any_of(stretches.begin(), stretches.end(), [](const Stretch& s) { return !s.damaged; });
    }
    // The share of the recording's pulses outside leaders that the image
    // plays, in per cent; below 100 whenever one is missing.
    double Share() const;
    // "Check: ..." and a line for each stretch.
    std::vector<std::string> Lines() const;
    // For "What to try", when something differs; `diff` is the option's value.
    std::string Advice(int diff) const;
};

class ImageCheck {
  public:
    // The next piece of the recording, in order.
    void Take(const PcmPiece& piece);
    // The recording has ended.
    void Finish();
    // `image` laid against the recording; `items` name its places.
    CheckResult Compare(const std::vector<std::uint8_t>& image, const std::vector<ImageItem>& items) const;
    // The second reading of the mix (0), the left (1) or the right (2), once finished.
    const RecordingPulses& Reading(std::size_t which) const { return readings_.at(which)->pulses(); }

  private:
    // Mono: the one channel; stereo: the mix, the left and the right, the
    // run of the image laid against whichever agrees best.
    std::vector<std::unique_ptr<TapeInput>> readings_;
};

}  // namespace voc2tzx::check
