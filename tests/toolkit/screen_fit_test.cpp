// The main panel fits the small screens of common laptops: its smallest
// layout leaves room for a window frame and a task bar, and at that size
// every control lies wholly inside the panel, so none is out of reach.
#include "fixture.h"

#include <algorithm>
#include <string>

namespace {

class ScreenFit : public ToolkitTest {};

// A title bar and a task bar, taken together, on a common desktop.
constexpr int kDesktopAllowance = 80;

struct Screen {
    int width;
    int height;
};

// The main panel as the program shows it: its command buttons coloured,
// which pads their labels.
int loadMainPanel() {
    const int p = LoadPanel(0, "DOVIRAZ.uir", 1);
    for (const int id : tk_test::controlIds(p))
        if (tk_test::controlKind(p, id) == "button") SetCtrlAttribute(p, id, ATTR_CMD_BUTTON_COLOR, VAL_BLUE);
    return p;
}

TEST_F(ScreenFit, MainPanelFitsSmallLaptopScreens) {
    const int p = loadMainPanel();
    ASSERT_GT(p, 0);
    const tk_test::Rect minimum = tk_test::panelMinimumSize(p);
    RecordProperty("minimumWidth", minimum.width);
    RecordProperty("minimumHeight", minimum.height);
    for (const Screen screen : {Screen{1280, 800}, Screen{1366, 768}}) {
        SCOPED_TRACE(std::to_string(screen.width) + "x" + std::to_string(screen.height));
        const int usableHeight = screen.height - kDesktopAllowance;
        EXPECT_LE(minimum.width, screen.width);
        EXPECT_LE(minimum.height, usableHeight);

        // Laid out at the size the window takes on that screen at worst.
        const int width = std::min(screen.width, std::max(minimum.width, 1));
        ASSERT_TRUE(tk_test::resizePanel(p, width, usableHeight));
        for (const int id : tk_test::controlIds(p)) {
            const tk_test::Rect r = tk_test::controlRect(p, id);
            SCOPED_TRACE("control " + std::to_string(id));
            EXPECT_GE(r.x, 0);
            EXPECT_GE(r.y, 0);
            EXPECT_LE(r.x + r.width, width);
            EXPECT_LE(r.y + r.height, usableHeight);
        }
    }
}

// On a large screen the panel grows: the chart takes the extra room.
TEST_F(ScreenFit, MainPanelGrowsOnALargeScreen) {
    const int p = loadMainPanel();
    ASSERT_GT(p, 0);
    constexpr int kChart = 60;
    ASSERT_TRUE(tk_test::resizePanel(p, 1200, 680));
    const tk_test::Rect small = tk_test::controlRect(p, kChart);
    ASSERT_TRUE(tk_test::resizePanel(p, 1900, 1100));
    const tk_test::Rect large = tk_test::controlRect(p, kChart);
    EXPECT_GT(large.width, small.width);
    EXPECT_GT(large.height, small.height);
    EXPECT_LE(large.y + large.height, 1100);
}

}  // namespace
