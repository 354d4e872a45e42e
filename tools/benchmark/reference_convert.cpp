// Converts a recording the reference way (every sample as a float, on one
// core, the readings of stereo merged only at the end) and writes the image
// and the report as VOC2TZX would write them under the name IMAGE_NAME, so
// that any run of VOC2TZX can be compared with them byte for byte.
//   reference_convert RECORDING IMAGE_NAME IMAGE_FILE REPORT_FILE

#include <cstdio>
#include <string>
#include <vector>

#include "voc2tzx/input/SampleSource.h"
#include "voc2tzx/pipeline/Conversion.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: reference_convert RECORDING IMAGE_NAME IMAGE_FILE REPORT_FILE\n");
        return 2;
    }
    voc2tzx::Options options;
    options.input = argv[1];
    options.output = argv[2];
    options.reference_scan = true;
    options.cores = 1;
    std::string text;
    voc2tzx::Report report(text);
    std::vector<std::uint8_t> image;
    const int status = voc2tzx::ConvertToMemory(
        options, [&] { return voc2tzx::OpenRecording(options.input); }, image, report);
    std::FILE* out = std::fopen(argv[3], "wb");
    std::FILE* lines = std::fopen(argv[4], "wb");
    if (out == nullptr || lines == nullptr ||
        std::fwrite(image.data(), 1, image.size(), out) != image.size() ||
        std::fwrite(text.data(), 1, text.size(), lines) != text.size()) {
        std::fprintf(stderr, "reference_convert: cannot write '%s' or '%s'.\n", argv[3], argv[4]);
        return 1;
    }
    std::fclose(out);
    std::fclose(lines);
    return status;
}
