#pragma once
// A temporary working directory with helpers to synthesise a recording,
// run the real converter on it as a child process, and read its results.
// Every image and report the converter writes is checked against those the
// reference (every sample scanned as a float, every reading on one thread)
// gives for the same recording.

#include <sstream>
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/ChildProcess.h"
#include "support/TempWorkDir.h"
#include "support/TzxFile.h"
#include "tools/tapesynth/TapeSynth.h"
#include "voc2tzx/pipeline/Conversion.h"
#include "voc2tzx/Options.h"

namespace testsupport {

class ConverterFixture : public TempWorkDir {
protected:
    static void Synthesise(const std::string& name, const std::vector<tapesynth::CpcFile>& files,
                           const tapesynth::RenderOptions& options, tapesynth::Container container,
                           int bits) {
        auto out = tapesynth::OpenPcmFile(name, container, options.rate, bits);
        tapesynth::Renderer renderer(options, [&](const std::vector<float>& s) { out->Write(s); });
        tapesynth::RenderFiles(files, renderer, options);
        out->Close();
    }

    // Runs VOC2TZX with `words`; the report goes to "report.txt" through
    // the converter's own "> FILE", as the front end asks for it.
    int Convert(std::vector<std::string> words) {
        std::vector<std::string> command = {"VOC2TZX"};
        command.insert(command.end(), words.begin(), words.end());
        const voc2tzx::Options options = voc2tzx::ParseOptions(command);
        words.push_back(">");
        words.push_back("report.txt");
        const int status = RunProgram(VOC2TZX_PROGRAM, words, "stdout.txt");
        if ((status == voc2tzx::kExitConverted || status == voc2tzx::kExitIncomplete) &&
            options.errors.empty() && !options.help) {
            ExpectTheReferenceResults(options, status);
        }
        return status;
    }

    // The image and the report the converter wrote are the reference's.
    static void ExpectTheReferenceResults(voc2tzx::Options options, int status) {
        options.reference_scan = true;
        options.cores = 1;
        std::vector<std::uint8_t> reference;
        std::string text;
        voc2tzx::Report report(text);
        const int reference_status = voc2tzx::ConvertToMemory(
            options, [&] { return voc2tzx::OpenRecording(options.input); }, reference, report);
        EXPECT_EQ(reference_status, status) << text;
        const std::string written = ReadFile(options.output);
        EXPECT_TRUE(written == std::string(reference.begin(), reference.end()))
            << "'" << options.output << "' differs from the reference scan's image (" << written.size()
            << " and " << reference.size() << " bytes)";
        EXPECT_EQ(ReadFile("report.txt"), text) << "the report differs from the reference scan's";
        // Whatever the machine's cores: each way the work is shared out,
        // from one core to every one the machine has.
        const unsigned all = std::max(4u, std::thread::hardware_concurrency());
        for (const unsigned cores : {1u, 2u, 3u, all}) {
            options.reference_scan = false;
            options.cores = cores;
            std::vector<std::uint8_t> image;
            std::string shared_text;
            voc2tzx::Report shared_report(shared_text);
            const int shared_status = voc2tzx::ConvertToMemory(
                options, [&] { return voc2tzx::OpenRecording(options.input); }, image, shared_report);
            EXPECT_EQ(shared_status, reference_status) << "on " << cores << " cores";
            EXPECT_TRUE(image == reference) << "the image on " << cores << " cores differs";
            EXPECT_EQ(shared_text, text) << "the report on " << cores << " cores differs";
        }
    }

    static std::vector<std::string> ReportLines() {
        std::vector<std::string> lines;
        std::istringstream in(ReadFile("report.txt"));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    // The report holds `text`, however its lines were wrapped to fit the
    // log pane: every run of blanks and line feeds counts as one blank.
    static bool ReportHas(const std::string& text) { return Holds(ReadFile("report.txt"), text); }
    static bool Holds(const std::string& report, const std::string& text) {
        return Unwrapped(report).find(Unwrapped(text)) != std::string::npos;
    }
    static std::string Unwrapped(const std::string& text) {
        std::string out;
        for (const char c : text) {
            const bool blank = c == ' ' || c == '\n';
            if (blank && !out.empty() && out.back() == ' ') continue;
            out += blank ? ' ' : c;
        }
        return out;
    }

    static TzxFile Image(const std::string& name) {
        const std::string bytes = ReadFile(name);
        return ReadTzx(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    }

    // The data of the image's data blocks, in order.
    static std::vector<tapesynth::Bytes> RecordData(const TzxFile& image) {
        std::vector<tapesynth::Bytes> records;
        for (const auto& block : image.blocks) {
            if (block.id == 0x11 || block.id == 0x14) records.push_back(block.data);
        }
        return records;
    }
};

}  // namespace testsupport
