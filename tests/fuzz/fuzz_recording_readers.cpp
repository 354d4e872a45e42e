// Fuzz target for the choice of reader and the readers behind it: any
// bytes must give samples or an InputError, never a crash, a hang or a read
// out of bounds.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/ReadAll.h"
#include "voc2tzx/input/BinaryFile.h"
#include "voc2tzx/input/InputError.h"
#include "voc2tzx/input/SampleSource.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        auto source = voc2tzx::OpenRecording(std::make_unique<voc2tzx::BinaryFile>(
            "fuzz.voc", std::vector<std::uint8_t>(data, data + size)));
        FuzzReadAll(*source);
    } catch (const voc2tzx::InputError&) {
    }
    return 0;
}
