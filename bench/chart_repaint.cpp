// What one repaint of the strip chart costs on the window's thread, against
// the floor of an empty widget of the same size repainted in the same run.
//
//   bench-chart-repaint [--points N] [--warmup N] [--report file.md]
//
// The chart is the real widget, offscreen, holding an hour of live readings
// at the main timer's pace (voltage and current each twice a second, a mode
// change every few minutes, noise on both), so that its history is thinned
// as in a long run. Each round adds the next reading and repaints the chart
// at once (QWidget::repaint, synchronous), then repaints the empty widget;
// the two alternate so that drift on a busy machine falls on both alike.
// Rounds run for each time window the operator can pick. A second set times
// the repaint as the chart asks for it when a reading comes (only the parts
// that changed, painted by the event loop), against the empty widget's
// update painted the same way.
#include "strip_chart_plot.h"
#include "strip_chart_view.h"

#include <QApplication>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Thread CPU time in microseconds: what the window's thread spent, however
// busy the rest of the machine is.
double threadCpuMicros() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

double wallMicros() {
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

class EmptyWidget : public QWidget {
public:
    explicit EmptyWidget(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Qt::white); }
};

// The live timer's readings: voltage at one tick, current at the next, three
// ticks of other queries, 0.1 s apart.
struct Feed {
    double seconds = 0.0;
    int tick = 0;
    double volts = 12.5, amps = 1.25;
    tk::ChartPoint next() {
        for (;;) {
            seconds += 0.1;
            const int step = tick++ % 5;
            const int cycle = tick / 5;
            const double noise = std::sin(cycle * 0.7) * 0.01 + std::sin(cycle * 0.13) * 0.02;
            const int mode = (cycle / 1000) % 2 ? 2 : 1;
            if (step == 0) volts = (mode == 2 ? 9.0 : 12.5) + noise;
            if (step == 1) amps = (mode == 2 ? 2.0 : 1.25) + noise * 0.1;
            if (step <= 1) return {seconds, volts, amps, mode};
        }
    }
};

struct Sample {
    std::vector<double> cpu, wall;
};

double median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double mean(const std::vector<double>& v) {
    double sum = 0.0;
    for (double x : v) sum += x;
    return v.empty() ? 0.0 : sum / static_cast<double>(v.size());
}

template <class Work>
void timeOnce(Sample& s, Work work) {
    const double c0 = threadCpuMicros(), w0 = wallMicros();
    work();
    s.cpu.push_back(threadCpuMicros() - c0);
    s.wall.push_back(wallMicros() - w0);
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 2000;
    int warmup = 200;
    std::string report;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--points") == 0) rounds = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--warmup") == 0) warmup = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--report") == 0) report = argv[i + 1];
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);

    // The chart at the size the main panel gives it on a 1366x768 screen.
    QWidget window;
    window.resize(1000, 330);
    QWidget host(&window);
    host.setGeometry(0, 0, 700, 330);
    tk::StripChartView* view = tk::stripChartView(&host);
    EmptyWidget empty(&window);
    window.show();
    app.processEvents();
    QWidget* plot = view->findChild<QWidget*>("stripChartPlot");
    if (!plot) {
        std::fprintf(stderr, "bench-chart-repaint: the chart has no plot widget\n");
        return 1;
    }
    empty.setGeometry(700, 0, plot->width(), plot->height());

    Feed feed;
    while (feed.seconds < 3600.0) view->addPoint(feed.next());
    app.processEvents();

    struct Row {
        std::string name;
        Sample chart, floor;
    };
    std::vector<Row> rows;
    const auto settle = [&] {
        // The chart's own frame timer must not paint inside a timed round.
        QApplication::processEvents();
    };
    const struct {
        const char* name;
        int windowIndex;
    } windows[] = {{"10 s window", 0}, {"60 s window", 1}, {"10 min window", 2}, {"1 h window", 3}};
    for (bool asAsked : {false, true}) {
        for (const auto& w : windows) {
            view->setWindowIndex(w.windowIndex);
            Row row{std::string(w.name) + (asAsked ? ", the changed parts" : ", whole widget"), {}, {}};
            for (int i = 0; i < warmup + rounds; ++i) {
                view->addPoint(feed.next());
                Sample scratch;
                const bool counted = i >= warmup;
                if (asAsked) {
                    timeOnce(counted ? row.chart : scratch, [&] {
                        view->plot()->refresh();
                        QApplication::processEvents();
                    });
                    timeOnce(counted ? row.floor : scratch, [&] {
                        empty.update();
                        QApplication::processEvents();
                    });
                } else {
                    timeOnce(counted ? row.chart : scratch, [&] { plot->repaint(); });
                    timeOnce(counted ? row.floor : scratch, [&] { empty.repaint(); });
                }
                settle();
            }
            rows.push_back(row);
        }
    }

    char loadavg[128] = "";
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (!std::fgets(loadavg, sizeof loadavg, f)) loadavg[0] = '\0';
        std::fclose(f);
    }
    std::string md;
    char line[512];
    std::snprintf(line, sizeof line,
                  "Strip chart repaint, %dx%d plot, an hour of live readings held (%zu points kept), %d rounds "
                  "per row; /proc/loadavg after: %s\n\n",
                  plot->width(), plot->height(), view->history().size(), rounds, loadavg);
    md += line;
    md +=
        "| window | chart, thread CPU median (us) | mean | wall median | empty widget, CPU median (us) | chart "
        "less floor (us) |\n|---|---|---|---|---|---|\n";
    for (const Row& r : rows) {
        std::snprintf(line, sizeof line, "| %s | %.0f | %.0f | %.0f | %.0f | %.0f |\n", r.name.c_str(),
                      median(r.chart.cpu), mean(r.chart.cpu), median(r.chart.wall), median(r.floor.cpu),
                      median(r.chart.cpu) - median(r.floor.cpu));
        md += line;
    }
    std::fputs(md.c_str(), stdout);
    if (!report.empty()) std::ofstream(report) << md;
    return 0;
}
