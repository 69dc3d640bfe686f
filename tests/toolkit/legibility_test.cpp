// Text stays readable wherever a colour is set on a control: the open list of
// a coloured drop-down keeps a contrast of at least 4.5:1 (WCAG AA).
#include "fixture.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>

#include <algorithm>
#include <cmath>

namespace {

class Legibility : public ToolkitTest {};

// Relative luminance as WCAG defines it: each channel is made linear, then weighted by how bright
// the eye sees it, giving 0 for black and 1 for white.
double luminance(const QColor& colour) {
    const auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

// Taking the larger luminance first makes the order of the arguments irrelevant. White on black
// gives 1.05 / 0.05 = 21; on pure red, white text reaches only about 4.0 and black text about
// 5.25.
double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST_F(Legibility, AColouredDropDownsOpenListIsReadable) {
    const int p = loadSample();
    for (const int colour : {VAL_RED, VAL_BLUE, VAL_WHITE, VAL_BLACK}) {
        SCOPED_TRACE(colour);
        ASSERT_EQ(SetCtrlAttribute(p, sample::Ring, ATTR_TEXT_BGCOLOR, colour), 0);
        QComboBox* combo = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets())
            for (QComboBox* found : top->findChildren<QComboBox*>())
                if (found->property("ctrlId").toInt() == sample::Ring) combo = found;
        ASSERT_NE(combo, nullptr);
        QAbstractItemView* list = combo->view();
        // The list has not been opened, so its style must be applied before its palette is read.
        list->ensurePolished();
        const QPalette palette = list->palette();
        EXPECT_GE(contrast(palette.color(QPalette::Text), palette.color(QPalette::Base)), 4.5);
        EXPECT_GE(contrast(palette.color(QPalette::HighlightedText), palette.color(QPalette::Highlight)), 4.5);
    }
}

}  // namespace
