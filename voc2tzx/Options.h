#pragma once
// The converter's command line: options in any order, the input name, the
// output name, and "> FILE" to write the report to FILE.

#include <optional>
#include <string>
#include <vector>

#include "voc2tzx/decode/DecodeSettings.h"

namespace voc2tzx {

struct Options {
    DecodeSettings settings;
    std::string input;
    std::string output;
    std::optional<std::string> report_file;
    bool help = false;
    // Not on the command line: scan every sample as a float, and merge the
    // readings of stereo only once all are done: the reference the fast
    // scan of stored samples, and the merging as records settle, are
    // checked against.
    bool reference_scan = false;
    // Not on the command line: how many cores the conversion shares its
    // work out to; 0 as many as the process may use. On 1, every stage
    // runs on the calling thread, one after another, the order the
    // conversion on several cores must give the same results as.
    unsigned cores = 0;
    std::vector<std::string> errors;  // each one line for the report
};

Options ParseOptions(const std::vector<std::string>& words);

std::vector<std::string> UsageLines();

}  // namespace voc2tzx
