/*
 * Holds the expected layout as plain data, one row for each control, for a test to walk and
 * compare with the real window. A row names its parent, and its place counts from that parent's
 * corner, so a position in the window is the sum along the chain of parents. The three rows at the
 * top tile the form from top to bottom: 153 + 490 + 39 gives a height of 682.
 */
#pragma once
// Every control of the main window with its parent, place, size, text and
// font, as the window must show them on every system.

#include <ostream>

namespace testsupport {

// Names, parents and texts are pointers to literals, so compare them by content and not by
// address. An empty text differs from nullptr: the control has a text, and it must be empty.
struct Control {
    const char* name;
    const char* parent;
    // Pixels, relative to the parent: slock1val at 80, 32 in GroupBox1, itself at 456, 8, lies at
    // 536, 40 in top_panel.
    int left, top, width, height;
    const char* text;  // nullptr: the control shows none
    int font_pixels;
    bool bold, italic;
};

// GoogleTest finds this by the type's namespace and prints the control's name in its messages,
// where it would otherwise dump the bytes of the struct.
inline void PrintTo(const Control& c, std::ostream* os) { *os << c.name; }

// Font height in pixels shared by all rows but the two title labels, which use 16.
inline constexpr int kPlain = 11;

// The numbers depend on each other, so move neighbours together: maxp ends at 400 + 33 = 433, just
// where UpDown1 begins. cdtfile has the form as its parent although it lies over top_panel; as
// that panel starts at 0, 0, its numbers still line up with the panel's own controls. An & in a
// text marks the next letter as the access key, as in Windows captions.
inline const Control kControls[] = {
    {"top_panel", "Reelmate_form", 0, 0, 592, 153, nullptr, kPlain, false, false},
    {"btm_panel", "Reelmate_form", 0, 643, 592, 39, nullptr, kPlain, false, false},
    {"output_win", "Reelmate_form", 0, 153, 592, 490, "", kPlain, false, false},
    {"cdtfile", "Reelmate_form", 128, 120, 193, 21, "", kPlain, false, false},
    {"Label1", "top_panel", 8, 8, 123, 18, "Reelmate v0.1", 16, true, true},
    {"Label2", "top_panel", 8, 32, 167, 18, "by the Reelmate team", 16, false, true},
    {"convert_btn", "top_panel", 16, 80, 97, 25, "Try &Convert", kPlain, true, false},
    {"final_btn", "top_panel", 16, 112, 97, 25, "Make &Final", kPlain, true, false},
    {"Label11", "top_panel", 128, 64, 65, 13, "Input VOC:", kPlain, false, false},
    {"vocfile", "top_panel", 128, 80, 193, 21, "", kPlain, false, false},
    {"SpeedButton3", "top_panel", 322, 82, 18, 17, "...", kPlain, false, false},
    {"Label10", "top_panel", 128, 104, 72, 13, "Output CDT:", kPlain, false, false},
    {"SpeedButton5", "top_panel", 322, 122, 18, 17, "...", kPlain, false, false},
    {"Label4", "top_panel", 352, 11, 44, 13, "/maxp", kPlain, true, false},
    {"maxp", "top_panel", 400, 8, 33, 21, "20", kPlain, false, false},
    {"UpDown1", "top_panel", 433, 8, 16, 21, nullptr, kPlain, false, false},
    {"Label6", "top_panel", 352, 35, 30, 13, "/diff", kPlain, true, false},
    {"diff", "top_panel", 400, 32, 33, 21, "30", kPlain, false, false},
    {"UpDown2", "top_panel", 433, 32, 16, 21, nullptr, kPlain, false, false},
    {"Label7", "top_panel", 352, 59, 37, 13, "/pilot", kPlain, true, false},
    {"pilot", "top_panel", 400, 56, 49, 21, "1024", kPlain, false, false},
    {"Label8", "top_panel", 352, 83, 28, 13, "/std", kPlain, true, false},
    {"std_v", "top_panel", 400, 80, 33, 21, "0", kPlain, false, false},
    {"UpDown3", "top_panel", 433, 80, 16, 21, nullptr, kPlain, false, false},
    {"GroupBox1", "top_panel", 456, 8, 121, 129, "Speedlock", kPlain, false, false},
    {"slockoff", "GroupBox1", 8, 16, 73, 17, "OFF", kPlain, false, false},
    {"slock1", "GroupBox1", 8, 32, 73, 17, "/slock1", kPlain, true, false},
    {"slock1val", "GroupBox1", 80, 32, 17, 21, "2", kPlain, false, false},
    {"UpDown4", "GroupBox1", 97, 32, 16, 21, nullptr, kPlain, false, false},
    {"slock2", "GroupBox1", 8, 48, 73, 17, "/slock2", kPlain, true, false},
    {"slock3", "GroupBox1", 8, 64, 73, 17, "/slock3", kPlain, true, false},
    {"slock3val", "GroupBox1", 80, 64, 17, 21, "2", kPlain, false, false},
    {"UpDown5", "GroupBox1", 97, 64, 16, 21, nullptr, kPlain, false, false},
    {"slock4", "GroupBox1", 8, 80, 73, 17, "/slock4", kPlain, true, false},
    {"Label9", "GroupBox1", 24, 100, 46, 13, "/slskip", kPlain, true, false},
    {"slskip", "GroupBox1", 72, 96, 25, 21, "4", kPlain, false, false},
    {"UpDown6", "GroupBox1", 97, 96, 16, 21, nullptr, kPlain, false, false},
    {"exit_btn", "btm_panel", 8, 8, 121, 25, "E&xit", kPlain, true, false},
    {"Label3", "btm_panel", 296, 18, 292, 13, "Converter: VOC2TZX, by the Reelmate team", kPlain,
     false, true},
};

}  // namespace testsupport
