/*
 * Builds a native window from a parsed layout description and runs it. The constructor creates the
 * form and walks the layout tree, making one control per entry and recording it by name, so that
 * later code finds controls by name and click handlers by window handle. Messages pass through
 * Process first, which settles the keyboard, then reach the window procedure; panels hand their
 * controls' notifications up to the form, and clicks end in the handlers. A conversion reads the
 * fields through the form and adds log lines, which stay in memory until a flush puts them into
 * the pane. The layout must be loaded before the form is constructed, and the form outlives its
 * own window.
 */
#include "app/win32/Win32Form.h"

#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <functional>
#include <stdexcept>

#include "app/RecordingFilter.h"
#include "app/win32/SpeedButton.h"
#include "convert/FileNameRules.h"
#include "platform/ErrorText.h"
#include "platform/Files.h"

namespace {

constexpr char kFormClass[] = "TReelmate_form";
constexpr char kPanelClass[] = "ReelmatePanel";
// Ids start well above IDOK (1) and IDCANCEL (2), which the dialog manager sends by itself. Build
// adds the number of controls recorded so far; the form is recorded first, so the first child gets
// 101.
constexpr int kFirstId = 100;

// A null handle has length 0 and so reads as an empty string; ControlText relies on this for a
// name that is not in the layout.
std::string Text(HWND control) {
    const int size = ::GetWindowTextLengthA(control);
    // One byte more than the text, for the terminating zero that GetWindowTextA writes; the resize
    // drops it again.
    std::string text(static_cast<std::size_t>(size) + 1, '\0');
    ::GetWindowTextA(control, text.data(), size + 1);
    text.resize(static_cast<std::size_t>(size));
    return text;
}

// How Arrange places a control: 1 top band, 2 bottom band, 3 the rest, 0 as
// the layout put it.
INT_PTR AlignCode(const std::string& align) {
    // The code is stored as a window property. GetPropA gives 0 for a window without the property,
    // so 0 has to keep meaning "not aligned".
    if (align == "alTop") return 1;
    if (align == "alBottom") return 2;
    if (align == "alClient") return 3;
    return 0;
}

// Panels pass what their controls say on to the form.
LRESULT ForwardToForm(HWND panel, UINT message, WPARAM w, LPARAM l) {
    // GA_ROOT climbs the whole parent chain, so a panel inside a panel reaches the form in one
    // step. It stops at the form, because the application window is its owner and not its parent.
    // The result goes back to the sender, which needs it for the colour and drawing messages.
    HWND form = ::GetAncestor(panel, GA_ROOT);
    return ::SendMessageA(form, message, w, l);
}

// The sizes are compared first, since std::equal would otherwise read past the end of a shorter b.
// The casts keep characters above 127 from reaching tolower as negative numbers, which is
// undefined.
bool SameIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Windows adds the default extension as the layout gives it ("game.CDT"),
// wine in lower case: a file that is there keeps the extension it has on
// disk ("game.cdt"), as on the Qt form.
std::string ExtensionAsOnDisk(const std::string& chosen, const std::string& extension) {
    // The dot must belong to the file name and not to a folder: in "C:\my.dir\game" the last dot
    // is at 5 and the name begins at 10, so the path is returned as it is. Without any separator
    // npos + 1 wraps to 0 and every dot counts.
    const auto dot = chosen.rfind('.');
    if (extension.empty() || dot == std::string::npos || dot < chosen.find_last_of("\\/") + 1 ||
        !SameIgnoringCase(chosen.substr(dot + 1), extension)) {
        return chosen;
    }
    WIN32_FIND_DATAA found{};
    HANDLE search = ::FindFirstFileA(chosen.c_str(), &found);
    // A file that does not exist yet, as is usual when saving, keeps the name the dialog gave.
    if (search == INVALID_HANDLE_VALUE) return chosen;
    ::FindClose(search);
    const std::string on_disk = found.cFileName;
    const std::string typed_name = chosen.substr(chosen.find_last_of("\\/") + 1);
    // The stem includes the dot. For "game.CDT" with extension "CDT" it is 8 - 3 = 5, "game."; if
    // the disk holds "game.cdt", substr(5) supplies "cdt".
    const std::size_t stem = typed_name.size() - extension.size();
    // Only the extension may be replaced. If the stem differs in any way, even in case or because
    // the search returned a long name for a short one, the chosen name stands.
    if (on_disk.size() != typed_name.size() || on_disk.compare(0, stem, typed_name, 0, stem) != 0) {
        return chosen;
    }
    return chosen.substr(0, dot + 1) + on_disk.substr(stem);
}

}  // namespace

