#pragma once
// Every sentence the conversion command puts before the user, defined once
// so that the window and the tests use the same words.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace convert::messages {

// Which of the two name fields a message speaks of.
inline constexpr std::string_view kInputField = "input VOC name";
inline constexpr std::string_view kOutputField = "output CDT name";

std::string NameHasQuote(std::string_view field, std::string_view name);
// An option value as it goes onto the command line, e.g. {"/maxp", "123456789"}.
struct OptionValue {
    std::string option;
    std::string value;
};
// `long_values`: the option values longer than any option needs; the
// sentence then names them first.
std::string ArgumentsTooLong(std::size_t excess, std::string_view vocfile,
                             std::string_view staging_name,
                             const std::vector<OptionValue>& long_values = {});
std::string CdtNameTooLong(std::size_t excess);
std::string StagingFileInTheWay(std::string_view staging_name);
std::string OldReportStays(std::string_view report, std::string_view reason);
std::string ConverterNotStarted(std::string_view reason);
// The copy failed; the staging file stays, for the next run to replace.
std::string CopyFailed(std::string_view staging_name, std::string_view cdt_name,
                       std::string_view reason);
std::string CdtNamesTheRecording(std::string_view cdt_name, std::string_view vocfile);
std::string CdtNamesTheReport(std::string_view cdt_name, std::string_view report);
// Found only after the run, when the report first stood there.
std::string CdtNamedTheReport(std::string_view cdt_name, std::string_view report,
                              std::string_view staging_name);
std::string RecordingIsTheReport(std::string_view vocfile, std::string_view report);
std::string KeptImageStays(std::string_view staging_name, std::string_view reason);

}  // namespace convert::messages
