/*
 * Turns a parsed form tree into Qt widgets inside one window. Builder walks the tree from the top,
 * making each parent before its children and passing the font down as it goes. The later passes,
 * which tie up-downs to edits and set the tab order, find widgets by object name, so they must
 * come after the whole tree is built. The window is sized last, and its bands are laid out from an
 * alignment property left on the widgets. ArrangeAlignedChildren needs nothing else from the build
 * and can run again at every resize.
 */
#include "app/QtFormBuilder.h"

#include <QAbstractButton>
#include <QFontDatabase>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QToolButton>
#include <algorithm>
#include <map>

#include "app/FilePicker.h"
#include "app/FormDescription.h"
#include "app/UpDown.h"

namespace app {
namespace {

// The dynamic property that carries a widget's Align value from Build to the arranging code. It is
// set only where the layout gives an alignment; a widget without it counts as freely placed.
constexpr char kAlignProperty[] = "reelmateAlign";

struct FontChoice {
    QString name;
    int pixels = 11;
    bool bold = false;
    bool italic = false;
};

// Takes the parent's font by value and replaces only what the object names, so a change reaches
// its own children but not its siblings.
FontChoice Inherit(FontChoice font, const FormObject& object) {
    if (const auto name = object.Text("Font.Name"); !name.empty()) {
        font.name = QString::fromStdString(name);
    }
    // The sign is dropped: -11 and 11 both give 11 pixels. Zero, which is also the result for a
    // missing property, keeps the inherited size.
    if (const auto height = object.Number("Font.Height"); height != 0) {
        font.pixels = static_cast<int>(height < 0 ? -height : height);
    }
    // A style set replaces both flags together: {fsItalic} below a bold parent gives italic
    // without bold, and an empty set clears both. Only a missing property inherits.
    if (object.Find("Font.Style")) {
        font.bold = object.HasItem("Font.Style", "fsBold");
        font.italic = object.HasItem("Font.Style", "fsItalic");
    }
    return font;
}

// The fonts the layout names are Windows fonts; where one is not installed
// the nearest free font of the same kind takes its place.
QFont ToQFont(const FontChoice& choice) {
    static const std::map<QString, QString> kFallbacks = {
        {"Verdana", "DejaVu Sans"}, {"Lucida Console", "DejaVu Sans Mono"}};
    QFont font;
    QStringList families{choice.name};
    if (const auto fallback = kFallbacks.find(choice.name); fallback != kFallbacks.end()) {
        families << fallback->second;
    }
    font.setFamilies(families);
    // Steers Qt to a fixed-pitch font when neither family is installed, so that columns of text
    // still line up.
    if (choice.name == "Lucida Console") font.setStyleHint(QFont::TypeWriter);
    // Pixels, not points, since the layout's positions and sizes go to Qt as pixels too.
    font.setPixelSize(choice.pixels);
    font.setBold(choice.bold);
    font.setItalic(choice.italic);
    return font;
}

QRect Geometry(const FormObject& object) {
    return {static_cast<int>(object.Number("Left")), static_cast<int>(object.Number("Top")),
            static_cast<int>(object.Number("Width")), static_cast<int>(object.Number("Height"))};
}

// Plain letters act as accelerators while a radio button has the focus, as
// they do in a Windows dialog.
class PlainLetterAccelerators : public QObject {
public:
    explicit PlainLetterAccelerators(QWidget* window) : QObject(window), window_(window) {}

protected:
    // Returning true swallows the key; false lets the radio button handle it as usual.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        // With or without Shift, as the dialog manager does.
        if (key->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier)) return false;
        // Keys that produce no text, such as the arrows, leave here and still move between the
        // radio buttons.
        const QString letter = key->text().toLower();
        if (letter.size() != 1) return false;
        for (auto* button : window_->findChildren<QAbstractButton*>()) {
            if (qobject_cast<QRadioButton*>(button)) continue;
            // Only the form's own buttons: its file dialogs have theirs.
            if (button->window() != window_ || !button->isVisible() || !button->isEnabled()) continue;
            const QString text = button->text().toLower();
            const auto amp = text.indexOf('&');
            // The letter after the first ampersand is compared in lower case: for "&Convert" it is
            // "c". An ampersand at the end of the text has no letter and is passed over.
            if (amp >= 0 && amp + 1 < text.size() && text.mid(amp + 1, 1) == letter) {
                // Goes through the button's clicked signal, so the key runs the same handler as
                // the mouse.
                button->animateClick();
                return true;
            }
        }
        return false;
    }

private:
    QWidget* window_;
};

class Builder {
public:
    // Builder lives only as long as the build. The filter object is therefore a child of the
    // window, shared by all its radio buttons, and the click handler is copied.
    Builder(QWidget* window, const ClickHandler& on_click)
        : window_(window),
          on_click_(on_click),
          accelerators_(new PlainLetterAccelerators(window)) {}

