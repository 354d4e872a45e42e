// The native Windows form, created for real and driven with window
// messages, as the dialog manager and the controls receive them.

#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cctype>
#include <filesystem>
#include <chrono>
#include <sstream>
#include <thread>

#include "app/win32/Win32Form.h"
#include "converter/ConverterContract.h"
#include "support/LayoutTable.h"
#include "support/TempWorkDir.h"

namespace {

using namespace std::chrono_literals;

// Polls `ready` until it holds or the limit passes; waits for a state, never
// for a fixed time.
template <class Ready>
bool WaitUntil(Ready ready, std::chrono::milliseconds limit = 20s) {
    // The steady clock does not jump when the system time is set, so the limit holds. The deadline
    // is looked at only after a failed poll, so a state that holds at the start succeeds even with
    // a limit of zero.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!ready()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Takes at most 1023 characters; longer text is cut. The buffer starts zeroed, so a window without
// text, or a call that fails, gives an empty string.
std::string WindowText(HWND window) {
    char buffer[1024] = {};
    ::GetWindowTextA(window, buffer, sizeof buffer);
    return buffer;
}

// Gives an empty string for an item that is not there yet as well as for one without text. The
// waiting loops below rely on that: they poll until the text is no longer empty. The item 0xFFFF
// they ask for is the text control of a message box.
std::string DialogItemText(HWND dialog, int item) {
    char buffer[1024] = {};
    ::GetDlgItemTextA(dialog, item, buffer, sizeof buffer);
    return buffer;
}

// The visible dialog window (class "#32770") of this process other than `not_this`.
HWND FindDialogOfProcess(HWND not_this) {
    // The callback of EnumWindows must be a plain function, so the lambda captures nothing. What
    // it needs and what it finds travel through the pointer in its data parameter.
    struct Search {
        HWND not_this;
        HWND found;
    } search{not_this, nullptr};
    ::EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto& s = *reinterpret_cast<Search*>(data);
            DWORD process = 0;
            ::GetWindowThreadProcessId(window, &process);
            char kind[16] = {};
            ::GetClassNameA(window, kind, sizeof kind);
            // EnumWindows walks the top-level windows of the whole desktop, so dialogs of other
            // programs have to be ruled out by their process.
            if (process == ::GetCurrentProcessId() && window != s.not_this &&
                std::string(kind) == "#32770" && ::IsWindowVisible(window)) {
                s.found = window;
                // FALSE ends the walk at the first match. EnumWindows then returns zero, which is
                // not an error here, so its result is not looked at.
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// GetFocus tells only the focus of the calling thread's own message queue. The watcher threads
// need the focus of the thread that runs the dialog, so it is asked for by thread id. Null means
// that the thread has no focus or could not be asked.
HWND FocusOfThreadOf(HWND window) {
    GUITHREADINFO info{};
    // GetGUIThreadInfo refuses a structure whose size is not filled in.
    info.cbSize = sizeof info;
    if (!::GetGUIThreadInfo(::GetWindowThreadProcessId(window, nullptr), &info)) return nullptr;
    return info.hwndFocus;
}

// Each test gets its own working directory with the fixture converter in it and a freshly created
// form. The form lives on the test's thread, so its messages are handled only while that thread
// pumps, sends a message or sits in a modal dialog. Anything that must answer a modal box has to
// run on another thread.
class FormTest : public testsupport::TempWorkDir {
protected:
    void SetUp() override {
        // The base class goes first: it makes the temporary directory and enters it, and the
        // relative name in the next step then puts the converter there.
        TempWorkDir::SetUp();
        InstallProgram(FIXTURE_CONVERTER, "VOC2TZX.exe");
        form_ = std::make_unique<TReelmate_form>(::GetModuleHandleA(nullptr),
                                                 LoadFormResource(::GetModuleHandleA(nullptr)));
        ::SetForegroundWindow(form_->window());
        // Creating and activating the window leaves messages in the queue; they are handled before
        // the test starts.
        Pump();
    }

    void TearDown() override {
        // The form goes first, while the working directory is still there; the base class leaves
        // that directory and deletes it at the end.
        form_.reset();
        Pump();
        TempWorkDir::TearDown();
    }

    // Runs the form's message loop until nothing is left to do.
    bool Pump(int rounds = 20) {
        // The queue is emptied once a round with 5 ms between rounds, so 20 rounds take at least
        // 100 ms. Messages that are posted while others are handled, or shortly afterwards, are
        // thus still picked up.
        MSG message;
        for (int i = 0; i < rounds; ++i) {
            while (::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
                // WM_QUIT belongs to no window, so it is not handed to the form. Its code is kept
                // for the test, and false tells the caller that the loop has ended before its
                // rounds were up.
                if (message.message == WM_QUIT) {
                    quit_code_ = static_cast<int>(message.wParam);
                    return false;
                }
                form_->Process(message);
            }
            ::Sleep(5);
        }
        return true;
    }

    // A key as the keyboard delivers it: to the control with the focus.
    void Key(WPARAM key, bool alt = false) {
        // With no focus in this thread the key goes to the form itself.
        HWND target = ::GetFocus() ? ::GetFocus() : form_->window();
        // While Alt is held, Windows delivers keys as WM_SYSKEYDOWN and WM_SYSKEYUP instead of the
        // plain messages.
        const UINT down = alt ? WM_SYSKEYDOWN : WM_KEYDOWN;
        const UINT up = alt ? WM_SYSKEYUP : WM_KEYUP;
        // Bit 29 says that Alt is down, and the 1 in the low word is the repeat count. The release
        // also sets bits 30 and 31: the key was down before and is now going up. Both messages are
        // posted, not sent, because only posted ones come out of PeekMessage and reach the form's
        // Process.
        const LPARAM context = alt ? (1 << 29) : 0;
        ::PostMessageA(target, down, key, 1 | context);
        ::PostMessageA(target, up, key, 1 | context | (1u << 30) | (1u << 31));
        // The callers check the outcome as soon as this returns, so the key is handled here and
        // not left in the queue.
        Pump();
    }

    HWND C(const char* name) const { return form_->Control(name); }

    // The control separates lines with CR LF: the split is made at LF and the CR is dropped. An
    // empty line within the text stays an empty entry, so "a\r\n\r\nb" gives three lines. Places
    // where the pane wraps softly are not line ends and make no new entry.
    std::vector<std::string> LogLines() const {
        std::vector<std::string> lines;
        std::istringstream in(form_->ControlText("output_win"));
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
        }
        return lines;
    }

    // GetWindowRect gives screen coordinates. The null source window stands for the screen, and
    // the count of 2 converts the rectangle as two points, its top left and bottom right. Right
    // and bottom lie just outside the control, so a plain difference gives its width or height.
    RECT PlaceInParent(HWND control) const {
        RECT place{};
        ::GetWindowRect(control, &place);
        ::MapWindowPoints(nullptr, ::GetParent(control), reinterpret_cast<POINT*>(&place), 2);
        return place;
    }

    std::unique_ptr<TReelmate_form> form_;
    // Stays -1 until Pump meets WM_QUIT, which tells "still running" from an end with code 0.
    int quit_code_ = -1;
};

// Finds the parent by comparing window handles with the four containers. Any other parent gives
// "?", so the comparison fails with a readable value.
std::string ParentName(const TReelmate_form& form, HWND control) {
    HWND parent = ::GetParent(control);
    for (const char* name : {"Reelmate_form", "top_panel", "btm_panel", "GroupBox1"}) {
        if (form.Control(name) == parent) return name;
    }
    return "?";
}

TEST_F(FormTest, EveryControlStandsWhereTheLayoutPutsIt) {
    RECT client{};
    ::GetClientRect(form_->window(), &client);
    for (const testsupport::Control& c : testsupport::kControls) {
        SCOPED_TRACE(c.name);
        HWND control = C(c.name);
        // The remaining checks need a real handle, so a missing control ends the test here. The
        // trace above adds the control's name to the message.
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(ParentName(*form_, control), c.parent);
        const RECT place = PlaceInParent(control);
        const std::string name = c.name;
        // The bands take the width and height the window's frame leaves.
        if (name == "top_panel") {
            EXPECT_EQ(place.top, 0);
            EXPECT_EQ(place.bottom - place.top, c.height);
            EXPECT_EQ(place.right - place.left, client.right);
            // The bands are held only to the checks of their place; the text and font checks below
            // are passed over for them.
            continue;
        }
        if (name == "btm_panel") {
            EXPECT_EQ(place.bottom, client.bottom);
            EXPECT_EQ(place.bottom - place.top, c.height);
            continue;
        }
        if (name == "output_win") {
            // The log fills what the bands leave: it begins under the 153 pixels of the top one
            // and ends above the 39 of the bottom one.
            EXPECT_EQ(place.top, 153);
            EXPECT_EQ(place.bottom, client.bottom - 39);
            continue;
        }
        EXPECT_EQ(place.left, c.left);
        EXPECT_EQ(place.top, c.top);
        EXPECT_EQ(place.bottom - place.top, c.height);
        // A search backwards from position 0 can match only at the very start, so this asks
        // whether the name begins with "Label".
        if (std::string(c.name).rfind("Label", 0) == 0) {
            EXPECT_GE(place.right - place.left, c.width);  // labels grow to fit their text
        } else {
            EXPECT_EQ(place.right - place.left, c.width);
        }
        // The group box's caption is read from its inner "GroupBox1.frame" control, and so is its
        // font further down.
        if (c.text) {
            const std::string shown = name == "GroupBox1" ? form_->ControlText("GroupBox1.frame")
                                                          : form_->ControlText(c.name);
            EXPECT_EQ(shown, c.text);
        }
        if (!c.text) continue;  // up-downs show no text and have no font
        HWND shows_text = name == "GroupBox1" ? C("GroupBox1.frame") : control;
        LOGFONTA font{};
        ::GetObjectA(reinterpret_cast<HFONT>(::SendMessageA(shows_text, WM_GETFONT, 0, 0)),
                     sizeof font, &font);
        // A negative lfHeight gives the height of the characters in pixels, without the internal
        // leading, hence the minus sign before the layout's value.
        EXPECT_EQ(font.lfHeight, -c.font_pixels);
        EXPECT_EQ(font.lfWeight >= FW_BOLD, c.bold);
        EXPECT_EQ(font.lfItalic != 0, c.italic);
    }
}

TEST_F(FormTest, WindowAsCreated) {
    EXPECT_EQ(form_->ControlText("Reelmate_form"), "Reelmate");
    RECT outer{};
    ::GetWindowRect(form_->window(), &outer);
    // The size is that of the whole window with its frame and caption, not of the client area.
    EXPECT_EQ(outer.right - outer.left, 600);
    EXPECT_EQ(outer.bottom - outer.top, 709);
    EXPECT_TRUE(::GetWindowLongA(form_->window(), GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
    EXPECT_TRUE(::GetWindowLongA(form_->window(), GWL_STYLE) & WS_THICKFRAME);
    EXPECT_EQ(::SendMessageA(C("slockoff"), BM_GETCHECK, 0, 0), BST_CHECKED);
    struct Range {
        const char* updown;
        const char* edit;
        int minimum, maximum, position;
    };
    for (const Range& r : {Range{"UpDown1", "maxp", 0, 100, 20}, Range{"UpDown2", "diff", 0, 100, 30},
                           Range{"UpDown3", "std_v", 0, 100, 0}, Range{"UpDown4", "slock1val", 0, 6, 2},
                           Range{"UpDown5", "slock3val", 0, 6, 2}, Range{"UpDown6", "slskip", 0, 99, 4}}) {
        SCOPED_TRACE(r.updown);
        // The limits start at -1, which is no expected value, so an up-down that does not answer
        // the message cannot pass with its minimum of 0.
        int low = -1, high = -1;
        ::SendMessageA(C(r.updown), UDM_GETRANGE32, reinterpret_cast<WPARAM>(&low),
                       reinterpret_cast<LPARAM>(&high));
        EXPECT_EQ(low, r.minimum);
        EXPECT_EQ(high, r.maximum);
        EXPECT_EQ(::SendMessageA(C(r.updown), UDM_GETPOS32, 0, 0), r.position);
        // The buddy is the edit whose number the up-down reads and changes; a wrong pairing would
        // make the arrows change another field.
        EXPECT_EQ(reinterpret_cast<HWND>(::SendMessageA(C(r.updown), UDM_GETBUDDY, 0, 0)), C(r.edit));
        // Without UDS_WRAP a step past a limit stays at the limit instead of going on from the
        // other end.
        EXPECT_FALSE(::GetWindowLongA(C(r.updown), GWL_STYLE) & UDS_WRAP);
    }
    const LONG log = ::GetWindowLongA(C("output_win"), GWL_STYLE);
    EXPECT_TRUE(log & ES_READONLY);
    EXPECT_TRUE(log & WS_VSCROLL);
    // Neither a horizontal bar nor automatic sideways scrolling may be set, since either one turns
    // off the wrapping of a multi-line edit.
    EXPECT_FALSE(log & WS_HSCROLL);
    EXPECT_FALSE(log & ES_AUTOHSCROLL);  // wraps softly at its width
}

TEST_F(FormTest, OnlyTheHeightChanges) {
    // One height above the initial 709 and one below it. The width of 700 is asked for as well and
    // has to be refused, leaving 600.
    for (const int height : {760, 500}) {
        ::SetWindowPos(form_->window(), nullptr, 0, 0, 700, height, SWP_NOMOVE | SWP_NOZORDER);
        Pump();
        RECT outer{}, client{};
        ::GetWindowRect(form_->window(), &outer);
        ::GetClientRect(form_->window(), &client);
        EXPECT_EQ(outer.right - outer.left, 600);
        EXPECT_EQ(outer.bottom - outer.top, height);
        EXPECT_EQ(PlaceInParent(C("top_panel")).bottom, 153);
        EXPECT_EQ(PlaceInParent(C("btm_panel")).top, client.bottom - 39);
        EXPECT_EQ(PlaceInParent(C("output_win")).bottom, client.bottom - 39);
    }
}

// A line of as many characters as the log pane is said to hold fits its
// text area, in the pane's own font.
TEST_F(FormTest, TheLogPaneHoldsItsColumnCount) {
    HWND log = C("output_win");
    RECT text_area{};
    ::SendMessageA(log, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&text_area));
    HDC dc = ::GetDC(log);
    // A fresh device context has the system font selected, which would give the wrong widths. The
    // pane's own font is selected for the measurement and the old one put back before the context
    // is released.
    const HGDIOBJ old_font =
        ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageA(log, WM_GETFONT, 0, 0)));
    // W is among the widest letters, so a line of them is the hardest case even in a font whose
    // letters differ in width.
    const std::string line(converter::kLogPaneColumns, 'W');
    SIZE extent{};
    ::GetTextExtentPoint32A(dc, line.c_str(), static_cast<int>(line.size()), &extent);
    ::SelectObject(dc, old_font);
    ::ReleaseDC(log, dc);
    EXPECT_LE(extent.cx, text_area.right - text_area.left);
}

// Dragged as small as it goes, the bands stay whole and apart, with a few
// lines of the log between them.
TEST_F(FormTest, AtItsSmallestHeightNothingOverlaps) {
    ::SetWindowPos(form_->window(), nullptr, 0, 0, 600, 150, SWP_NOMOVE | SWP_NOZORDER);
    Pump();
    RECT outer{}, client{};
    ::GetWindowRect(form_->window(), &outer);
    ::GetClientRect(form_->window(), &client);
    // A height of 150 was asked for, and the form holds at 300.
    EXPECT_EQ(outer.bottom - outer.top, 300);
    const RECT top = PlaceInParent(C("top_panel"));
    const RECT log = PlaceInParent(C("output_win"));
    const RECT bottom = PlaceInParent(C("btm_panel"));
    EXPECT_EQ(top.bottom - top.top, 153);
    EXPECT_EQ(bottom.bottom - bottom.top, 39);
    EXPECT_EQ(bottom.bottom, client.bottom);
    EXPECT_EQ(log.top, top.bottom);
    EXPECT_EQ(log.bottom, bottom.top);
    // Of the 300 pixels the bands take 153 + 39 = 192. That leaves 108 less the caption and frame,
    // of which the log must get at least 44.
    EXPECT_GE(log.bottom - log.top, 4 * 11);
}

TEST_F(FormTest, TabGoesRoundInTheWindowsOrder) {
    ::SetFocus(C("maxp"));
    std::vector<std::string> seen;
    // The list ends with the control it starts from, so the test also sees that Tab goes round
    // after the last stop.
    const std::vector<std::string> expected{"maxp",      "diff",      "pilot",   "std_v",
                                            "slockoff",  "slskip",    "slock3val", "slock1val",
                                            "vocfile",   "output_win", "cdtfile", "maxp"};
    // The focus is noted before each Tab, so twelve notes need eleven key presses. A focus on a
    // control outside the list adds nothing, which leaves the result too short and fails the
    // comparison.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        for (const auto& name : expected) {
            if (::GetFocus() == C(name.c_str())) {
                seen.push_back(name);
                // "maxp" stands in the list twice; stopping at the first match keeps it from being
                // noted twice in one step.
                break;
            }
        }
        if (i + 1 < expected.size()) Key(VK_TAB);
    }
    EXPECT_EQ(seen, expected);
}

