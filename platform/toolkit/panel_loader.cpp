// LoadPanel: reads a Qt Designer form, checks it, builds the widgets and
// binds every control that carries a ctrlId to its record and callback.
#include "control_state.h"
#include "full_text_tip.h"
#include "panel_events.h"
#include "panel_model.h"
#include "program_thread.h"
#include "search_path.h"
#include "strip_chart_binding.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QUiLoader>
#include <QXmlStreamReader>

#include <cmath>
#include <memory>
#include <optional>
#include <string>

namespace tk {

namespace {

// Why a load was refused: `code` goes back to the program, `text` into the warning that fail()
// writes.
struct LoadError {
    int code;
    std::string text;
};

// The match is exact, case included. No match gives nullopt, which bindControl reports as an
// unknown ctrlKind.
std::optional<Kind> kindFromName(const QString& name) {
    static const std::pair<const char*, Kind> kNames[] = {
        {"numeric", Kind::Numeric},       {"ring", Kind::Ring},
        {"textbox", Kind::TextBox},       {"button", Kind::Button},
        {"switch", Kind::Switch},         {"lamp", Kind::Lamp},
        {"timer", Kind::Timer},           {"decoration", Kind::Decoration},
        {"stripchart", Kind::StripChart},
    };
    for (const auto& [text, kind] : kNames)
        if (name == text) return kind;
    return std::nullopt;
}

// Used when a widget carries no ctrlKind. Lamps, timers and strip charts are never inferred, since
// their widgets could as well be decoration; they must be named in the form. A check box counts as
// a switch even if its checkable flag is off.
Kind inferKind(QWidget* w) {
    if (qobject_cast<QAbstractSpinBox*>(w)) return Kind::Numeric;
    if (qobject_cast<QComboBox*>(w)) return Kind::Ring;
    if (qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w)) return Kind::TextBox;
    if (qobject_cast<QCheckBox*>(w)) return Kind::Switch;
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->isCheckable() ? Kind::Switch : Kind::Button;
    return Kind::Decoration;
}

// The static_casts in bindControl and connectControl rely on this check having passed. An inferred
// kind goes through it too: a date box is inferred as numeric from its base class and then refused
// here, as it is neither of the two spin boxes.
bool kindFitsWidget(Kind kind, QWidget* w) {
    switch (kind) {
        case Kind::Numeric: return qobject_cast<QSpinBox*>(w) || qobject_cast<QDoubleSpinBox*>(w);
        case Kind::Ring: return qobject_cast<QComboBox*>(w) != nullptr;
        case Kind::TextBox: return qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w);
        case Kind::Button: return qobject_cast<QPushButton*>(w) || qobject_cast<QToolButton*>(w);
        case Kind::Switch: return qobject_cast<QPushButton*>(w) || qobject_cast<QCheckBox*>(w);
        case Kind::Lamp: return qobject_cast<QLabel*>(w) != nullptr;
        // Comparing the meta-object accepts a plain QWidget only; a qobject_cast would let every
        // widget class through.
        case Kind::Timer: return w->metaObject() == &QWidget::staticMetaObject;
        case Kind::Decoration: return true;
        // A plain placeholder the form designer knows, which the chart fills.
        case Kind::StripChart:
            return w->metaObject() == &QWidget::staticMetaObject || w->metaObject() == &QFrame::staticMetaObject;
    }
    return false;
}

// A widget without an object name is called by its class in messages.
QString widgetName(QWidget* w) {
    return w->objectName().isEmpty() ? QString(w->metaObject()->className()) : w->objectName();
}

// Panels are built from Qt's own widget classes only. Left to itself the
// form loader loads, as it is constructed, every widget plugin installed for
// the form designer, and with them whole libraries (a scene graph, a script
// engine, network and Kerberos code) that no panel uses, which made up most
// of the program's memory. It looks for them under the library paths, so
// it is built while there are none.
// One for the process: building it looks through the library paths and
// lists the widget classes, start-up work the program's every panel repeated.
QUiLoader& formLoader() {
    static QUiLoader* const kLoader = [] {
        const QStringList paths = QCoreApplication::libraryPaths();
        QCoreApplication::setLibraryPaths({});
        // Never deleted: at exit it would go after the application object.
        auto* made = new QUiLoader;
        // The paths are put back at once, because Qt looks for its other plugins, such as image
        // formats, under them too.
        QCoreApplication::setLibraryPaths(paths);
        made->clearPluginPaths();
        return made;
    }();
    return *kLoader;
}

