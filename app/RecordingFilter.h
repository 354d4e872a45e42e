#pragma once
// The open dialog offers the recordings the converter reads: its filter is
// made from the converter's own table of formats, not kept in the layout.

#include <string_view>

namespace app {

struct FormObject;

inline constexpr std::string_view kRecordingDialog = "OpenDlg";

// Gives the dialog `dialog` of `layout` the filter of every recording the
// converter reads; a layout without that dialog stays as it is.
void TakeRecordingFilter(FormObject& layout, std::string_view dialog = kRecordingDialog);

}  // namespace app
