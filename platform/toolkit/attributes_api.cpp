// Control attributes: each has a visible effect and reads back what was set.
#include "control_state.h"
#include "panel_events.h"
#include "panel_model.h"
#include "program_thread.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>

#include <cmath>
#include <cstring>

using namespace tk;

namespace {

// A colour here is a 0xRRGGBB number. known() accepts whatever this accepts, so a colour attribute
// added only here would be known but refused by applies(); it also needs a case in colorSlot and
// in the switches of setAttribute and getAttribute.
bool isColor(int attribute) {
    switch (attribute) {
        case ATTR_LABEL_COLOR:
        case ATTR_CMD_BUTTON_COLOR:
        case ATTR_SWITCH_ON_COLOR:
        case ATTR_ON_COLOR:
        case ATTR_TEXT_BGCOLOR: return true;
        default: return false;
    }
}

bool known(int attribute) {
    switch (attribute) {
        case ATTR_DIMMED:
        case ATTR_CTRL_TAB_POSITION:
        case ATTR_MAX_VALUE:
        case ATTR_MIN_VALUE:
        case ATTR_SHOW_INCDEC_ARROWS:
        case ATTR_INTERVAL:
        case ATTR_ENABLED: return true;
        default: return isColor(attribute);
    }
}

// Which kinds an attribute means something for.
bool applies(int attribute, const Control& c) {
    switch (attribute) {
        case ATTR_DIMMED:
        case ATTR_CTRL_TAB_POSITION: return c.kind != Kind::Timer;
        case ATTR_LABEL_COLOR: return c.kind != Kind::Timer;
        case ATTR_MAX_VALUE:
        case ATTR_MIN_VALUE:
        case ATTR_SHOW_INCDEC_ARROWS: return c.kind == Kind::Numeric;
        case ATTR_CMD_BUTTON_COLOR: return c.kind == Kind::Button;
        case ATTR_SWITCH_ON_COLOR: return c.kind == Kind::Switch;
        // On a switch, ATTR_ON_COLOR and ATTR_SWITCH_ON_COLOR are two names for one field,
        // c.onColor; a lamp takes only the first.
        case ATTR_ON_COLOR: return c.kind == Kind::Switch || c.kind == Kind::Lamp;
        case ATTR_TEXT_BGCOLOR: return c.kind == Kind::Ring || c.kind == Kind::TextBox;
        case ATTR_INTERVAL:
        case ATTR_ENABLED: return c.kind == Kind::Timer;
        default: return false;
    }
}

// The order of the checks decides which error the caller gets: no such control, then no widget,
// then an unknown attribute, then one that does not fit the kind. ATTR_INTERVAL on a button is
// therefore TK_ERR_WRONG_KIND, not TK_ERR_BAD_ATTRIBUTE.
int lookup(int panel, int control, int attribute, Control*& out) {
    if (int err = reachControl(panel, control, out)) return err;
    // setAttribute uses c.widget without testing it again, so a record without a widget has to
    // stop here.
    if (!out->widget) return TK_ERR_BAD_CONTROL;
    if (!known(attribute)) return TK_ERR_BAD_ATTRIBUTE;
    return applies(attribute, *out) ? 0 : TK_ERR_WRONG_KIND;
}

// Returns the optional itself, so that an unset colour compares unequal to every number: the first
// colour set is stored even if it matches the default. Both "on" attributes fall to the last case,
// so call this only for attributes that isColor accepts.
const std::optional<int>& colorSlot(const Control& c, int attribute) {
    switch (attribute) {
        case ATTR_LABEL_COLOR: return c.labelColor;
        case ATTR_CMD_BUTTON_COLOR: return c.faceColor;
        case ATTR_TEXT_BGCOLOR: return c.textBgColor;
        default: return c.onColor;
    }
}

int setAttribute(int panel, int control, int attribute, double value) {
    Control* found = nullptr;
    if (int err = lookup(panel, control, attribute, found)) return err;
    Control& c = *found;
    // NaN compares false with everything: it would pass the colour range test below and count as
    // "on" in the != 0.0 tests.
    if (std::isnan(value)) return TK_ERR_BAD_VALUE;
    if (isColor(attribute)) {
        if (value < 0 || value > 0xFFFFFF) return TK_ERR_BAD_VALUE;
        // A fraction is cut off, not rounded: 255.9 is stored as 0x0000FF.
        const int rgb = static_cast<int>(value);
        // The link line and the buttons are coloured again on every tick;
        // the same colour again changes nothing on screen.
        if (colorSlot(c, attribute) == rgb) return 0;
        switch (attribute) {
            case ATTR_LABEL_COLOR: c.labelColor = rgb; break;
            case ATTR_CMD_BUTTON_COLOR: c.faceColor = rgb; break;
            case ATTR_SWITCH_ON_COLOR:
            case ATTR_ON_COLOR: c.onColor = rgb; break;
            case ATTR_TEXT_BGCOLOR: c.textBgColor = rgb; break;
        }
        // The sheet is built from the record, so the new colour has to be stored before this call.
        applyStyle(c);
        return 0;
    }
    switch (attribute) {
        case ATTR_DIMMED:
            c.dimmed = value != 0.0;
            c.widget->setEnabled(!c.dimmed);
            return 0;
        case ATTR_CTRL_TAB_POSITION:
            c.tabPosition = toInt(value);
            // Position 0 takes the focus away altogether; any other position gives back
            // filePolicy. The value is rounded first, so 0.4 counts as 0.
            c.widget->setFocusPolicy(c.tabPosition == 0 ? Qt::NoFocus : c.filePolicy);
            return 0;
        case ATTR_MAX_VALUE:
        // setLimit may also move the opposite limit and the value, so setting one attribute can
        // change what the other reads back.
        case ATTR_MIN_VALUE: return setLimit(c, attribute == ATTR_MAX_VALUE, value);
        case ATTR_SHOW_INCDEC_ARROWS:
            c.arrows = value != 0.0;
            showValue(c);
            return 0;
        case ATTR_INTERVAL:
            // A zero or negative period would spin the event loop; refuse it.
            if (!(value > 0.0) || !std::isfinite(value)) return TK_ERR_BAD_VALUE;
            c.intervalSeconds = value;
            // syncTimer is handed only the record, so the interval or the running flag must be
            // stored first.
            syncTimer(c);
            return 0;
        case ATTR_ENABLED:
            c.running = value != 0.0;
            syncTimer(c);
            return 0;
    }
    return TK_ERR_BAD_ATTRIBUTE;
}

// Answers from the record; a colour that was never set is reported as the one defaultColor finds.
// On an error value is left untouched, which lets GetCtrlAttributeDouble pass the caller's
// variable straight in.
int getAttribute(int panel, int control, int attribute, double& value) {
    Control* found = nullptr;
    if (int err = lookup(panel, control, attribute, found)) return err;
    const Control& c = *found;
    switch (attribute) {
        case ATTR_DIMMED: value = c.dimmed ? 1 : 0; return 0;
        case ATTR_CTRL_TAB_POSITION: value = c.tabPosition; return 0;
        case ATTR_LABEL_COLOR: value = c.labelColor.value_or(defaultColor(c, attribute)); return 0;
        case ATTR_CMD_BUTTON_COLOR: value = c.faceColor.value_or(defaultColor(c, attribute)); return 0;
        case ATTR_SWITCH_ON_COLOR:
        case ATTR_ON_COLOR: value = c.onColor.value_or(defaultColor(c, attribute)); return 0;
        case ATTR_TEXT_BGCOLOR: value = c.textBgColor.value_or(defaultColor(c, attribute)); return 0;
        case ATTR_MAX_VALUE: value = c.maximum; return 0;
        case ATTR_MIN_VALUE: value = c.minimum; return 0;
        case ATTR_SHOW_INCDEC_ARROWS: value = c.arrows ? 1 : 0; return 0;
        case ATTR_INTERVAL: value = c.intervalSeconds; return 0;
        case ATTR_ENABLED: value = c.running ? 1 : 0; return 0;
    }
    return TK_ERR_BAD_ATTRIBUTE;
}

// The button whose label text is wanted; the caller's argument is judged
// after the attribute and before the control's kind.
int labelButton(int panel, int control, int attribute, bool argumentOk, QAbstractButton*& out) {
    // Does not go through lookup, since known() has no ATTR_LABEL_TEXT.
    Control* c = nullptr;
    if (int err = reachControl(panel, control, c)) return err;
    if (attribute != ATTR_LABEL_TEXT) return TK_ERR_BAD_ATTRIBUTE;
    if (!argumentOk) return TK_ERR_BAD_ARGUMENT;
    out = qobject_cast<QAbstractButton*>(c->widget.data());
    // Both tests are needed: a switch's check box is a QAbstractButton too, so the cast alone
    // would let it through. A missing widget makes the cast null and ends as TK_ERR_WRONG_KIND.
    return c->kind == Kind::Button && out ? 0 : TK_ERR_WRONG_KIND;
}

}  // namespace

