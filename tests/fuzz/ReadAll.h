#pragma once
// What every reader's fuzz target asks of a source: samples between -1 and
// 1 at a rate above 0, as far as a bound (silence, repeats and long pulses
// may describe far more sound than the input holds), then its description
// and notes; an InputError may end it anywhere.

#include <vector>

#include "fuzz/FuzzCheck.h"
#include "voc2tzx/input/SampleSource.h"

inline void FuzzReadAll(voc2tzx::SampleSource& source) {
    std::vector<float> samples;
    double rate = 0;
    std::size_t total = 0;
    while (total < (1u << 16) && source.Next(samples, rate)) {
        total += samples.size();
        FUZZ_CHECK(!samples.empty() && rate > 0);
        for (float sample : samples) FUZZ_CHECK(sample >= -1.0f && sample <= 1.0f);
    }
    (void)source.Description();
    (void)source.TakeNotes();
}
