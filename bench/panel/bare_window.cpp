// The baseline of the front-panel benchmark: a bare Qt window of the main
// panel's size, shown for as long as the panel's ticks take, then closed.
//
//   bench-bare-window <ticks> <width> <height> [timer]
//
// With "timer" the window also runs an empty timer at the main timer's
// period: the price of waking up ten times a second, with no work.
//
// With 0 ticks it quits as soon as the window has been painted.
#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdlib>

#include "child_protocol.h"

namespace {

// Reports the first paint of the window, as the panel's child does.
class FirstPaint : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!reported && event->type() == QEvent::Paint) {
            if (auto* w = qobject_cast<QWidget*>(watched)) {
                reported = true;
                panelbench::reportShown(w->window()->width(), w->window()->height());
                if (quitWhenShown) QTimer::singleShot(0, qApp, &QApplication::quit);
            }
        }
        return QObject::eventFilter(watched, event);
    }
    bool reported = false;
    bool quitWhenShown = false;
};

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 4 && argc != 5) return 2;
    const int ticks = std::atoi(argv[1]);
    QApplication app(argc, argv);
    FirstPaint paint;
    app.installEventFilter(&paint);
    QWidget window;
    window.resize(std::atoi(argv[2]), std::atoi(argv[3]));
    window.show();
    QTimer idle;
    if (argc == 5) {
        QObject::connect(&idle, &QTimer::timeout, [] {});
        idle.start(panelbench::kTickMs);
    }
    // No ticks: a start-up run, which ends once the window is painted.
    if (ticks == 0)
        paint.quitWhenShown = true;
    else
        QTimer::singleShot(ticks * panelbench::kTickMs, &app, &QApplication::quit);
    const int code = app.exec();
    std::printf("ticks %d\n", ticks);
    return code;
}
