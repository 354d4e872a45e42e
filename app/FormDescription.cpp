/*
 * Turns the layout text into a tree of FormObject values in one pass, without going back. Reader
 * holds the position and the line number; ParseValue picks a value's kind from its first
 * character, and ParseObjectBody calls itself for nested objects. Damage found by Reader's checks
 * ends the parse with an exception through Fail, so no partial tree is returned. The query methods
 * of FormObject then read the finished tree, mostly giving a fallback or an empty result where a
 * property is absent.
 */
#include "app/FormDescription.h"

#include <algorithm>
#include <cctype>

namespace app {
namespace {

// Reads the text word by word, keeping the line for error messages.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    [[noreturn]] void Fail(const std::string& what) const {
        throw FormDescriptionError("The window layout is damaged at line " +
                                   std::to_string(line_) + ": " + what);
    }

    void SkipBlanks() {
        while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) {
            // The one place that counts lines. That is enough because names, numbers and quoted
            // texts never run past a line end.
            if (text_[pos_] == '\n') ++line_;
            ++pos_;
        }
    }

    bool AtEnd() {
        SkipBlanks();
        return pos_ >= text_.size();
    }

    char Peek() {
        SkipBlanks();
        // The null character stands for the end of the text. It equals no bracket or sign the
        // parser looks for, so callers need no separate bounds check.
        return pos_ < text_.size() ? text_[pos_] : '\0';
    }

    void Expect(char c) {
        if (Peek() != c) Fail(std::string("expected '") + c + "'");
        ++pos_;
    }

    // A name, possibly dotted ("Font.Height").
    std::string Name() {
        SkipBlanks();
        const std::size_t start = pos_;
        while (pos_ < text_.size() &&
               (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_' ||
                text_[pos_] == '.')) {
            ++pos_;
        }
        if (start == pos_) Fail("expected a name");
        return std::string(text_.substr(start, pos_ - start));
    }

    std::int64_t Number() {
        SkipBlanks();
        const std::size_t start = pos_;
        if (pos_ < text_.size() && text_[pos_] == '-') ++pos_;
        while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
        const std::string digits(text_.substr(start, pos_ - start));
        // A lone minus sign is refused here, before the conversion, so that the error names the
        // line.
        if (digits.empty() || digits == "-") Fail("expected a number");
        return std::stoll(digits);
    }

    // 'text' with '' standing for one quote.
    std::string Quoted() {
        Expect('\'');
        std::string value;
        while (true) {
            // A quoted text must close on its own line. Stopping here also keeps a missing quote
            // from swallowing the rest of the layout.
            if (pos_ >= text_.size() || text_[pos_] == '\n') Fail("unterminated text");
            if (text_[pos_] == '\'') {
                // Two quotes in a row are one character of the text, a single one ends it: 'it''s'
                // gives it's.
                if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '\'') {
                    value += '\'';
                    pos_ += 2;
                    continue;
                }
                ++pos_;
                return value;
            }
            value += text_[pos_++];
        }
    }

    std::vector<std::string> Items(char close, bool commas) {
        std::vector<std::string> items;
        // Steps over the opening bracket without a check, so the caller must have seen it with
        // Peek, which also skips the blanks before it.
        ++pos_;
        while (Peek() != close) {
            // At the end of the text Peek never equals the closing bracket, so this check is what
            // ends the loop. Otherwise each pass either takes a name or fails.
            if (AtEnd()) Fail("unterminated list");
            items.push_back(Name());
            // The comma is optional even where it is allowed: "[a, b]" and "[a b]" give the same
            // two items.
            if (commas && Peek() == ',') ++pos_;
        }
        ++pos_;
        return items;
    }

private:
    // A view, so the text must outlive the reader. The tree holds its own copies and does not
    // depend on the text afterwards.
    std::string_view text_;
    std::size_t pos_ = 0;
    int line_ = 1;
};

FormValue ParseValue(Reader& in) {
    FormValue value;
    const char c = in.Peek();
    if (c == '\'') {
        value.kind = FormValue::Kind::text;
        value.text = in.Quoted();
    } else if (c == '-' || std::isdigit(static_cast<unsigned char>(c))) {
        value.kind = FormValue::Kind::number;
        value.number = in.Number();
    } else if (c == '[') {
        value.kind = FormValue::Kind::set;
        value.items = in.Items(']', true);
    } else if (c == '(') {
        value.kind = FormValue::Kind::list;
        value.items = in.Items(')', false);
    } else {
        value.kind = FormValue::Kind::identifier;
        value.text = in.Name();
    }
    return value;
}

// Reads what follows the word "object": the header, the properties and the
// nested objects, up to the matching "end".
FormObject ParseObjectBody(Reader& in) {
    FormObject object;
    object.name = in.Name();
    in.Expect(':');
    object.class_name = in.Name();
    while (true) {
        // A nested object without its "end" takes the one of its parent, so the name in this
        // message may be that of an outer object.
        if (in.AtEnd()) in.Fail("'end' missing for " + object.name);
        const std::string word = in.Name();
        // "end" and "object" are tested before the equals sign is expected, so neither word can
        // serve as a property name.
        if (word == "end") return object;
        if (word == "object") {
            object.children.push_back(ParseObjectBody(in));
            continue;
        }
        in.Expect('=');
        object.properties.push_back({word, ParseValue(in)});
    }
}

}  // namespace

const FormValue* FormObject::Find(std::string_view property) const {
    // Properties keep their order in the text and duplicates are not refused; the first one wins
    // here.
    const auto found = std::find_if(properties.begin(), properties.end(),
                                    [&](const FormProperty& p) { return p.name == property; });
    return found == properties.end() ? nullptr : &found->value;
}

std::int64_t FormObject::Number(std::string_view property, std::int64_t fallback) const {
    const FormValue* value = Find(property);
    // A property of another kind counts as absent and gives the fallback.
    return value && value->kind == FormValue::Kind::number ? value->number : fallback;
}

std::string FormObject::Text(std::string_view property, std::string_view fallback) const {
    const FormValue* value = Find(property);
    // The kind is not checked, so identifiers such as alTop are read this way too. The fallback
    // serves only an absent property; a number or a set gives an empty text.
    return value ? value->text : std::string(fallback);
}

bool FormObject::Flag(std::string_view property, bool fallback) const {
    const FormValue* value = Find(property);
    if (!value || value->kind != FormValue::Kind::identifier) return fallback;
    // The comparison is exact: an identifier other than "True" is false, whatever the fallback
    // says.
    return value->text == "True";
}

std::vector<std::string> FormObject::Items(std::string_view property) const {
    const FormValue* value = Find(property);
    return value ? value->items : std::vector<std::string>{};
}

bool FormObject::HasItem(std::string_view property, std::string_view item) const {
    const auto items = Items(property);
    return std::find(items.begin(), items.end(), item) != items.end();
}

const FormObject* FormObject::FindObject(std::string_view object_name) const {
    if (name == object_name) return this;
    for (const auto& child : children) {
        if (const FormObject* found = child.FindObject(object_name)) return found;
    }
    return nullptr;
}

FormObject ParseFormDescription(std::string_view text) {
    Reader in(text);
    if (in.Name() != "object") in.Fail("expected 'object'");
    FormObject root = ParseObjectBody(in);
    // Only one root object is allowed; blanks after it are skipped.
    if (!in.AtEnd()) in.Fail("text after the final 'end'");
    return root;
}

}  // namespace app
