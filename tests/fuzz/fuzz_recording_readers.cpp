// libFuzzer target for the VOC and WAV readers: any bytes must give samples
// or an InputError, never a crash, a hang or a read out of bounds.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "voc2tzx/InputError.h"
#include "voc2tzx/SampleSource.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string name = "/tmp/voc2tzx-fuzz-" + std::to_string(::getpid()) + ".bin";
    if (std::FILE* file = std::fopen(name.c_str(), "wb")) {
        std::fwrite(data, 1, size, file);
        std::fclose(file);
    } else {
        return 0;
    }
    try {
        auto source = voc2tzx::OpenRecording(name);
        std::vector<float> samples;
        double rate = 0;
        std::size_t total = 0;
        // Silence and repeats may describe far more sound than the file holds.
        while (total < (1u << 22) && source->Next(samples, rate)) {
            total += samples.size();
            if (samples.empty() || !(rate > 0)) __builtin_trap();
        }
        (void)source->Description();
    } catch (const voc2tzx::InputError&) {
    }
    return 0;
}
