#include "convert/ConversionCommand.h"

#include <algorithm>
#include <exception>

#include "convert/BuildArgs.h"
#include "convert/CommandRefused.h"
#include "convert/FileNameRules.h"
#include "convert/Messages.h"
#include "convert/ReportReader.h"
#include "convert/RunConverter.h"
#include "converter/ConverterContract.h"
#include "platform/Files.h"

namespace convert {
namespace {

const std::string kReportFile(converter::kReportFile);

// A final run replaces the CDT file and nothing else: not the recording
// under another spelling or through a link, nor the report the run writes.
void RefuseCdtThatNamesAnotherFile(const std::string& cdt_name, const std::string& vocfile) {
    if (platform::SameFile(cdt_name, vocfile)) {
        throw CommandRefused(messages::CdtNamesTheRecording(cdt_name, vocfile));
    }
    if (platform::SameFile(cdt_name, kReportFile)) {
        throw CommandRefused(messages::CdtNamesTheReport(cdt_name, kReportFile));
    }
}

// The old report is removed before the run, so it must not be the recording.
void RefuseRecordingThatIsTheReport(const std::string& vocfile) {
    if (platform::SameFile(vocfile, kReportFile)) {
        throw CommandRefused(messages::RecordingIsTheReport(vocfile, kReportFile));
    }
}

bool IsKept(const FormBuffers& buffers, const platform::FileIdentity& identity) {
    const auto& kept = buffers.kept_staging_files;
    return std::find(kept.begin(), kept.end(), identity) != kept.end();
}

// Remembers a staging file the command leaves behind, so that the next run
// may replace it.
void Keep(FormBuffers& buffers, const std::string& staging_name) {
    const auto identity = platform::IdentifyFile(staging_name);
    if (identity && !IsKept(buffers, *identity)) buffers.kept_staging_files.push_back(*identity);
}

void Forget(FormBuffers& buffers, const platform::FileIdentity& identity) {
    std::erase(buffers.kept_staging_files, identity);
}

// The converter overwrites the staging file and the command removes it, so
// one that is already there must not be touched, unless it is the very CDT
// file a final run was asked to replace, or an image Reelmate itself left
// there, unchanged since: that one is removed, lest it pass for this run's.
void ClearStagingName(FormBuffers& buffers, bool trial, const std::string& cdt_name,
                      const std::string& vocfile) {
    const std::string& staging_name = buffers.tzx_name;
    if (!platform::FileExists(staging_name)) return;
    if (!trial && platform::SameFile(staging_name, cdt_name)) return;
    const auto identity = platform::IdentifyFile(staging_name);
    if (!identity || !IsKept(buffers, *identity) || platform::SameFile(staging_name, vocfile)) {
        throw CommandRefused(messages::StagingFileInTheWay(staging_name));
    }
    if (auto removed = platform::DeleteFile(staging_name); !removed.ok) {
        throw CommandRefused(messages::KeptImageStays(staging_name, removed.reason));
    }
    Forget(buffers, *identity);
}

// A report left by an earlier run must not pass for this run's.
void RemoveOldReport() {
    if (!platform::FileExists(kReportFile)) return;
    if (auto removed = platform::DeleteFile(kReportFile); !removed.ok) {
        throw CommandRefused(messages::OldReportStays(kReportFile, removed.reason));
    }
}

// The argument text is one line, however long: the pane shows all of it.
void ShowReport(ConversionWindow& window, const std::string& argument_text) {
    window.ClearLog();
    window.AddLogLine(argument_text);
    window.AddLogLine("");
    ReadReportLines(kReportFile, [&window](const std::string& line) { window.AddLogLine(line); });
}

void RemoveStagingFile(FormBuffers& buffers) {
    if (!platform::DeleteFile(buffers.tzx_name).ok) Keep(buffers, buffers.tzx_name);
}

void KeepFinalImage(FormBuffers& buffers, const std::string& cdt_name) {
    const std::string& staging_name = buffers.tzx_name;
    if (!platform::FileExists(staging_name)) return;
    if (platform::SameFile(staging_name, cdt_name)) return;
    // The report may have come to stand under the CDT name only now.
    if (platform::SameFile(cdt_name, kReportFile)) {
        Keep(buffers, staging_name);
        throw platform::UserError(messages::CdtNamedTheReport(cdt_name, kReportFile, staging_name));
    }
    if (auto copied = platform::CopyFileReplacing(staging_name, cdt_name); !copied.ok) {
        Keep(buffers, staging_name);
        throw platform::UserError(messages::CopyFailed(staging_name, cdt_name, copied.reason));
    }
    RemoveStagingFile(buffers);
}

void DiscardTrialImage(FormBuffers& buffers) {
    if (platform::FileExists(buffers.tzx_name)) RemoveStagingFile(buffers);
}

}  // namespace

SpeedlockMode ReadSpeedlockMode(const ConversionWindow& window) {
    if (window.IsChecked(SpeedlockButton::slockoff)) return kSpeedlockOff;
    if (window.IsChecked(SpeedlockButton::slock1)) return 1;
    if (window.IsChecked(SpeedlockButton::slock2)) return 2;
    if (window.IsChecked(SpeedlockButton::slock3)) return 3;
    if (window.IsChecked(SpeedlockButton::slock4)) return 4;
    return kSpeedlockOff;
}

ConversionSettings ReadSettings(const ConversionWindow& window) {
    ConversionSettings settings;
    settings.maxp = window.FieldText(Field::maxp);
    settings.diff = window.FieldText(Field::diff);
    settings.pilot = window.FieldText(Field::pilot);
    settings.std_v = window.FieldText(Field::std_v);
    settings.speedlock = ReadSpeedlockMode(window);
    settings.slock1val = window.FieldText(Field::slock1val);
    settings.slock3val = window.FieldText(Field::slock3val);
    settings.slskip = window.FieldText(Field::slskip);
    settings.vocfile = window.FieldText(Field::vocfile);
    return settings;
}

void RunConversion(ConversionWindow& window, CommandButton sender, FormBuffers& buffers) {
    const bool trial = sender != CommandButton::final_btn;
    const std::string cdt_name = window.FieldText(Field::cdtfile);
    const ConversionSettings settings = ReadSettings(window);

    buffers.tzx_name = MakeStagingName(cdt_name);
    buffers.arg_buf.clear();
    buffers.arg_buf = BuildArgs(settings, buffers.tzx_name, trial);

    RefuseRecordingThatIsTheReport(settings.vocfile);
    if (!trial) RefuseCdtThatNamesAnotherFile(cdt_name, settings.vocfile);
    ClearStagingName(buffers, trial, cdt_name, settings.vocfile);
    RemoveOldReport();

    const platform::StartResult run = RunConverter(buffers.arg_buf);
    if (!run.started) {
        window.ClearLog();
        window.AddLogLine(buffers.arg_buf);
        window.AddLogLine(messages::ConverterNotStarted(run.reason));
        return;
    }
    ShowReport(window, buffers.arg_buf);

    if (trial) {
        DiscardTrialImage(buffers);
    } else {
        KeepFinalImage(buffers, cdt_name);
    }
}

void convert_btnClick(ConversionWindow& window, CommandButton sender, FormBuffers& buffers) {
    try {
        RunConversion(window, sender, buffers);
    } catch (const std::exception& error) {
        window.ShowError(error.what());
    }
}

}  // namespace convert
