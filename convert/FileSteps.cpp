#include "convert/FileSteps.h"

#include "convert/CommandRefused.h"
#include "convert/Messages.h"
#include "converter/ConverterContract.h"
#include "platform/Files.h"

namespace convert {
namespace {

const std::string kReportFile(converter::kReportFile);

// A final run replaces the CDT file and nothing else: not the recording
// under another spelling or through a link, nor the report the run writes.
void RefuseCdtThatNamesAnotherFile(const CommandFiles& files) {
    if (platform::SameFile(files.cdt_name, files.vocfile)) {
        throw CommandRefused(messages::CdtNamesTheRecording(files.cdt_name, files.vocfile));
    }
    if (platform::SameFile(files.cdt_name, kReportFile)) {
        throw CommandRefused(messages::CdtNamesTheReport(files.cdt_name, kReportFile));
    }
}

// The old report is removed before the run, so it must not be the recording.
void RefuseRecordingThatIsTheReport(const std::string& vocfile) {
    if (platform::SameFile(vocfile, kReportFile)) {
        throw CommandRefused(messages::RecordingIsTheReport(vocfile, kReportFile));
    }
}

// The converter overwrites the staging file and the command removes it, so
// one that is already there must not be touched, unless it is the very CDT
// file a final run was asked to replace, or an image Reelmate itself left
// there, unchanged since: that one is removed, lest it pass for this run's.
void ClearStagingName(const CommandFiles& files, KeptFiles& kept) {
    const std::string& staging_name = files.staging_name;
    if (!platform::FileExists(staging_name)) return;
    if (!files.trial && platform::SameFile(staging_name, files.cdt_name)) return;
    const auto identity = platform::IdentifyFile(staging_name);
    if (!identity || !kept.Holds(*identity) || platform::SameFile(staging_name, files.vocfile)) {
        throw CommandRefused(messages::StagingFileInTheWay(staging_name));
    }
    if (auto removed = platform::DeleteFile(staging_name); !removed.ok) {
        throw CommandRefused(messages::KeptImageStays(staging_name, removed.reason));
    }
    kept.Forget(*identity);
}

// A report left by an earlier run must not pass for this run's.
void RemoveOldReport() {
    if (!platform::FileExists(kReportFile)) return;
    if (auto removed = platform::DeleteFile(kReportFile); !removed.ok) {
        throw CommandRefused(messages::OldReportStays(kReportFile, removed.reason));
    }
}

// One that cannot be removed must not block the next run.
void RemoveStagingFile(const std::string& staging_name, KeptFiles& kept) {
    if (!platform::DeleteFile(staging_name).ok) kept.Keep(staging_name);
}

void KeepFinalImage(const CommandFiles& files, KeptFiles& kept) {
    const std::string& staging_name = files.staging_name;
    if (platform::SameFile(staging_name, files.cdt_name)) return;
    // The report may have come to stand under the CDT name only now.
    if (platform::SameFile(files.cdt_name, kReportFile)) {
        kept.Keep(staging_name);
        throw platform::UserError(
            messages::CdtNamedTheReport(files.cdt_name, kReportFile, staging_name));
    }
    if (auto copied = platform::CopyFileReplacing(staging_name, files.cdt_name); !copied.ok) {
        kept.Keep(staging_name);
        throw platform::UserError(messages::CopyFailed(staging_name, files.cdt_name, copied.reason));
    }
    RemoveStagingFile(staging_name, kept);
}

}  // namespace

void PrepareFiles(const CommandFiles& files, KeptFiles& kept) {
    RefuseRecordingThatIsTheReport(files.vocfile);
    if (!files.trial) RefuseCdtThatNamesAnotherFile(files);
    ClearStagingName(files, kept);
    RemoveOldReport();
}

void FinishFiles(const CommandFiles& files, KeptFiles& kept) {
    if (!platform::FileExists(files.staging_name)) return;
    if (files.trial) {
        RemoveStagingFile(files.staging_name, kept);
    } else {
        KeepFinalImage(files, kept);
    }
}

}  // namespace convert