// Bounds far above any real panel (the deepest nests 17 elements, the
// largest is under 40 KiB). The form loader reads elements recursively, so a
// file nested some ten thousand deep overflows the stack, and it holds about
// five times a file's size in memory; such files are refused before it sees
// them.
constexpr int kMaxElementDepth = 64;
// 4 << 20 is 4194304 bytes. Shifting it back by 20 gives the 4 for the "MiB" message.
constexpr qint64 kMaxFileBytes = 4 << 20;

// Checks the XML before the form loader sees it: the loader reports broken
// files only as warnings and builds stand-ins for classes it does not know.
std::optional<LoadError> checkXml(const QByteArray& bytes) {
    // The class names come from the loader itself, so the check accepts what the loader can build.
    // The set is made on the first call and kept for later panels.
    static const QSet<QString> kKnown = [] {
        const QStringList list = formLoader().availableWidgets();
        return QSet<QString>(list.begin(), list.end());
    }();
    QXmlStreamReader xml(bytes);
    bool sawUi = false, sawWidget = false;
    int depth = 0;
    // A syntax error also ends this loop, because atEnd() is then true; hasError() below tells the
    // two endings apart. The checks inside the loop report the first problem in file order.
    while (!xml.atEnd()) {
        xml.readNext();
        // The depth counts the elements now open: <ui> is 1, a widget directly inside it 2. An
        // empty element such as <x/> gives both a start and an end token, so the count stays even.
        if (xml.isEndElement()) --depth;
        if (!xml.isStartElement()) continue;
        if (++depth > kMaxElementDepth)
            return LoadError{TK_ERR_BAD_FILE, "elements nested more than " + std::to_string(kMaxElementDepth) +
                                                  " deep (line " + std::to_string(xml.lineNumber()) + ")"};
        // The first start element is the root, so the name test runs once and the root skips the
        // widget check.
        if (!sawUi) {
            if (xml.name() != QLatin1String("ui"))
                return LoadError{TK_ERR_BAD_FILE, "not a panel file (the root element is <" +
                                                      xml.name().toString().toStdString() + ">, expected <ui>)"};
            sawUi = true;
            continue;
        }
        if (xml.name() == QLatin1String("widget")) {
            sawWidget = true;
            const QString cls = xml.attributes().value("class").toString();
            if (!kKnown.contains(cls))
                return LoadError{TK_ERR_BAD_FILE, "unknown widget class '" + cls.toStdString() + "' (line " +
                                                      std::to_string(xml.lineNumber()) + ")"};
        }
    }
    if (xml.hasError())
        return LoadError{TK_ERR_BAD_FILE, "malformed XML at line " + std::to_string(xml.lineNumber()) + ", column " +
                                              std::to_string(xml.columnNumber()) + ": " +
                                              xml.errorString().toStdString()};
    // Well-formed XML can still hold a <ui> with no widget in it, which gives the loader nothing
    // to build.
    if (!sawUi || !sawWidget) return LoadError{TK_ERR_BAD_FILE, "no panel in the file"};
    return std::nullopt;
}

