#pragma once
// What the check found, in the report's words: the differences gathered
// into stretches, each with its place and what differs.

#include <vector>

#include "voc2tzx/check/ImageCheck.h"
#include "voc2tzx/tape/ImageItem.h"
#include "voc2tzx/check/PulseAlignment.h"
#include "voc2tzx/check/RecordingPulses.h"

namespace voc2tzx::check {

struct Note {
    Difference difference;
    double seconds = 0;
    const ImageItem* item = nullptr;   // the record or kept part it lies in
    const ImageItem* after = nullptr;  // outside the image's runs: the one before
    bool outside = false;
    const Damage* damage = nullptr;    // the recording's, where it lies
};

// Differences of one place within a second of each other make one stretch.
std::vector<Stretch> Stretches(std::vector<Note> notes);

}  // namespace voc2tzx::check
