#pragma once
// Builds Qt widgets from the window's layout description: every object
// becomes a widget of the matching kind, named as in the description, owned
// by its parent widget.

#include <QString>
#include <functional>

class QAbstractButton;
class QWidget;

namespace app {

struct FormObject;

// Called when a button with an OnClick handler is clicked.
using ClickHandler = std::function<void(const QString& handler, QAbstractButton* sender)>;

// Fills `window` with the children of `form` and applies the window's own
// properties (caption, size, font, tab order).
void BuildQtForm(const FormObject& form, QWidget* window, const ClickHandler& on_click);

// Places the children that have an alignment: top and bottom bands keep
// their heights, the client child takes what is left.
void ArrangeAlignedChildren(QWidget* parent);

}  // namespace app
