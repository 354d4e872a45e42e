/*
 * Builds each sentence from fixed words and the values its caller passes, with names set in quotes
 * and limits taken from the shared constants, so that a changed limit changes the text too. The
 * functions touch no file and keep no state; callers put the result into an exception or, for a
 * converter that did not start, into the log. Two helpers hold wording that several failures
 * share: where an uncopied image stays, and what to press next.
 */
#include "convert/Messages.h"

#include "convert/Limits.h"
#include "converter/ConverterContract.h"

namespace convert::messages {
namespace {

// The quotes show where a name begins and ends, so blanks at its edges are visible and an empty
// name reads as ''.
std::string Quoted(std::string_view name) {
    std::string text = "'";
    text.append(name).append("'");
    return text;
}

}  // namespace

std::string NameHasQuote(std::string_view field, std::string_view name) {
    return "The " + std::string(field) + " " + Quoted(name) +
           " contains a double quote, which cannot be passed to the converter; "
           "rename the file without it and try again";
}

std::string ArgumentsTooLong(std::size_t excess, std::string_view vocfile,
                             std::string_view staging_name,
                             const std::vector<OptionValue>& long_values) {
    const std::string names = "the " + std::string(kInputField) + " " + Quoted(vocfile) + " or the " +
                              std::string(kOutputField) + ", staged as " + Quoted(staging_name);
    const std::string by = std::to_string(excess) + " characters";
    const std::string hold = " (its arguments hold " + std::to_string(converter::kMaxArgumentChars) + ")";
    if (long_values.empty()) {
        return "The names are too long for the converter's command line by " + by + hold +
               ": shorten " + names + ", by at least " + by;
    }
    std::string values;
    for (std::size_t i = 0; i < long_values.size(); ++i) {
        // Joins as in a spoken list: of three values, the second (i = 1) gets ", " before it and
        // the last (i = 2) " and "; of two, the second gets " and ".
        if (i > 0) values += i + 1 == long_values.size() ? " and " : ", ";
        values += long_values[i].option + " " + Quoted(long_values[i].value);
    }
    // The values come first, yet the names are offered as well, since shortening either frees room
    // in the same 174 characters.
    return "The converter's command line is too long by " + by + hold + "; the option values " +
           values + " are longer than any option takes (" +
           std::to_string(converter::kLongestOptionValue) + " characters): shorten them, or " +
           names + ", by at least " + by;
}

// The excess counts from 499, so a text of 510 characters is reported with 11.
std::string CdtNameTooLong(std::size_t excess) {
    return "The " + std::string(kOutputField) + " is " + std::to_string(excess) +
           " characters longer than the " + std::to_string(kFormBufferChars) +
           " Reelmate can hold; choose a shorter name";
}

// Also used when the recording itself bears the staging name, where advice to delete would cost
// the user the recording.
std::string StagingFileInTheWay(std::string_view staging_name) {
    return "The file " + Quoted(staging_name) +
           " is in the way: the converter writes its tape image under that name and Reelmate "
           "removes it afterwards. Move or rename " +
           Quoted(staging_name) + " and try again";
}

std::string OldReportStays(std::string_view report, std::string_view reason) {
    return "The old report " + Quoted(report) + " could not be removed (" + std::string(reason) +
           "), so this run's report could not be told from it; remove it and try again";
}

std::string ConverterNotStarted(std::string_view reason) {
    return "The converter " + std::string(converter::kProgramName) +
           " could not be started: " + std::string(reason) + ".";
}

namespace {

// Reelmate knows the file only while it runs: after a restart it is refused
// like any other, so the sentence must not promise more.
std::string KeptUntilTheNextRun(std::string_view staging_name) {
    // A clause without capital or full stop: callers put it after "; " and end the sentence
    // themselves.
    return "it is kept as " + Quoted(staging_name) +
           " in the working folder, until the next run that stages under that name replaces it "
           "while Reelmate stays open (once Reelmate is closed, it is yours to move or remove)";
}

const std::string kChooseAnotherCdt =
    "Choose another Output CDT name and press Make Final again.";

}  // namespace

// Gives its own advice in place of kChooseAnotherCdt, because the folder can be the cause as well
// as the name.
std::string CopyFailed(std::string_view staging_name, std::string_view cdt_name,
                       std::string_view reason) {
    return "The tape image could not be copied from " + Quoted(staging_name) + " to " +
           Quoted(cdt_name) + " (" + std::string(reason) + "); " + KeptUntilTheNextRun(staging_name) +
           ". Choose an Output CDT in a folder you can write to and press Make Final again.";
}

// Both names are shown because they can differ in spelling and still be one file, for instance
// through a link.
std::string CdtNamesTheRecording(std::string_view cdt_name, std::string_view vocfile) {
    return "The " + std::string(kOutputField) + " " + Quoted(cdt_name) + " names the recording " +
           Quoted(vocfile) + " itself: Make Final would replace the recording with its tape image. " +
           kChooseAnotherCdt;
}

std::string CdtNamesTheReport(std::string_view cdt_name, std::string_view report) {
    return "The " + std::string(kOutputField) + " " + Quoted(cdt_name) +
           " names the converter's report " + Quoted(report) + ", which every run writes anew. " +
           kChooseAnotherCdt;
}

// Unlike CdtNamesTheReport this comes after a run, so an image exists and the user must learn
// where it stays.
std::string CdtNamedTheReport(std::string_view cdt_name, std::string_view report,
                              std::string_view staging_name) {
    return "The " + std::string(kOutputField) + " " + Quoted(cdt_name) +
           " names the converter's report " + Quoted(report) +
           ", so the tape image was not copied there; " + KeptUntilTheNextRun(staging_name) + ". " +
           kChooseAnotherCdt;
}

std::string RecordingIsTheReport(std::string_view vocfile, std::string_view report) {
    return "The " + std::string(kInputField) + " " + Quoted(vocfile) +
           " names the converter's report " + Quoted(report) +
           ", which Reelmate removes before every run. Give the recording another name and "
           "choose it again.";
}

// The kept record is not forgotten on this failure, so a later try can still remove the file if it
// is unchanged.
std::string KeptImageStays(std::string_view staging_name, std::string_view reason) {
    return "The tape image " + Quoted(staging_name) +
           " that Reelmate kept after an earlier run could not be removed (" + std::string(reason) +
           "), and the converter writes under that name. Move or remove " + Quoted(staging_name) +
           " and try again.";
}

}  // namespace convert::messages
