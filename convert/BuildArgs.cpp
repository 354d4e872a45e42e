/*
 * Turns the settings, still text as typed, into the one string the converter is run with, and
 * refuses what that string cannot carry. BuildArgs converts the numbers, writes the options
 * through the two appenders and adds the names through NameWord. The appenders also note overlong
 * values in a shared list, which is used only if the finished text exceeds the converter's limit.
 */
#include "convert/BuildArgs.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "convert/CommandRefused.h"
#include "convert/Messages.h"
#include "converter/ConverterContract.h"
#include "platform/CommandLineWords.h"
#include "platform/StrToInt.h"

namespace convert {
namespace {

using platform::StrToInt;

// Names pass unchanged unless a blank would split them into several words;
// a double quote cannot be carried at all.
std::string NameWord(std::string_view name, std::string_view field) {
    if (name.find('"') != std::string_view::npos) {
        throw CommandRefused(messages::NameHasQuote(field, name));
    }
    if (name.find_first_of(" \t") == std::string_view::npos) return std::string(name);
    return platform::QuoteWord(name);
}

// The option values written so far that are longer than any option takes,
// for a refusal that names them.
using LongValues = std::vector<messages::OptionValue>;

void AppendNumber(std::string& text, std::int32_t value, std::string_view option,
                  LongValues& long_values) {
    // A 32-bit value needs at most 11 characters, as in -2147483648, so the buffer cannot cut it.
    char scratch[256];
    std::snprintf(scratch, sizeof scratch, "%i", static_cast<int>(value));
    text.append(scratch).append(" ");
    // A long value is noted, not refused: it matters only when the whole text is too long, and
    // BuildArgs checks that last.
    if (std::string_view(scratch).size() > converter::kLongestOptionValue) {
        long_values.push_back({std::string(option), scratch});
    }
}

void AppendOption(std::string& text, std::string_view option, std::int32_t value,
                  LongValues& long_values) {
    text.append(option).append(" ");
    AppendNumber(text, value, option, long_values);
}

}  // namespace

std::string BuildArgs(const ConversionSettings& settings, std::string_view staging_name,
                      bool trial) {
    std::string text;
    LongValues long_values;

    // These four are converted before anything is written, in reverse of the writing order, so
    // with bad entries in both std_v and maxp it is std_v that throws.
    const std::int32_t std_v = StrToInt(settings.std_v);
    const std::int32_t pilot = StrToInt(settings.pilot);
    const std::int32_t diff = StrToInt(settings.diff);
    const std::int32_t maxp = StrToInt(settings.maxp);
    AppendOption(text, converter::kOptMaxp, maxp, long_values);
    AppendOption(text, converter::kOptDiff, diff, long_values);
    AppendOption(text, converter::kOptPilot, pilot, long_values);
    AppendOption(text, converter::kOptStd, std_v, long_values);

    if (settings.speedlock != kSpeedlockOff) {
        // The mode's digit is joined to the option name, so mode 3 gives kOptSlock followed
        // directly by 3. Only modes 1 and 3 take a value, and a bad entry in the value field of a
        // mode not chosen is never converted, so it goes unreported.
        const std::string slock = std::string(converter::kOptSlock) + std::to_string(settings.speedlock);
        text.append(slock).append(" ");
        if (settings.speedlock == 1) AppendNumber(text, StrToInt(settings.slock1val), slock, long_values);
        if (settings.speedlock == 3) AppendNumber(text, StrToInt(settings.slock3val), slock, long_values);
        const std::int32_t skip = StrToInt(settings.slskip);
        // Zero or a negative skip leaves the option out.
        if (skip > 0) AppendOption(text, converter::kOptSlskip, skip, long_values);
    }

    if (trial) text.append(converter::kOptCpc).append(" ");

    text += NameWord(settings.vocfile, messages::kInputField);
    text += ' ';
    text += NameWord(staging_name, messages::kOutputField);

    // Measured after quoting, as the quotes take up room too.
    if (text.size() > converter::kMaxArgumentChars) {
        throw CommandRefused(messages::ArgumentsTooLong(
            text.size() - converter::kMaxArgumentChars, settings.vocfile, staging_name, long_values));
    }
    return text;
}

}  // namespace convert
