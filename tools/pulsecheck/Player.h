#pragma once
// The independent players the check renders tapes with: tape2wav (Fuse's
// utilities) and MAME's castool, run as child processes.

#include <filesystem>
#include <string>

namespace pulsecheck {

enum class Player { tape2wav, castool };

const char* PlayerName(Player player);

// Where the player is installed; empty when it is not.
std::string FindPlayer(Player player);

// A scratch folder of our own, removed with everything in it at the end.
class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// Renders `tape` to the WAV file `wav` (tape2wav at `rate`; castool always
// plays at 44,100 Hz). Throws std::runtime_error with a sentence for the user
// when the player fails.
void Render(Player player, const std::string& tape, const std::filesystem::path& wav, int rate,
            const ScratchDir& scratch);

}  // namespace pulsecheck
