/*
 * Turns the calling thread's last Windows error into words that fit inside a caller's sentence:
 * "Access is denied." becomes "access is denied".
 */
#include <windows.h>

#include <string>

#include "platform/Win32Error.h"

namespace platform {

std::string LastErrorText() {
    const DWORD code = ::GetLastError();
    char* text = nullptr;
    // With the allocate flag the system makes the buffer and stores its address in `text`, hence
    // the cast; LocalFree has to release it.
    const DWORD size = ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = size > 0 && text ? std::string(text, size) : std::string();
    if (text) ::LocalFree(text);
    // A sentence of its own would end the caller's: drop the stop and line end.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == '.' || message.back() == ' ')) {
        message.pop_back();
    }
    // Code 5 without a text gives "windows error 5", as the next line lowers this W too.
    if (message.empty()) message = "Windows error " + std::to_string(code);
    if (!message.empty() && message[0] >= 'A' && message[0] <= 'Z') message[0] = static_cast<char>(message[0] - 'A' + 'a');
    return message;
}

}  // namespace platform