TEST_F(FormTest, UpDownsStopAtTheirLimitsAndTypingPassesThrough) {
    ::SetWindowTextA(C("slock1val"), "6");
    ::SetFocus(C("slock1val"));
    Key(VK_UP);
    // 6 is the upper limit of this field's up-down, so the step up changes nothing.
    EXPECT_EQ(form_->ControlText("slock1val"), "6");
    ::SetWindowTextA(C("slskip"), "98");
    ::SetFocus(C("slskip"));
    Key(VK_UP);
    Key(VK_UP);
    // From 98 the first step reaches the limit of 99 and the second one stays there.
    EXPECT_EQ(form_->ControlText("slskip"), "99");
    ::SetFocus(C("maxp"));
    Key(VK_DOWN);
    EXPECT_EQ(form_->ControlText("maxp"), "19");
    ::SetWindowTextA(C("maxp"), "500");
    // 500 lies beyond the up-down's limit of 100, yet text put into the field is left as it is;
    // the limit binds the arrows only.
    EXPECT_EQ(form_->ControlText("maxp"), "500");
}

TEST_F(FormTest, AltCAndAltFRunTheTwoCommands) {
    ::SetWindowTextA(C("vocfile"), "game.voc");
    ::SetWindowTextA(C("cdtfile"), "game.cdt");
    WriteFile("game.voc", "recording");
    // The text of this file comes back as the converter's report, after the argument line and an
    // empty line.
    WriteFile("fixture_report.txt", "trial report\n");
    ::SetFocus(C("maxp"));
    Key('C', true);
    EXPECT_EQ(LogLines(), (std::vector<std::string>{
                              "/maxp 20 /diff 30 /pilot 1024 /std 0 /cpc game.voc game.tzx", "",
                              "trial report"}));
    // The trial run, the one with /cpc among its words, must leave no image behind.
    EXPECT_FALSE(Exists("game.tzx"));

    WriteFile("fixture_report.txt", "final report\n");
    Key('F', true);
    EXPECT_EQ(LogLines(), (std::vector<std::string>{
                              "/maxp 20 /diff 30 /pilot 1024 /std 0 game.voc game.tzx", "",
                              "final report"}));
    // The converter was told to write game.tzx, but the image has to end up under the name in the
    // cdtfile field.
    EXPECT_EQ(ReadFile("game.cdt"), "fixture tape image\n");
}

