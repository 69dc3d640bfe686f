// The back end an operator uses: Qt's dialogs over the panel in view, and
// Qt's event loop.
#include "dialog_placement.h"
#include "panel_model.h"
#include "ui_backend.h"

#include <QAbstractButton>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace tk {

namespace {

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

// Runs a modal dialog's own loop.
int execModal(QDialog& dialog) {
    dialog.setWindowModality(Qt::ApplicationModal);
    ++rt().dispatchDepth;  // panels discarded by ticks meanwhile must outlive the dialog's loop
    const int result = dialog.exec();
    --rt().dispatchDepth;
    return result;
}

// Shows a dialog over the window the operator is looking at and waits.
int execOver(QDialog& dialog) {
    // Sized from its content before placing; placed from Qt's default size a
    // dialog would open at 640x480 or off the centre of its panel.
    dialog.adjustSize();
    placeOver(&dialog, dialogAnchor());
    return execModal(dialog);
}

QString nameFilter(const std::string& types) {
    if (types.empty()) return "All files (*)";
    QString list = QString::fromStdString(types);
    list.replace(';', ' ');
    return QStringLiteral("%1;;All files (*)").arg(list);
}

class QtBackend final : public UiBackend {
public:
    bool clockRuns() const override { return true; }

    int runLoop() override {
        QEventLoop loop;
        loops_.push_back(&loop);
        const int code = loop.exec();
        loops_.pop_back();
        return code;
    }

    int quitLoop(int returnCode) override {
        if (loops_.empty()) return TK_ERR_NOT_RUNNING;
        // The loop returns once control is back in it, i.e. after the calling
        // callback has returned.
        loops_.back()->exit(returnCode);
        return 0;
    }

    void message(const std::string& title, const std::string& text) override {
        PopupDialog popup(title, text);
        QPushButton* ok = popup.buttons->addButton(QDialogButtonBox::Ok);
        ok->setDefault(true);
        QObject::connect(popup.buttons, &QDialogButtonBox::accepted, &popup.dialog, &QDialog::accept);
        popup.finish();
        execOver(popup.dialog);
    }

    std::optional<std::string> prompt(const std::string& title, const std::string& text, int maxLength) override {
        PopupDialog popup(title, text);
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
        if (execOver(popup.dialog) != QDialog::Accepted) return std::nullopt;
        return entry->text().toStdString();
    }

    int chooseButton(const std::string& title, const std::string& text, const std::vector<std::string>& labels,
                     int enterButton, int escapeButton) override {
        PopupDialog popup(title, text);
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
    }

    std::string choosePath(const FileRequest& request) override {
        const QString dir = request.directory.empty() ? QDir::currentPath() : QString::fromStdString(request.directory);
        QFileDialog dialog(dialogAnchor(), QString::fromStdString(request.title), dir, nameFilter(request.types));
        dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        if (!request.fileSpec.empty()) dialog.selectFile(QString::fromStdString(request.fileSpec));
        if (execModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
        return QFileInfo(dialog.selectedFiles().front()).absoluteFilePath().toStdString();
    }

private:
    std::vector<QEventLoop*> loops_;
};

}  // namespace

UiBackend& qtBackend() {
    static QtBackend backend;
    return backend;
}

}  // namespace tk
