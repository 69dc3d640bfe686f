/*
 * Keeps the value and look of a control in its Control record and makes the widget follow. The
 * setters test the input against the control's kind, change the record and then call showValue,
 * which carries it to the widget with signals blocked; applyStyle turns the record's optional
 * colours into one style sheet. Both refreshes take everything from the record, so it has to be
 * changed first. getNumber and getText answer from the record as well, which may hold more than
 * the widget displays, such as further decimals or trailing line ends.
 */
#include "control_state.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>

#include <algorithm>
#include <climits>
#include <cmath>

namespace tk {

namespace {

QString hex(int rgb) { return QColor::fromRgb(static_cast<QRgb>(rgb & 0xFFFFFF)).name(); }

// Text drawn on a coloured face must stay readable whatever colour the
// program picks.
QString contrastOn(int rgb) {
    // Weighted brightness from 0 to 255, with green counting most. Yellow 0xFFFF00 gives 225 and
    // gets black text; the green 0x00C000 gives 112 and gets white.
    const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    return (r * 299 + g * 587 + b * 114) / 1000 >= 140 ? "#000000" : "#ffffff";
}

// A factor of 140 divides the brightness by 1.4, so a channel of 192 drops to about 137; used for
// borders and the pressed face.
QString darker(int rgb) { return QColor::fromRgb(static_cast<QRgb>(rgb & 0xFFFFFF)).darker(140).name(); }

// QRgb carries alpha in its top byte. Without the mask an opaque colour would come out as a
// negative int and never equal a colour set by the program.
int rgbOf(const QColor& color) { return static_cast<int>(color.rgb() & 0xFFFFFF); }

// A selector-less sheet from the file would make ours unparsable.
QString fileRules(const Control& c) {
    // Bare declarations are wrapped: "color: red" becomes "* { color: red }". A sheet that already
    // has a brace is taken to have its own selectors and passes unchanged.
    if (c.fileStyle.trimmed().isEmpty()) return {};
    if (c.fileStyle.contains('{')) return c.fileStyle + "\n";
    return "* { " + c.fileStyle + " }\n";
}

// Finds the label tied to the control by QLabel::setBuddy, searching the whole window on each
// call. Null when there is no such label, so callers must test the result.
QLabel* buddyLabel(const Control& c) {
    if (!c.widget) return nullptr;
    QWidget* root = c.widget->window();
    for (QLabel* label : root->findChildren<QLabel*>())
        if (label->buddy() == c.widget) return label;
    return nullptr;
}

int lampOffColor(const Control& c) {
    const QVariant v = c.widget ? c.widget->property("offColor") : QVariant();
    // canConvert only says that the property's type can become a colour; isValid also turns away a
    // string that names none.
    return v.canConvert<QColor>() && v.value<QColor>().isValid() ? rgbOf(v.value<QColor>()) : 0x3A3A3A;
}

// Expects lo <= hi; with the two crossed it returns hi. NaN passes through unchanged, so callers
// have to deal with it first.
double clampTo(double v, double lo, double hi) { return std::min(std::max(v, lo), hi); }

}  // namespace

int toInt(double value) {
    if (std::isnan(value)) return 0;
    // The clamp is done in double, before the cast, because casting an out-of-range double to int
    // is undefined. Halves round away from zero: 2.5 gives 3, -2.5 gives -3, and 1e12 gives
    // INT_MAX.
    return static_cast<int>(clampTo(std::round(value), INT_MIN, INT_MAX));
}
short toShort(double value) {
    if (std::isnan(value)) return 0;
    return static_cast<short>(clampTo(std::round(value), SHRT_MIN, SHRT_MAX));
}
unsigned short toUShort(double value) {
    if (std::isnan(value)) return 0;
    // Negative values end at 0: -3 gives 0 and 70000 gives 65535.
    return static_cast<unsigned short>(clampTo(std::round(value), 0, USHRT_MAX));
}

int defaultColor(const Control& c, int attribute) {
    if (!c.widget) return 0;
    const QPalette pal = c.widget->palette();
    switch (attribute) {
        case ATTR_CMD_BUTTON_COLOR: return rgbOf(pal.color(QPalette::Button));
        case ATTR_LABEL_COLOR:
            // Buttons and switches draw their own caption; for the other kinds the label colour
            // belongs to the buddy label, if there is one.
            if (c.kind == Kind::Button || c.kind == Kind::Switch) return rgbOf(pal.color(QPalette::ButtonText));
            if (QLabel* label = buddyLabel(c)) return rgbOf(label->palette().color(QPalette::WindowText));
            return rgbOf(pal.color(QPalette::WindowText));
        case ATTR_TEXT_BGCOLOR: return rgbOf(pal.color(QPalette::Base));
        // Reached for the two "on" attributes: the widget's onColor property, or a green when that
        // is missing or not a colour.
        default: {
            const QVariant v = c.widget->property("onColor");
            return v.canConvert<QColor>() && v.value<QColor>().isValid() ? rgbOf(v.value<QColor>()) : 0x00C000;
        }
    }
}

// Cuts trailing line ends, then fits the rest to the widget. In a multi-line box "a\r\nb\r\n"
// becomes "a\nb", and a lone '\r' turns into '\n'. In a QLineEdit each '\r' and each '\n' becomes
// a space, so a "\r\n" pair gives two.
std::string displayedText(const Control& c, const std::string& text) {
    std::string shown = text;
    while (!shown.empty() && (shown.back() == '\r' || shown.back() == '\n')) shown.pop_back();
    const bool singleLine = qobject_cast<QLineEdit*>(c.widget.data()) != nullptr;
    std::string out;
    out.reserve(shown.size());
    for (size_t i = 0; i < shown.size(); ++i) {
        const char ch = shown[i];
        if (ch == '\r') {
            if (singleLine)
                out += ' ';
            else if (i + 1 >= shown.size() || shown[i + 1] != '\n')
                out += '\n';
        } else if (ch == '\n' && singleLine) {
            out += ' ';
        } else {
            out += ch;
        }
    }
    return out;
}

// Builds the whole sheet anew from the record on each call, so a colour leaves no trace of the one
// before it.
void applyStyle(Control& c) {
    if (!c.widget) return;
    // The file's rules go first: between rules of equal specificity the later one wins, which lets
    // the program's colours override the file's.
    QString sheet = fileRules(c);
    switch (c.kind) {
        case Kind::Button:
            // The rule sets face and text together, so one chosen colour is enough to need it and
            // the other comes from defaultColor. With neither set the button keeps the look the
            // file gave it.
            if (c.faceColor || c.labelColor) {
                const int face = c.faceColor.value_or(defaultColor(c, ATTR_CMD_BUTTON_COLOR));
                const int label = c.labelColor.value_or(defaultColor(c, ATTR_LABEL_COLOR));
                sheet += QString(
                             "QPushButton, QToolButton { background-color: %1; color: %2; border: 1px solid %3;"
                             " border-radius: 4px; padding: 5px 12px; }\n"
                             "QPushButton:pressed, QToolButton:pressed { background-color: %3; }\n"
                             "QPushButton:disabled, QToolButton:disabled { background-color: #bdbdbd;"
                             " color: #6e6e6e; border-color: #9e9e9e; }\n")
                             .arg(hex(face), hex(label), darker(face));
            }
            break;
        case Kind::Switch: {
            const int on = c.onColor.value_or(defaultColor(c, ATTR_ON_COLOR));
            // A switch is either a check box, which shows the "on" colour in its indicator, or a
            // checkable push button, which shows it on its whole face. Unchecked, neither shows
            // it.
            if (qobject_cast<QCheckBox*>(c.widget.data())) {
                if (c.labelColor) sheet += QString("QCheckBox { color: %1; }\n").arg(hex(*c.labelColor));
                sheet += QString(
                             "QCheckBox::indicator { width: 16px; height: 16px; border: 1px solid #505050;"
                             " border-radius: 3px; background-color: #ffffff; }\n"
                             "QCheckBox::indicator:checked { background-color: %1; }\n"
                             "QCheckBox::indicator:disabled { background-color: #d0d0d0; }\n")
                             .arg(hex(on));
            } else {
                if (c.labelColor) sheet += QString("QPushButton { color: %1; }\n").arg(hex(*c.labelColor));
                sheet += QString(
                             "QPushButton:checked { background-color: %1; color: %2; border: 1px solid %3;"
                             " border-radius: 4px; padding: 5px 12px; }\n")
                             .arg(hex(on), c.labelColor ? hex(*c.labelColor) : contrastOn(on), darker(on));
            }
            break;
        }
        case Kind::Lamp: {
            const int fill = c.value != 0.0 ? c.onColor.value_or(defaultColor(c, ATTR_ON_COLOR)) : lampOffColor(c);
            // The minimum size stands for the lamp's size, and a radius just under half of it
            // makes the lamp round: 24 gives a radius of 11. The radius never goes below 2.
            const int side = std::max(c.widget->minimumWidth(), c.widget->minimumHeight());
            const QString text = c.labelColor ? hex(*c.labelColor) : contrastOn(fill);
            // Greyed, a lamp keeps lit and unlit apart by brightness but
            // shows no colour: its state is no longer a live one.
            const int grey = qGray(fill) / 2 + 0x30;
            // The default "on" green 0x00C000 greys to 96 and the default "off" 0x3A3A3A to 77, so
            // lit stays the brighter of the two. The first arg() fills %1 and %2 together; each
            // later one fills the lowest place still open.
            sheet += QString(
                         "QLabel { background-color: %1; color: %2; border: 2px solid #1e1e1e;"
                         " border-radius: %3px; font-weight: bold; }\n"
                         "QLabel:disabled { background-color: %4; color: #202020; border-style: dashed; }\n")
                         .arg(hex(fill), text)
                         .arg(std::max(side / 2 - 1, 2))
                         .arg(hex((grey << 16) | (grey << 8) | grey));
            break;
        }
        case Kind::Ring:
            if (c.textBgColor)
                // The open list would inherit the box's text colour over its own
                // light background (white on light grey); it keeps dark on white.
                sheet += QString(
                             "QComboBox { background-color: %1; color: %2; }\n"
                             "QComboBox QAbstractItemView { background-color: #ffffff; color: #1e1e1e;"
                             " selection-background-color: #1f5fa8; selection-color: #ffffff; }\n")
                             .arg(hex(*c.textBgColor), contrastOn(*c.textBgColor));
            break;
        case Kind::TextBox:
            if (c.textBgColor)
                sheet += QString("QLineEdit, QPlainTextEdit { background-color: %1; color: %2; }\n")
                             .arg(hex(*c.textBgColor), contrastOn(*c.textBgColor));
            break;
        case Kind::Decoration:
            if (c.labelColor) sheet += QString("* { color: %1; }\n").arg(hex(*c.labelColor));
            break;
        default: break;
    }
    // Setting a style sheet re-polishes the widget and repaints it even when
    // nothing changed, and the lamps are set on every tick of the main timer.
    if (c.widget->styleSheet() != sheet) c.widget->setStyleSheet(sheet);

    // The kinds left out here carry the label colour in their own sheet above. For the others,
    // such as Numeric, Ring and TextBox, it goes to the buddy label; without one the colour stays
    // in the record and nothing is painted.
    if (c.kind != Kind::Button && c.kind != Kind::Switch && c.kind != Kind::Decoration && c.kind != Kind::Lamp &&
        c.labelColor) {
        if (QLabel* label = buddyLabel(c)) {
            const QString labelSheet = QString("QLabel { color: %1; }").arg(hex(*c.labelColor));
            if (label->styleSheet() != labelSheet) label->setStyleSheet(labelSheet);
        }
    }
}

void showValue(Control& c) {
    QWidget* w = c.widget.data();
    if (!w) return;
    // Holds back the widget's signals until the function returns; otherwise setValue, setChecked
    // or setText would look like an operator's edit to whatever is connected to it.
    const QSignalBlocker block(w);
    switch (c.kind) {
        case Kind::Numeric:
            // The readings and settings are written on every tick, mostly
            // with what they show already. A range set again, even the same
            // one, asks the whole panel to lay itself out anew, and a value
            // set again repaints the box: both only when something differs.
            if (auto* d = qobject_cast<QDoubleSpinBox*>(w)) {
                // The range has to come before the value, because setValue clips to the range in
                // force: going from 0..10 to 0..100 with value 50, the other order would leave 10.
                if (d->minimum() != c.minimum || d->maximum() != c.maximum) d->setRange(c.minimum, c.maximum);
                // Text the operator is typing that differs goes, as it always did.
                const QString shown = d->textFromValue(c.value);
                // Compares what would be shown, not c.value itself: with two decimals 1.23456 is
                // held by the box as 1.23 and would differ on every call. The cleanText test
                // catches text half typed.
                if (d->value() != d->valueFromText(shown) || d->cleanText() != shown) d->setValue(c.value);
            } else if (auto* s = qobject_cast<QSpinBox*>(w)) {
                if (s->minimum() != toInt(c.minimum) || s->maximum() != toInt(c.maximum))
                    s->setRange(toInt(c.minimum), toInt(c.maximum));
                // QSpinBox's own way of writing a number, which it keeps to itself.
                QString shown = s->locale().toString(toInt(c.value));
                // toString may group digits, as in "1,234", while the box shows "1234" unless
                // separators are switched on; left in, they would make the texts differ each time.
                if (!s->isGroupSeparatorShown()) shown.remove(s->locale().groupSeparator());
                if (s->value() != toInt(c.value) || s->cleanText() != shown) s->setValue(toInt(c.value));
            }
            if (auto* box = qobject_cast<QAbstractSpinBox*>(w))
                box->setButtonSymbols(c.arrows ? QAbstractSpinBox::UpDownArrows : QAbstractSpinBox::NoButtons);
            break;
        case Kind::Ring:
            if (auto* combo = qobject_cast<QComboBox*>(w)) combo->setCurrentIndex(toInt(c.value));
            break;
        case Kind::Switch:
            if (auto* button = qobject_cast<QAbstractButton*>(w)) {
                button->setChecked(c.value != 0.0);
                const char* name = c.value != 0.0 ? "onText" : "offText";
                const QVariant label = w->property(name);
                // Without an onText or offText property, or with an empty one, the button keeps
                // the text it has.
                if (label.isValid() && !label.toString().isEmpty()) button->setText(label.toString());
            }
            break;
        // A lamp shows its value only through its fill colour, so a new value means a new sheet.
        case Kind::Lamp: applyStyle(c); break;
        case Kind::TextBox: {
            const QString shown = QString::fromStdString(displayedText(c, c.text));
            if (auto* line = qobject_cast<QLineEdit*>(w)) {
                // The readings are set on every tick, mostly to what they show
                // already; setting the same text again would repaint the box.
                if (line->text() != shown) line->setText(shown);
                // A long reading starts where the eye does; typing goes at the end.
                if (line->isReadOnly()) line->setCursorPosition(0);
            } else if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) {
                // Setting the text again would also send the cursor back to the start and clear
                // the undo history.
                if (plain->toPlainText() != shown) plain->setPlainText(shown);
            }
            break;
        }
        default: break;
    }
}

