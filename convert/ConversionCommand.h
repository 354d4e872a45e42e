#pragma once
// The "Try &Convert" and "Make &Final" command: settings to argument text,
// the converter's run, its report in the log pane, and the staging file
// thrown away (trial) or copied to the CDT name (final).

#include <string>

#include "convert/ConversionSettings.h"
#include "convert/ConversionWindow.h"
#include "convert/KeptFiles.h"

namespace convert {

// What the form keeps from one command to the next: its two buffers (the
// last argument text and the last staging name), and the staging files
// Reelmate left behind.
struct FormBuffers {
    std::string arg_buf;
    std::string tzx_name;
    KeptFiles kept_staging_files;
};

SpeedlockMode ReadSpeedlockMode(const ConversionWindow& window);
ConversionSettings ReadSettings(const ConversionWindow& window);

// Runs one command; a bad number, a refusal or a failed copy leaves it as a
// platform::UserError.
void RunConversion(ConversionWindow& window, CommandButton sender, FormBuffers& buffers);

// The handler: RunConversion with its errors sent to the window's display.
void convert_btnClick(ConversionWindow& window, CommandButton sender, FormBuffers& buffers);

}  // namespace convert
