/*
 * Creates a zero-sized window that stands for the program on the task bar and hands activation,
 * focus and close on to the main form. WindowProc finds its object through the window's user data,
 * and forwards nothing until SetMainForm has named a form that still exists.
 */
#include "app/win32/ApplicationWindow.h"

#include <stdexcept>

namespace app::win32 {
namespace {

constexpr char kApplicationClass[] = "TApplication";

}  // namespace

ApplicationWindow::ApplicationWindow(HINSTANCE instance, const std::string& title) {
    WNDCLASSA window_class{};
    window_class.lpfnWndProc = WindowProc;
    window_class.hInstance = instance;
    window_class.hIcon = ::LoadIconA(instance, "REELMATE_ICON");
    window_class.lpszClassName = kApplicationClass;
    ::RegisterClassA(&window_class);
    // Shown, so that it has its task bar button, but of no size, in the
    // middle of the screen where a minimise or restore animates from.
    window_ = ::CreateWindowExA(0, kApplicationClass, title.c_str(),
                                WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX,
                                ::GetSystemMetrics(SM_CXSCREEN) / 2, ::GetSystemMetrics(SM_CYSCREEN) / 2,
                                0, 0, nullptr, nullptr, instance, this);
    if (!window_) throw std::runtime_error("Reelmate's application window could not be created");
    ::ShowWindow(window_, SW_SHOWNOACTIVATE);
}

ApplicationWindow::~ApplicationWindow() {
    // Windows may have destroyed the window already; destroying it here takes the windows it owns
    // with it.
    if (::IsWindow(window_)) ::DestroyWindow(window_);
}

LRESULT CALLBACK ApplicationWindow::WindowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
    // WM_NCCREATE carries the pointer given to CreateWindowExA; messages that come before it find
    // no object and get the default handling.
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTA*>(l);
        ::SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<ApplicationWindow*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
    HWND form = self ? self->main_form_ : nullptr;
    if (form && ::IsWindow(form)) {
        switch (message) {
            // A nonzero high word means this window is minimised, and then the default handling
            // runs.
            case WM_ACTIVATE:
                // Activated from the task bar or Alt+Tab: the form is what the user wants.
                if (LOWORD(w) != WA_INACTIVE && !HIWORD(w) && ::IsWindowEnabled(form)) {
                    ::SetActiveWindow(form);
                    return 0;
                }
                break;
            case WM_SETFOCUS:
                // A disabled form, as while a message box is open over it, is left alone.
                if (::IsWindowEnabled(form)) ::SetActiveWindow(form);
                return 0;
            case WM_CLOSE:
                ::SendMessageA(form, WM_CLOSE, 0, 0);
                // This window stays: the form decides what a close does.
                return 0;
            default:
                break;
        }
    }
    return ::DefWindowProcA(window, message, w, l);
}

}  // namespace app::win32
