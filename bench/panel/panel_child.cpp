// The front panel as the benchmark runs it: the real program (dovirazMain)
// with the real event loop and the real 0.1 s main timer, no scripting, on
// its own thread beside the window's as the program runs itself
// (TkRunProgram); with DOVIRAZ_BENCH_SINGLE_THREAD set, on the window's
// thread alone, as it ran before it had a thread of its own. The toolkit's
// test hooks stand in for the operator: they answer the interface panel as
// soon as it has been painted and the program waits on it, and press Quit
// after the given number of main-timer ticks (with 0 ticks, as soon as the
// main panel is painted). A popup the
// program puts up ends the run at once with what it said: nobody is there to
// answer it.
//
//   bench-panel-child demo <ticks>
//   bench-panel-child lan <port> <ticks>
#include <pthread.h>
#include <time.h>

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QMap>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>

#include "app_state.h"
#include "child_protocol.h"
#include "startup.h"
#include "timed_exchanges.h"
#include "toolkit.h"
#include "toolkit_test.h"

namespace {

constexpr int kHighestControlId = 200;

const bool kThreaded = std::getenv("DOVIRAZ_BENCH_SINGLE_THREAD") == nullptr;

// Whether the program waits for the operator on the interface panel. On its
// own thread it may not have got there when the window's loop first runs;
// asking whether it is idle first also makes its writes visible here.
bool interfaceWaiting() { return kThreaded ? tk_test::programIdle() && userIFPanel > 0 : userIFPanel > 0; }
// The interface panel's inputs (UserIF.uir).
constexpr int kChoice = 2, kLanPort = 4, kLanHost = 7;
constexpr int kChoiceDemo = 0, kChoiceLan = 3;
// The interface panel's form, as its top-level widget is named.
const QString kInterfaceForm = QStringLiteral("UserIF");

std::int64_t cpuNs(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}
std::int64_t threadCpuNs() { return cpuNs(CLOCK_THREAD_CPUTIME_ID); }

// The program's thread, for its share of the CPU: its clock while it runs,
// and what it had spent when its main returned.
std::atomic<bool> programStarted{false};
pthread_t programThread{};
std::atomic<std::int64_t> programCpuAtEnd{0};

int timedProgramMain(int argc, char* argv[]) {
    programThread = pthread_self();
    programStarted.store(true);
    const int code = dovirazMain(argc, argv);
    programCpuAtEnd.store(threadCpuNs());
    return code;
}

std::int64_t programCpuNow() {
    if (!programStarted.load()) return 0;
    clockid_t clock{};
    return pthread_getcpuclockid(programThread, &clock) == 0 ? cpuNs(clock) : 0;
}

// What a popup of the program says, if `widget` is one being shown.
QString popupText(QObject* watched) {
    auto* dialog = qobject_cast<QDialog*>(watched);
    if (!dialog) return {};
    const auto* message = dialog->findChild<QLabel*>("popupMessage");
    return message ? dialog->windowTitle() + ": " + message->text() : QString();
}

int controlBoundTo(int panel, const char* callback) {
    for (int id = 1; id <= kHighestControlId; ++id)
        if (tk_test::callbackName(panel, id) == callback) return id;
    return 0;
}

struct Plan {
    int choice = kChoiceDemo;
    int port = 0;
    int ticks = 0;
};

class Operator : public QObject {
public:
    explicit Operator(const Plan& plan) : plan_(plan) {}

