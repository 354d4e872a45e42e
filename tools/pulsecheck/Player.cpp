/*
 * Plays a tape through an external program that leaves its sound in a WAV file. Render locates the
 * program with FindPlayer, copies the tape into the caller's ScratchDir and hands the command to
 * Run, which spawns the child and waits for it under a time limit. Run reports failure as a
 * number, which Render turns into a std::runtime_error. The ScratchDir must outlive the call,
 * since the copy and the log lie in it.
 */
#include "tools/pulsecheck/Player.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace pulsecheck {
namespace {

// An hour of tape renders in well under this; a player that hangs is stopped.
constexpr int kPlayerTimeLimitS = 600;

// Returns the child's exit code, 128 plus the signal number if a signal ended it, -1 if it could
// not be started, or -2 after the time limit. posix_spawn does not search the PATH, so words[0]
// must be a path. The words are taken by value because argv needs writable pointers.
int Run(std::vector<std::string> words, const std::filesystem::path& log) {
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Must follow the opening of descriptor 1, so that errors go to the log too.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t child = 0;
    const int error =
        posix_spawn(&child, words[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return -1;
    int status = 0;
    // With WNOHANG, waitpid gives 0 while the child runs. Only the 10 ms sleeps are added up, so
    // the limit is 60,000 polls.
    for (int waited_ms = 0; waitpid(child, &status, WNOHANG) == 0; waited_ms += 10) {
        if (waited_ms >= kPlayerTimeLimitS * 1000) {
            kill(child, SIGKILL);
            // Reaps the killed child, which would otherwise stay a zombie.
            waitpid(child, &status, 0);
            return -2;
        }
        usleep(10000);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

const char* PlayerName(Player player) {
    return player == Player::tape2wav ? "tape2wav" : "castool";
}

std::string FindPlayer(Player player) {
    const std::string name = PlayerName(player);
    std::vector<std::string> dirs;
    if (const char* path = std::getenv("PATH")) {
        std::string all = path;
        for (std::size_t from = 0; from <= all.size();) {
            // After the last colon find gives npos, which min turns into the end of the text.
            // Empty entries are dropped: "/a::/b" gives /a and /b.
            const std::size_t colon = std::min(all.find(':', from), all.size());
            if (colon > from) dirs.push_back(all.substr(from, colon - from));
            from = colon + 1;
        }
    }
    // Debian puts MAME's programs in /usr/games, not always on the PATH.
    dirs.insert(dirs.end(), {"/usr/bin", "/usr/games"});
    for (const auto& dir : dirs) {
        const std::filesystem::path candidate = std::filesystem::path(dir) / name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return {};
}

ScratchDir::ScratchDir() {
    const auto base = std::filesystem::temp_directory_path() / "pulsecheck-XXXXXX";
    std::string name = base.string();
    // mkdtemp writes the final name over the X's in place, hence the mutable string.
    if (mkdtemp(name.data()) == nullptr) {
        throw std::runtime_error("Could not make a scratch folder in " +
                                 base.parent_path().string() + ": check that it is writable.");
    }
    path_ = name;
}

ScratchDir::~ScratchDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void Render(Player player, const std::string& tape, const std::filesystem::path& wav, int rate,
            const ScratchDir& scratch) {
    const std::string program = FindPlayer(player);
    const std::string name = PlayerName(player);
    if (program.empty()) {
        throw std::runtime_error(
            name + " is not installed: install " +
            (player == Player::tape2wav ? "fuse-emulator-utils" : "mame-tools") + " to check '" +
            tape + "'.");
    }
    // castool tells the format by the name's ending, so it reads a copy named .cdt.
    const auto copy = scratch.path() / (wav.stem().string() + ".cdt");
    std::filesystem::copy_file(tape, copy, std::filesystem::copy_options::overwrite_existing);
    std::vector<std::string> words = {program};
    if (player == Player::tape2wav) {
        words.insert(words.end(), {"-r", std::to_string(rate), copy.string(), wav.string()});
    } else {
        words.insert(words.end(), {"convert", "cdt", copy.string(), wav.string()});
    }
    const auto log = scratch.path() / (wav.stem().string() + ".log");
    const int status = Run(words, log);
    // Removed before the status is looked at, so a failed run leaves no copy either; the log stays
    // until the scratch folder goes.
    std::filesystem::remove(copy);
    if (status != 0 || !std::filesystem::exists(wav)) {
        throw std::runtime_error(name + " could not play '" + tape + "' (status " +
                                 std::to_string(status) +
                                 "): check that it is a whole TZX or CDT file.");
    }
}

}  // namespace pulsecheck
