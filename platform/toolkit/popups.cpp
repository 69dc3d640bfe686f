// Message, prompt and button popups. In scripted mode they never block: they
// are recorded and take the next queued answer.
#include "program_thread.h"
#include "runtime.h"
#include "text_copy.h"

#include <QAbstractButton>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using namespace tk;

namespace {

std::string orEmpty(const char* text) { return text ? text : ""; }

void record(const char* kind, const std::string& title, const std::string& text) {
    rt().popups.push_back({kind, title, text, ""});
}

// Wide enough for a title and two buttons, narrow enough that a long message
// wraps into a few lines instead of one that runs off the panel.
constexpr int kMinWidth = 300;
constexpr int kMaxTextWidth = 460;
// Room a window manager takes in the title bar for its buttons and edges.
constexpr int kTitleBarButtons = 110;

// A popup sized to what it holds: the message, an optional entry, the buttons.
struct PopupDialog {
    QDialog dialog;
    QVBoxLayout* layout;
    QLabel* message;
    QDialogButtonBox* buttons;

    PopupDialog(const std::string& title, const std::string& text) {
        dialog.setWindowTitle(QString::fromStdString(title));
        dialog.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
        dialog.setMinimumWidth(kMinWidth);
        layout = new QVBoxLayout(&dialog);
        layout->setContentsMargins(16, 14, 16, 12);
        layout->setSpacing(10);
        layout->setSizeConstraint(QLayout::SetFixedSize);
        message = new QLabel(QString::fromStdString(text), &dialog);
        message->setObjectName("popupMessage");
        message->setTextFormat(Qt::PlainText);
        message->setTextInteractionFlags(Qt::TextSelectableByMouse);
        const QString shown = message->text();
        if (message->fontMetrics().horizontalAdvance(shown) > kMaxTextWidth) {
            message->setWordWrap(true);
            message->setFixedWidth(kMaxTextWidth);
        }
        // The window manager draws the title in a bold face beside its own
        // buttons; a dialog narrower than that cuts the title short.
        QFont titleFont = dialog.font();
        titleFont.setBold(true);
        const int titleWidth = QFontMetrics(titleFont).horizontalAdvance(dialog.windowTitle()) + kTitleBarButtons;
        const int margins = layout->contentsMargins().left() + layout->contentsMargins().right();
        message->setMinimumWidth(std::max(kMinWidth, titleWidth) - margins);
        layout->addWidget(message);
        buttons = new QDialogButtonBox(&dialog);
        buttons->setCenterButtons(false);
    }

    void finish() { layout->addWidget(buttons); }
};

// Shows a dialog over the window the operator is looking at and waits.
int execOver(QDialog& dialog) {
    dialog.setWindowModality(Qt::ApplicationModal);
    // Sized from its content before placing; placed from Qt's default size a
    // dialog would open at 640x480 or off the centre of its panel.
    dialog.adjustSize();
    placeOver(&dialog, dialogAnchor());
    ++rt().dispatchDepth;  // panels discarded by ticks meanwhile must outlive the dialog's loop
    const int result = dialog.exec();
    --rt().dispatchDepth;
    return result;
}

}  // namespace

