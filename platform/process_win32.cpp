/*
 * Starts a program from its command line, asking for a minimised window, and waits until it ends.
 * Success means that it was started; its exit code is not read.
 */
#include <windows.h>

#include <string>
#include <vector>

#include "platform/Process.h"
#include "platform/Win32Error.h"

namespace platform {

StartResult StartAndWait(std::string_view command_line) {
    // CreateProcessA may write into the command line: give it a copy.
    std::vector<char> line(command_line.begin(), command_line.end());
    // CreateProcessA reads up to a zero, which a string_view need not have.
    line.push_back('\0');

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_MINIMIZE;
    PROCESS_INFORMATION process{};

    if (!::CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &process)) {
        // Asked for at once, before another call can replace the error.
        return {false, LastErrorText()};
    }
    ::WaitForSingleObject(process.hProcess, INFINITE);
    ::CloseHandle(process.hProcess);
    ::CloseHandle(process.hThread);
    return {true, {}};
}

}  // namespace platform