// Out-of-range input is treated by kind: a numeric entry clamps it, a ring refuses it and keeps
// its old index, and switches and lamps take any nonzero number as on.
int setNumber(Control& c, double value) {
    if (std::isnan(value)) return TK_ERR_BAD_VALUE;
    switch (c.kind) {
        case Kind::Numeric:
            // Rounding comes before the clamp so that the result stays within the limits: with a
            // maximum of 10, 10.6 becomes 11 and then 10.
            if (c.integer) value = std::round(value);
            c.value = clampTo(value, c.minimum, c.maximum);
            break;
        case Kind::Ring: {
            auto* combo = qobject_cast<QComboBox*>(c.widget.data());
            const double index = std::round(value);
            // Valid indexes run from 0 to count - 1: with three entries 2.4 selects the last and
            // 2.5 is refused. The widget holds the entries, so a ring without one refuses every
            // index.
            if (!combo || index < 0 || index >= combo->count()) return TK_ERR_BAD_VALUE;
            c.value = index;
            break;
        }
        case Kind::Switch: c.value = value != 0.0 ? 1.0 : 0.0; break;
        case Kind::Lamp: {
            // The lamps are set on every tick of the main timer, mostly to
            // what they show; a lamp's look follows from its value and
            // colours alone, and a colour set anew restyles it itself.
            const double lit = value != 0.0 ? 1.0 : 0.0;
            if (lit == c.value) return 0;
            c.value = lit;
            break;
        }
        default: return TK_ERR_WRONG_KIND;
    }
    showValue(c);
    return 0;
}

