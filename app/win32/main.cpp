#include <windows.h>

#include <exception>

#include "app/win32/Win32Form.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    try {
        TReelmate_form Reelmate_form(instance, LoadFormResource(instance));
        MSG message;
        while (::GetMessageA(&message, nullptr, 0, 0) > 0) Reelmate_form.Process(message);
        return 0;
    } catch (const std::exception& error) {
        // Start-up failed: say why, then end as a normal exit does.
        ShowErrorBox(nullptr, error.what());
        return 0;
    }
}