TEST_F(FormTest, PlainLettersActWhileARadioButtonHasTheFocus) {
    ::SetWindowTextA(C("vocfile"), "game.voc");
    ::SetWindowTextA(C("cdtfile"), "game.cdt");
    WriteFile("fixture_report.txt", "report\n");
    ::SetFocus(C("slockoff"));
    Key('C');
    // A radio button takes no typed characters, so the letter alone works as the command's
    // shortcut, as in any Windows dialog.
    EXPECT_EQ(LogLines().front(), "/maxp 20 /diff 30 /pilot 1024 /std 0 /cpc game.voc game.tzx");
    // In an edit the letter is just typed.
    ::SetFocus(C("vocfile"));
    ::SendMessageA(C("vocfile"), EM_SETSEL, 8, 8);
    // The selection set above puts the caret after the 8 characters of "game.voc". The key then
    // adds a small c, as no Shift is held.
    Key('C');
    EXPECT_EQ(form_->ControlText("vocfile"), "game.vocc");
}

TEST_F(FormTest, ABadNumberShowsTheErrorBox) {
    ::SetWindowTextA(C("maxp"), "abc");
    std::string title, text, failure;
    // The error box is modal: Key does not return while it is open. The thread that reads and
    // closes it must therefore be running before the key is pressed.
    std::thread watcher([&] {
        // The box exists before its text is set: wait for the text.
        HWND box = nullptr;
        const bool shown = WaitUntil([&] {
            box = FindDialogOfProcess(nullptr);
            return box && !DialogItemText(box, 0xFFFF).empty();
        });
        if (!shown) {
            failure = "no message box with a text appeared within the time limit";
            // A box that came up without a text is closed too, or the main thread would stay
            // inside it and the test would never end.
            if (box) ::PostMessageA(box, WM_COMMAND, IDOK, 0);
            return;
        }
        title = WindowText(box);
        text = DialogItemText(box, 0xFFFF);
        ::PostMessageA(box, WM_COMMAND, IDOK, 0);
    });
    ::SetFocus(C("maxp"));
    Key('C', true);
    // The strings are written by the watcher without a lock, so they may be read only after the
    // join.
    watcher.join();
    EXPECT_EQ(failure, "");
    EXPECT_EQ(text, "'abc' is not a valid integer value.");
    EXPECT_EQ(title, ApplicationTitle());
    // The converter leaves its words in this file when it runs, so its absence shows that the bad
    // number stopped the command before the start.
    EXPECT_FALSE(Exists("fixture_words.txt"));
    EXPECT_TRUE(::IsWindow(form_->window()));
}

