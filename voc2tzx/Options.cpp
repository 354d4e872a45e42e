/*
 * Turns the words of a command line into an Options value and supplies the help text. ParseOptions
 * walks the words with an index that OptionWords::Read moves on past any value it takes; words
 * that are no option collect as names, and TakeNames hands these out once the walk is over. A bad
 * word does not stop the walk: it adds a line to the errors in Options, so one run reports several
 * mistakes. A caller must therefore look at that list before trusting the other fields.
 */
#include "voc2tzx/Options.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <utility>

#include "converter/ConverterContract.h"
#include "converter/RecordingFormats.h"

namespace voc2tzx {
namespace {

// The pointer to member lets one branch of Read store the value of any option in the table. Both
// bounds are allowed values.
struct NumericOption {
    std::string_view word;
    int DecodeSettings::*field;
    int minimum, maximum;
};

// Read looks words up here after lowering them, so an entry with a capital letter would never
// match. UsageLines repeats the ranges as plain text; change both together.
const NumericOption kNumeric[] = {
    {converter::kOptMaxp, &DecodeSettings::maxp, 0, 100},
    {converter::kOptDiff, &DecodeSettings::diff, 0, 100},
    {converter::kOptPilot, &DecodeSettings::pilot, 1, 65535},
    {converter::kOptStd, &DecodeSettings::std, 0, 100},
    {converter::kOptSlskip, &DecodeSettings::slskip, 0, 99},
};

std::string Lower(std::string_view word) {
    std::string text(word);
    // The lambda takes an unsigned char because std::tolower is undefined for negative values
    // other than EOF, which a plain char above 127 may give.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Yields a value only if the whole text is one decimal number that fits an int: "+5" gives 5,
// while "12x", "5.0" and an empty text give nothing.
std::optional<int> Integer(const std::string& text) {
    int value = 0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // std::from_chars takes a minus sign but no plus, so the plus is stepped over here.
    if (first != last && *first == '+') ++first;
    const auto [end, error] = std::from_chars(first, last, value);
    // An overflow shows up in `error`, trailing characters leave `end` short of `last`, and a lone
    // "+" leaves nothing to read.
    if (error != std::errc() || end != last || first == last) return std::nullopt;
    return value;
}

// A word that starts like an option but is a path, such as "/home/me/a.voc".
bool LooksLikeOption(const std::string& word) {
    // "/foo" passes and is reported as unknown; "/home/me" has a second slash and "/a.voc" a dot,
    // so both count as names.
    return word.size() > 1 && word[0] == '/' && word.find('/', 1) == std::string::npos &&
           word.find('.') == std::string::npos;
}

}  // namespace

std::vector<std::string> UsageLines() {
    return {
        "Usage: VOC2TZX [options] INPUT OUTPUT [> REPORT]",
        "Turns a recording of an Amstrad CPC tape into a CDT tape image (TZX format).",
        "It reads " + converter::RecordingFormatNames() + ": VOC as 8- or 16-bit PCM,",
        "CSW as pulses, the others in any encoding libsndfile reads (integer or",
        "float samples, FLAC, Vorbis, Opus); mono or stereo. The report goes to",
        "REPORT when given.",
        "",
        "  /maxp P    tolerance in per cent, 0 to 100 (20): how far a leader's and a",
        "             sync's pulses may lie from their lengths. A firmware record's",
        "             bit is told by a threshold between the zero and the one; a",
        "             cycle shorter than a zero by twice P, longer than a one by P,",
        "             or near the threshold with halves of a zero and a one (read",
        "             out of step) is no bit. A Speedlock mode's raw bits lie",
        "             within P of the zero or the one",
        "  /diff D    edge hysteresis, per cent of the peak level, 0 to 100 (30);",
        "             above 80 counts as 80, as real swings fall short of the peak",
        "  /pilot N   least leader pulses that start a record, 1 to 65535 (1024)",
        "  /std S     0: keep measured timings; else write records within S per cent",
        "             of 1000 or 2000 baud with the nearest one's exact timings,",
        "             0 to 100 (0)",
        "  /cpc       check mode: every record, segment CRC and header in detail",
        "  /slock1 V  Speedlock modes keep records as raw bit streams, without the",
        "  /slock2    firmware's sync byte, segments or CRCs. 1 and 2 read a bit as",
        "  /slock3 V  a full cycle, 3 and 4 as a single pulse. With 1 and 3 the first",
        "  /slock4    V records (0 to 6) are read as firmware records. No claim is",
        "             made to decode any particular commercial protection.",
        "  /slskip K  keep the K pulses after a leader undecoded, 0 to 99 (0)",
        "  --help, /? this text",
        "",
        "Exit status:",
        "  0  image written: every record whole and nothing lost (a custom loader's",
        "     parts kept whole are no damage)",
        "  1  no image: the report says why",
        "  2  wrong command line: nothing read or written",
        "  3  the recording ends in damage (cut short, or a damaged section): the",
        "     image holds what was decoded before it, the report says where",
        "  4  image written, but a record is damaged or missing, a firmware record",
        "     began (its leader and sync, or its leader and pulses that are no",
        "     loader's) and was not read, or a kept part may be incomplete: the",
        "     report says which and where, and what to try",
    };
}

namespace {

// The words of a command line read one after another into `options`.
class OptionWords {
public:
    OptionWords(const std::vector<std::string>& words, Options& options)
        : words_(words), options_(options) {}