extern "C" {

int MessagePopup(const char* title, const char* message) {
    return onWindow([&]() -> int {
        const std::string t = orEmpty(title), m = orEmpty(message);
        if (!rt().initialised) {
            std::fprintf(stderr, "%s: %s\n", t.c_str(), m.c_str());
            std::fflush(stderr);
            return 0;
        }
        if (rt().scripted) {
            record("message", t, m);
            return 0;
        }
        PopupDialog popup(t, m);
        QPushButton* ok = popup.buttons->addButton(QDialogButtonBox::Ok);
        ok->setDefault(true);
        QObject::connect(popup.buttons, &QDialogButtonBox::accepted, &popup.dialog, &QDialog::accept);
        popup.finish();
        execOver(popup.dialog);
        return 0;
    });
}

int PromptPopup(const char* title, const char* message, char* buffer, int maxLength) {
    return onWindow([&]() -> int {
        if (!buffer || maxLength < 0) return TK_ERR_BAD_ARGUMENT;
        buffer[0] = '\0';
        const std::string t = orEmpty(title), m = orEmpty(message);
        if (!rt().initialised) {
            std::fprintf(stderr, "%s: %s (no user interface to answer it)\n", t.c_str(), m.c_str());
            return TK_ERR_NO_RUNTIME;
        }
        if (rt().scripted) {
            record("prompt", t, m);
            if (rt().promptAnswers.empty()) {
                warn("PromptPopup: no scripted answer queued for \"" + t + "\"; answering \"\"");
                return 0;
            }
            auto [text, ok] = rt().promptAnswers.front();
            rt().promptAnswers.pop_front();
            if (!ok) return 1;
            copyBounded(text, buffer, maxLength + 1);
            return 0;
        }
        PopupDialog popup(t, m);
        auto* entry = new QLineEdit(&popup.dialog);
        entry->setObjectName("popupEntry");
        entry->setMaxLength(maxLength);
        entry->setMinimumWidth(260);
        popup.message->setBuddy(entry);
        popup.layout->addWidget(entry);
        popup.buttons->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        QObject::connect(popup.buttons, &QDialogButtonBox::accepted, &popup.dialog, &QDialog::accept);
        QObject::connect(popup.buttons, &QDialogButtonBox::rejected, &popup.dialog, &QDialog::reject);
        popup.finish();
        entry->setFocus();
        if (execOver(popup.dialog) != QDialog::Accepted) return 1;
        copyBounded(entry->text().toStdString(), buffer, maxLength + 1);
        return 0;
    });
}

int GenericMessagePopup(const char* title, const char* message, const char* button1, const char* button2,
                        const char* button3, char* responseBuffer, int maxResponseLength, int, int, int enterButton,
                        int escapeButton) {
    return onWindow([&]() -> int {
        if (responseBuffer && maxResponseLength > 0) responseBuffer[0] = '\0';
        const std::string t = orEmpty(title), m = orEmpty(message);
        std::vector<std::string> labels;
        for (const char* label : {button1, button2, button3}) {
            if (!label || !*label) break;
            labels.emplace_back(label);
        }
        if (labels.empty()) return TK_ERR_BAD_ARGUMENT;
        if (!rt().initialised) {
            std::fprintf(stderr, "%s: %s (no user interface to answer it)\n", t.c_str(), m.c_str());
            return TK_ERR_NO_RUNTIME;
        }
        if (rt().scripted) {
            record("generic", t, m);
            if (rt().buttonAnswers.empty()) {
                warn("GenericMessagePopup: no scripted answer queued for \"" + t + "\"; answering button 1");
                return 1;
            }
            const int answer = rt().buttonAnswers.front();
            rt().buttonAnswers.pop_front();
            return answer;
        }
        PopupDialog popup(t, m);
        std::vector<QPushButton*> buttons;
        QAbstractButton* clicked = nullptr;
        for (const std::string& label : labels) {
            QPushButton* button = popup.buttons->addButton(QString::fromStdString(label), QDialogButtonBox::AcceptRole);
            button->setAutoDefault(false);
            buttons.push_back(button);
        }
        QObject::connect(popup.buttons, &QDialogButtonBox::clicked, &popup.dialog, [&](QAbstractButton* b) {
            clicked = b;
            popup.dialog.accept();
        });
        popup.finish();
        const int count = static_cast<int>(buttons.size());
        if (enterButton >= 1 && enterButton <= count) buttons[enterButton - 1]->setDefault(true);
        execOver(popup.dialog);
        for (int i = 0; i < count; ++i)
            if (clicked == buttons[i]) return i + 1;
        return escapeButton >= 1 && escapeButton <= count ? escapeButton : 1;
    });
}

}  // extern "C"
