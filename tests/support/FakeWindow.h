#pragma once
// The main window as the conversion command sees it, with the design-time
// values and a log and error list a test can read.

#include <map>
#include <string>
#include <vector>

#include "convert/ConversionWindow.h"

namespace testsupport {

class FakeWindow : public convert::ConversionWindow {
public:
    std::map<convert::Field, std::string> fields = {
        {convert::Field::maxp, "20"},      {convert::Field::diff, "30"},
        {convert::Field::pilot, "1024"},   {convert::Field::std_v, "0"},
        {convert::Field::slock1val, "2"},  {convert::Field::slock3val, "2"},
        {convert::Field::slskip, "4"},     {convert::Field::vocfile, "game.voc"},
        {convert::Field::cdtfile, "game.cdt"}};
    convert::SpeedlockButton checked = convert::SpeedlockButton::slockoff;
    std::vector<std::string> log;
    std::vector<std::string> errors;

    std::string FieldText(convert::Field field) const override { return fields.at(field); }
    bool IsChecked(convert::SpeedlockButton button) const override { return button == checked; }
    void ClearLog() override { log.clear(); }
    void AddLogLine(const std::string& line) override { log.push_back(line); }
    void ShowError(const std::string& message) override { errors.push_back(message); }
};

}  // namespace testsupport
