#pragma once
// Runs a program as a real child process with the given words, its standard
// output sent to a file, and returns its exit status. A child that has not
// ended after kChildTimeLimitMs (or the limit given) is killed and reported
// as kChildTimedOut, so a hanging converter fails its test instead of
// stopping the run.

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include "platform/CommandLineWords.h"
#else
#include <fcntl.h>
#include <spawn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves it to the program to declare this; it is passed on so the child sees variables the
// test has set.
extern char** environ;
#endif

namespace testsupport {

inline constexpr int kChildTimeLimitMs = 45000;
// Negative, so on POSIX it cannot be mistaken for an exit status, which is 0 to 255 there, nor for
// 128 plus a signal.
inline constexpr int kChildTimedOut = -2;

#ifdef _WIN32

// One start of the program: its exit status, or -1 where none could be made.
inline int RunOnce(std::string line, const std::string& stdout_file, int limit_ms) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE out = ::CreateFileA(stdout_file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out;
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    startup.hStdInput = nullptr;
    PROCESS_INFORMATION process{};
    std::vector<char> writable(line.begin(), line.end());
    writable.push_back('\0');
    const BOOL started = ::CreateProcessA(nullptr, writable.data(), nullptr, nullptr, TRUE, 0,
                                          nullptr, nullptr, &startup, &process);
    ::CloseHandle(out);
    if (!started) return -1;
    if (::WaitForSingleObject(process.hProcess, static_cast<DWORD>(limit_ms)) != WAIT_OBJECT_0) {
        ::TerminateProcess(process.hProcess, 1);
        ::WaitForSingleObject(process.hProcess, kChildTimeLimitMs);
        ::CloseHandle(process.hProcess);
        ::CloseHandle(process.hThread);
        return kChildTimedOut;
    }
    DWORD status = 0;
    ::GetExitCodeProcess(process.hProcess, &status);
    ::CloseHandle(process.hProcess);
    ::CloseHandle(process.hThread);
    return static_cast<int>(status);
}

inline int RunProgram(const std::string& program, std::vector<std::string> words,
                      const std::string& stdout_file = "NUL",
                      int limit_ms = kChildTimeLimitMs) {
    std::string line = platform::QuoteWord(program);
    // A blank and the word each on their own: GCC 12 takes " " + word for an
    // overlapping copy (-Werror=restrict).
    for (const auto& word : words) line.append(" ").append(platform::QuoteWord(word));
    // Under wine on a busy machine a start fails now and then before the
    // program has run at all: no process, or one that ends with status -1
    // having written nothing (each program here writes its first line at
    // once). That is wine, not the program, so such a start is tried again,
    // twice at most.
    for (int attempt = 0;; ++attempt) {
        const int status = RunOnce(line, stdout_file, limit_ms);
        std::error_code error;
        const auto size = stdout_file == "NUL" ? 0 : std::filesystem::file_size(stdout_file, error);
        const bool wrote = !error && size > 0;
        if (status != -1 || wrote || attempt == 2) return status;
        ::Sleep(200);
    }
}

#else

inline int RunProgram(const std::string& program, std::vector<std::string> words,
                      const std::string& stdout_file = "/dev/null",
                      int limit_ms = kChildTimeLimitMs) {
    words.insert(words.begin(), program);
    std::vector<char*> argv;
    // The pointers lead into the strings held by words, so words must not change from here until
    // the spawn; the program name is therefore inserted first.
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    pid_t child = 0;
    const int error = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return -1;
    int status = 0;
    // waitpid with WNOHANG gives 0 while the child runs, so the loop polls every 5 ms: the usual
    // 45000 ms allow 9000 sleeps.
    for (int waited = 0; waitpid(child, &status, WNOHANG) == 0; waited += 5) {
        if (waited >= limit_ms) {
            kill(child, SIGKILL);
            // Collects the killed child, which would otherwise stay behind as a zombie.
            waitpid(child, &status, 0);
            return kChildTimedOut;
        }
        usleep(5000);
    }
    // A child ended by a signal gives 128 plus its number, as a shell does: signal 11 gives 139.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

#endif

}  // namespace testsupport