// Fills a new record from the widget's properties and adds it to the panel only at the end, so a
// refused control never enters panel.controls. The widget itself may have been changed by then;
// the caller deletes the whole form on an error.
std::optional<LoadError> bindControl(Panel& panel, QWidget* w, int id) {
    auto control = std::make_unique<Control>();
    Control& c = *control;
    c.panel = panel.handle;
    c.id = id;
    c.widget = w;

    // An invalid property means that the form does not set ctrlKind, and the kind is inferred. A
    // value that is set but unknown is an error and is not guessed at.
    const QVariant kindProperty = w->property("ctrlKind");
    if (kindProperty.isValid()) {
        const auto kind = kindFromName(kindProperty.toString());
        if (!kind)
            return LoadError{TK_ERR_BAD_FILE, "control " + std::to_string(id) + " has an unknown ctrlKind '" +
                                                  kindProperty.toString().toStdString() + "'"};
        c.kind = *kind;
    } else {
        c.kind = inferKind(w);
    }
    if (!kindFitsWidget(c.kind, w))
        return LoadError{TK_ERR_BAD_FILE, "control " + std::to_string(id) + " ('" + widgetName(w).toStdString() +
                                              "', " + w->metaObject()->className() + ") cannot be a " +
                                              kindName(c.kind)};

    const QString callback = w->property("callback").toString();
    // A control without a callback name is allowed. A named callback must be registered before the
    // panel is loaded, and the function is copied here, so registering the name again later does
    // not change panels already loaded.
    if (!callback.isEmpty()) {
        auto it = rt().callbacks.find(callback.toStdString());
        if (it == rt().callbacks.end())
            return LoadError{TK_ERR_BAD_FILE, "control " + std::to_string(id) + " names callback '" +
                                                  callback.toStdString() + "', which the program has not registered"};
        c.callbackName = it->first;
        c.callback = it->second;
    }

    // The form's own style and focus policy are noted here, before loadPanelFile calls applyStyle
    // on the control.
    c.fileStyle = w->styleSheet();
    c.filePolicy = w->focusPolicy();
    // isEnabledTo looks at the parents below the root as well, so a control inside a disabled
    // group counts as dimmed, while a disabled root does not count.
    c.dimmed = !w->isEnabledTo(panel.root);

    switch (c.kind) {
        case Kind::Numeric:
            if (auto* d = qobject_cast<QDoubleSpinBox*>(w)) {
                c.value = d->value();
                c.minimum = d->minimum();
                c.maximum = d->maximum();
            } else if (auto* s = qobject_cast<QSpinBox*>(w)) {
                c.integer = true;
                c.value = s->value();
                c.minimum = s->minimum();
                c.maximum = s->maximum();
            }
            c.arrows = static_cast<QAbstractSpinBox*>(w)->buttonSymbols() != QAbstractSpinBox::NoButtons;
            break;
        // An empty combo box has the index -1, which is stored as 0.
        case Kind::Ring: c.value = std::max(0, static_cast<QComboBox*>(w)->currentIndex()); break;
        case Kind::TextBox:
            if (auto* line = qobject_cast<QLineEdit*>(w)) {
                c.text = line->text().toStdString();
                showFullTextOnHover(line);
            } else
                c.text = static_cast<QPlainTextEdit*>(w)->toPlainText().toStdString();
            break;
        case Kind::Switch: {
            auto* button = static_cast<QAbstractButton*>(w);
            // A push button used as a switch may not be checkable in the form, and without this a
            // click would never change its state.
            button->setCheckable(true);
            c.value = button->isChecked() ? 1.0 : 0.0;
            break;
        }
        case Kind::Lamp: c.value = w->property("lampOn").toBool() ? 1.0 : 0.0; break;
        case Kind::Timer: {
            bool ok = false;
            const double interval = w->property("interval").toDouble(&ok);
            // The negated comparison also refuses NaN, which fails every comparison, and isfinite
            // refuses infinity. A missing property leaves `ok` false. An interval of 0.25 later
            // becomes 250 ms in syncTimer.
            if (!ok || !(interval > 0.0) || !std::isfinite(interval))
                return LoadError{TK_ERR_BAD_FILE,
                                 "timer control " + std::to_string(id) + " needs a positive 'interval' in seconds"};
            c.intervalSeconds = interval;
            // For a timer, the form's enabled state says whether it starts out running. It must be
            // read before setEnabled(true) below overwrites it; the dimmed flag taken from the
            // same state above is then cleared.
            c.running = w->isEnabledTo(panel.root);
            c.dimmed = false;
            w->setEnabled(true);
            w->hide();
            break;
        }
        case Kind::StripChart: bindStripChart(c); break;
        default: break;
    }

    // Moving the pointer leaves the Control where it is on the heap. The caller has already made
    // sure that the id is free.
    panel.controls.emplace(id, std::move(control));
    return std::nullopt;
}

// Writes the warning and hands back the code, so a caller can report and return in one statement.
int fail(const std::string& file, const LoadError& error) {
    warn("LoadPanel: " + file + ": " + error.text);
    return error.code;
}

}  // namespace

