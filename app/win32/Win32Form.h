#pragma once
// The main window on Windows: native controls built from the same layout
// description as every other form, with the dialog manager's keyboard
// handling. The handlers read the controls and call the conversion command.

#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "app/FormDescription.h"
#include "app/win32/ApplicationWindow.h"
#include "convert/ConversionCommand.h"
#include "convert/ConversionWindow.h"

class TReelmate_form : public convert::ConversionWindow {
public:
    // Loads the layout from the program's resource TREELMATE_FORM and shows
    // the window; throws when the resource is missing or damaged.
    explicit TReelmate_form(HINSTANCE instance, const app::FormObject& layout);
    TReelmate_form(const TReelmate_form&) = delete;
    TReelmate_form& operator=(const TReelmate_form&) = delete;
    ~TReelmate_form() override;

    HWND window() const { return window_; }
    // The window that carries the application title on the task bar.
    HWND application_window() const { return application_.window(); }
    // The control of that name, or nullptr.
    HWND Control(const std::string& name) const;
    std::string ControlText(const std::string& name) const;

    // One message of the loop: our tab order, then the dialog manager, then
    // the window procedures. Returns false for WM_QUIT.
    bool Process(MSG& message);

    void exit_btnClick();
    void convert_btnClick(HWND sender);
    void SpeedButton3Click();
    void SpeedButton5Click();

    std::string FieldText(convert::Field field) const override;
    bool IsChecked(convert::SpeedlockButton button) const override;
    void ClearLog() override;
    void AddLogLine(const std::string& line) override;
    void ShowError(const std::string& message) override;

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM w, LPARAM l);
    static LRESULT CALLBACK PanelProc(HWND window, UINT message, WPARAM w, LPARAM l);
    LRESULT Handle(UINT message, WPARAM w, LPARAM l);
    // A font as the layout gives it; what a control does not name it takes
    // from its parent.
    struct FontChoice {
        std::string name = "Verdana";
        int height = -11;
        bool bold = false;
        bool italic = false;
    };
    static FontChoice Inherit(FontChoice font, const app::FormObject& object);

    void Build(const app::FormObject& object, HWND parent, const FontChoice& parent_font);
    void BuildChildren(const app::FormObject& object, HWND parent, const FontChoice& font);
    std::string FirstRadio(HWND parent) const;
    void Command(HWND control, int code);
    void Arrange();
    bool Tab(const MSG& message);
    bool IsEscape(const MSG& message) const;
    bool PickFile(const std::string& dialog, std::string& chosen);
    HFONT Font(const FontChoice& choice);

    HINSTANCE instance_;
    app::win32::ApplicationWindow application_;
    app::FormObject layout_;
    HWND window_ = nullptr;
    std::map<std::string, HWND> controls_;
    std::map<HWND, std::string> names_;
    std::map<HWND, std::string> handlers_;
    std::map<std::string, HFONT> fonts_;
    std::vector<std::string> tab_cycle_;
    HWND last_focus_ = nullptr;
    std::map<HWND, std::string> first_radio_;
    void FlushLog();
    int log_lines_ = 0;
    std::string pending_log_;
    convert::FormBuffers buffers_;
};

// The layout stored in the program's resources.
app::FormObject LoadFormResource(HINSTANCE instance);

// The application's title: the program file's name without its extension.
std::string ApplicationTitle();

void ShowErrorBox(HWND owner, const std::string& message);