extern "C" {

// Writes need no answer: inside a batch of updates they go to the window
// with the others (onWindowWrite), so each carries its own arguments.
int SetCtrlAttributeInt(int panel, int control, int attribute, int value) {
    // An int converts to double exactly, so both numeric setters can share setAttribute without
    // loss.
    return onWindowWrite([=]() -> int { return setAttribute(panel, control, attribute, value); });
}

int SetCtrlAttributeDouble(int panel, int control, int attribute, double value) {
    return onWindowWrite([=]() -> int { return setAttribute(panel, control, attribute, value); });
}

int GetCtrlAttributeInt(int panel, int control, int attribute, int* value) {
    // The result goes out through the caller's pointer and the lambda captures by reference, so it
    // must have run by the time onWindow returns.
    return onWindow([&]() -> int {
        if (!value) return TK_ERR_BAD_ARGUMENT;
        double v = 0.0;
        // The value goes through a local double because the int form rounds and saturates: an
        // interval of 0.25 reads as 0, a maximum of 1e12 as INT_MAX.
        if (int err = getAttribute(panel, control, attribute, v)) return err;
        *value = toInt(v);
        return 0;
    });
}

int GetCtrlAttributeDouble(int panel, int control, int attribute, double* value) {
    return onWindow([&]() -> int {
        if (!value) return TK_ERR_BAD_ARGUMENT;
        return getAttribute(panel, control, attribute, *value);
    });
}

// A button's own text; the only text attribute, so buttons only.
int SetCtrlAttributeText(int panel, int control, int attribute, const char* value) {
    // onWindow rather than onWindowWrite: value points into the caller's memory, which may be gone
    // by the time a batched write runs.
    return onWindow([&]() -> int {
        QAbstractButton* button = nullptr;
        if (int err = labelButton(panel, control, attribute, value != nullptr, button)) return err;
        button->setText(QString::fromUtf8(value));
        return 0;
    });
}

int GetCtrlAttributeText(int panel, int control, int attribute, char* value, int size) {
    return onWindow([&]() -> int {
        QAbstractButton* button = nullptr;
        if (int err = labelButton(panel, control, attribute, value && size > 0, button)) return err;
        const QByteArray text = button->text().toUtf8();
        // size counts bytes and includes the terminator: a 5-byte text needs size 6. A text that
        // does not fit is refused, not cut, and the buffer stays as it was.
        if (text.size() >= size) return TK_ERR_BAD_VALUE;
        // The extra byte is the terminator that QByteArray keeps after its data.
        std::memcpy(value, text.constData(), static_cast<std::size_t>(text.size()) + 1);
        return 0;
    });
}

int SetCtrlInterrupt(int panel, int control, TkInterruptPtr interrupt, void* data) {
    return onWindow([&]() -> int {
        Control* c = nullptr;
        if (int err = reachControl(panel, control, c)) return err;
        if (c->kind != Kind::Button) return TK_ERR_WRONG_KIND;
        // Both pointers are stored as given, a null interrupt included; what data points to must
        // live as long as the interrupt may use it.
        c->interrupt = interrupt;
        c->interruptData = data;
        return 0;
    });
}

}  // extern "C"
