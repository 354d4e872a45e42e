/*
 * Works on names as text, cutting them at separators and dots; only NameForEdit also asks the file
 * system, to relate the chosen file to the working directory.
 */
#include "convert/FileNameRules.h"

#include <filesystem>
#include <system_error>

#include "convert/CommandRefused.h"
#include "convert/Limits.h"
#include "convert/Messages.h"
#include "platform/Files.h"

namespace convert {

void StripPath(std::string& name, char separator) {
    const std::size_t n = name.size();
    const std::size_t last = name.rfind(separator);
    // With a backslash as separator, C:\tapes\game.cdt has its last one at index 8, so nine
    // characters go and game.cdt stays.
    const std::size_t p = last == std::string::npos ? 0 : last;
    if (p > 0 && p + 1 < n) name.erase(0, p + 1);
}

std::string NameForEdit(const std::string& chosen, char separator) {
    std::string bare = chosen;
    StripPath(bare, separator);
    if (bare == chosen) return chosen;
    const std::string folder = chosen.substr(0, chosen.size() - bare.size());
    if (platform::SameFile(folder, ".")) return bare;

    std::error_code error;
    const std::filesystem::path here = std::filesystem::current_path(error);
    if (error) return chosen;
    // The result is empty when the two paths have different roots, such as two drives; the chosen
    // name is then kept.
    const std::string relative = std::filesystem::path(chosen).lexically_relative(here).string();
    return !relative.empty() && relative.size() < chosen.size() ? relative : chosen;
}

std::string MakeStagingName(std::string_view cdt_text, char separator) {
    if (cdt_text.size() > kFormBufferChars) {
        throw CommandRefused(messages::CdtNameTooLong(cdt_text.size() - kFormBufferChars));
    }
    std::string name(cdt_text);
    StripPath(name, separator);
    // The first dot counts, so game.v2.cdt becomes game.tzx; a name without a dot is used
    // unchanged.
    if (const auto dot = name.find('.'); dot != std::string::npos) {
        name.resize(dot + 1);
        name += "tzx";
    }
    return name;
}

}  // namespace convert
