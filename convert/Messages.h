#pragma once
// Every sentence the conversion command puts before the user, defined once
// so that the window and the tests use the same words.

#include <cstddef>
#include <string>
#include <string_view>

namespace convert::messages {

// Which of the two name fields a message speaks of.
inline constexpr std::string_view kInputField = "input VOC name";
inline constexpr std::string_view kOutputField = "output CDT name";

std::string NameHasQuote(std::string_view field, std::string_view name);
std::string ArgumentsTooLong(std::size_t excess, std::string_view vocfile,
                             std::string_view staging_name);
std::string CdtNameTooLong(std::size_t excess);
std::string StagingFileInTheWay(std::string_view staging_name);
std::string OldReportStays(std::string_view report, std::string_view reason);
std::string ConverterNotStarted(std::string_view reason);
std::string CopyFailed(std::string_view staging_name, std::string_view cdt_name,
                       std::string_view reason);

}  // namespace convert::messages
