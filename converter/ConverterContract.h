#pragma once
// What the front end and the converter program agree on: the program's
// name, the shape of its command line, the report file and the limits.

#include <cstddef>
#include <string>
#include <string_view>

namespace converter {

inline constexpr std::string_view kProgramName = "VOC2TZX.exe";
inline constexpr std::string_view kReportFile = "output.txt";

// "VOC2TZX.exe " in front of the arguments and " > output.txt" after them.
inline constexpr std::string_view kCommandHead = "VOC2TZX.exe ";
inline constexpr std::string_view kCommandTail = " > output.txt";
inline constexpr std::string_view kRedirectWord = ">";

// The converter's command line buffer holds 199 characters and its
// terminator; what the head and tail leave is the room for the arguments.
inline constexpr std::size_t kCommandLineChars = 199;
inline constexpr std::size_t kMaxArgumentChars =
    kCommandLineChars - kCommandHead.size() - kCommandTail.size();
static_assert(kMaxArgumentChars == 174);

// One line of the report as the front end shows it.
inline constexpr std::size_t kReportPieceChars = 99;

// Option words, each followed by one space on the command line.
inline constexpr std::string_view kOptMaxp = "/maxp";
inline constexpr std::string_view kOptDiff = "/diff";
inline constexpr std::string_view kOptPilot = "/pilot";
inline constexpr std::string_view kOptStd = "/std";
inline constexpr std::string_view kOptSlock = "/slock";  // followed by 1..4
inline constexpr std::string_view kOptSlskip = "/slskip";
inline constexpr std::string_view kOptCpc = "/cpc";
// No option value needs more characters: the largest is /pilot's 65535.
inline constexpr std::size_t kLongestOptionValue = 5;

// Composes the full command line; the caller keeps the argument text within
// kMaxArgumentChars.
std::string CommandLine(std::string_view argument_text);

}  // namespace converter