int loadPanelFile(int parentPanel, const char* fileName, int panelId) {
    if (!fileName || !*fileName) {
        warn("LoadPanel: no file name given");
        return TK_ERR_BAD_ARGUMENT;
    }
    const std::string name(fileName);
    if (!rt().initialised) return fail(name, {TK_ERR_NO_RUNTIME, "the user interface run time is not initialised"});
    if (parentPanel != 0) return fail(name, {TK_ERR_BAD_ARGUMENT, "child panels are not supported (parent must be 0)"});
    if (panelId != 1)
        return fail(name, {TK_ERR_BAD_ARGUMENT,
                           "panel " + std::to_string(panelId) + " requested, but a panel file holds only panel 1"});

    const std::string path = resolvePanelFile(name);
    if (path.empty()) {
        std::string dirs;
        for (const std::string& dir : panelSearchDirs()) dirs += (dirs.empty() ? "" : ", ") + dir;
        return fail(name, {TK_ERR_FILE_NOT_FOUND, "file not found (searched " + dirs + ")"});
    }
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return fail(path, {TK_ERR_BAD_FILE, "cannot read: " + file.errorString().toStdString()});
    // Read one byte past the bound, so that a file that grows while it is
    // read, or a device without a size, is still caught.
    const QByteArray bytes = file.read(kMaxFileBytes + 1);
    // A file of exactly 4194304 bytes passes; one byte more is refused.
    if (bytes.size() > kMaxFileBytes)
        return fail(path, {TK_ERR_BAD_FILE, "larger than " + std::to_string(kMaxFileBytes >> 20) + " MiB"});
    if (auto error = checkXml(bytes)) return fail(path, *error);

    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // Built without a parent, the root becomes a window of its own and must be deleted by hand if
    // binding fails.
    QWidget* root = formLoader().load(&buffer, nullptr);
    if (!root)
        return fail(path, {TK_ERR_BAD_FILE, "the form cannot be built: " + formLoader().errorString().toStdString()});

    auto panel = std::make_unique<Panel>();
    // Only read here, because bindControl copies the handle into each control; the counter moves
    // on once the controls are bound.
    panel->handle = rt().nextHandle;
    panel->file = path;
    panel->root = root;
    // A missing property converts to 0 or false. As valid control ids start at 1, 0 stands for "no
    // such control" in closeControl and enterControl.
    panel->closeControl = root->property("closeCtrl").toInt();
    panel->escapeCloses = root->property("escapeCloses").toBool();
    panel->enterControl = root->property("enterCtrl").toInt();

    // Messages name widgets, so they are built before the widgets go.
    const auto bindAll = [&]() -> std::optional<LoadError> {
        // The search goes through all levels below the root but leaves out the root itself, so a
        // ctrlId on the root is not bound.
        for (QWidget* w : root->findChildren<QWidget*>()) {
            const QVariant idProperty = w->property("ctrlId");
            // Widgets without a ctrlId, such as layout groups and fixed labels, get no record.
            if (!idProperty.isValid()) continue;
            bool ok = false;
            const int id = idProperty.toInt(&ok);
            if (!ok || id <= 0)
                return LoadError{TK_ERR_BAD_FILE, "widget '" + widgetName(w).toStdString() +
                                                      "' has an invalid ctrlId '" +
                                                      idProperty.toString().toStdString() + "'"};
            if (panel->controls.count(id))
                return LoadError{TK_ERR_BAD_FILE, "duplicate control id " + std::to_string(id) + " (widgets '" +
                                                      widgetName(panel->controls[id]->widget).toStdString() +
                                                      "' and '" + widgetName(w).toStdString() + "')"};
            if (auto error = bindControl(*panel, w, id)) return error;
        }
        // Checked after the loop, because the named control may stand anywhere in the form.
        if (panel->closeControl != 0 && !panel->controls.count(panel->closeControl))
            return LoadError{TK_ERR_BAD_FILE, "closeCtrl names control " + std::to_string(panel->closeControl) +
                                                  ", which is not in the panel"};
        if (panel->enterControl != 0 && !panel->controls.count(panel->enterControl))
            return LoadError{TK_ERR_BAD_FILE, "enterCtrl names control " + std::to_string(panel->enterControl) +
                                                  ", which is not in the panel"};
        // Only a push button can be marked as the default. For another kind of control the filter
        // installed by watchWindow still acts on Enter.
        if (panel->enterControl != 0)
            if (auto* button = qobject_cast<QPushButton*>(panel->controls[panel->enterControl]->widget.data()))
                button->setDefault(true);
        return std::nullopt;
    };
    if (auto error = bindAll()) {
        // The records go before the widgets they point to.
        panel->controls.clear();
        delete root;
        return fail(path, *error);
    }

    const int handle = rt().nextHandle++;
    // The reference stays valid after the move below, since only the pointer changes hands and the
    // Panel stays in place.
    Panel& stored = *panel;
    rt().panels.emplace(handle, std::move(panel));
    // The panel is registered by now, as the connected handlers find their control through its
    // handle. Style and value are applied before connecting, so showing the initial state cannot
    // be taken for an operator's commit. Connecting a timer control may start its timer.
    for (auto& [id, control] : stored.controls) {
        applyStyle(*control);
        showValue(*control);
        connectControl(stored, *control);
    }
    watchWindow(stored);
    return handle;
}

}  // namespace tk

// Looks a control up by the callback name that bindControl stored and returns its id, which is
// above zero because the loader refuses other ids. If several controls share the callback, the
// first one in the container's order is returned.
extern "C" int TkCtrlWithCallback(int panel, const char* callbackName) {
    using namespace tk;
    if (!callbackName) return TK_ERR_BAD_ARGUMENT;
    // The panels belong to the window's thread, like every other look at them.
    return onWindow([&]() -> int {
        if (!rt().initialised) return TK_ERR_NO_RUNTIME;
        const Panel* p = findPanel(panel);
        if (!p) return TK_ERR_BAD_PANEL;
        for (const auto& [id, control] : p->controls)
            if (control->callbackName == callbackName) return id;
        return TK_ERR_BAD_CONTROL;
    });
}
