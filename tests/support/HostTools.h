#pragma once
// Programs of this machine that tests use as independent writers and
// readers (sox, ffmpeg, tzxlist, ...), found where Debian installs them.

#include <cstdlib>
#include <filesystem>
#include <string>

namespace testsupport {

inline bool HaveTool(const std::string& tool) {
#ifdef _WIN32
    (void)tool;
    return false;  // the Linux tools do not run from a Windows program
#else
    return std::system(("command -v " + tool + " > /dev/null 2>&1").c_str()) == 0;
#endif
}

inline std::string ToolPath(const std::string& tool) {
    // Debian puts games' programs, MAME among them, in /usr/games.
    for (const char* dir : {"/usr/bin/", "/usr/local/bin/", "/bin/", "/usr/games/"}) {
        if (std::filesystem::exists(std::string(dir) + tool)) return dir + tool;
    }
    return tool;
}

}  // namespace testsupport
