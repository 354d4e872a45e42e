// Fuzz target for the reading through libsndfile, with the check of a
// declared length against the file's: any bytes must give samples, an
// InputError or "not a sound file", never a crash, a hang or a read out of
// bounds.

#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz/ReadAll.h"
#include "voc2tzx/input/BinaryFile.h"
#include "voc2tzx/input/InputError.h"
#include "voc2tzx/input/SndfileReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        auto file = std::make_unique<voc2tzx::BinaryFile>(
            "fuzz.wav", std::vector<std::uint8_t>(data, data + size));
        if (auto source = voc2tzx::OpenSndfile(file)) FuzzReadAll(*source);
    } catch (const voc2tzx::InputError&) {
    }
    return 0;
}
