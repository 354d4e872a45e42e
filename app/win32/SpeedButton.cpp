/*
 * Subclasses a standard button so that it handles the mouse itself and leaves the focus where it
 * was. SpeedButtonProc keeps the hot and pressed states as window properties, a change of either
 * asks for a repaint, and DrawSpeedButton reads them when the parent passes on WM_DRAWITEM. A
 * release over the pressed button becomes a BN_CLICKED to the parent. MakeSpeedButton has to run
 * first, since both the procedure and the drawing look for the property it sets.
 */
#include "app/win32/SpeedButton.h"

#include <string>

namespace app::win32 {
namespace {

constexpr char kOldProc[] = "speed.proc";
constexpr char kHot[] = "speed.hot";
constexpr char kPressed[] = "speed.pressed";

bool Has(HWND button, const char* state) { return ::GetPropA(button, state) != nullptr; }

void Set(HWND button, const char* state, bool on) {
    // Without a change there is no repaint, so mouse moves over a hot button do not make it
    // flicker.
    if (Has(button, state) == on) return;
    if (on) {
        ::SetPropA(button, state, reinterpret_cast<HANDLE>(1));
    } else {
        ::RemovePropA(button, state);
    }
    ::InvalidateRect(button, nullptr, TRUE);
}

bool CursorInside(HWND button, LPARAM l) {
    RECT area{};
    ::GetClientRect(button, &area);
    // The casts keep the sign: with the mouse captured, a cursor 5 pixels left of the button
    // arrives as 65531 and must read as -5.
    const POINT at{static_cast<short>(LOWORD(l)), static_cast<short>(HIWORD(l))};
    return ::PtInRect(&area, at) != 0;
}

void Click(HWND button) {
    const int id = ::GetDlgCtrlID(button);
    ::SendMessageA(::GetParent(button), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                   reinterpret_cast<LPARAM>(button));
}

LRESULT CALLBACK SpeedButtonProc(HWND button, UINT message, WPARAM w, LPARAM l) {
    const auto old = reinterpret_cast<WNDPROC>(::GetPropA(button, kOldProc));
    switch (message) {
        // The button's own handling of these would take the focus.
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            ::SetCapture(button);
            Set(button, kPressed, true);
            return 0;
        case WM_LBUTTONUP: {
            // Read first, because the next two steps clear the state and release the capture.
            const bool was_pressed = Has(button, kPressed) && ::GetCapture() == button;
            Set(button, kPressed, false);
            if (::GetCapture() == button) ::ReleaseCapture();
            // BM_CLICK (the accelerator) comes without a place: it is a click.
            if (was_pressed && (l == 0 || CursorInside(button, l))) Click(button);
            return 0;
        }
        case WM_MOUSEMOVE:
            // One request yields a single WM_MOUSELEAVE, so tracking is asked for again whenever
            // the button is not hot.
            if (!Has(button, kHot)) {
                TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, button, 0};
                ::TrackMouseEvent(&track);
            }
            Set(button, kHot, CursorInside(button, l));
            return 0;
        case WM_MOUSELEAVE:
            Set(button, kHot, false);
            return 0;
        case WM_CAPTURECHANGED:
            // Losing the capture abandons the press, so a later release is no click.
            Set(button, kPressed, false);
            return 0;
        case WM_SETFOCUS:
            // Whoever hands the focus over gets it back.
            if (w && ::IsWindow(reinterpret_cast<HWND>(w))) ::SetFocus(reinterpret_cast<HWND>(w));
            return 0;
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_CHAR:
            return 0;
        case WM_NCDESTROY:
            ::RemovePropA(button, kHot);
            ::RemovePropA(button, kPressed);
            ::RemovePropA(button, kOldProc);
            ::SetWindowLongPtrA(button, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(old));
            // The local copy of the old procedure still serves the last call below, after its
            // property is gone.
            break;
        default:
            break;
    }
    return ::CallWindowProcA(old, button, message, w, l);
}

}  // namespace

void MakeSpeedButton(HWND button) {
    const LONG_PTR old = ::SetWindowLongPtrA(button, GWLP_WNDPROC,
                                             reinterpret_cast<LONG_PTR>(SpeedButtonProc));
    ::SetPropA(button, kOldProc, reinterpret_cast<HANDLE>(old));
}

bool DrawSpeedButton(const DRAWITEMSTRUCT& item) {
    if (item.CtlType != ODT_BUTTON || !::GetPropA(item.hwndItem, kOldProc)) return false;
    RECT area = item.rcItem;
    ::FillRect(item.hDC, &area, ::GetSysColorBrush(COLOR_BTNFACE));
    // Both are needed: dragged off the button, a press is no longer drawn sunken, just as letting
    // go there does not click.
    const bool pressed = Has(item.hwndItem, kPressed) && Has(item.hwndItem, kHot);
    if (pressed) {
        ::DrawEdge(item.hDC, &area, BDR_SUNKENOUTER, BF_RECT);
    } else if (Has(item.hwndItem, kHot)) {
        ::DrawEdge(item.hDC, &area, BDR_RAISEDINNER, BF_RECT);
    }
    const int length = ::GetWindowTextLengthA(item.hwndItem);
    // One more for the terminating null, which the resize drops again.
    std::string caption(static_cast<std::size_t>(length) + 1, '\0');
    ::GetWindowTextA(item.hwndItem, caption.data(), length + 1);
    caption.resize(static_cast<std::size_t>(length));
    if (pressed) ::OffsetRect(&area, 1, 1);
    ::SetBkMode(item.hDC, TRANSPARENT);
    ::SetTextColor(item.hDC, ::GetSysColor((item.itemState & ODS_DISABLED) ? COLOR_GRAYTEXT
                                                                           : COLOR_BTNTEXT));
    ::DrawTextA(item.hDC, caption.c_str(), length, &area, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    return true;
}

}  // namespace app::win32
