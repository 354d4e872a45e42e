#include "voc2tzx/CommandLine.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "platform/Files.h"
#include "voc2tzx/pipeline/Conversion.h"
#include "voc2tzx/Options.h"
#include "voc2tzx/report/Report.h"

namespace voc2tzx {
namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// The same file by name, whether it exists yet or not, or by identity.
bool SameFileOrName(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return false;
    if (platform::SameFile(a, b)) return true;
    std::error_code error;
    const auto full = [&error](const std::string& name) {
        return std::filesystem::weakly_canonical(std::filesystem::absolute(name, error), error);
    };
    const auto first = full(a);
    const auto second = full(b);
    if (error) return a == b;
    return first == second;
}

// What the report file must not be, as opening it empties it.
const char* ReportClash(const Options& options) {
    if (!options.report_file) return nullptr;
    if (SameFileOrName(*options.report_file, options.input)) return "the recording";
    if (SameFileOrName(*options.report_file, options.output)) return "the tape image";
    return nullptr;
}

}  // namespace

int RunCommandLine(const std::vector<std::string>& words, std::FILE* console, std::FILE* errors) {
    const Options options = ParseOptions(words);

    // Checked before anything is opened, so that no command line can empty
    // the recording.
    if (const char* what = ReportClash(options)) {
        std::fprintf(console,
                     "VOC2TZX: the report '%s' would be written over %s; nothing was converted.\n"
                     "Name another report file.\n",
                     options.report_file->c_str(), what);
        return kExitUsage;
    }

    // The front end starts us without a shell, so "> FILE" is ours to honour.
    std::unique_ptr<std::FILE, FileCloser> report_file;
    std::FILE* out = console;
    if (options.report_file) {
        // Line feeds only, on every system, as the front end reads them.
        report_file.reset(std::fopen(options.report_file->c_str(), "wb"));
        if (!report_file) {
            std::fprintf(errors, "VOC2TZX: cannot write the report '%s': %s\n",
                         options.report_file->c_str(), std::strerror(errno));
            return kExitFailed;
        }
        out = report_file.get();
    }
    Report report(out);

    int status = kExitUsage;
    if (options.help) {
        for (const auto& line : UsageLines()) report.Line(line);
        status = kExitConverted;
    } else if (!options.errors.empty()) {
        for (const auto& error : options.errors) report.Line(error);
        report.Line("Nothing was converted; see VOC2TZX --help.");
    } else {
        status = Convert(options, report);
    }

    if (report_file) {
        const bool written = std::fflush(report_file.get()) == 0;
        std::fprintf(console, "VOC2TZX: report written to %s\n", options.report_file->c_str());
        if (!written) status = kExitFailed;
    }
    return status;
}

}  // namespace voc2tzx
