/*
 * Puts the converter's filter text into the "Filter" property of one named object in a parsed
 * layout, found depth first.
 */
#include "app/RecordingFilter.h"

#include "app/FormDescription.h"
#include "converter/RecordingFormats.h"

namespace app {
namespace {

FormObject* Find(FormObject& object, std::string_view name) {
    if (object.name == name) return &object;
    for (FormObject& child : object.children) {
        if (FormObject* found = Find(child, name)) return found;
    }
    return nullptr;
}

}  // namespace

void TakeRecordingFilter(FormObject& layout, std::string_view dialog) {
    FormObject* picker = Find(layout, dialog);
    if (!picker) return;
    FormValue filter;
    filter.kind = FormValue::Kind::text;
    filter.text = converter::RecordingDialogFilter();
    // An existing Filter is overwritten in place, so the object does not end up with two
    // properties of that name.
    for (FormProperty& property : picker->properties) {
        if (property.name == "Filter") {
            property.value = filter;
            return;
        }
    }
    picker->properties.push_back({"Filter", filter});
}

}  // namespace app
