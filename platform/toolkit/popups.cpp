// Message, prompt and button popups. In scripted mode they never block: they
// are recorded and take the next queued answer.
#include "program_thread.h"
#include "runtime.h"
#include "text_copy.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>
#include <string>
#include <vector>

using namespace tk;

namespace {

std::string orEmpty(const char* text) { return text ? text : ""; }

void record(const char* kind, const std::string& title, const std::string& text) {
    rt().popups.push_back({kind, title, text});
}

// Shows a dialog over the window the operator is looking at and waits.
int execOver(QDialog& dialog) {
    dialog.setWindowModality(Qt::ApplicationModal);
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
        QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(t), QString::fromStdString(m), QMessageBox::Ok);
        execOver(box);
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
        QDialog dialog;
        dialog.setWindowTitle(QString::fromStdString(t));
        auto* layout = new QVBoxLayout(&dialog);
        auto* label = new QLabel(QString::fromStdString(m), &dialog);
        auto* entry = new QLineEdit(&dialog);
        entry->setMaxLength(maxLength);
        entry->setMinimumWidth(260);
        label->setBuddy(entry);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        layout->addWidget(label);
        layout->addWidget(entry);
        layout->addWidget(buttons);
        if (execOver(dialog) != QDialog::Accepted) return 1;
        copyBounded(entry->text().toStdString(), buffer, maxLength + 1);
        return 0;
    });
}

int GenericMessagePopup(const char* title, const char* message, const char* button1, const char* button2,
                        const char* button3, char* responseBuffer, int maxResponseLength, int, int,
                        int enterButton, int escapeButton) {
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
        QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(t), QString::fromStdString(m));
        std::vector<QPushButton*> buttons;
        for (const std::string& label : labels)
            buttons.push_back(box.addButton(QString::fromStdString(label), QMessageBox::AcceptRole));
        const int count = static_cast<int>(buttons.size());
        if (enterButton >= 1 && enterButton <= count) box.setDefaultButton(buttons[enterButton - 1]);
        if (escapeButton >= 1 && escapeButton <= count) box.setEscapeButton(buttons[escapeButton - 1]);
        execOver(box);
        for (int i = 0; i < count; ++i)
            if (box.clickedButton() == buttons[i]) return i + 1;
        return escapeButton >= 1 && escapeButton <= count ? escapeButton : 1;
    });
}

}  // extern "C"
