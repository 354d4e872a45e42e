// Fuzz target for the VOC and WAV readers: any bytes must give samples or
// an InputError, never a crash, a hang or a read out of bounds.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "voc2tzx/input/BinaryFile.h"
#include "voc2tzx/input/InputError.h"
#include "voc2tzx/input/SampleSource.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        auto source = voc2tzx::OpenRecording(std::make_unique<voc2tzx::BinaryFile>(
            "fuzz.voc", std::vector<std::uint8_t>(data, data + size)));
        std::vector<float> samples;
        double rate = 0;
        std::size_t total = 0;
        // Silence and repeats may describe far more sound than the file holds.
        while (total < (1u << 16) && source->Next(samples, rate)) {
            total += samples.size();
            FUZZ_CHECK(!samples.empty() && rate > 0);
            for (float sample : samples) FUZZ_CHECK(sample >= -1.0f && sample <= 1.0f);
        }
        (void)source->Description();
        (void)source->TakeNotes();
    } catch (const voc2tzx::InputError&) {
    }
    return 0;
}
