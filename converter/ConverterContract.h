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

// The characters of a line the log pane shows whole. The pane is 592 pixels
// wide; less its frame, its scroll bar and the text's margins, 568 are left
// in Qt and 563 in the Win32 edit control (under wine). Lucida Console at 11
// pixels draws a character 6.6 pixels wide where advances may be fractions
// of a pixel (86 would fit in Qt) and 7 where they are whole pixels, as on
// Windows: 80 fit everywhere.
inline constexpr std::size_t kLogPaneColumns = 80;
// How far the continuation lines of a wrapped line stand in from its start.
inline constexpr std::size_t kContinuationIndent = 2;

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