int getNumber(const Control& c, double& value) {
    switch (c.kind) {
        case Kind::Numeric:
        case Kind::Ring:
        case Kind::Switch:
        case Kind::Lamp: value = c.value; return 0;
        default: return TK_ERR_WRONG_KIND;
    }
}

int setText(Control& c, const std::string& text) {
    if (c.kind != Kind::TextBox) return TK_ERR_WRONG_KIND;
    // The text is stored untouched and only its display is trimmed: "5.0\n" shows as "5.0", and
    // getText still returns the line end.
    c.text = text;
    showValue(c);
    return 0;
}

int getText(const Control& c, std::string& text) {
    if (c.kind != Kind::TextBox) return TK_ERR_WRONG_KIND;
    text = c.text;
    return 0;
}

// The limit set last wins and pushes the other along, so minimum <= maximum holds for clampTo.
// With 0..10 and value 5, a lower limit of 20 makes the range 20..20 and the value 20.
int setLimit(Control& c, bool upper, double limit) {
    if (c.kind != Kind::Numeric) return TK_ERR_WRONG_KIND;
    if (std::isnan(limit)) return TK_ERR_BAD_VALUE;
    // An integer entry keeps whole limits that fit an int, so clamping to them cannot bring a
    // fraction back into its value.
    if (c.integer) limit = clampTo(std::round(limit), INT_MIN, INT_MAX);
    if (upper) {
        c.maximum = limit;
        c.minimum = std::min(c.minimum, limit);
    } else {
        c.minimum = limit;
        c.maximum = std::max(c.maximum, limit);
    }
    c.value = clampTo(c.value, c.minimum, c.maximum);
    showValue(c);
    return 0;
}

}  // namespace tk
