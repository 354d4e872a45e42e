/*
 * Starts a program named on one command line and waits until it ends. The line is split into
 * words, the first word is looked up as a file, and the program found is spawned with the words as
 * its arguments and this process's environment. The lookup is done here, so posix_spawn gets a
 * finished path. A result of true tells that the program was started and says nothing of its exit
 * status.
 */
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/CommandLineWords.h"
#include "platform/Process.h"

extern char** environ;

namespace platform {
namespace {

constexpr std::string_view kExeSuffix = ".exe";

// access alone would accept a directory, whose execute bit means that it may be entered, so the
// test for a regular file is needed too.
bool IsRunnable(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// The exact name first; where that is missing, the name without ".exe".
std::optional<std::string> FindIn(const std::string& directory, const std::string& name) {
    const std::string prefix = directory.empty() ? "" : directory + "/";
    if (IsRunnable(prefix + name)) return prefix + name;
    // Longer, not equal: a name of just ".exe" would leave an empty one. "tool.exe" is tried as
    // "tool".
    if (name.size() > kExeSuffix.size() && name.ends_with(kExeSuffix)) {
        std::string bare = prefix + name.substr(0, name.size() - kExeSuffix.size());
        if (IsRunnable(bare)) return bare;
    }
    return std::nullopt;
}

std::string StartingProgramDirectory() {
    std::string path(4096, '\0');
    // readlink adds no closing zero; the count it returns sets the length.
    const ssize_t size = ::readlink("/proc/self/exe", path.data(), path.size());
    if (size <= 0) return {};
    path.resize(static_cast<std::size_t>(size));
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string{} : path.substr(0, slash);
}

// The search order of a Windows command line: the starting program's
// directory, the working directory, then each directory of PATH.
std::optional<std::string> FindProgram(const std::string& name) {
    if (name.find('/') != std::string::npos) return FindIn("", name);
    std::vector<std::string> directories;
    if (auto own = StartingProgramDirectory(); !own.empty()) directories.push_back(own);
    directories.emplace_back(".");
    if (const char* path = std::getenv("PATH")) {
        std::string_view rest = path;
        while (true) {
            const auto colon = rest.find(':');
            const std::string_view entry = rest.substr(0, colon);
            // As in a shell, an empty entry is the working directory: "/bin::/opt" gives /bin, .
            // and /opt.
            directories.emplace_back(entry.empty() ? "." : entry);
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    for (const auto& directory : directories) {
        if (auto found = FindIn(directory, name)) return found;
    }
    return std::nullopt;
}

}  // namespace

StartResult StartAndWait(std::string_view command_line) {
    std::vector<std::string> words = SplitCommandLine(command_line);
    if (words.empty() || words.front().empty()) return {false, "the command line names no program"};

    const auto program = FindProgram(words.front());
    if (!program) {
        return {false, "no program of that name is in Reelmate's folder, the working folder or "
                       "the search path"};
    }

    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    // These pointers lead into `words`, which must stay unchanged until the spawn.
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    pid_t child = 0;
    // The error comes back as the result, not in errno.
    const int error = ::posix_spawn(&child, program->c_str(), nullptr, nullptr, argv.data(), environ);
    if (error != 0) return {false, std::strerror(error)};

    int status = 0;
    // A signal can interrupt the wait; without another try this would return while the child still
    // runs.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return {true, {}};
}

}  // namespace platform
