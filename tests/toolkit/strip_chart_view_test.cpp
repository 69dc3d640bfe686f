// The strip chart as the operator uses it: where in time it looks (zoom,
// scroll back, pause, live), what its ticks and its cursor's readout say,
// the plan ahead of the readings, and a picture drawn piece by piece that
// shows what a fresh drawing shows. Pure parts as tables; the widget driven
// by synthetic mouse, wheel and key events, offscreen.
#include "strip_chart_view.h"
#include "strip_chart_plot.h"
#include "strip_chart_readout.h"
#include "strip_chart_time.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QWheelEvent>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace tk;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The span's place among kChartSpans.
int spanAt(double seconds) {
    for (int i = 0; i < kChartSpanCount; ++i)
        if (kChartSpans[i] == seconds) return i;
    // No valid index, for a length that is not exactly one of the chart's spans.
    return -1;
}

}  // namespace

TEST(StripChartTime, TheOperatorsMovesKeepThePlotWithinWhatIsHeld) {
    // Readings from 1000 s to 1300 s on the chart's clock.
    const TimeExtent held{1000.0, 1300.0, 1300.0};
    // The third time is where the plan ends, here 100 s after the newest reading. In `held` it
    // equals the newest, which stands for no plan.
    const TimeExtent planned{1000.0, 1300.0, 1400.0};
    struct Case {
        const char* name;
        TimeExtent extent;
        // A plain function pointer, so the lambdas in the table can capture nothing; they get the
        // axis and the extent as arguments.
        void (*moves)(TimeAxis&, const TimeExtent&);
        double span, start, end;
        bool live;
    };
    // Each case starts from a new axis, which is live and 60 s wide. A positive zoom count narrows
    // the span and a negative one widens it. A span longer than what is held may begin before the
    // oldest reading: at an hour the plot starts at 1300 - 3600 = -2300 s.
    const Case cases[] = {
        {"live: the newest reading at the right edge", held, [](TimeAxis&, const TimeExtent&) {}, 60, 1240, 1300, true},
        {"live with a plan: 20 s of it in view", planned, [](TimeAxis&, const TimeExtent&) {}, 60, 1260, 1320, true},
        {"paused where it was", held, [](TimeAxis& a, const TimeExtent& e) { a.pause(e); }, 60, 1240, 1300, false},
        {"scrolled back", held, [](TimeAxis& a, const TimeExtent& e) { a.scrollTo(1200, e); }, 60, 1140, 1200, false},
        {"not before the oldest reading", held, [](TimeAxis& a, const TimeExtent& e) { a.scrollTo(0, e); }, 60, 1000,
         1060, false},
        {"not past the newest", held, [](TimeAxis& a, const TimeExtent& e) { a.scrollTo(5000, e); }, 60, 1240, 1300,
         false},
        {"into the plan, not past its end", planned, [](TimeAxis& a, const TimeExtent& e) { a.scrollTo(5000, e); }, 60,
         1340, 1400, false},
        {"a NaN edge moves nothing", held, [](TimeAxis& a, const TimeExtent& e) { a.scrollTo(kNaN, e); }, 60, 1240,
         1300, false},
        {"live zoom keeps the newest at the right", held, [](TimeAxis& a, const TimeExtent& e) { a.zoom(1, 1250, e); },
         30, 1270, 1300, true},
        {"zoom in about the time under the mouse", held,
         [](TimeAxis& a, const TimeExtent& e) {
             a.scrollTo(1200, e);  // 1140..1200
             // 15 of the 60 s lie left of the mouse. At a span of 30 s that quarter is 7.5 s, so
             // the plot starts at 1155 - 7.5 = 1147.5 s.
             a.zoom(1, 1155, e);   // a quarter in: 1155 stays a quarter in
         },
         30, 1147.5, 1177.5, false},
        {"zoom out stops at an hour", held, [](TimeAxis& a, const TimeExtent& e) { a.zoom(-50, 1300, e); }, 3600, -2300,
         1300, true},
        {"zoom in stops at 5 s", held, [](TimeAxis& a, const TimeExtent& e) { a.zoom(50, 1300, e); }, 5, 1295, 1300,
         true},
        {"a wider span picked while paused keeps the right edge", held,
         [](TimeAxis& a, const TimeExtent& e) {
             a.scrollTo(1250, e);
             // The scroll has already ended live mode, so the new span grows to the left only:
             // 1250 - 120 = 1130 s.
             a.setSpanIndex(spanAt(120), e);
         },
         120, 1130, 1250, false},
        {"back to live", held,
         [](TimeAxis& a, const TimeExtent& e) {
             a.scrollTo(1100, e);
             a.goLive();
         },
         60, 1240, 1300, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TimeAxis axis;
        c.moves(axis, c.extent);
        // The range is worked out from the extent on request, which is why goLive() needs no
        // extent and still ends at the newest reading.
        const TimeRange r = axis.range(c.extent);
        EXPECT_EQ(axis.span(), c.span);
        EXPECT_DOUBLE_EQ(r.start, c.start);
        EXPECT_DOUBLE_EQ(r.end, c.end);
        EXPECT_EQ(axis.live(), c.live);
    }
}

TEST(StripChartTime, TicksFallOnRoundTimesAndAHeldPlotNeverSaysNow) {
    const auto labels = [](const std::vector<TimeTick>& ticks) {
        std::string out;
        for (const TimeTick& t : ticks) out += (out.empty() ? "" : " ") + t.label;
        return out;
    };
    struct Case {
        const char* name;
        TimeRange range;
        double reference;
        bool live;
        std::string expected;
    };
    // Labels count from the reference, not from the plot's edge. With the reference at 107 s the
    // range 40 to 100 s begins at -67 s, so the first round label is -60 s, at 47 s, and the last
    // is -10 s, at 97 s.
    const Case cases[] = {
        {"live 60 s", {40, 100}, 100, true, "-60 s -50 s -40 s -30 s -20 s -10 s now"},
        {"live 10 s", {90, 100}, 100, true, "-10 s -8 s -6 s -4 s -2 s now"},
        {"live with the plan ahead", {60, 120}, 100, true, "-40 s -30 s -20 s -10 s now +10 s +20 s"},
        {"paused: the newest reading moved on", {40, 100}, 107, false, "-60 s -50 s -40 s -30 s -20 s -10 s"},
        {"paused at the newest: no 'now'", {40, 100}, 100, false, "-60 s -50 s -40 s -30 s -20 s -10 s 0 s"},
        {"an hour in minutes", {0, 3600}, 3600, true, "-60 min -50 min -40 min -30 min -20 min -10 min now"},
        {"two minutes", {0, 120}, 120, true, "-120 s -100 s -80 s -60 s -40 s -20 s now"},
        {"an empty range", {5, 5}, 5, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // For the empty range tickStep() is given a width of 0, and the outcome must still be no
        // ticks at all.
        EXPECT_EQ(labels(timeTicks(c.range, c.reference, tickStep(c.range.end - c.range.start), c.live)), c.expected);
    }
    // Checks the step against each span the chart offers, so a span added to kChartSpans is
    // covered too. For 60 s the step is 10 s, which gives six intervals.
    for (double span : kChartSpans) {
        SCOPED_TRACE(span);
        const double ticks = span / tickStep(span);
        EXPECT_GE(ticks, 4.0);
        EXPECT_LE(ticks, 6.0);
        EXPECT_EQ(ticks, std::round(ticks)) << "the span ends on a tick";
    }
}

TEST(StripChartReadout, TheCursorReadsTheValuesInForceAndThePlanAhead) {
    const std::vector<ChartPoint> history = {
        {10.0, 5.0, 0.5, 1}, {10.1, 5.0, 0.52, 1}, {12.0, kNaN, 0.52, 1}, {13.0, 12.5, 2.0, 2}};
    // Two points at 15 s make a step, from 12.5 V to 20 V. From there the voltage ramps to 0 V at
    // 19 s, so halfway, at 17 s, it reads 10 V. The NaN ends the planned current.
    const std::vector<PlanPoint> plan = {{13.0, 12.5, 2.0}, {15.0, 12.5, 2.0}, {15.0, 20.0, 2.0}, {19.0, 0.0, kNaN}};
    struct Case {
        double t;
        bool live;
        std::string expected;
    };
    // Times are told from the newest reading, at 13 s. At 13 s itself the reading wins over the
    // plan that starts there. Power needs both values, so a missing voltage blanks it too. At 200
    // s the plan has ended and only the time is left: 187 s, or 3.1 min.
    const Case cases[] = {
        {9.0, true, "-4.0 s"},                                   // before the first reading: nothing known
        {10.06, true, "-2.9 s  5.00 V  0.50 A  2.5 W  CV"},      // held until the next point
        {11.0, true, "-2.0 s  5.00 V  0.52 A  2.6 W  CV"},       // the current read at 10.1
        {12.5, true, "-0.5 s  \u2014 V  0.52 A  \u2014 W  CV"},  // a failed voltage read
        {13.0, true, "now  12.50 V  2.00 A  25.0 W  CC"},
        {13.0, false, "+0.0 s  12.50 V  2.00 A  25.0 W  CC"},  // held still: never "now"
        {14.0, true, "+1.0 s  plan 12.50 V  2.00 A"},
        {15.0, true, "+2.0 s  plan 20.00 V  2.00 A"},    // at a step the later value holds
        {17.0, true, "+4.0 s  plan 10.00 V  \u2014 A"},  // a ramp down; no current planned at its end
        {200.0, true, "+3.1 min"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        EXPECT_EQ(cursorReadout(history, plan, c.t, c.live), c.expected);
    }
}

TEST(StripChartPlan, APlansTimesNeverGoBack) {
    struct Case {
        const char* name;
        std::vector<PlanPoint> in;
        bool accepted;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // The NaN time has a case of its own because any ordering comparison with NaN is false, so
    // looking only for a step back in time would miss it. The oversized plan has valid points at
    // one shared time, so its length alone gets it refused.
    const Case cases[] = {
        {"empty: no plan", {}, true},
        {"a step: two points at one time", {{1, 1, 1}, {2, 1, 1}, {2, 5, 1}}, true},
        {"values that are not numbers are gaps", {{1, inf, 1}, {2, 1, -inf}}, true},
        {"back in time", {{2, 1, 1}, {1, 1, 1}}, false},
        {"a time that is no number", {{1, 1, 1}, {kNaN, 1, 1}}, false},
        {"an infinite time", {{inf, 1, 1}}, false},
        {"too many points", std::vector<PlanPoint>(kMaxPlanPoints + 1, PlanPoint{1, 1, 1}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy, because acceptPlan() changes the plan in place: infinite values must be gone
        // from it afterwards.
        std::vector<PlanPoint> plan = c.in;
        EXPECT_EQ(acceptPlan(plan), c.accepted);
        if (!c.accepted) continue;
        for (const PlanPoint& p : plan) EXPECT_FALSE(std::isinf(p.volts) || std::isinf(p.amps)) << "kept as gaps";
    }
}

namespace {

// A chart on a window of its own, as big as the main panel gives it.
class ChartView : public testing::Test {
protected:
    // The window is shown and its events handled before a test starts, so the plot has its final
    // size when inPlot() and the pixel tests measure it. The fixture does not delete view_ or
    // plot_.
    void SetUp() override {
        window_.resize(900, 330);
        view_ = stripChartView(&window_);
        window_.show();
        settle();
        plot_ = view_->plot();
    }
    void settle() {
        // More than one pass, as handling one event can post another: a resize leads to a layout,
        // and that to a paint.
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }
    // Points 0.25 s apart up to `until`, voltage stepping every 5 s.
    void feed(double from, double until) {
        // The voltage goes 2, 4, 6, 8 V and starts over every 20 s. At 58 s, floor(58 / 5) = 11
        // and 11 mod 4 = 3, so it is 2 + 3 * 2 = 8 V. At 60 s it is back at 2 V. The small
        // allowance makes `until` inclusive.
        for (double t = from; t <= until + 1e-9; t += 0.25)
            view_->addPoint({t, 2.0 + std::fmod(std::floor(t / 5.0), 4.0) * 2.0, 1.0, 1});
    }
    QPoint inPlot(double fraction) const {
        // Uses the same layout function, size and font as the plot, so a fraction of the time
        // range maps to the right pixel. A fraction of 1.0 is one pixel beyond QRect::right(),
        // which is left + width - 1.
        const QRect r = chartLayout(plot_->size(), QFontMetrics(plot_->font())).plot;
        return {r.left() + static_cast<int>(fraction * r.width()), r.center().y()};
    }
    // sendEvent() delivers at once and takes no ownership, so the helpers below can build their
    // events on the stack.
    void send(QEvent& event) { QApplication::sendEvent(plot_, &event); }
    void moveTo(QPoint at, Qt::MouseButtons buttons = Qt::NoButton) {
        QMouseEvent move(QEvent::MouseMove, at, plot_->mapToGlobal(at), Qt::NoButton, buttons, Qt::NoModifier);
        send(move);
    }
    // Qt gives wheel angles in eighths of a degree, so 120 is one notch of a common mouse. A y
    // angle turns the wheel, an x angle is the sideways wheel.
    void wheel(QPoint at, QPoint angle, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWheelEvent w(at, plot_->mapToGlobal(at), QPoint(), angle, Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        send(w);
    }
    void key(int code) {
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier);
        send(press);
    }
    QImage grab() {
        // Pending changes are handled first, so the picture shows the current state. grab() makes
        // the widget paint, so tests that count paints read the counter after it.
        settle();
        return plot_->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    QWidget window_;
    StripChartView* view_ = nullptr;
    StripChartPlot* plot_ = nullptr;
};

}  // namespace

TEST_F(ChartView, WheelDragAndKeysMoveThroughTheHistoryAndLiveComesBack) {
    feed(0.0, 600.0);
    settle();
    ASSERT_EQ(view_->windowSeconds(), 60.0);
    struct Step {
        const char* name;
        std::function<void()> act;
        double span;
        bool live;
        double end;  // NaN: not checked
    };
    // The steps build on each other: each starts from the span, edge and mode the one before left
    // behind. Their order cannot be changed without new expected values.
    const Step steps[] = {
        {"a notch up zooms in, live",
         [&] {
             wheel(inPlot(0.5), {0, 120});
         },
         30, true, 600},
        {"two notches down zoom out",
         [&] {
             // Two notches in one event count as two zoom steps: 30 to 60 to 120 s.
             wheel(inPlot(0.5), {0, -240});
         },
         120, true, 600},
        {"half notches add up",
         [&] {
             // Neither half is a notch, so the chart has to carry the remainder from one event to
             // the next.
             wheel(inPlot(0.5), {0, 60});
             wheel(inPlot(0.5), {0, 60});
         },
         60, true, 600},
        {"the sideways wheel scrolls back a tenth",
         [&] {
             wheel(inPlot(0.5), {120, 0});
         },
         60, false, 594},
        {"End goes back to live", [&] { key(Qt::Key_End); }, 60, true, 600},
        {"dragging half the plot right goes back half the span",
         [&] {
             // A drag needs all three events, and the move must report the button as held, or it
             // is mere hovering. Half of 60 s is 30 s, so the right edge goes from 600 to 570 s.
             QMouseEvent press(QEvent::MouseButtonPress, inPlot(0.25), plot_->mapToGlobal(inPlot(0.25)), Qt::LeftButton,
                               Qt::LeftButton, Qt::NoModifier);
             send(press);
             moveTo(inPlot(0.75), Qt::LeftButton);
             QMouseEvent release(QEvent::MouseButtonRelease, inPlot(0.75), plot_->mapToGlobal(inPlot(0.75)),
                                 Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
             send(release);
         },
         60, false, 570},
        {"a wheel notch zooms about the mouse",
         [&] {
             // With the mouse at the right edge that edge is the fixed point, so it stays at 570 s
             // while the span halves.
             wheel(inPlot(1.0), {0, 120});
         },
         30, false, 570},
        {"Left scrolls back a tenth", [&] { key(Qt::Key_Left); }, 30, false, 567},
        {"Home: the oldest readings", [&] { key(Qt::Key_Home); }, 30, false, 30},
        {"the Live button", [&] { view_->findChild<QPushButton*>("stripChartPause")->click(); }, 30, true, 600},
        {"Pause holds the plot where it is", [&] { view_->findChild<QPushButton*>("stripChartPause")->click(); }, 30,
         false, 600},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.act();
        EXPECT_EQ(view_->windowSeconds(), s.span);
        EXPECT_EQ(view_->paused(), !s.live);
        // The tolerance takes up the rounding of mouse positions to whole pixels.
        EXPECT_NEAR(view_->range().end, s.end, 0.5);
        EXPECT_EQ(view_->findChild<QComboBox*>("stripChartWindow")->currentText().toStdString(),
                  std::string(s.span < 60    ? std::to_string(static_cast<int>(s.span)) + " s"
                              : s.span == 60 ? "60 s"
                                             : std::to_string(static_cast<int>(s.span / 60)) + " min"));
    }
    // Held still, the plot stays where it is as readings come.
    feed(600.25, 620.0);
    settle();
    EXPECT_NEAR(view_->range().end, 600.0, 0.5);
    EXPECT_EQ(view_->findChild<QPushButton*>("stripChartPause")->text(), "Live");
}

TEST_F(ChartView, TheCursorReadsOutTheTimeAndValuesUnderTheMouse) {
    feed(0.0, 100.0);
    settle();
    EXPECT_EQ(view_->cursorReadout(), "");
    // 40 to 100 s in view: three tenths in is 58 s, where 8 V has held since 55 s.
    moveTo(inPlot(0.3));
    const std::string readout = view_->cursorReadout();
    // stod() reads the leading number and stops at the unit. The expected value is 58 - 100 = -42
    // s; the tolerance is for the mouse's whole pixel.
    EXPECT_NEAR(std::stod(readout), -42.0, 0.2) << readout;
    EXPECT_NE(readout.find(" s  8.00 V  1.00 A  8.0 W  CV"), std::string::npos) << readout;
    const QImage withCursor = grab();
    QEvent leave(QEvent::Leave);
    send(leave);
    EXPECT_EQ(view_->cursorReadout(), "");
    EXPECT_NE(grab(), withCursor) << "the cursor's line and readout go with the mouse";
}

// Piece by piece (scrolled, only the new points drawn) the voltage trace lies
// where a fresh drawing puts it.
TEST_F(ChartView, APictureDrawnPieceByPieceMatchesAFreshOne) {
    const QColor volts(0x1f, 0x5f, 0xbf);
    const QRect plot = chartLayout(plot_->size(), QFontMetrics(plot_->font())).plot;
    // For each column of the plot, the topmost pixel of exactly the voltage trace's colour, or -1
    // where there is none.
    const auto voltsRows = [&](const QImage& image) {
        std::vector<int> rows(image.width(), -1);
        for (int x = plot.left(); x <= plot.right(); ++x)
            for (int y = plot.top(); y <= plot.bottom(); ++y)
                if (image.pixelColor(x, y) == volts) {
                    rows[x] = y;
                    break;
                }
        return rows;
    };
    feed(0.0, 30.0);
    grab();
    const int freshBefore = plot_->freshDraws;
    for (double t = 30.25; t <= 90.0; t += 0.25) {
        // The same voltage pattern as feed(), but with a repaint() after each point. repaint()
        // paints at once, where update() could merge several points into one drawing and leave the
        // piecewise path untried.
        view_->addPoint({t, 2.0 + std::fmod(std::floor(t / 5.0), 4.0) * 2.0, 1.0, 1});
        plot_->repaint();
    }
    EXPECT_EQ(plot_->freshDraws, freshBefore) << "each repaint drew only what was new";
    // Readings that came while the plot was held still show once it is live
    // again, and so do those a scroll forward brings into view.
    view_->setPaused(true);
    plot_->repaint();
    for (double t = 90.25; t <= 100.0; t += 0.25) {
        view_->addPoint({t, 2.0 + std::fmod(std::floor(t / 5.0), 4.0) * 2.0, 1.0, 1});
        plot_->repaint();
    }
    // The view ends at 80 s, short of the newest readings. Going on to 95 s uncovers a strip on
    // the right that holds readings added during the pause, and going live uncovers the rest up to
    // 100 s.
    view_->scrollTo(80.0);
    plot_->repaint();
    view_->scrollTo(95.0);
    plot_->repaint();
    view_->setPaused(false);
    plot_->repaint();
    const int paintsBefore = view_->paints();
    const std::vector<int> pieceByPiece = voltsRows(grab());
    // A new size draws everything afresh.
    window_.resize(901, 330);
    // The odd width has to be handled before the old one is restored, or the plot might never see
    // a change. Back at 900 the columns line up with the first picture again.
    settle();
    window_.resize(900, 330);
    const std::vector<int> fresh = voltsRows(grab());
    EXPECT_GT(view_->paints(), paintsBefore);
    int differ = 0, drawn = 0;
    for (std::size_t x = 0; x < fresh.size(); ++x) {
        drawn += fresh[x] >= 0;
        // A scrolled picture may sit a pixel off a fresh one.
        differ += (fresh[x] < 0) != (pieceByPiece[x] < 0) || std::abs(fresh[x] - pieceByPiece[x]) > 2;
    }
    // Two blank pictures would agree in every column, so a fair part of the trace has to be there.
    EXPECT_GT(drawn, 300);
    // Each step of the voltage may fall a column apart.
    EXPECT_LE(differ, 30) << "columns whose voltage differs";
}

TEST_F(ChartView, ABurstOfPointsPaintsOnceAndOtherControlsPaintNone) {
    feed(0.0, 60.0);
    settle();
    QLabel neighbour("0.00", &window_);
    neighbour.setGeometry(0, 0, 80, 20);
    neighbour.show();
    settle();
    const int before = view_->paints();
    for (int i = 0; i < 20; ++i) neighbour.setText(QString::number(i));
    settle();
    EXPECT_EQ(view_->paints(), before) << "a neighbour's change repaints nothing of the chart";
    // The points are added without returning to the event loop, so one paint has to serve them
    // all.
    feed(60.25, 65.0);  // twenty points before the window's thread paints
    // Runs the event loop for a while, so that a paint put off by a timer, or a second one too
    // many, would be counted.
    QTest::qWait(50);
    settle();
    EXPECT_EQ(view_->paints(), before + 1);
}

// A reading that changes nothing on screen (a trace that only lengthens
// within its last pixel) is no reason to paint; anything that shows is.
TEST_F(ChartView, NewPointsPaintOnlyWhenTheyChangeWhatShows) {
    view_->setSpanIndex(spanAt(600.0));  // 0.1 s is well under a pixel
    const double pixelsPerSecond = chartLayout(plot_->size(), QFontMetrics(plot_->font())).plot.width() / 600.0;
    // The cases depend on this: if 0.1 s came near a pixel, the unchanged reading would rightly
    // cause a paint.
    ASSERT_LT(0.1 * pixelsPerSecond, 0.5);
    // feed() ends at 60 s with 2 V, 1 A, CV.
    struct Case {
        const char* name;
        ChartPoint next;
        bool paints;
    };
    // Each case differs from the last fed reading in one respect. A change of 0.01 V is under half
    // a pixel in a chart 330 high whose axis reaches at least 8 V, so only the figure in the
    // legend can call for that paint.
    const Case cases[] = {
        {"the same reading 0.1 s later", {60.1, 2.0, 1.0, 1}, false},
        {"the same reading a pixel and a half later", {60.0 + 1.5 / pixelsPerSecond, 2.0, 1.0, 1}, true},
        {"another voltage", {60.1, 6.0, 1.0, 1}, true},
        {"another current", {60.1, 2.0, 0.2, 1}, true},
        {"a gap in the voltage", {60.1, kNaN, 1.0, 1}, true},
        {"constant current", {60.1, 2.0, 1.0, 2}, true},
        {"a figure of the legend", {60.1, 2.01, 1.0, 1}, true},
    };
    for (const Case& c : cases) {
        // Starts over for each case, so that the point of the case before is not what the next one
        // is compared with.
        view_->clear();
        feed(0.0, 60.0);
        grab();
        const int before = view_->paints();
        view_->addPoint(c.next);
        plot_->pointsCame();
        settle();
        EXPECT_EQ(view_->paints() - before, c.paints ? 1 : 0) << c.name;
    }
    // Readings that each move nothing add up: the plot moves on once their
    // time makes a pixel.
    view_->clear();
    feed(0.0, 60.0);
    grab();
    const int before = view_->paints();
    double t = 60.0;
    // The condition is tested before a point is added, so the last point is the first to reach a
    // full pixel. In a plot 600 pixels wide a pixel is 1 s, so about ten readings would share the
    // one paint.
    while ((t - 60.0) * pixelsPerSecond < 1.0) {
        t += 0.1;
        view_->addPoint({t, 2.0, 1.0, 1});
        plot_->pointsCame();
        settle();
    }
    EXPECT_EQ(view_->paints(), before + 1);
}

TEST_F(ChartView, APlanShowsAheadOfTheReadingsUntilCleared) {
    feed(0.0, 100.0);
    settle();
    const QImage without = grab();
    // The readings reach 8 V at most, so the 12 V that starts at 105 s, inside the view, is what
    // lifts the axis top to 20.
    view_->setPlan({{100.0, 6.0, 1.0}, {105.0, 6.0, 1.0}, {105.0, 12.0, 1.0}, {130.0, 12.0, 1.0}});
    const QImage with = grab();
    EXPECT_NEAR(view_->range().end, 120.0, 1e-9) << "a quarter of the span ahead";
    EXPECT_NE(with, without);
    // The top of the voltage axis takes the plan's 12 V in.
    EXPECT_EQ(chartScale(view_->history().begin(), view_->history().end(), view_->plan(), view_->range()).volts, 20.0);
    view_->setPlan({});
    EXPECT_NEAR(view_->range().end, 100.0, 1e-9);
    // Clearing the plan has to bring back the earlier picture pixel for pixel, with range and
    // voltage axis as they were.
    EXPECT_EQ(grab(), without);
}

// However small the panel squeezes the chart, the mode band and the time
// labels stay whole inside it; the plot gives way, and its value labels
// thin out before they touch.
TEST(StripChartLayout, TheBandAndTheTimeLabelsStayWholeWhenSqueezed) {
    const QFontMetrics fm(QApplication::font());
    struct Case {
        QSize size;
        int rows;
    };
    // `rows` is the number of value-label rows. It falls with the height, from 5 to 1, and the
    // last check demands a full text height for each row unless there is only one.
    const Case cases[] = {{{900, 330}, 5}, {{900, 125}, 2}, {{1200, 200}, 5}, {{360, 75}, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size.width()) + "x" + std::to_string(c.size.height()));
        const ChartLayout l = chartLayout(c.size, fm);
        EXPECT_GE(l.plot.height(), 1);
        EXPECT_GT(l.band.top(), l.plot.bottom());
        // Text reaches below its baseline by the descent, so the baseline alone being inside would
        // still allow cut-off labels.
        EXPECT_LE(l.timeBaseline + fm.descent(), c.size.height());
        EXPECT_EQ(l.rows, c.rows);
        EXPECT_GE(l.plot.height() / l.rows, l.rows > 1 ? fm.height() : 0);
    }
}

TEST(StripChartHistory, DroppingTheOldestIsNoThinning) {
    const HistoryLimits limits{100.0, 20.0, 1000};
    std::vector<ChartPoint> history;
    bool thinned = false;
    // appendPoint() returns whether it thinned, and |= keeps a single true from any of the 301
    // calls. At most about a hundred points are held at once, far below 1000.
    for (int t = 0; t <= 300; ++t) thinned |= appendPoint(history, {static_cast<double>(t), 1.0, 1.0, 1}, limits);
    EXPECT_FALSE(thinned) << "only points older than the span went";
    EXPECT_EQ(history.front().seconds, 200.0);
    const HistoryLimits tight{100.0, 20.0, 50};
    // The history holds 101 points, 200 to 300 s. Dropping those older than 201 s leaves far more
    // than 50, so age alone is not enough here.
    EXPECT_TRUE(appendPoint(history, {301.0, 1.0, 1.0, 1}, tight)) << "over its points: thinned";
    EXPECT_LE(history.size(), 50u);
}
