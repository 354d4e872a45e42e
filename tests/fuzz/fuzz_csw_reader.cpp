// Fuzz target for the CSW reader, RLE and Z-RLE: any bytes after the
// signature must give samples or an InputError, never a crash, a hang or a
// read out of bounds.

#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz/ReadAll.h"
#include "voc2tzx/input/BinaryFile.h"
#include "voc2tzx/input/CswReader.h"
#include "voc2tzx/input/InputError.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        auto source = voc2tzx::OpenCsw(std::make_unique<voc2tzx::BinaryFile>(
            "fuzz.csw", std::vector<std::uint8_t>(data, data + size)));
        FuzzReadAll(*source);
    } catch (const voc2tzx::InputError&) {
    }
    return 0;
}
