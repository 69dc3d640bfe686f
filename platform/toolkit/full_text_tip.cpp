/*
 * Answers a line edit's tooltip event with the whole text when that is wider than the room inside
 * the box, and with the box's own tooltip otherwise. showFullTextOnHover installs a FullTextTip
 * filter, which calls fullTextTip at each tooltip event, so later changes of text or width count.
 * The box is the filter's parent and deletes it.
 */
#include "full_text_tip.h"

#include <QEvent>
#include <QHelpEvent>
#include <QLineEdit>
#include <QObject>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QToolTip>

namespace tk {

namespace {

bool textFits(const QLineEdit* box) {
    QStyleOptionFrame option;
    option.initFrom(box);
    option.rect = box->rect();
    option.lineWidth = box->hasFrame() ? box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, box) : 0;
    QRect room = box->style()->subElementRect(QStyle::SE_LineEditContents, &option, box);
    room = room.marginsRemoved(box->textMargins());
    // QLineEdit keeps a couple of pixels free on each side of its text.
    const int usable = room.width() - 4;
    // Contents 100 pixels wide leave 96 for the text: an advance of 96 fits, 97 does not.
    return box->fontMetrics().horizontalAdvance(box->text()) <= usable;
}

class FullTextTip : public QObject {
public:
    explicit FullTextTip(QLineEdit* box) : QObject(box) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ToolTip) return false;
        auto* box = qobject_cast<QLineEdit*>(watched);
        if (!box) return false;
        const QString tip = fullTextTip(box);
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), tip, box);
        // Returning true keeps the line edit from handling the tooltip event as well.
        return true;
    }
};

}  // namespace

QString fullTextTip(const QLineEdit* box) {
    if (!box) return {};
    if (box->text().isEmpty() || textFits(box)) return box->toolTip();
    return box->text();
}

void showFullTextOnHover(QLineEdit* box) {
    if (box) box->installEventFilter(new FullTextTip(box));
}

}  // namespace tk
