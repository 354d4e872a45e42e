// Fuzz target for the converter's command line: the argument text is split
// into words as the C runtime splits it, parsed, and run, "> FILE" and all,
// in a scratch folder of a few recordings, files, folders and a link. Names
// that could reach outside it are parsed only, never run. Whatever the
// words, the recording is never changed, no file but the image and the
// report is, no temporary file is left, and a converted image is a TZX file.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "platform/CommandLineWords.h"
#include "support/TzxFile.h"
#include "tools/tapesynth/TapeSynth.h"
#include "voc2tzx/CommandLine.h"
#include "voc2tzx/pipeline/Conversion.h"
#include "voc2tzx/Options.h"

namespace {

namespace fs = std::filesystem;

// In one go: this runs for every file on every input.
std::string ReadAll(const fs::path& name) {
    std::string bytes;
    std::FILE* in = std::fopen(name.string().c_str(), "rb");
    if (!in) return bytes;
    char buffer[1 << 14];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) bytes.append(buffer, got);
    std::fclose(in);
    return bytes;
}

// Whether a file holds just `content`: compared piece by piece into one
// buffer, as this runs for every file on every input.
bool Holds(const fs::path& name, const std::string& content) {
    std::FILE* in = std::fopen(name.string().c_str(), "rb");
    if (!in) return false;
    std::setvbuf(in, nullptr, _IONBF, 0);
    static char buffer[1 << 16];
    std::size_t at = 0;
    std::size_t got = 0;
    bool same = true;
    while (same && (got = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
        same = got <= content.size() - at && std::memcmp(buffer, content.data() + at, got) == 0;
        at += got;
    }
    std::fclose(in);
    return same && at == content.size();
}

void WriteAll(const fs::path& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary | std::ios::trunc) << bytes;
}

// A name that stays within the working folder on every system: relative,
// never above it, no drive, stream or device, no characters a system treats
// apart.
bool StaysInside(const std::string& name) {
    if (name.empty()) return true;
    if (name.front() == '/') return false;
    for (char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || std::string_view("._-+=, /").find(c) != std::string_view::npos;
        if (!plain) return false;
    }
    static const char* const kDevices[] = {"con", "prn", "aux", "nul", "com", "lpt", "conin$", "conout$"};
    int depth = 0;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        const std::string part = name.substr(start, end - start);
        // Windows reads "..." as a way up too.
        if (part.find_first_not_of(". ") == std::string::npos && part.size() > 2) return false;
        // The folder holds no link to a folder, so ".." goes where it says.
        if (part == "..") {
            if (--depth < 0) return false;
        } else if (!part.empty() && part != ".") {
            ++depth;
        }
        std::string stem = part.substr(0, part.find('.'));
        while (!stem.empty() && (stem.back() == ' ' || (stem.back() >= '0' && stem.back() <= '9'))) {
            stem.pop_back();
        }
        for (char& c : stem) c = static_cast<char>(c | 0x20);
        for (const char* device : kDevices) {
            if (stem == device) return false;
        }
        start = end + 1;
    }
    return true;
}

// A name and where it leads once links and dots are followed, worked out
// once a run: empty when that cannot be told.
struct Name {
    std::string text;
    fs::path full;
};

Name Named(const std::string& text) {
    Name name{text, {}};
    if (text.empty()) return name;
    std::error_code error;
    fs::path full = fs::weakly_canonical(fs::absolute(text, error), error);
    if (!error) name.full = std::move(full);
    return name;
}

// Whether two names reach the same file, or would once it exists.
bool Same(const Name& a, const Name& b) {
    if (a.text.empty() || b.text.empty()) return false;
    std::error_code error;
    if (fs::equivalent(a.text, b.text, error)) return true;
    return !a.full.empty() && a.full == b.full;
}

struct Entry {
    std::string name;
    enum Kind { file, folder, link } kind;
    std::string content;  // a file's bytes, a link's target
    Name where = {};      // as the entries stand between runs
};

// What a run left behind, as Restore found it.
struct Left {
    bool temporary = false;              // a temporary file of the converter's
    std::vector<bool> changed;           // by entry: not as it was
};

class Scratch {
public:
    Scratch() {
        previous_ = fs::current_path();
        std::random_device random;
        for (int attempt = 0; attempt < 100 && root_.empty(); ++attempt) {
            const auto candidate =
                fs::temp_directory_path() / ("reelmate-fuzz-" + std::to_string(random()));
            if (fs::create_directory(candidate)) root_ = candidate;
        }
        if (root_.empty()) std::abort();
        root_ = fs::canonical(root_);
        fs::create_directory(root_ / "work");
        console_ = std::fopen((root_ / "console.txt").string().c_str(), "w+b");
        if (!console_) std::abort();
        fs::current_path(root_ / "work");

        tapesynth::RenderOptions options;
        options.rate = 11025;
        options.leader_pulses = 1100;
        options.lead_in = 0.05;
        options.record_gap = 0.05;
        {
            auto out = tapesynth::OpenPcmFile("in.voc", tapesynth::Container::voc_type1, options.rate, 8);
            tapesynth::Renderer renderer(options, [&](const std::vector<float>& s) { out->Write(s); });
            // One whole header and nothing after it: converted, and quickly, as
            // the words are what is fuzzed (a damaged record would be read again).
            renderer.Silence(options.lead_in);
            renderer.Record(tapesynth::FirmwareRecords(tapesynth::SampleProgram("FUZZ", 16)).front());
            renderer.Silence(options.record_gap);
            renderer.Flush();
            out->Close();
        }
        {
            auto out = tapesynth::OpenPcmFile("in.wav", tapesynth::Container::wav, options.rate, 16);
            tapesynth::Renderer renderer(options, [&](const std::vector<float>& s) { out->Write(s); });
            renderer.Silence(0.05);
            renderer.Flush();
            out->Close();
        }
        entries_ = {
            {"in.voc", Entry::file, ReadAll("in.voc")},
            {"in.wav", Entry::file, ReadAll("in.wav")},
            {"notes.txt", Entry::file, "not a recording\n"},
            {"image.cdt", Entry::file, "an older tape image\n"},
            {"sub", Entry::folder, ""},
            {"folder.voc", Entry::folder, ""},
            {"link.voc", Entry::link, "in.voc"},
        };
        Restore();
        for (Entry& e : entries_) e.where = Named(e.name);
    }