    // Reads the word at `i` and what it takes after it; `i` is left on the
    // last word it took. A word that is no option is a name.
    void Read(std::size_t& i, std::vector<std::string>& names) {
        // Options are compared in lower case, but names and error texts use the word as typed,
        // since file names may depend on case.
        const std::string& word = words_[i];
        const std::string lower = Lower(word);
        if (word == converter::kRedirectWord) {
            if (i + 1 >= words_.size()) {
                Error("'>' must be followed by the name of the report file.");
            } else {
                // The next word is taken whatever it looks like, and a later redirection replaces
                // an earlier one.
                options_.report_file = words_[++i];
            }
        } else if (lower == "--help" || lower == "/?" || lower == "-h") {
            options_.help = true;
        } else if (lower == converter::kOptCpc) {
            options_.settings.check = true;
        } else if (const NumericOption* numeric = NumericNamed(lower)) {
            // When the value is missing, malformed or out of range, the error is already recorded
            // and the setting keeps what it had.
            if (auto value = ValueOf(i, word)) {
                if (InRange(word, *value, numeric->minimum, numeric->maximum)) {
                    options_.settings.*(numeric->field) = *value;
                }
            }
        } else if (IsSpeedlock(lower)) {
            // IsSpeedlock has made sure that the last character is '1' to '4', so the subtraction
            // gives 1 to 4.
            ReadSpeedlock(i, word, lower.back() - '0');
        } else if (LooksLikeOption(word)) {
            // This test has to follow the known options, which have the same form and would be
            // refused here.
            Error("Unknown option " + word + "; see VOC2TZX --help.");
        } else {
            names.push_back(word);
        }
    }

private:
    static const NumericOption* NumericNamed(const std::string& lower) {
        const auto numeric = std::find_if(std::begin(kNumeric), std::end(kNumeric),
                                          [&](const NumericOption& o) { return lower == o.word; });
        return numeric != std::end(kNumeric) ? numeric : nullptr;
    }

    // The length test allows exactly one character after the prefix, so a two-digit mode is not
    // accepted.
    static bool IsSpeedlock(const std::string& lower) {
        return lower.size() == converter::kOptSlock.size() + 1 &&
               lower.starts_with(converter::kOptSlock) && lower.back() >= '1' &&
               lower.back() <= '4';
    }

    void ReadSpeedlock(std::size_t& i, const std::string& word, int mode) {
        options_.settings.slock = mode;
        // Modes 2 and 4 take no value, so the word after them is left for the next Read.
        if (mode != 1 && mode != 3) return;
        if (auto value = ValueOf(i, word)) {
            if (InRange(word, *value, 0, 6)) options_.settings.slock_value = *value;
        }
    }

    // Moves `i` only if it takes a word. A redirect word is left in place, so in "/maxp > r.txt"
    // the number is reported missing and r.txt still becomes the report file. A word that is no
    // number is used up: "/maxp in.voc out.cdt" reports in.voc as a bad number, and then that only
    // one name was given.
    std::optional<int> ValueOf(std::size_t& i, const std::string& option) {
        if (i + 1 >= words_.size() || words_[i + 1] == converter::kRedirectWord) {
            Error("The option " + option + " needs a number after it.");
            return std::nullopt;
        }
        const auto value = Integer(words_[++i]);
        if (!value) {
            Error("The option " + option + " needs a whole number, not '" + words_[i] + "'.");
        }
        return value;
    }

    bool InRange(const std::string& option, int value, int minimum, int maximum) {
        if (value >= minimum && value <= maximum) return true;
        Error("The option " + option + " " + std::to_string(value) + " is out of range: use " +
              std::to_string(minimum) + " to " + std::to_string(maximum) + ".");
        return false;
    }

    void Error(std::string text) { options_.errors.push_back(std::move(text)); }

    // Both are references, so the words and the options must outlive the reader.
    const std::vector<std::string>& words_;
    Options& options_;
};

// The input and output names, and what is wrong with their number.
void TakeNames(const std::vector<std::string>& names, Options& options) {
    // A name with unquoted blanks arrives as several words: my tape.voc out.cdt makes three names,
    // and the message quotes the third.
    if (names.size() > 2) {
        options.errors.push_back("Too many names: '" + names[2] +
                                 "' follows the input and output names; put names with blanks "
                                 "in double quotes.");
    }
    // A request for help needs no names, so their absence is no error then.
    if (!options.help) {
        if (names.empty()) {
            options.errors.push_back("No input recording is named.");
        } else if (names.size() < 2) {
            options.errors.push_back("Only one name was given ('" + names[0] +
                                     "'): both the input recording and the output tape image "
                                     "are needed.");
        }
    }
    // Names are stored even when errors were found; a single name counts as the input.
    if (!names.empty()) options.input = names[0];
    if (names.size() > 1) options.output = names[1];
}

}  // namespace

Options ParseOptions(const std::vector<std::string>& words) {
    Options options;
    std::vector<std::string> names;
    OptionWords reader(words, options);
    // Word 0 is skipped as the program's own name. Read leaves `i` on the last word it took, so
    // the increment reaches the next unread one.
    for (std::size_t i = 1; i < words.size(); ++i) reader.Read(i, names);
    TakeNames(names, options);
    return options;
}

}  // namespace voc2tzx