// A refusal naming a 150-character input name is shown whole: its text, as
// the box's text control lays it out in its font, fits the control.
TEST_F(FormTest, ARefusalNamingALongNameIsShownWhole) {
    // 146 letters and the 4 of ".voc" make the 150 characters.
    const std::string name(146, 'n');
    ::SetWindowTextA(C("vocfile"), (name + ".voc").c_str());
    std::string text, failure;
    RECT control{}, needed{};
    std::thread watcher([&] {
        HWND box = nullptr;
        const bool shown = WaitUntil([&] {
            box = FindDialogOfProcess(nullptr);
            return box && !DialogItemText(box, 0xFFFF).empty();
        });
        if (!shown) {
            failure = "no message box with a text appeared within the time limit";
            if (box) ::PostMessageA(box, WM_COMMAND, IDOK, 0);
            return;
        }
        text = DialogItemText(box, 0xFFFF);
        HWND item = ::GetDlgItem(box, 0xFFFF);
        ::GetClientRect(item, &control);
        // DT_CALCRECT with DT_WORDBREAK starts from the width it is given and moves the bottom
        // down as far as the text needs. It widens the rectangle only for a word that does not fit
        // the width. Starting from the control's own area therefore lets both directions be
        // compared with it afterwards.
        needed = control;
        HDC dc = ::GetDC(item);
        const HGDIOBJ old_font =
            ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageA(item, WM_GETFONT, 0, 0)));
        ::DrawTextA(dc, text.c_str(), -1, &needed, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
        ::SelectObject(dc, old_font);
        ::ReleaseDC(item, dc);
        ::PostMessageA(box, WM_COMMAND, IDOK, 0);
    });
    ::SetFocus(C("maxp"));
    Key('C', true);
    watcher.join();
    EXPECT_EQ(failure, "");
    // Only the first 20 letters are looked for, so a line break further on in the name would not
    // fail this check.
    EXPECT_NE(text.find(name.substr(0, 20)), std::string::npos) << text;
    EXPECT_LE(needed.right - needed.left, control.right - control.left) << text;
    EXPECT_LE(needed.bottom - needed.top, control.bottom - control.top) << text;
}

