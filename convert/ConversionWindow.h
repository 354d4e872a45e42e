#pragma once
// What the conversion command needs of the main window, and nothing more:
// the texts of the edits, the checked Speedlock button, the log pane and the
// error display.

#include <string>
#include <string_view>

namespace convert {

enum class Field { maxp, diff, pilot, std_v, slock1val, slock3val, slskip, vocfile, cdtfile };
enum class SpeedlockButton { slockoff, slock1, slock2, slock3, slock4 };
enum class CommandButton { convert_btn, final_btn };

// The names the window's layout gives these controls.
std::string_view ControlName(Field field);
std::string_view ControlName(SpeedlockButton button);

class ConversionWindow {
public:
    virtual ~ConversionWindow() = default;
    virtual std::string FieldText(Field field) const = 0;
    virtual bool IsChecked(SpeedlockButton button) const = 0;
    virtual void ClearLog() = 0;
    // One line of the log, as it stands: the pane shows a line wider than
    // itself whole, wrapped softly at its width, and adds no line break.
    virtual void AddLogLine(const std::string& line) = 0;
    virtual void ShowError(const std::string& message) = 0;
};

}  // namespace convert
