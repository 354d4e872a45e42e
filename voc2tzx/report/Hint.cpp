/*
 * Picks one piece of advice for a recording that gave nothing, from the decoder's counts and the
 * settings in use. The tests run from the least signal seen to the most general case and the first
 * that fits wins, so their order decides what the user is told.
 */
#include "voc2tzx/report/Hint.h"

#include <cstdio>

namespace voc2tzx {
namespace {

// A run of leader pulses this long is worth a hint about /pilot.
constexpr int kHintRun = 64;

}  // namespace

std::string Hint(const RecordDecoder& d, const DecodeSettings& s) {
    char text[160];
    if (d.Pulses() < 2) {
        // The string behind c_str() is a temporary that lives until this statement ends, long
        // enough for snprintf to copy it.
        std::snprintf(text, sizeof text, "No signal was found: check the recording's level%s.",
                      s.diff > 50 ? (", or lower /diff (now " + std::to_string(s.diff) + ")").c_str()
                                  : "");
    } else if (d.Leaders() > 0) {
        std::snprintf(text, sizeof text, "%d %s to no record: %stry /slock2 for a protected tape.",
                      d.Leaders(), d.Leaders() == 1 ? "leader led" : "leaders led",
                      s.maxp < 50 ? ("raise /maxp (now " + std::to_string(s.maxp) + "), or ").c_str()
                                  : "");
    } else if (d.LongestRun() >= kHintRun && d.LongestRun() < s.pilot) {
        // A longest run of 200 against a pilot of 256 advises lowering /pilot to 200 or less.
        std::snprintf(text, sizeof text,
                      "The longest leader had %d pulses: lower /pilot (now %d) to %d or less.",
                      d.LongestRun(), s.pilot, d.LongestRun());
    } else if (s.maxp < 50) {
        std::snprintf(text, sizeof text,
                      "No leader was found: check the recording's level, or raise /maxp (now %d).",
                      s.maxp);
    } else {
        std::snprintf(text, sizeof text, "No leader was found: check the recording's level.");
    }
    return text;
}

}  // namespace voc2tzx
