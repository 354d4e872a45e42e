#pragma once
// The "Try &Convert" and "Make &Final" command: settings to argument text,
// the converter's run, its report in the log pane, and the staging file
// thrown away (trial) or copied to the CDT name (final).

#include <string>
#include <vector>

#include "convert/ConversionSettings.h"
#include "convert/ConversionWindow.h"
#include "platform/Files.h"

namespace convert {

// What the form keeps from one command to the next: its two buffers (the
// last argument text and the last staging name), and the staging files
// Reelmate left behind (a failed copy keeps its image), each as it was
// left: only a file of exactly that identity is Reelmate's own to replace.
struct FormBuffers {
    std::string arg_buf;
    std::string tzx_name;
    std::vector<platform::FileIdentity> kept_staging_files;
};

SpeedlockMode ReadSpeedlockMode(const ConversionWindow& window);
ConversionSettings ReadSettings(const ConversionWindow& window);

// Runs one command; a bad number, a refusal or a failed copy leaves it as a
// platform::UserError.
void RunConversion(ConversionWindow& window, CommandButton sender, FormBuffers& buffers);

// The handler: RunConversion with its errors sent to the window's display.
void convert_btnClick(ConversionWindow& window, CommandButton sender, FormBuffers& buffers);

}  // namespace convert