    ~Scratch() {
        std::fclose(console_);
        std::error_code ignored;
        fs::current_path(previous_, ignored);
        fs::remove_all(root_, ignored);
    }

    std::FILE* console() { return console_; }
    const std::vector<Entry>& entries() const { return entries_; }

    // Puts every entry back as it was and removes everything else, saying
    // which entries were not as they were and whether a temporary file of
    // the converter's was left (not one of the `named`).
    Left Restore(const std::vector<Name>& named = {}) {
        Left left;
        std::error_code error;
        std::vector<fs::path> extra;
        for (auto it = fs::recursive_directory_iterator(".", error);
             !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            const std::string name = it->path().filename().string();
            if (name.starts_with(".reelmate-part-")) {
                const Name found = Named(it->path().string());
                bool asked_for = false;
                for (const auto& n : named) asked_for = asked_for || Same(found, n);
                left.temporary = left.temporary || !asked_for;
            }
            const std::string relative = it->path().lexically_relative(".").generic_string();
            bool known = false;
            for (const Entry& e : entries_) known = known || e.name == relative;
            if (!known) extra.push_back(it->path());
        }
        for (const auto& path : extra) fs::remove_all(path, error);
        for (const Entry& e : entries_) {
            const fs::file_status status = fs::symlink_status(e.name, error);
            bool changed = false;
            switch (e.kind) {
                case Entry::file:
                    changed = !fs::is_regular_file(status) || !Holds(e.name, e.content);
                    if (changed) {
                        fs::remove_all(e.name, error);
                        WriteAll(e.name, e.content);
                    }
                    break;
                case Entry::folder:
                    changed = !fs::is_directory(status);
                    if (changed) {
                        fs::remove_all(e.name, error);
                        fs::create_directory(e.name, error);
                    }
                    break;
                case Entry::link:
                    changed = !fs::is_symlink(status);
                    if (changed) {
                        fs::remove_all(e.name, error);
                        // Not every system lets anyone make links.
                        fs::create_symlink(e.content, e.name, error);
                    }
                    break;
            }
            left.changed.push_back(changed);
        }
        return left;
    }

private:
    fs::path previous_;
    fs::path root_;
    std::FILE* console_ = nullptr;
    std::vector<Entry> entries_;
};

Scratch& TheScratch() {
    static Scratch scratch;
    return scratch;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A command line ends at its first NUL.
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.substr(0, text.find('\0'));
    const std::vector<std::string> words = platform::SplitCommandLine("VOC2TZX.exe " + text);
    const voc2tzx::Options options = voc2tzx::ParseOptions(words);
    const std::string report = options.report_file.value_or("");
    if (!StaysInside(options.input) || !StaysInside(options.output) || !StaysInside(report)) {
        return 0;
    }

    Scratch& scratch = TheScratch();
    const Name input = Named(options.input);
    const Name output = Named(options.output);
    const Name report_name = Named(report);
    std::vector<bool> may_change;
    for (const Entry& e : scratch.entries()) {
        const bool named = e.kind == Entry::file && (Same(e.where, output) || Same(e.where, report_name));
        may_change.push_back(named && !Same(e.where, input));
    }
    std::error_code error;
    const bool output_existed = fs::exists(fs::symlink_status(options.output, error));

    std::rewind(scratch.console());
    const int status = voc2tzx::RunCommandLine(words, scratch.console(), scratch.console());
    FUZZ_CHECK(status >= voc2tzx::kExitConverted && status <= voc2tzx::kExitDamaged);

    const bool converted =
        !options.help && (status == voc2tzx::kExitConverted || status == voc2tzx::kExitIncomplete ||
                           status == voc2tzx::kExitDamaged);
    if (converted) {
        const std::string bytes = ReadAll(options.output);
        const testsupport::TzxFile image =
            testsupport::ReadTzx(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        FUZZ_CHECK(image.valid_header && image.error.empty());
    } else if (!output_existed) {
        FUZZ_CHECK(!fs::exists(fs::symlink_status(options.output, error)));
    }
    const Left left = scratch.Restore({output, report_name});
    FUZZ_CHECK(!left.temporary);
    for (std::size_t i = 0; i < scratch.entries().size(); ++i) {
        const Entry& e = scratch.entries()[i];
        if (e.kind == Entry::file && !may_change[i]) FUZZ_CHECK(!left.changed[i]);
    }
    return 0;
}
