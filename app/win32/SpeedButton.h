#pragma once
// A flat speed button on a standard BUTTON: drawn without a frame until the
// mouse is over it, pressed by the mouse or by its accelerator, and never
// taking the keyboard focus. It reports clicks as a button does (BN_CLICKED).

#include <windows.h>

namespace app::win32 {

// Makes `button` (a BS_OWNERDRAW button) a flat speed button.
void MakeSpeedButton(HWND button);

// Draws a speed button for its parent's WM_DRAWITEM; false for other controls.
bool DrawSpeedButton(const DRAWITEMSTRUCT& item);

}  // namespace app::win32
