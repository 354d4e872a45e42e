/*
 * Makes the list of format names and the open dialog's filter from one table in a single pass
 * each, so the table's order is the order shown.
 */
#include "converter/RecordingFormats.h"

namespace converter {

std::string RecordingFormatNames(std::span<const RecordingFormat> formats) {
    std::string names;
    for (const RecordingFormat& format : formats) {
        if (!names.empty()) names += ", ";
        names += format.name;
    }
    return names;
}

std::string RecordingDialogFilter(std::span<const RecordingFormat> formats) {
    std::string every;
    std::string each;
    for (std::size_t i = 0; i < formats.size(); ++i) {
        every.append(every.empty() ? "" : ";").append(formats[i].patterns);
        // Rows sharing a filter must be neighbours to merge: WAV, RF64 and W64 become "|WAV
        // Files|*.WAV;*.RF64;*.W64".
        const bool starts_filter = i == 0 || formats[i - 1].filter != formats[i].filter;
        if (starts_filter) {
            each.append("|").append(formats[i].filter).append("|");
        } else {
            each.append(";");
        }
        each.append(formats[i].patterns);
    }
    // The text in each already begins with '|', so it can follow every directly.
    return "All Recordings|" + every + each + "|All Files|*.*";
}

}  // namespace converter