    void answerInterface() {
        if (plan_.choice == kChoiceLan) {
            SetCtrlVal(userIFPanel, kLanPort, plan_.port);
            ResetTextBox(userIFPanel, kLanHost, "127.0.0.1");
        }
        const int ok = controlBoundTo(userIFPanel, "userOk");
        if (!tk_test::commit(userIFPanel, kChoice, plan_.choice) || ok == 0 || !tk_test::commit(userIFPanel, ok)) {
            std::fprintf(stderr, "bench-panel-child: cannot answer the interface panel\n");
            std::exit(3);
        }
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) failOnPopup(watched);
        // Windows get paint events too (an expose); only widgets' count.
        auto* painted = event->type() == QEvent::Paint ? qobject_cast<QWidget*>(watched) : nullptr;
        if (painted && !interfacePainted_ && painted->window()->objectName() == kInterfaceForm) {
            interfacePainted_ = true;
            if (onInterfacePainted_) onInterfacePainted_();
        }
        if (painted && shown_) {
            ++paintCount_;
            if (countPaints_)
                ++paints_[painted->objectName().isEmpty() ? painted->metaObject()->className() : painted->objectName()];
        }
        if (painted && !shown_ && mainPanel > 0 && tk_test::isPanelVisible(mainPanel)) {
            shown_ = true;
            const QWidget* window = painted->window();
            panelbench::reportShown(window->width(), window->height());
            std::printf("handovers-shown %lu\n", tk_test::handOvers());
            std::printf("window-cpu-shown %lld\nprogram-cpu-shown %lld\n", static_cast<long long>(threadCpuNs()),
                        static_cast<long long>(programCpuNow()));
            std::fflush(stdout);
            if (plan_.ticks == 0) quitSoon();
        } else if (event->type() == QEvent::Timer && shown_) {
            // The main panel's timer is the only QTimer of the program with
            // the main timer's period. Its tick is delivered from here, so
            // the CPU time of the tick's own work (the exchange, and setting
            // the controls' values; not the repaint that follows) is known.
            auto* timer = qobject_cast<QTimer*>(watched);
            if (timer && timer->interval() == panelbench::kTickMs && !quitting_) {
                const std::int64_t before = threadCpuNs();
                timer->event(event);
                tickCpuNs_ += threadCpuNs() - before;
                if (++ticks_ >= plan_.ticks) quitSoon();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

    // Which widgets were painted after the first paint, and how often: with
    // DOVIRAZ_BENCH_PAINTS set, on standard error at the end, to find the
    // repaints that change nothing on screen.
    void reportPaints() const {
        for (auto it = paints_.begin(); it != paints_.end(); ++it)
            std::fprintf(stderr, "paints %s %d\n", it.key().toUtf8().constData(), it.value());
    }

    // Called once the interface panel has been painted: an operator answers
    // only a panel they can see. Both ways of running it paint it then, so
    // their start-ups do the same work.
    void whenInterfacePainted(std::function<void()> then) { onInterfacePainted_ = std::move(then); }

    int ticks() const { return ticks_; }
    std::int64_t tickCpuNs() const { return tickCpuNs_; }
    int paintCount() const { return paintCount_; }

private:
    // Nobody answers a popup in a benchmark: the program would wait on it
    // for ever (a live run whose connection failed did), so the run ends
    // here, saying what the popup said.
    static void failOnPopup(QObject* watched) {
        const QString text = popupText(watched);
        if (text.isEmpty()) return;
        std::fprintf(stderr, "bench-panel-child: the program put up a popup, which nobody answers here: %s\n",
                     text.toUtf8().constData());
        std::fflush(stderr);
        std::_Exit(6);
    }

    // Pressed after the event at hand has been handled, as an operator would.
    void quitSoon() {
        quitting_ = true;
        QTimer::singleShot(0, this, [] {
            const int quit = controlBoundTo(mainPanel, "Quit");
            if (quit == 0 || !tk_test::commit(mainPanel, quit)) {
                std::fprintf(stderr, "bench-panel-child: cannot press Quit\n");
                std::exit(4);
            }
        });
    }

    Plan plan_;
    std::function<void()> onInterfacePainted_;
    bool interfacePainted_ = false;
    const bool countPaints_ = std::getenv("DOVIRAZ_BENCH_PAINTS") != nullptr;
    QMap<QString, int> paints_;
    bool shown_ = false;
    bool quitting_ = false;
    int paintCount_ = 0;
    int ticks_ = 0;
    std::int64_t tickCpuNs_ = 0;
};

}  // namespace

int main(int argc, char* argv[]) {
    Plan plan;
    if (argc == 3 && std::strcmp(argv[1], "demo") == 0) {
        plan.ticks = std::atoi(argv[2]);
    } else if (argc == 4 && std::strcmp(argv[1], "lan") == 0) {
        plan.choice = kChoiceLan;
        plan.port = std::atoi(argv[2]);
        plan.ticks = std::atoi(argv[3]);
    } else {
        std::fprintf(stderr, "usage: bench-panel-child demo <ticks> | lan <port> <ticks>\n");
        return 2;
    }
    // The toolkit starts Qt exactly as the program's own first call would;
    // that call then finds it started. Hooks go in before any loop runs.
    char* programArgv[] = {argv[0], nullptr};
    if (InitCVIRTEEx(0, programArgv, 0) == 0) return 5;
    Operator person(plan);
    qApp->installEventFilter(&person);
    // On its own thread the program may not wait on the interface panel yet
    // when the window has painted it: the operator answers once it waits.
    // Polled only from the paint on, so the window does not spin while the
    // program starts.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, &person, [&person, &answer] {
        if (!interfaceWaiting()) return;
        answer.stop();
        person.answerInterface();
    });
    person.whenInterfacePainted([&answer] { answer.start(0); });
    // As the program itself starts: its own thread, the window's on this one.
    const int code = kThreaded ? TkRunProgram(timedProgramMain, 1, programArgv) : dovirazMain(1, programArgv);
    person.reportPaints();
    const panelbench::ExchangeTally& exchanges = panelbench::exchangeTally();
    std::printf("ticks %d\ntick-cpu %lld\nexchanges %d\nexchange-cpu %lld\npaints %d\n", person.ticks(),
                static_cast<long long>(person.tickCpuNs()), exchanges.count, static_cast<long long>(exchanges.cpuNs),
                person.paintCount());
    std::printf("window-cpu %lld\nprogram-cpu %lld\n", static_cast<long long>(threadCpuNs()),
                static_cast<long long>(programCpuAtEnd.load()));
    return code;
}
