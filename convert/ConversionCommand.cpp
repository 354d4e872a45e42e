/*
 * Carries out one press of either command button, from reading the controls to clearing up the
 * staging file. RunConversion names the staging file, builds the arguments, makes sure that
 * neither an old image nor an old report is in the way, runs the converter, shows its report, and
 * then keeps or discards the image. Failures travel as exceptions to convert_btnClick, except a
 * converter that does not start, which is told in the log.
 */
#include "convert/ConversionCommand.h"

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

// The converter overwrites the staging file and the command removes it, so
// one that is already there must not be touched, unless it is the very CDT
// file a final run was asked to replace.
void RefuseStagingFileInTheWay(const FormBuffers& buffers, bool trial,
                               const std::string& cdt_name) {
    if (!platform::FileExists(buffers.tzx_name)) return;
    // With the CDT name game.tzx the staging name is game.tzx as well, and a final run may
    // overwrite it. A trial may not, since it deletes the staging file afterwards.
    if (!trial && platform::SameFile(buffers.tzx_name, cdt_name)) return;
    throw CommandRefused(messages::StagingFileInTheWay(buffers.tzx_name));
}

// A report left by an earlier run must not pass for this run's.
void RemoveOldReport() {
    if (!platform::FileExists(kReportFile)) return;
    if (auto removed = platform::DeleteFile(kReportFile); !removed.ok) {
        throw CommandRefused(messages::OldReportStays(kReportFile, removed.reason));
    }
}

void ShowReport(ConversionWindow& window, const std::string& argument_text) {
    window.ClearLog();
    AddLogText(window, argument_text);
    window.AddLogLine("");
    // A report line too long for the pane is wrapped rather than cut at its edge.
    ReadReportLines(kReportFile, [&window](const std::string& line) { AddLogText(window, line); });
}

void KeepFinalImage(const ConversionWindow& window, const std::string& staging_name) {
    // Without an image there is nothing to keep, and an existing CDT file stays as it is.
    if (!platform::FileExists(staging_name)) return;
    const std::string cdt_name = window.FieldText(Field::cdtfile);
    // Here the image already has its final name, and the delete below would destroy it.
    if (platform::SameFile(staging_name, cdt_name)) return;
    if (auto copied = platform::CopyFileReplacing(staging_name, cdt_name); !copied.ok) {
        throw platform::UserError(messages::CopyFailed(staging_name, cdt_name, copied.reason));
    }
    // Reached only after a good copy; a failed one throws above and leaves the image in place.
    platform::DeleteFile(staging_name);
}

void DiscardTrialImage(const std::string& staging_name) {
    if (platform::FileExists(staging_name)) platform::DeleteFile(staging_name);
}

}  // namespace

// The first checked button in this order decides, and no checked button counts as OFF.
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
    // Any sender other than final_btn makes the run a trial.
    const bool trial = sender != CommandButton::final_btn;
    const std::string cdt_name = window.FieldText(Field::cdtfile);

    buffers.tzx_name = MakeStagingName(cdt_name);
    // Emptied first, so that a throw from BuildArgs does not leave the previous command's text
    // behind.
    buffers.arg_buf.clear();
    buffers.arg_buf = BuildArgs(ReadSettings(window), buffers.tzx_name, trial);

    // Both checks wait until the arguments are built, so a bad number leaves the old report on
    // disk, and both must come before the converter writes its files.
    RefuseStagingFileInTheWay(buffers, trial, cdt_name);
    RemoveOldReport();

    const platform::StartResult run = RunConverter(buffers.arg_buf);
    if (!run.started) {
        window.ClearLog();
        AddLogText(window, buffers.arg_buf);
        AddLogText(window, messages::ConverterNotStarted(run.reason));
        return;
    }
    // Shown before the image is handled, so the report is already in the log if the copy fails.
    ShowReport(window, buffers.arg_buf);

    if (trial) {
        DiscardTrialImage(buffers.tzx_name);
    } else {
        KeepFinalImage(window, buffers.tzx_name);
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
