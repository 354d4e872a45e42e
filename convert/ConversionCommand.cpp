/*
 * Carries one click from the window's fields to a finished file. RunConversion settles the staging
 * name and the argument text first, so a bad entry throws before PrepareFiles deletes anything;
 * then the converter runs to its end, its report goes to the log, and FinishFiles deals with the
 * image. FormBuffers outlives the command: the staging files one run keeps decide what the next
 * may remove. Errors leave as exceptions, and convert_btnClick turns them into the window's
 * message.
 */
#include "convert/ConversionCommand.h"

#include <exception>

#include "convert/BuildArgs.h"
#include "convert/FileNameRules.h"
#include "convert/FileSteps.h"
#include "convert/Messages.h"
#include "convert/ReportReader.h"
#include "convert/RunConverter.h"
#include "converter/ConverterContract.h"

namespace convert {
namespace {

const std::string kReportFile(converter::kReportFile);

// The argument text is one line, however long: the pane shows all of it.
void ShowReport(ConversionWindow& window, const std::string& argument_text) {
    window.ClearLog();
    window.AddLogLine(argument_text);
    window.AddLogLine("");
    // With no report to open, the pane keeps just the arguments and the blank line.
    ReadReportLines(kReportFile, [&window](const std::string& line) { window.AddLogLine(line); });
}

}  // namespace

// The first checked button wins, and none checked counts as OFF.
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
    // Emptied first, so that a throw from BuildArgs leaves no earlier command's arguments behind.
    buffers.arg_buf.clear();
    buffers.arg_buf = BuildArgs(settings, buffers.tzx_name, trial);

    const CommandFiles files{settings.vocfile, cdt_name, buffers.tzx_name, trial};
    PrepareFiles(files, buffers.kept_staging_files);

    const platform::StartResult run = RunConverter(buffers.arg_buf);
    // No run means no new image to finish, and no report either: PrepareFiles has removed the old
    // one.
    if (!run.started) {
        window.ClearLog();
        window.AddLogLine(buffers.arg_buf);
        window.AddLogLine(messages::ConverterNotStarted(run.reason));
        return;
    }
    // Shown before FinishFiles, which may throw: a failed copy still leaves the report in the log.
    ShowReport(window, buffers.arg_buf);

    FinishFiles(files, buffers.kept_staging_files);
}

void convert_btnClick(ConversionWindow& window, CommandButton sender, FormBuffers& buffers) {
    try {
        RunConversion(window, sender, buffers);
    } catch (const std::exception& error) {
        window.ShowError(error.what());
    }
}

}  // namespace convert
