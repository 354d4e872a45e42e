#pragma once
// Starting one program from one command-line text, with no shell, and
// waiting for it to end.

#include <string>
#include <string_view>

namespace platform {

struct StartResult {
    bool started = false;
    std::string reason;  // why the start failed; empty when started
};

// Splits the command line into words, finds the program named by the first
// word, starts it minimised where there is a console to minimise, and waits
// for its end without a time limit. Its exit status is not looked at.
StartResult StartAndWait(std::string_view command_line);

}  // namespace platform
