#pragma once
// The window's layout as data: a tree of named objects with properties, in
// the text form of a Delphi form resource. Any toolkit can build the window
// from it; nothing here knows of one.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace app {

struct FormValue {
    enum class Kind { number, text, identifier, set, list };
    Kind kind = Kind::number;
    std::int64_t number = 0;
    std::string text;                // text and identifier
    std::vector<std::string> items;  // set and list
};

struct FormProperty {
    std::string name;
    FormValue value;
};

struct FormObject {
    std::string name;
    std::string class_name;
    std::vector<FormProperty> properties;
    std::vector<FormObject> children;

    const FormValue* Find(std::string_view property) const;
    std::int64_t Number(std::string_view property, std::int64_t fallback = 0) const;
    std::string Text(std::string_view property, std::string_view fallback = {}) const;
    bool Flag(std::string_view property, bool fallback = false) const;
    std::vector<std::string> Items(std::string_view property) const;
    bool HasItem(std::string_view property, std::string_view item) const;

    // Depth-first search below this object, this object included.
    const FormObject* FindObject(std::string_view object_name) const;
};

class FormDescriptionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws FormDescriptionError naming the line where the text went wrong.
FormObject ParseFormDescription(std::string_view text);

}  // namespace app