std::string ApplicationTitle() {
    char path[MAX_PATH] = {};
    ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string name = path;
    // The folder goes first, so that a dot in a folder name cannot cut the title when the program
    // file has no extension. "C:\Tools\game.exe" becomes "game.exe" and then "game".
    if (const auto slash = name.find_last_of("\\/"); slash != std::string::npos) name.erase(0, slash + 1);
    if (const auto dot = name.rfind('.'); dot != std::string::npos) name.erase(dot);
    return name;
}

void ShowErrorBox(HWND owner, const std::string& message) {
    ::MessageBoxA(owner, platform::WithFullStop(message).c_str(), ApplicationTitle().c_str(),
                  MB_ICONERROR | MB_OK);
}

app::FormObject LoadFormResource(HINSTANCE instance) {
    HRSRC found = ::FindResourceA(instance, "TREELMATE_FORM", MAKEINTRESOURCEA(10));  // RT_RCDATA
    // Each step passes a null on, so a failure to find, load or lock the resource ends in the
    // single throw below. Resource memory belongs to the module and is not freed here.
    HGLOBAL loaded = found ? ::LoadResource(instance, found) : nullptr;
    const char* text = loaded ? static_cast<const char*>(::LockResource(loaded)) : nullptr;
    if (!text) {
        throw app::FormDescriptionError(
            "Reelmate's window layout is missing from the program; reinstall Reelmate");
    }
    // The length comes from SizeofResource because resource data has no terminating zero to stop
    // at.
    app::FormObject layout =
        app::ParseFormDescription(std::string_view(text, ::SizeofResource(instance, found)));
    app::TakeRecordingFilter(layout);
    return layout;
}