// Answers the next common file dialog: waits for its name field to be there
// and focused, types `name`, confirms, and answers any question that follows
// with Yes. Whatever does not happen in time is written to `failure`, and the
// dialog is cancelled so that the test goes on.
std::thread AnswerFileDialog(const std::string& name, std::string& failure) {
    // The name is copied into the thread because the caller's string may be gone before the thread
    // ends. The failure text is held by reference: it has to outlive the thread, and may be read
    // only after the join.
    return std::thread([name, &failure] {
        HWND dialog = nullptr;
        HWND field = nullptr;
        // The dialog opens with the focus in its name field.
        const bool ready = WaitUntil([&] {
            dialog = FindDialogOfProcess(nullptr);
            // The dialog and its field are looked up afresh in each poll, as the dialog is there
            // before its field has the focus.
            field = dialog ? FocusOfThreadOf(dialog) : nullptr;
            char kind[16] = {};
            if (field) ::GetClassNameA(field, kind, sizeof kind);
            // An edit that has the focus, lies inside this dialog, and is visible and enabled is
            // taken to be the name field.
            return field && ::IsChild(dialog, field) && std::string(kind) == "Edit" &&
                   ::IsWindowVisible(field) && ::IsWindowEnabled(field);
        });
        if (!ready) {
            failure = dialog ? "the file dialog's name field did not appear with the focus"
                             : "no file dialog appeared";
            if (dialog) ::PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
            return;
        }
        // The text is read back after it is set, and set again every 20 ms until the field really
        // holds it.
        const bool typed = WaitUntil([&] {
            ::SendMessageA(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(name.c_str()));
            return WindowText(field) == name;
        });
        if (!typed) {
            failure = "the file dialog's name field did not take the name '" + name + "'";
            ::PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
            return;
        }
        ::PostMessageA(dialog, WM_COMMAND, IDOK, 0);
        const bool closed = WaitUntil([&] {
            // Leaving out the file dialog itself makes the search find a box on top of it, such as
            // the question whether an existing file may be replaced.
            if (HWND question = FindDialogOfProcess(dialog)) {
                if (!DialogItemText(question, 0xFFFF).empty()) {
                    ::PostMessageA(question, WM_COMMAND, IDYES, 0);
                }
            }
            // The wait ends when the dialog's window is gone, not merely hidden.
            return !::IsWindow(dialog);
        });
        if (!closed) {
            failure = "the file dialog did not close after the name '" + name + "' was confirmed";
            // The question is cancelled before the dialog beneath it, which cannot close while the
            // question is open.
            if (HWND question = FindDialogOfProcess(dialog)) {
                ::PostMessageA(question, WM_COMMAND, IDCANCEL, 0);
            }
            ::PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
        }
    });
}

// Chooses `name` in the dialog that `button` opens; true when no step failed.
bool ChooseThrough(HWND button, const std::string& name) {
    std::string failure;
    // Sending BM_CLICK returns only after the modal dialog has closed, so the thread that answers
    // it has to be started first.
    std::thread answer = AnswerFileDialog(name, failure);
    ::SendMessageA(button, BM_CLICK, 0, 0);
    answer.join();
    EXPECT_EQ(failure, "") << "choosing '" << name << "'";
    // The failed expectation marks the test, but does not stop it; the returned value lets the
    // caller do so with ASSERT_TRUE.
    return failure.empty();
}

TEST_F(FormTest, PickersPutTheBareNameOfAFileInTheWorkingDirectory) {
    WriteFile("game.voc", "recording");
    // The common file dialogs can change the process's current directory, and relative names would
    // then point elsewhere. It has to be the same after both choices.
    const auto before = std::filesystem::current_path();
    ASSERT_TRUE(ChooseThrough(C("SpeedButton3"), (dir() / "game.voc").string()));
    EXPECT_EQ(form_->ControlText("vocfile"), "game.voc");

    // No such file exists and no extension is typed, so the default extension has to be added.
    ASSERT_TRUE(ChooseThrough(C("SpeedButton5"), "tape"));
    // Windows adds the default extension as given ("tape.CDT"); wine adds it
    // in lower case.
    std::string chosen = form_->ControlText("cdtfile");
    std::transform(chosen.begin(), chosen.end(), chosen.begin(), ::tolower);
    EXPECT_EQ(chosen, "tape.cdt");
    EXPECT_EQ(std::filesystem::current_path(), before);
}