    void BuildChildren(const FormObject& parent_object, QWidget* parent, const FontChoice& font) {
        for (const auto& child : parent_object.children) Build(child, parent, font);
    }

    // A pass of its own, because an edit may stand later in the layout than the up-down that names
    // it. An up-down whose edit is not found stays unbound.
    void BindUpDowns(const FormObject& object) {
        for (const auto& child : object.children) {
            if (child.class_name == "TUpDown") {
                auto* updown = window_->findChild<UpDown*>(QString::fromStdString(child.name));
                auto* edit = window_->findChild<QLineEdit*>(
                    QString::fromStdString(child.Text("Associate")));
                if (updown && edit) updown->Associate(edit);
            }
            BindUpDowns(child);
        }
    }

private:
    void Build(const FormObject& object, QWidget* parent, const FontChoice& inherited) {
        const FontChoice font = Inherit(inherited, object);
        const QString caption = QString::fromStdString(object.Text("Caption"));
        QWidget* widget = nullptr;
        const std::string& kind = object.class_name;

        if (kind == "TPanel") {
            auto* panel = new QFrame(parent);
            panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
            widget = panel;
        } else if (kind == "TLabel") {
            auto* label = new QLabel(caption, parent);
            label->setTextFormat(Qt::PlainText);
            widget = label;
        } else if (kind == "TSpeedButton") {
            auto* button = new QToolButton(parent);
            button->setText(caption);
            button->setAutoRaise(object.Flag("Flat"));
            // A click leaves the focus where it was, for example in the edit being filled in.
            button->setFocusPolicy(Qt::NoFocus);
            button->setToolButtonStyle(Qt::ToolButtonTextOnly);
            const QString handler = QString::fromStdString(object.Text("OnClick"));
            if (!handler.isEmpty()) {
                // The lambda holds its own copies of the handler and its name, since Builder is
                // gone by the time of a click. With the button as context, the connection ends
                // when the button does.
                QObject::connect(button, &QToolButton::clicked, button,
                                 [on_click = on_click_, handler, button] {
                                     on_click(handler, button);
                                 });
            }
            widget = button;
        } else if (kind == "TEdit") {
            widget = new QLineEdit(QString::fromStdString(object.Text("Text")), parent);
        } else if (kind == "TUpDown") {
            widget = new UpDown(static_cast<int>(object.Number("Min")),
                                static_cast<int>(object.Number("Max")),
                                static_cast<int>(object.Number("Position")), parent);
        } else if (kind == "TGroupBox") {
            widget = new QGroupBox(caption, parent);
        } else if (kind == "TRadioButton") {
            auto* radio = new QRadioButton(caption, parent);
            // Only the checked button of a group is a tab stop.
            auto follow = [radio](bool checked) {
                radio->setFocusPolicy(checked ? Qt::StrongFocus : Qt::ClickFocus);
            };
            QObject::connect(radio, &QRadioButton::toggled, radio, follow);
            radio->setChecked(object.Flag("Checked"));
            // Called directly as well, because setChecked(false) on a button that is already
            // unchecked emits no toggled signal; without this call such a button would keep Qt's
            // default focus policy.
            follow(radio->isChecked());
            radio->installEventFilter(accelerators_);
            widget = radio;
        } else if (kind == "TMemo") {
            auto* memo = new QPlainTextEdit(parent);
            memo->setReadOnly(object.Flag("ReadOnly"));
            // Must follow setReadOnly, which picks interaction flags of its own; these replace
            // them.
            memo->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            memo->setFocusPolicy(Qt::StrongFocus);
            // Tab moves on to the next control instead of being taken by the text pane.
            memo->setTabChangesFocus(true);
            memo->setLineWrapMode(object.Flag("WordWrap", true) ? QPlainTextEdit::WidgetWidth
                                                                : QPlainTextEdit::NoWrap);
            // As the Windows edit control wraps: at blanks, and a word wider
            // than the pane where it must, so that every character is in view.
            memo->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            const std::string bars = object.Text("ScrollBars", "ssNone");
            memo->setVerticalScrollBarPolicy(bars == "ssVertical" || bars == "ssBoth"
                                                 ? Qt::ScrollBarAlwaysOn
                                                 : Qt::ScrollBarAlwaysOff);
            memo->setHorizontalScrollBarPolicy(bars == "ssHorizontal" || bars == "ssBoth"
                                                   ? Qt::ScrollBarAlwaysOn
                                                   : Qt::ScrollBarAlwaysOff);
            widget = memo;
        } else if (kind == "TOpenDialog" || kind == "TSaveDialog") {
            // The window owns the dialog, whatever object the layout puts it under, and the dialog
            // names itself, so it can be found by name later. It takes no geometry, font or
            // children from here.
            new FilePicker(object, window_);
            return;
        } else {
            // The exception ends the build halfway; widgets made so far are already owned by their
            // parents and go with the window.
            throw FormDescriptionError("The window layout names an unknown kind of control, " +
                                       kind + ", for " + object.name);
        }

        widget->setObjectName(QString::fromStdString(object.name));
        // Set before the size is worked out, because a label's sizeHint below is measured in this
        // font.
        widget->setFont(ToQFont(font));
        QRect place = Geometry(object);
        // Labels grow to fit their text, as they do on Windows: the fonts
        // standing in for the named ones may be wider.
        if (kind == "TLabel" && object.Flag("AutoSize", true)) {
            // The width can only grow: a label 40 wide whose text needs 52 becomes 52, and one 60
            // wide stays 60.
            place.setWidth(std::max(place.width(), widget->sizeHint().width()));
        }
        widget->setGeometry(place);
        if (const auto align = object.Text("Align"); !align.empty()) {
            widget->setProperty(kAlignProperty, QString::fromStdString(align));
        }
        BuildChildren(object, widget, font);
    }

