#pragma once
// A CPC 464 emulated by MAME with its own firmware, which loads a tape image
// as a user does (the command typed, a key at "Press PLAY then any key:",
// the motor run by the firmware), and the machine's RAM afterwards. The ROM
// is the one beside the repository, in ../shared/roms, never a copy of ours.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/HostTools.h"

namespace cpctest {

constexpr std::size_t kRomSize = 32768;
constexpr std::size_t kFontInRom = 0x3800;  // 256 glyphs of 8 rows, in the lower ROM
constexpr std::size_t kScreen = 0xC000;
constexpr int kColumns = 40, kRows = 25;    // mode 1, as BASIC starts

struct Cpc {
    std::string mame;
    std::filesystem::path rom;
    std::string missing;  // why the machine cannot run; empty when it can
};

inline Cpc FindCpc() {
    Cpc cpc;
    cpc.mame = testsupport::ToolPath("mame");
    cpc.rom = std::filesystem::path(CPC_ROMS_DIR) / "cpc464.rom";
    std::error_code error;
    if (!std::filesystem::exists(cpc.mame)) {
        cpc.missing = "MAME is not installed (Debian's package mame; scripts/setup.sh installs it)";
    } else if (!std::filesystem::exists(cpc.rom, error) ||
               std::filesystem::file_size(cpc.rom, error) != kRomSize) {
        cpc.missing = "the CPC 464's ROM is not at " + cpc.rom.string() +
                      " (32 KB, see the README there)";
    }
    return cpc;
}

inline std::string ReadAll(const std::filesystem::path& name) {
    std::ifstream in(name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::string LuaString(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

struct Loaded {
    int status = -1;      // MAME's
    std::string ram;      // 64 KB, empty when MAME wrote none
    std::string machine;  // the time and the tape's place when it ended
};

// Loads `image` (a .cdt in the working folder) with `command`, giving the
// machine at most `seconds` of emulated time; `screenshot` names a PNG of
// the screen to be written in the working folder, or is empty.
inline Loaded LoadOnCpc(const Cpc& cpc, const std::string& image, const std::string& command,
                        double seconds, const std::string& screenshot = "") {
    // MAME wants the ROM as cpc464/cpc464.rom under its ROM path.
    std::filesystem::create_directories("roms/cpc464");
    std::error_code ignored;
    std::filesystem::remove("roms/cpc464/cpc464.rom", ignored);
    std::filesystem::create_symlink(std::filesystem::absolute(cpc.rom), "roms/cpc464/cpc464.rom");
    {
        std::ofstream script("load.lua");
        script << "command = " << LuaString(command) << "\n"
               << "dump = " << LuaString("ram.bin") << "\n"
               << "screenshot = " << LuaString(screenshot) << "\n"
               << ReadAll(CPC_LOAD_SCRIPT);
    }
    const std::string cwd = std::filesystem::current_path().string();
    // SDL, which MAME starts even without video, wants a runtime folder of its own.
    std::filesystem::create_directories("runtime");
    std::filesystem::permissions("runtime", std::filesystem::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", (cwd + "/runtime").c_str(), 1);
    const std::vector<std::string> words = {
        "cpc464", "-rompath", "roms", "-cass", image, "-autoboot_script", "load.lua",
        "-seconds_to_run", std::to_string(static_cast<int>(seconds) + 1), "-nothrottle",
        "-video", "none", "-sound", "none", "-skip_gameinfo", "-noreadconfig",
        "-keyboardprovider", "none", "-cfg_directory", cwd + "/cfg", "-nvram_directory",
        cwd + "/nvram", "-snapshot_directory", cwd};
    Loaded loaded;
    // Emulated time runs several times faster than real time, even with
    // every core busy; the limit only stops a MAME that hangs.
    loaded.status = testsupport::RunProgram(cpc.mame, words, "mame.txt",
                                            static_cast<int>(seconds * 1000) + 60000);
    if (std::filesystem::exists("ram.bin")) loaded.ram = ReadAll("ram.bin");
    if (std::filesystem::exists("ram.bin.txt")) loaded.machine = ReadAll("ram.bin.txt");
    return loaded;
}

// The text on a mode 1 screen whose start has not been scrolled (as after
// CLS), row by row: each cell's pixels matched against the ROM's glyphs, '?'
// where none matches (the cursor, graphics).
inline std::vector<std::string> ScreenRows(const std::string& ram, const std::string& rom) {
    std::vector<std::string> rows;
    for (int row = 0; row < kRows; ++row) {
        std::string text;
        for (int column = 0; column < kColumns; ++column) {
            unsigned char cell[8];
            for (int line = 0; line < 8; ++line) {
                const std::size_t at = kScreen + static_cast<std::size_t>(line) * 0x800 +
                                       static_cast<std::size_t>(row * 80 + column * 2);
                // Mode 1 keeps four pixels in a byte, the pen's bits in both nibbles.
                const auto pixels = [&](std::size_t a) {
                    const auto b = static_cast<unsigned char>(ram[a]);
                    return static_cast<unsigned>((b >> 4) | (b & 0x0F)) & 0x0F;
                };
                cell[line] = static_cast<unsigned char>((pixels(at) << 4) | pixels(at + 1));
            }
            char found = '?';
            for (int c = 0x20; c < 0x7F && found == '?'; ++c) {
                if (rom.compare(kFontInRom + static_cast<std::size_t>(c) * 8, 8,
                                reinterpret_cast<const char*>(cell), 8) == 0) {
                    found = static_cast<char>(c);
                }
            }
            text += found;
        }
        while (!text.empty() && text.back() == ' ') text.pop_back();
        rows.push_back(text);
    }
    return rows;
}

}  // namespace cpctest