// A file that is there is named with its extension as it is on disk: in
// the save dialog when its name is typed without one, in the open dialog
// (where wine completes a bare name from the filter, not the default
// extension) when typed in another case.
TEST_F(FormTest, PickersTakeTheExtensionOfAFileThatIsThereAsOnDisk) {
    // The mixed case matches neither what is typed below nor the default extension, so the
    // expected names can only come from the directory entry.
    WriteFile("Take.Voc", "recording");
    WriteFile("Tape.Cdt", "older image");
    ASSERT_TRUE(ChooseThrough(C("SpeedButton3"), "Take.VOC"));
    EXPECT_EQ(form_->ControlText("vocfile"), "Take.Voc");
    // Tape.Cdt exists, so the save dialog may ask whether to replace it; the answering thread says
    // Yes. The file itself is not touched by choosing it.
    ASSERT_TRUE(ChooseThrough(C("SpeedButton5"), "Tape"));
    EXPECT_EQ(form_->ControlText("cdtfile"), "Tape.Cdt");
}

// The open dialog starts with the filter of every recording the converter
// reads, not with VOC alone.
TEST_F(FormTest, TheOpenDialogStartsWithEveryRecording) {
    constexpr int kFileTypes = 0x470;  // the dialog's "Files of type" list
    std::string shown, failure;
    std::thread watcher([&] {
        HWND dialog = nullptr;
        const bool open = WaitUntil([&] {
            dialog = FindDialogOfProcess(nullptr);
            return dialog && !DialogItemText(dialog, kFileTypes).empty();
        });
        if (open) {
            shown = DialogItemText(dialog, kFileTypes);
        } else {
            failure = "no file dialog with its list of file types appeared";
        }
        // The dialog is cancelled whether its list was found or not, since the click on the main
        // thread waits for it to close.
        if (dialog) ::PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    ::SendMessageA(C("SpeedButton3"), BM_CLICK, 0, 0);
    watcher.join();
    EXPECT_EQ(failure, "");
    EXPECT_EQ(shown, "All Recordings");
}

TEST_F(FormTest, PickersKeepTheFolderOfAFileElsewhereAndTheCommandsUseIt) {
    std::filesystem::create_directories("my tapes");
    WriteFile("my tapes\\game.voc", "recording");
    // A file of the same name in the working directory: if the folder were lost on the way, the
    // command would find this one and the mistake would go unseen.
    WriteFile("game.voc", "another recording");
    WriteFile("fixture_report.txt", "report\n");
    const auto before = std::filesystem::current_path();
    ASSERT_TRUE(ChooseThrough(C("SpeedButton3"), (dir() / "my tapes" / "game.voc").string()));
    EXPECT_EQ(form_->ControlText("vocfile"), "my tapes\\game.voc");
    ASSERT_TRUE(ChooseThrough(C("SpeedButton5"), (dir() / "my tapes" / "game.cdt").string()));
    EXPECT_EQ(form_->ControlText("cdtfile"), "my tapes\\game.cdt");
    EXPECT_EQ(std::filesystem::current_path(), before);

    ::SetFocus(C("maxp"));
    Key('F', true);
    ASSERT_FALSE(LogLines().empty());
    // The blank in the folder's name calls for quotes in the argument line. The image is still
    // made under a bare name in the working directory.
    EXPECT_EQ(LogLines().front(),
              "/maxp 20 /diff 30 /pilot 1024 /std 0 \"my tapes\\game.voc\" game.tzx");
    // The converter notes the words it received. The path followed directly by the line end shows
    // that it arrived as one word, without its quotes.
    EXPECT_NE(ReadFile("fixture_words.txt").find("my tapes\\game.voc\n"), std::string::npos);
    EXPECT_EQ(ReadFile("my tapes\\game.cdt"), "fixture tape image\n");
    EXPECT_FALSE(Exists("game.cdt"));
}

TEST_F(FormTest, EscapeInTheLogPaneLeavesTheWindowOpen) {
    ::SetFocus(C("output_win"));
    // A multi-line edit in a dialog can answer Escape by asking its parent to close, and elsewhere
    // in a dialog the key becomes a Cancel command. Both ways are tried here, and neither may end
    // the program.
    Key(VK_ESCAPE);
    ::SetFocus(C("maxp"));
    Key(VK_ESCAPE);
    EXPECT_TRUE(::IsWindow(form_->window()));
    EXPECT_EQ(quit_code_, -1);
}

std::string ClipboardText(HWND owner) {
    std::string text;
    // The message is returned as if it were the text, so a clipboard held by another program shows
    // up in the failed comparison.
    if (!::OpenClipboard(owner)) return "(the clipboard could not be opened)";
    if (HANDLE data = ::GetClipboardData(CF_TEXT)) {
        // The handle still belongs to the clipboard: it is locked, copied from and unlocked, but
        // not freed. The copy must be made before the clipboard is closed.
        if (const auto* chars = static_cast<const char*>(::GlobalLock(data))) {
            text = chars;
            ::GlobalUnlock(data);
        }
    }
    ::CloseClipboard();
    return text;
}

// The argument line is one line, the report comes in pieces of 99
// characters, every character lies within the pane's text area, and what is
// copied from the pane is what was written.
TEST_F(FormTest, LinesWiderThanThePaneAreShownWholeAndCopiedAsWritten) {
    // The name has two blanks in a row, which would show any wrapping that drops or joins blanks.
    const std::string name = "recordings from the attic 1984\\side a  damaged copy.voc";
    std::filesystem::create_directories("recordings from the attic 1984");
    WriteFile(name, "recording");
    ::SetWindowTextA(C("vocfile"), name.c_str());
    ::SetWindowTextA(C("cdtfile"), "game.cdt");
    // This line is 7 + 55 + 33 = 95 characters long, just under the 99 at which the report is
    // broken, so it must stay whole.
    const std::string input_line = "Input '" + name + "': 8-bit mono at 44100 Hz, 3 min.";
    // 150 characters come out as a piece of 99 and one of 51.
    const std::string long_line(150, 'x');
    WriteFile("fixture_report.txt", input_line + "\n" + long_line + "\nSummary: 1 file.\n");
    ::SetFocus(C("maxp"));
    Key('C', true);

    // The first line has 108 characters, more than a piece of the report may have, and is still
    // expected as one line.
    const std::vector<std::string> expected{
        "/maxp 20 /diff 30 /pilot 1024 /std 0 /cpc \"" + name + "\" game.tzx", "", input_line,
        long_line.substr(0, 99), long_line.substr(99), "Summary: 1 file."};
    EXPECT_EQ(LogLines(), expected);

    HWND log = C("output_win");
    RECT text_area{};
    ::SendMessageA(log, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&text_area));
    const std::string shown = form_->ControlText("output_win");
    for (std::size_t i = 0; i < shown.size(); ++i) {
        // The characters of a line end have no place of their own in the text area.
        if (shown[i] == '\r' || shown[i] == '\n') continue;
        const LRESULT place = ::SendMessageA(log, EM_POSFROMCHAR, i, 0);
        // The coordinates are signed 16-bit numbers. Without the cast a character left of the
        // pane, at -5 say, would read as 65531.
        const int x = static_cast<short>(LOWORD(place));
        ASSERT_LT(x, text_area.right) << "character " << i << " of: " << shown;
        ASSERT_GE(x, text_area.left) << "character " << i << " of: " << shown;
    }
    // EM_GETLINECOUNT counts lines as displayed. More of them than lines written means that at
    // least one was wrapped softly, so the checks above did meet a wrapped line.
    EXPECT_GT(::SendMessageA(log, EM_GETLINECOUNT, 0, 0), static_cast<LRESULT>(expected.size()));

    ::SendMessageA(log, EM_SETSEL, 0, -1);
    ::SendMessageA(log, WM_COPY, 0, 0);
    std::string copied = ClipboardText(form_->window());
    copied.erase(std::remove(copied.begin(), copied.end(), '\r'), copied.end());
    std::string written;
    // The lines are joined with a line feed between them and none at the end; the empty second
    // line adds its separator alone.
    for (const auto& line : expected) written += (written.empty() ? "" : "\n") + line;
    EXPECT_EQ(copied, written);
}

TEST_F(FormTest, AReportOfAnyLengthIsShownWhole) {
    ::SetWindowTextA(C("vocfile"), "game.voc");
    ::SetWindowTextA(C("cdtfile"), "game.cdt");
    std::string report;
    // 100,000 characters are well past 32,767, the default text limit of an edit control. Each
    // record stays below 99 characters, so none is broken and the lines can be compared as
    // written.
    for (int i = 0; report.size() < 100000; ++i) report += "record " + std::to_string(i) + std::string(60, '.') + "\n";
    report += "Summary: the last line\n";
    WriteFile("fixture_report.txt", report);
    ::SetFocus(C("maxp"));
    Key('C', true);
    const std::vector<std::string> lines = LogLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Summary: the last line");
    std::string shown;
    // The first two lines are the argument line and the empty one after it; the report starts at
    // the third.
    for (std::size_t i = 2; i < lines.size(); ++i) shown += lines[i] + "\n";
    EXPECT_EQ(shown, report);
    // Scrolled to the end, the last line is in view.
    ::SendMessageA(C("output_win"), WM_VSCROLL, SB_BOTTOM, 0);
    Pump();
    const auto first_visible = ::SendMessageA(C("output_win"), EM_GETFIRSTVISIBLELINE, 0, 0);
    const auto count = ::SendMessageA(C("output_win"), EM_GETLINECOUNT, 0, 0);
    // Both numbers count displayed lines, the first from 0. With 1400 lines the topmost visible
    // one has to be number 1361 or later.
    EXPECT_GT(first_visible, count - 40);
}

TEST_F(FormTest, TheTaskBarButtonIsTheApplicationWindowThatOwnsTheForm) {
    // The form is a tool window, which gets no button on the task bar. The button comes from its
    // owner, which must therefore be visible, have no owner itself and not be a tool window.
    HWND owner = ::GetWindow(form_->window(), GW_OWNER);
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(owner, form_->application_window());
    EXPECT_EQ(WindowText(owner), ApplicationTitle());
    EXPECT_TRUE(::IsWindowVisible(owner));
    EXPECT_EQ(::GetWindow(owner, GW_OWNER), nullptr);
    EXPECT_FALSE(::GetWindowLongA(owner, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
    // Activated from the task bar, it hands the activation to the form.
    ::SetActiveWindow(owner);
    Pump();
    EXPECT_EQ(::GetActiveWindow(), form_->window());
}

// A click as the mouse gives it, in the middle of the control.
void Click(HWND control) {
    RECT area{};
    ::GetClientRect(control, &area);
    // Mouse messages carry positions relative to the control's own client area, whose origin is
    // its top left corner, so half of each extent is the middle.
    const LPARAM middle = MAKELPARAM(area.right / 2, area.bottom / 2);
    ::SendMessageA(control, WM_MOUSEMOVE, 0, middle);
    ::SendMessageA(control, WM_LBUTTONDOWN, MK_LBUTTON, middle);
    ::SendMessageA(control, WM_LBUTTONUP, 0, middle);
}

TEST_F(FormTest, AfterARadioButtonIsClickedACommandLeavesTheFocusOnIt) {
    ::SetWindowTextA(C("vocfile"), "game.voc");
    ::SetWindowTextA(C("cdtfile"), "game.cdt");
    WriteFile("fixture_report.txt", "report\n");
    ::SetFocus(C("maxp"));
    Click(C("slock1"));
    Pump();
    // The click must have moved the focus and the check first; otherwise the last expectation
    // would say nothing about the command.
    ASSERT_EQ(::GetFocus(), C("slock1"));
    ASSERT_EQ(::SendMessageA(C("slock1"), BM_GETCHECK, 0, 0), BST_CHECKED);
    Key('C', true);
    // The chosen button adds its own value, 2 from slock1val, and the 4 from slskip to the words.
    EXPECT_EQ(LogLines().front(), "/maxp 20 /diff 30 /pilot 1024 /std 0 /slock1 2 /slskip 4 /cpc game.voc game.tzx");
    EXPECT_EQ(::GetFocus(), C("slock1"));
}

TEST_F(FormTest, SpeedButtonsAreFlatAndNeverTakeTheFocus) {
    ::SetWindowTextA(C("vocfile"), "game.voc");
    ::SetWindowTextA(C("cdtfile"), "game.cdt");
    WriteFile("fixture_report.txt", "report\n");
    HWND button = C("convert_btn");
    const COLORREF face = ::GetSysColor(COLOR_BTNFACE);
    // Has the button painted at once and reads its top left pixel. A flat button shows the plain
    // face colour there, and a frame, when drawn, covers it.
    const auto corner = [&] {
        ::RedrawWindow(button, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        HDC dc = ::GetDC(button);
        const COLORREF colour = ::GetPixel(dc, 0, 0);
        ::ReleaseDC(button, dc);
        return colour;
    };
    EXPECT_EQ(corner(), face) << "a frame is drawn while the mouse is elsewhere";
    ::SendMessageA(button, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
    EXPECT_NE(corner(), face) << "no frame is drawn while the mouse is over the button";
    ::SendMessageA(button, WM_MOUSELEAVE, 0, 0);
    EXPECT_EQ(corner(), face);

    ::SetFocus(C("diff"));
    ::SendMessageA(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    // The focus is checked while the mouse button is down and again after its release, as an
    // ordinary button takes it on the press.
    EXPECT_EQ(::GetFocus(), C("diff"));
    ::SendMessageA(button, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    EXPECT_EQ(::GetFocus(), C("diff"));
    // The press and release together are a click, so the trial conversion has run by now.
    EXPECT_EQ(LogLines().front(), "/maxp 20 /diff 30 /pilot 1024 /std 0 /cpc game.voc game.tzx");
    for (const char* name : {"convert_btn", "final_btn", "SpeedButton3", "SpeedButton5", "exit_btn"}) {
        SCOPED_TRACE(name);
        ::SendMessageA(C(name), WM_SETFOCUS, reinterpret_cast<WPARAM>(C("diff")), 0);
        // Without WS_TABSTOP the Tab key passes the button by.
        EXPECT_FALSE(::GetWindowLongA(C(name), GWL_STYLE) & WS_TABSTOP);
    }
}

// Drive-relative names ("D:game.cdt") name the current folder of that drive;
// the test run maps REELMATE_OTHER_VOLUME to another file system, where a
// file cannot be moved from ours.
TEST_F(FormTest, TheFinalCopyReachesADriveRelativeName) {
    const char* volume = std::getenv("REELMATE_OTHER_VOLUME");
    if (!volume || !*volume) GTEST_SKIP() << "REELMATE_OTHER_VOLUME names no second drive";
    // The variable holds a drive such as "D:", so the name has no backslash after the colon and
    // stays relative to that drive's current folder.
    const std::string target = std::string(volume) + "game.cdt";
    ::DeleteFileA(target.c_str());
    ::SetWindowTextA(C("vocfile"), "game.voc");
    ::SetWindowTextA(C("cdtfile"), target.c_str());
    WriteFile("fixture_report.txt", "report\n");

    // No box is expected here, so the watcher cannot wait for one alone. The flag lets it end soon
    // after the command instead of using up its 20 seconds. It is atomic because two threads use
    // it.
    std::atomic<bool> stop{false};
    std::string error;
    std::thread watcher([&] {
        WaitUntil([&] {
            // Should an error box appear after all, its text is kept for the check below and it is
            // closed, so that Key can return.
            if (HWND box = FindDialogOfProcess(nullptr); box && !DialogItemText(box, 0xFFFF).empty()) {
                error = DialogItemText(box, 0xFFFF);
                ::PostMessageA(box, WM_COMMAND, IDOK, 0);
                return true;
            }
            return stop.load();
        });
    });
    ::SetFocus(C("maxp"));
    Key('F', true);
    stop = true;
    watcher.join();
    EXPECT_EQ(error, "");
    EXPECT_EQ(ReadFile(target), "fixture tape image\n");
    // After the image has reached the other drive, the converter's own output must be gone from
    // the working directory.
    EXPECT_FALSE(Exists("game.tzx"));
    ::DeleteFileA(target.c_str());
}

TEST_F(FormTest, AltXEndsTheMessageLoopWithCodeZero) {
    ::SetFocus(C("maxp"));
    Key('X', true);
    // Pump stored the code from WM_QUIT; a loop that had not ended would have left -1.
    EXPECT_EQ(quit_code_, 0);
    EXPECT_FALSE(::IsWindow(form_->window()));
}

}  // namespace
