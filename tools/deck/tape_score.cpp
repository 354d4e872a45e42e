// Says how much of a tape an image of it holds:
//   tape_score EXPECTED.tzx IMAGE.tzx   "whole 3 of 4, false 0", then the records missing
//   tape_score --file FILE.bin IMAGE.tzx  whether the image's records carry FILE.bin's bytes
// Exits 0 when it could read both files, whatever the score.

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/deck/ImageScore.h"

namespace {

// Replaces what the vector held. An empty file still counts as read, with no bytes.
bool Read(const char* name, std::vector<std::uint8_t>& bytes) {
    std::ifstream in(name, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Prints its own message on failure, so callers only return 1. Beyond opening the file, the header
// flag alone decides: damage further in is not reported here.
bool ReadImage(const char* name, testsupport::TzxFile& image) {
    std::vector<std::uint8_t> bytes;
    if (!Read(name, bytes)) {
        std::fprintf(stderr, "tape_score: could not read '%s': check its name.\n", name);
        return false;
    }
    image = testsupport::ReadTzx(bytes);
    if (!image.valid_header) {
        std::fprintf(stderr, "tape_score: '%s' is not a TZX image.\n", name);
        return false;
    }
    return true;
}

int CompareFile(const char* file_name, const char* image_name) {
    std::vector<std::uint8_t> saved;
    testsupport::TzxFile image;
    if (!Read(file_name, saved)) {
        std::fprintf(stderr, "tape_score: could not read '%s': check its name.\n", file_name);
        return 1;
    }
    if (!ReadImage(image_name, image)) return 1;
    const auto carried = deck::FileInImage(image);
    // Counts the equal bytes from the start, up to the first difference or the end of the shorter
    // one.
    std::size_t same = 0;
    while (same < saved.size() && same < carried.size() && saved[same] == carried[same]) ++same;
    // Both sizes must agree, as a saved file that only begins the image's bytes also matches to
    // its end. With 300 bytes saved and 512 carried, the first 300 equal, the file differs. A
    // difference still returns 0, because both files were read.
    if (same == saved.size() && carried.size() == saved.size()) {
        std::printf("file as saved: all %zu bytes\n", saved.size());
    } else {
        std::printf("file differs: %zu bytes in the image, %zu saved, the same for the first %zu\n",
                    carried.size(), saved.size(), same);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Only the full form with two names is taken here; --file with a single name goes on below as
    // an image name and fails to open unless such a file exists.
    if (argc == 4 && std::string(argv[1]) == "--file") return CompareFile(argv[2], argv[3]);
    if (argc != 3) {
        std::fprintf(stderr,
                     "usage: tape_score EXPECTED.tzx IMAGE.tzx\n       tape_score --file FILE.bin "
                     "IMAGE.tzx\n");
        return 2;
    }
    testsupport::TzxFile expected, image;
    // The expected image is read first, and if it fails the second is not tried, so one message is
    // printed.
    if (!ReadImage(argv[1], expected) || !ReadImage(argv[2], image)) return 1;
    const deck::ImageScore score = deck::ScoreImage(expected, image);
    std::printf("whole %d of %d, false %d\n", score.whole, score.expected, score.false_records);
    // One line for each expected record not found whole, in tape order, so their number is
    // expected less whole.
    for (const auto& missing : score.missing) std::printf("not whole: %s\n", missing.c_str());
    return 0;
}