    QWidget* window_;
    ClickHandler on_click_;
    PlainLetterAccelerators* accelerators_;
};

// Links each name to the one after it, so A, B, C gives the pairs A-B and B-C. A name without a
// widget is an error, not a gap in the order.
void ApplyTabCycle(const FormObject& form, QWidget* window) {
    QWidget* previous = nullptr;
    for (const auto& name : form.Items("TabCycle")) {
        auto* widget = window->findChild<QWidget*>(QString::fromStdString(name));
        if (!widget) {
            throw FormDescriptionError("The window layout's tab order names " + name +
                                       ", which it does not describe");
        }
        if (previous) QWidget::setTabOrder(previous, widget);
        previous = widget;
    }
}

}  // namespace

void BuildQtForm(const FormObject& form, QWidget* window, const ClickHandler& on_click) {
    window->setObjectName(QString::fromStdString(form.name));
    window->setWindowTitle(QString::fromStdString(form.Text("Caption")));
    const FontChoice font = Inherit(FontChoice{}, form);
    window->setFont(ToQFont(font));

    Builder builder(window, on_click);
    builder.BuildChildren(form, window, font);
    builder.BindUpDowns(form);
    ApplyTabCycle(form, window);

    // The client area of a window whose outer size the layout gives.
    const int width = static_cast<int>(form.Number("ClientWidth", form.Number("Width")));
    const int height = static_cast<int>(form.Number("ClientHeight", form.Number("Height")));
    // The two defaults differ on purpose of the test: with both constraints missing, -1 and -2 are
    // unequal and the width stays free. Only equal values given in the layout fix it.
    const bool fixed_width = form.Number("Constraints.MinWidth", -1) ==
                             form.Number("Constraints.MaxWidth", -2);
    if (fixed_width) window->setFixedWidth(width);
    // The constraint is on the outer height, caption and borders included.
    if (const auto min_height = form.Number("Constraints.MinHeight", 0); min_height > 0) {
        // With Height 400 and ClientHeight 373 the frame takes 27, so a MinHeight of 300 becomes
        // 273 for the client area. Without a Height the frame counts as zero.
        const auto frame = form.Number("Height", height) - height;
        window->setMinimumHeight(static_cast<int>(min_height - frame));
    }
    window->resize(width, height);
    // Needs the final size, so it follows resize. It is called directly because a window not yet
    // shown gets its resize event only later.
    ArrangeAlignedChildren(window);

    // Controls placed on the window itself lie over the bands.
    for (auto* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!child->property(kAlignProperty).isValid()) child->raise();
    }
}

// In a parent 400 high, an alTop child of 60 and an alBottom child of 40 leave the client child
// 300 pixels from y = 60. Top bands stack downwards in child order and bottom bands upwards, the
// first one lowest.
void ArrangeAlignedChildren(QWidget* parent) {
    int top = 0;
    int bottom = parent->height();
    QWidget* client = nullptr;
    for (auto* child : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        const QString align = child->property(kAlignProperty).toString();
        if (align == "alTop") {
            child->setGeometry(0, top, parent->width(), child->height());
            top += child->height();
        } else if (align == "alBottom") {
            bottom -= child->height();
            child->setGeometry(0, bottom, parent->width(), child->height());
        } else if (align == "alClient") {
            client = child;
        }
    }
    // Placed after the loop, when all bands are known, wherever the client stands among the
    // children. Bands taller than the parent leave it a height of zero, not a negative one.
    if (client) client->setGeometry(0, top, parent->width(), std::max(0, bottom - top));
}

}  // namespace app
