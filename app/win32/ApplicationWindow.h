#pragma once
// The application's own window: never seen itself, it carries the
// application title on the task bar and in Alt+Tab, and owns the main form,
// which as a tool window has no button of its own. Activating it (from the
// task bar) activates the form; closing it closes the form.

#include <windows.h>

#include <string>

namespace app::win32 {

class ApplicationWindow {
public:
    ApplicationWindow(HINSTANCE instance, const std::string& title);
    ApplicationWindow(const ApplicationWindow&) = delete;
    ApplicationWindow& operator=(const ApplicationWindow&) = delete;
    ~ApplicationWindow();

    HWND window() const { return window_; }
    // The form that takes the activation and the close.
    void SetMainForm(HWND form) { main_form_ = form; }

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM w, LPARAM l);

    HWND window_ = nullptr;
    HWND main_form_ = nullptr;
};

}  // namespace app::win32