// The application window is made in the initialiser list because the form needs it as its owner,
// and member order destroys it only after the destructor body has destroyed the form's window. The
// layout is copied, since the size limits and the file dialogs are read from it long after
// construction.
TReelmate_form::TReelmate_form(HINSTANCE instance, const app::FormObject& layout)
    : instance_(instance),
      application_(instance, ApplicationTitle()),
      layout_(layout),
      tab_cycle_(layout.Items("TabCycle")) {
    INITCOMMONCONTROLSEX common{sizeof common, ICC_UPDOWN_CLASS | ICC_STANDARD_CLASSES};
    ::InitCommonControlsEx(&common);

    WNDCLASSA form_class{};
    form_class.lpfnWndProc = WindowProc;
    form_class.hInstance = instance;
    form_class.hCursor = ::LoadCursor(nullptr, IDC_ARROW);
    // A class background may be a system colour index plus one in place of a brush handle.
    form_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    form_class.hIcon = ::LoadIconA(instance, "REELMATE_ICON");
    form_class.lpszClassName = kFormClass;
    ::RegisterClassA(&form_class);
    WNDCLASSA panel_class = form_class;
    panel_class.lpfnWndProc = PanelProc;
    panel_class.hIcon = nullptr;
    panel_class.lpszClassName = kPanelClass;
    ::RegisterClassA(&panel_class);

    // The last argument, this, arrives in WM_NCCREATE, where WindowProc ties the window to the
    // object. The tool window style keeps the form off the task bar, and WS_EX_CONTROLPARENT lets
    // the dialog manager move among the children.
    window_ = ::CreateWindowExA(WS_EX_TOOLWINDOW | WS_EX_CONTROLPARENT, kFormClass,
                                layout.Text("Caption").c_str(),
                                WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_CLIPCHILDREN,
                                CW_USEDEFAULT, CW_USEDEFAULT, static_cast<int>(layout.Number("Width")),
                                static_cast<int>(layout.Number("Height")), application_.window(),
                                nullptr, instance, this);
    if (!window_) throw std::runtime_error("Reelmate's window could not be created");
    application_.SetMainForm(window_);
    // The form is found by name like a control, but it is not entered in names_, so Command does
    // not take it for one.
    controls_[layout.name] = window_;
    BuildChildren(layout, window_, Inherit(FontChoice{}, layout));
    // Controls placed on the window itself lie over the bands.
    for (HWND child = ::GetWindow(window_, GW_CHILD); child;) {
        // The next sibling is fetched before the child is moved: raising a child changes the order
        // being walked, and going on from its new place would lead back to children already
        // visited.
        HWND next = ::GetWindow(child, GW_HWNDNEXT);
        if (!::GetPropA(child, "align")) {
            ::SetWindowPos(child, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        }
        child = next;
    }

    // Bind each up-down to its edit once both exist.
    std::function<void(const app::FormObject&)> bind = [&](const app::FormObject& object) {
        // This is a second pass because an up-down may come before its edit in the layout. The
        // order of the messages matters: the position is limited to the range, and setting it
        // writes the number into the buddy edit, so buddy and range must be in place first.
        if (object.class_name == "TUpDown") {
            HWND updown = Control(object.name);
            ::SendMessageA(updown, UDM_SETBUDDY, reinterpret_cast<WPARAM>(Control(object.Text("Associate"))), 0);
            ::SendMessageA(updown, UDM_SETRANGE32, static_cast<WPARAM>(object.Number("Min")),
                           static_cast<LPARAM>(object.Number("Max")));
            ::SendMessageA(updown, UDM_SETPOS32, 0, static_cast<LPARAM>(object.Number("Position")));
        }
        for (const auto& child : object.children) bind(child);
    };
    bind(layout);
    // The WM_SIZE sent while the window was being created found no children, so the bands are
    // placed here, before the window is shown.
    Arrange();
    ::ShowWindow(window_, SW_SHOW);
    ::UpdateWindow(window_);
    ::SetFocus(Control(tab_cycle_.empty() ? layout.name : tab_cycle_.front()));
}

TReelmate_form::~TReelmate_form() {
    // After a normal close the window is already gone; it still exists when an exception ends the
    // message loop. It must go before the fonts, which its controls use, and while the members are
    // alive, because WM_DESTROY still reaches Handle.
    if (::IsWindow(window_)) ::DestroyWindow(window_);
    for (auto& [key, font] : fonts_) ::DeleteObject(font);
}

HWND TReelmate_form::Control(const std::string& name) const {
    const auto found = controls_.find(name);
    return found == controls_.end() ? nullptr : found->second;
}

std::string TReelmate_form::ControlText(const std::string& name) const { return Text(Control(name)); }

TReelmate_form::FontChoice TReelmate_form::Inherit(FontChoice font, const app::FormObject& object) {
    // The parent's value serves as the default, so only what the object names is changed, and only
    // in this copy.
    font.name = object.Text("Font.Name", font.name);
    font.height = static_cast<int>(object.Number("Font.Height", font.height));
    // A style list replaces the parent's as a whole: under a bold parent, a list with only
    // fsItalic gives italic and not bold. Without a list both flags are inherited.
    if (object.Find("Font.Style")) {
        font.bold = object.HasItem("Font.Style", "fsBold");
        font.italic = object.HasItem("Font.Style", "fsItalic");
    }
    return font;
}

HFONT TReelmate_form::Font(const FontChoice& choice) {
    // Controls with the same choice share one font; bold Verdana of height -11 has the key
    // "Verdana/-11b". The map owns the handles until the destructor deletes them, so callers must
    // not.
    const std::string key = choice.name + "/" + std::to_string(choice.height) +
                            (choice.bold ? "b" : "") + (choice.italic ? "i" : "");
    // The reference lets the new handle go straight into the map. If CreateFontA fails the entry
    // stays null, and the next request tries again.
    HFONT& font = fonts_[key];
    if (!font) {
        const DWORD pitch = choice.name == "Lucida Console" ? FIXED_PITCH | FF_MODERN
                                                            : DEFAULT_PITCH | FF_SWISS;
        // A negative height asks for the height of the characters, a positive one for that of the
        // whole cell. Pitch and family guide the substitute when the named font is not installed.
        font = ::CreateFontA(choice.height, 0, 0, 0, choice.bold ? FW_BOLD : FW_NORMAL,
                             choice.italic, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, pitch, choice.name.c_str());
    }
    return font;
}

void TReelmate_form::BuildChildren(const app::FormObject& object, HWND parent,
                                   const FontChoice& font) {
    first_radio_[parent].clear();
    for (const auto& child : object.children) {
        if (child.class_name != "TRadioButton") continue;
        // The name is recorded before Build is called, because Build asks FirstRadio whether this
        // button must open the group with WS_GROUP.
        if (first_radio_[parent].empty()) first_radio_[parent] = child.name;
        Build(child, parent, font);
    }
    for (const auto& child : object.children) {
        if (child.class_name != "TRadioButton") Build(child, parent, font);
    }
}

std::string TReelmate_form::FirstRadio(HWND parent) const {
    const auto found = first_radio_.find(parent);
    return found == first_radio_.end() ? std::string() : found->second;
}

// Creates one control and then, through BuildChildren, everything inside it. Positions are
// relative to the parent window, and the font handed down is already merged with the object's own.
void TReelmate_form::Build(const app::FormObject& object, HWND parent,
                           const FontChoice& parent_font) {
    const std::string& kind = object.class_name;
    if (kind == "TOpenDialog" || kind == "TSaveDialog") return;  // run by PickFile

    const FontChoice font = Inherit(parent_font, object);

    const int left = static_cast<int>(object.Number("Left"));
    const int top = static_cast<int>(object.Number("Top"));
    const int width = static_cast<int>(object.Number("Width"));
    const int height = static_cast<int>(object.Number("Height"));
    const std::string caption = object.Text("Caption");
    const int id = kFirstId + static_cast<int>(controls_.size());
    // STATIC serves the labels; the other known kinds choose their own class below.
    const char* window_class = "STATIC";
    DWORD style = WS_CHILD | WS_VISIBLE;
    DWORD ex_style = 0;
    std::string text = caption;

    if (kind == "TPanel" || kind == "TGroupBox") {
        // A group box is a panel too, with its frame added as a child, so that PanelProc passes on
        // the notifications of the controls inside. The panel class paints no text, and the
        // caption goes to the frame.
        window_class = kPanelClass;
        style |= WS_CLIPSIBLINGS;
        ex_style = WS_EX_CONTROLPARENT;
        text.clear();
    } else if (kind == "TLabel") {
        // SS_NOPREFIX shows an ampersand as itself and does not make it an accelerator mark.
        style |= SS_LEFTNOWORDWRAP | SS_NOPREFIX;
    } else if (kind == "TSpeedButton") {
        window_class = "BUTTON";
        // Speed buttons get no WS_TABSTOP. Command depends on this: it does not remember them as
        // the last focus.
        style |= object.Flag("Flat") ? BS_OWNERDRAW : BS_PUSHBUTTON;
    } else if (kind == "TEdit") {
        window_class = "EDIT";
        style |= WS_TABSTOP | WS_GROUP | ES_AUTOHSCROLL;
        ex_style = WS_EX_CLIENTEDGE;
        text = object.Text("Text");
    } else if (kind == "TUpDown") {
        window_class = UPDOWN_CLASSA;
        // UDS_NOTHOUSANDS writes 1000 and not 1,000, so the edit holds plain digits for whoever
        // reads its text.
        style |= UDS_SETBUDDYINT | UDS_ARROWKEYS | UDS_NOTHOUSANDS;
        text.clear();
    } else if (kind == "TRadioButton") {
        window_class = "BUTTON";
        // BS_NOTIFY: the form learns of its focus, to give it back after a command.
        style |= BS_AUTORADIOBUTTON | BS_NOTIFY;
        // The checked button starts as the tab stop of its group; Command moves the style when
        // another is clicked.
        if (object.Flag("Checked")) style |= WS_TABSTOP;
        // The buttons of a box are made first, so that they form one group.
        if (object.name == FirstRadio(parent)) style |= WS_GROUP;
    } else if (kind == "TMemo") {
        window_class = "EDIT";
        // An edit with several lines wraps unless it scrolls sideways, so ES_AUTOHSCROLL is what
        // turns WordWrap off.
        style |= WS_TABSTOP | WS_GROUP | ES_MULTILINE | ES_AUTOVSCROLL | WS_VSCROLL |
                 (object.Flag("ReadOnly") ? ES_READONLY : 0) |
                 (object.Flag("WordWrap", true) ? 0 : ES_AUTOHSCROLL);
        ex_style = WS_EX_CLIENTEDGE;
        text.clear();
    } else {
        throw app::FormDescriptionError("The window layout names an unknown kind of control, " + kind +
                                        ", for " + object.name);
    }

    HWND control = ::CreateWindowExA(ex_style, window_class, text.c_str(), style, left, top, width,
                                     height, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                     instance_, nullptr);
    if (!control) throw std::runtime_error("The control " + object.name + " could not be created");
    // The two maps are kept in step for the controls made here. Names must be distinct, as a
    // second control of the same name would take the first one's place in controls_.
    controls_[object.name] = control;
    names_[control] = object.name;
    if (kind == "TSpeedButton" && object.Flag("Flat")) app::win32::MakeSpeedButton(control);
    // The report of a long tape is shown whole, beyond the edit's default limit.
    if (kind == "TMemo") ::SendMessageA(control, EM_SETLIMITTEXT, 0, 0);
    ::SendMessageA(control, WM_SETFONT,
                   reinterpret_cast<WPARAM>(Font(font)),
                   TRUE);
    if (const auto handler = object.Text("OnClick"); !handler.empty()) handlers_[control] = handler;
    if (kind == "TRadioButton" && object.Flag("Checked")) {
        ::SendMessageA(control, BM_SETCHECK, BST_CHECKED, 0);
    }
    if (kind == "TLabel" && object.Flag("AutoSize", true)) {
        // Labels grow to fit their text, whatever font stands in for the named one.
        HDC dc = ::GetDC(control);
        // A fresh device context measures with the system font, so the control's font is selected
        // first. The old one is put back before the release.
        HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HGDIOBJ>(::SendMessageA(control, WM_GETFONT, 0, 0)));
        SIZE extent{};
        ::GetTextExtentPoint32A(dc, caption.c_str(), static_cast<int>(caption.size()), &extent);
        ::SelectObject(dc, old);
        ::ReleaseDC(control, dc);
        // Labels are only widened: a text of 72 pixels in a label of 60 makes it 72, while a
        // shorter text leaves the layout's width alone.
        if (extent.cx > width) {
            ::SetWindowPos(control, nullptr, 0, 0, extent.cx, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    if (kind == "TGroupBox") {
        // The frame and caption, behind the controls of the box.
        HWND frame = ::CreateWindowExA(0, "BUTTON", caption.c_str(), WS_CHILD | WS_VISIBLE | BS_GROUPBOX,
                                       0, 0, width, height, control, nullptr, instance_, nullptr);
        ::SendMessageA(frame, WM_SETFONT,
                       reinterpret_cast<WPARAM>(Font(font)),
                       TRUE);
        // The frame is not entered in names_, so Command ignores it. The suffix lets it be found
        // again once the children exist and it must go behind them.
        controls_[object.name + ".frame"] = frame;
    }
    BuildChildren(object, control, font);
    if (kind == "TGroupBox") {
        ::SetWindowPos(Control(object.name + ".frame"), HWND_BOTTOM, 0, 0, 0, 0,
                       SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
    // The constructor and Arrange read this property, and both look only at direct children of the
    // form; on deeper controls it has no effect.
    if (const INT_PTR align = AlignCode(object.Text("Align")); align != 0) {
        ::SetPropA(control, "align", reinterpret_cast<HANDLE>(align));
    }
}

// Stacks the top bands downwards and the bottom bands upwards in sibling order, each keeping its
// height, then gives the rest to the filling child. With a client height of 400, a top band of 40
// and a bottom band of 30, the filler gets y 40 and height 330.
void TReelmate_form::Arrange() {
    RECT client{};
    ::GetClientRect(window_, &client);
    int top = 0;
    int bottom = client.bottom;
    HWND fill = nullptr;
    for (HWND child = ::GetWindow(window_, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        RECT place{};
        ::GetWindowRect(child, &place);
        const int height = place.bottom - place.top;
        switch (reinterpret_cast<INT_PTR>(::GetPropA(child, "align"))) {
            case 1:
                ::MoveWindow(child, 0, top, client.right, height, TRUE);
                top += height;
                break;
            case 2:
                bottom -= height;
                ::MoveWindow(child, 0, bottom, client.right, height, TRUE);
                break;
            // The filler waits until the loop has seen every band; if several ask for the rest,
            // the last one gets it.
            case 3: fill = child; break;
            default: break;
        }
    }
    // In a window lower than its bands the difference turns negative, and the filler gets height
    // 0.
    if (fill) ::MoveWindow(fill, 0, top, client.right, std::max(0, bottom - top), TRUE);
}

LRESULT CALLBACK TReelmate_form::WindowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTA*>(l);
        ::SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        // Messages reach Handle before CreateWindowExA has returned, and Handle uses window_, so
        // it is set here already.
        static_cast<TReelmate_form*>(create->lpCreateParams)->window_ = window;
    }
    auto* form = reinterpret_cast<TReelmate_form*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
    // A window with a sizing frame gets WM_GETMINMAXINFO before WM_NCCREATE, when no object is
    // attached yet.
    if (!form) return ::DefWindowProcA(window, message, w, l);
    return form->Handle(message, w, l);
}

LRESULT CALLBACK TReelmate_form::PanelProc(HWND window, UINT message, WPARAM w, LPARAM l) {
    switch (message) {
        // Controls notify their direct parent, so without this forwarding the form would hear
        // nothing from the controls on its panels.
        case WM_COMMAND:
        case WM_NOTIFY:
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN:
        case WM_DRAWITEM:
            return ForwardToForm(window, message, w, l);
        default:
            return ::DefWindowProcA(window, message, w, l);
    }
}

LRESULT TReelmate_form::Handle(UINT message, WPARAM w, LPARAM l) {
    switch (message) {
        case WM_COMMAND:
            // For a control's notification l is its handle. Commands the dialog manager makes up
            // without a control carry null, which Command does not find and drops.
            Command(reinterpret_cast<HWND>(l), HIWORD(w));
            return 0;
        case WM_SIZE:
            Arrange();
            return 0;
        case WM_DRAWITEM:
            return app::win32::DrawSpeedButton(*reinterpret_cast<const DRAWITEMSTRUCT*>(l)) ? TRUE : FALSE;
        case WM_GETMINMAXINFO: {
            auto* limits = reinterpret_cast<MINMAXINFO*>(l);
            const int min_width = static_cast<int>(layout_.Number("Constraints.MinWidth", 0));
            const int max_width = static_cast<int>(layout_.Number("Constraints.MaxWidth", 0));
            // A limit that is absent or 0 leaves the value Windows has filled in.
            if (min_width > 0) limits->ptMinTrackSize.x = min_width;
            if (max_width > 0) limits->ptMaxTrackSize.x = max_width;
            const int min_height = static_cast<int>(layout_.Number("Constraints.MinHeight", 0));
            if (min_height > 0) limits->ptMinTrackSize.y = min_height;
            return 0;
        }
        // Destroying the window brings WM_DESTROY, whose quit message ends the loop in WinMain.
        // The form object is destroyed only after that.
        case WM_CLOSE:
            ::DestroyWindow(window_);
            return 0;
        case WM_DESTROY:
            ::PostQuitMessage(0);
            return 0;
        default:
            return ::DefWindowProcA(window_, message, w, l);
    }
}

void TReelmate_form::Command(HWND control, int code) {
    const auto name = names_.find(control);
    if (name == names_.end()) return;
    if (code == EN_SETFOCUS || code == BN_SETFOCUS) {
        // A radio button gets the focus before the click makes it a tab stop.
        const LONG style = ::GetWindowLongA(control, GWL_STYLE);
        // Push and speed buttons fail this test, so last_focus_ still names the field the user was
        // in when a button was pressed.
        if ((style & WS_TABSTOP) || (style & 0x0F) == BS_AUTORADIOBUTTON) last_focus_ = control;
        return;
    }
    if (code != BN_CLICKED) return;
    if ((::GetWindowLongA(control, GWL_STYLE) & 0x0F) == BS_AUTORADIOBUTTON) {
        // Only the checked radio button of the group is a tab stop.
        for (HWND sibling = ::GetWindow(::GetParent(control), GW_CHILD); sibling;
             sibling = ::GetWindow(sibling, GW_HWNDNEXT)) {
            // The low four bits hold the button type. The mask also meets labels, edits and
            // panels, but with the styles Build gives them none has the radio button's value
            // there.
            if ((::GetWindowLongA(sibling, GWL_STYLE) & 0x0F) != BS_AUTORADIOBUTTON) continue;
            LONG style = ::GetWindowLongA(sibling, GWL_STYLE);
            style = sibling == control ? (style | WS_TABSTOP) : (style & ~WS_TABSTOP);
            ::SetWindowLongA(sibling, GWL_STYLE, style);
        }
        return;
    }
    const auto handler = handlers_.find(control);
    if (handler == handlers_.end()) return;
    // Speed buttons take no focus: give it back to where it was.
    HWND focus = last_focus_;
    // An exception must not leave a window procedure through Windows' own frames, so a failed
    // command ends here as an error box.
    try {
        // Handlers are matched by the OnClick text of the layout, so renaming one means changing
        // both places. A name that matches none does nothing.
        if (handler->second == "exit_btnClick") exit_btnClick();
        if (handler->second == "convert_btnClick") convert_btnClick(control);
        if (handler->second == "SpeedButton3Click") SpeedButton3Click();
        if (handler->second == "SpeedButton5Click") SpeedButton5Click();
    } catch (const std::exception& error) {
        ShowError(error.what());
    }
    // After exit_btnClick the window and its controls are already destroyed, hence the test.
    if (focus && ::IsWindow(focus)) ::SetFocus(focus);
}

bool TReelmate_form::Tab(const MSG& message) {
    if (message.message != WM_KEYDOWN || message.wParam != VK_TAB || tab_cycle_.empty()) return false;
    // Tab with Ctrl or Alt is left to the normal handling.
    if (::GetKeyState(VK_CONTROL) < 0 || ::GetKeyState(VK_MENU) < 0) return false;
    const bool back = ::GetKeyState(VK_SHIFT) < 0;
    HWND focus = ::GetFocus();
    // The cycle's stops: the edits, the memo, and the checked radio button.
    std::vector<HWND> stops;
    for (const auto& name : tab_cycle_) {
        HWND control = Control(name);
        if (!control) continue;
        const bool radio = (::GetWindowLongA(control, GWL_STYLE) & 0x0F) == BS_AUTORADIOBUTTON;
        // A group of radio buttons thus counts as one stop, whichever button is checked at the
        // moment.
        if (radio && ::SendMessageA(control, BM_GETCHECK, 0, 0) != BST_CHECKED) continue;
        stops.push_back(control);
    }
    if (stops.empty()) return false;
    auto at = std::find(stops.begin(), stops.end(), focus);
    std::size_t next = 0;
    if (at != stops.end()) {
        const std::size_t i = static_cast<std::size_t>(at - stops.begin());
        // With four stops, going back from 0 gives (0 + 4 - 1) % 4 = 3, and going on from 3 gives
        // 0. The size is added before the subtraction because the index is unsigned.
        next = back ? (i + stops.size() - 1) % stops.size() : (i + 1) % stops.size();
    }
    ::SetFocus(stops[next]);
    // Controls with selectable text answer with this flag and get all of it selected, so typing
    // replaces the old value; radio buttons are left alone.
    if (::SendMessageA(stops[next], WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) {
        ::SendMessageA(stops[next], EM_SETSEL, 0, -1);
    }
    return true;
}

// Escape means nothing in the form; the dialog manager would otherwise let
// the log pane, a multi-line edit, turn it into a close.
bool TReelmate_form::IsEscape(const MSG& message) const {
    const bool key = message.message == WM_KEYDOWN || message.message == WM_KEYUP;
    return (key && message.wParam == VK_ESCAPE) || (message.message == WM_CHAR && message.wParam == 27);
}

bool TReelmate_form::Process(MSG& message) {
    if (message.message == WM_QUIT) return false;
    // Messages for other windows of the thread, such as the application window, go straight to
    // dispatch.
    if (::IsWindow(window_) && (message.hwnd == window_ || ::IsChild(window_, message.hwnd))) {
        if (IsEscape(message)) return true;
        // Tab must come before the dialog manager, which would move the focus by window order and
        // not by the layout's cycle.
        if (Tab(message)) return true;
        // A true result means the message has already been translated and dispatched; sending it
        // on would handle it twice.
        if (::IsDialogMessageA(window_, &message)) return true;
    }
    ::TranslateMessage(&message);
    ::DispatchMessageA(&message);
    return true;
}

// Takes the same path as the title bar's close button. SendMessageA waits, so the window is gone
// when this returns.
void TReelmate_form::exit_btnClick() { ::SendMessageA(window_, WM_CLOSE, 0, 0); }

void TReelmate_form::convert_btnClick(HWND sender) {
    // Any sender other than final_btn counts as convert_btn.
    const auto button = sender == Control("final_btn") ? convert::CommandButton::final_btn
                                                       : convert::CommandButton::convert_btn;
    convert::convert_btnClick(*this, button, buffers_);
    // The lines added during the command appear only now. If the command throws, this is skipped
    // and ShowError does the flush.
    FlushLog();
}

bool TReelmate_form::PickFile(const std::string& dialog, std::string& chosen) {
    const app::FormObject* description = layout_.FindObject(dialog);
    // An unknown dialog looks like a cancelled one to the caller, and chosen is left untouched.
    if (!description) return false;
    // "VOC Files|*.VOC" becomes "VOC Files\0*.VOC\0\0".
    std::string filter = description->Text("Filter");
    std::replace(filter.begin(), filter.end(), '|', '\0');
    // The filter list ends with an empty string, so the last pattern needs a second zero after its
    // own.
    filter.append(2, '\0');
    const std::string extension = description->Text("DefaultExt");
    const std::string initial = description->Text("InitialDir", ".");
    // The buffer is also input: its text would be offered as the file name, so it starts empty.
    char name[MAX_PATH] = {};

    OPENFILENAMEA pick{};
    pick.lStructSize = sizeof pick;
    pick.hwndOwner = window_;
    pick.lpstrFilter = filter.c_str();
    pick.lpstrFile = name;
    pick.nMaxFile = MAX_PATH;
    pick.lpstrInitialDir = initial.c_str();
    pick.lpstrDefExt = extension.c_str();
    pick.Flags = OFN_EXPLORER;
    const std::pair<const char*, DWORD> kOptions[] = {
        {"ofHideReadOnly", OFN_HIDEREADONLY}, {"ofNoChangeDir", OFN_NOCHANGEDIR},
        {"ofFileMustExist", OFN_FILEMUSTEXIST}, {"ofEnableSizing", OFN_ENABLESIZING},
        {"ofOverwritePrompt", OFN_OVERWRITEPROMPT}, {"ofCreatePrompt", OFN_CREATEPROMPT}};
    for (const auto& [option, flag] : kOptions) {
        if (description->HasItem("Options", option)) pick.Flags |= flag;
    }
    const bool saving = description->class_name == "TSaveDialog";
    if (!(saving ? ::GetSaveFileNameA(&pick) : ::GetOpenFileNameA(&pick))) return false;
    chosen = ExtensionAsOnDisk(name, extension);
    return true;
}

void TReelmate_form::SpeedButton3Click() {
    std::string name;
    if (!PickFile("OpenDlg", name)) return;
    // The dialog insists on an existing file only if the layout sets ofFileMustExist; otherwise a
    // mistyped name ends here and the field keeps its text.
    if (!platform::FileExists(name)) return;
    ::SetWindowTextA(Control("vocfile"), convert::NameForEdit(name).c_str());
}

void TReelmate_form::SpeedButton5Click() {
    std::string name;
    // There is no existence test here, since the output file may still have to be made.
    if (!PickFile("SaveDlg", name)) return;
    ::SetWindowTextA(Control("cdtfile"), convert::NameForEdit(name).c_str());
}

std::string TReelmate_form::FieldText(convert::Field field) const {
    return ControlText(std::string(convert::ControlName(field)));
}

bool TReelmate_form::IsChecked(convert::SpeedlockButton button) const {
    HWND radio = Control(std::string(convert::ControlName(button)));
    // Sending to a null handle returns 0, so a button that is not in the layout counts as
    // unchecked.
    return ::SendMessageA(radio, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void TReelmate_form::ClearLog() {
    ::SetWindowTextA(Control("output_win"), "");
    // Waiting lines go as well, or the next flush would bring them back. The count restarts so
    // that the next line gets no leading break.
    pending_log_.clear();
    log_lines_ = 0;
}

// Lines are gathered and put into the pane at once: line by line, a long
// report takes the edit control many seconds.
void TReelmate_form::AddLogLine(const std::string& line) {
    // Lines are counted because an empty pending_log_ does not mean an empty pane: after "A" and
    // "B" are flushed, "C" is gathered as a break followed by "C".
    if (log_lines_++ > 0) pending_log_ += "\r\n";
    pending_log_ += line;
}

void TReelmate_form::FlushLog() {
    if (pending_log_.empty()) return;
    HWND log = Control("output_win");
    // An empty selection at the end makes EM_REPLACESEL append and leave the earlier text alone;
    // FALSE keeps the insertion out of the undo buffer.
    const int end = ::GetWindowTextLengthA(log);
    ::SendMessageA(log, EM_SETSEL, static_cast<WPARAM>(end), static_cast<LPARAM>(end));
    ::SendMessageA(log, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(pending_log_.c_str()));
    pending_log_.clear();
}

void TReelmate_form::ShowError(const std::string& message) {
    // The box blocks until it is dismissed, so the report up to the failure is put into the pane
    // first.
    FlushLog();
    ShowErrorBox(window_, message);
}
