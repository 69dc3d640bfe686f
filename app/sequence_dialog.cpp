#include "sequence_dialog.h"

#include "app_state.h"
#include "dialog_opening.h"
#include "link_state.h"
#include "main_panel_controls.h"
#include "reading_feed.h"
#include "resource_name.h"
#include "strip_chart.h"
#include "timer_gate.h"
#include "toolkit.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

int seqPanel = 0;
KORVEL_Profile* profile = nullptr;
KORVEL_SequenceRun* run = nullptr;
// Steps before the current run's first: a run resumed after Pause is a
// profile of the remaining steps, numbered here from the loaded one's.
int runOffset = 0;
// Steps marked in the readings log so far, of the loaded profile.
int markedSteps = 0;
// On a LAN socket the run gets a connection of its own, so the main panel's
// readings go on beside it (and the chart shows the output following the
// plan); other links carry one conversation, and the readings stand still.
ViSession runSession = VI_NULL;
int pausedAt = -1;
// The run always holds; the operator's own Hold decides whether the
// dialog switches the output off when the run ends early, so that Pause
// can leave the supply exactly at its step.
bool operatorHold = false;

int stepCount() { return profile ? KORVEL_ProfileStepCount(profile) : 0; }

void say(const char* text) { SetCtrlVal(seqPanel, SEQ_PROGRESS, text); }

void showButtons() {
    const bool running = run != nullptr;
    const bool startable = profile && supply().runsProfiles() && !running;
    SetCtrlAttribute(seqPanel, SEQ_START, ATTR_DIMMED, startable ? 0 : 1);
    SetCtrlAttribute(seqPanel, SEQ_PAUSE, ATTR_DIMMED, running ? 0 : 1);
    SetCtrlAttribute(seqPanel, SEQ_STOP, ATTR_DIMMED, running || pausedAt >= 0 ? 0 : 1);
    SetCtrlAttribute(seqPanel, SEQ_LOAD, ATTR_DIMMED, running ? 1 : 0);
}

void cell(std::string& out, bool set, double value, const char* unit) {
    char text[32];
    if (set)
        std::snprintf(text, sizeof text, "%9.3f %s", value, unit);
    else
        std::snprintf(text, sizeof text, "%9s %s", "-", unit);
    out += text;
}

// One line per step; the step running (or paused) is marked with '>'.
void showSteps(int current) {
    std::string table = "  step   duration      voltage      current  output  ramp\n";
    for (int i = 0; i < stepCount(); ++i) {
        KORVEL_ProfileStep s{};
        KORVEL_ProfileStepAt(profile, i, &s);
        char head[48];
        std::snprintf(head, sizeof head, "%c %4d %9.2f s  ", i == current ? '>' : ' ', i + 1, s.duration);
        table += head;
        cell(table, s.voltSet, s.volt, "V  ");
        cell(table, s.currSet, s.curr, "A  ");
        table += s.output == KORVEL_PROFILE_OUTPUT_ON    ? "  on  "
                 : s.output == KORVEL_PROFILE_OUTPUT_OFF ? "  off "
                                                         : "  -   ";
        table += s.ramp ? "  yes\n" : "  no\n";
    }
    ResetTextBox(seqPanel, SEQ_STEPS, table.c_str());
}

double secondsFrom(int first) {
    double sum = 0.0;
    for (int i = first; i < stepCount(); ++i) {
        KORVEL_ProfileStep s{};
        KORVEL_ProfileStepAt(profile, i, &s);
        sum += s.duration;
    }
    return sum;
}

void showBar(double done) {
    constexpr int kWidth = 40;
    char bar[kWidth * 3 + 16] = "";
    const int filled = static_cast<int>(done * kWidth + 0.5);
    std::size_t used = 0;
    for (int i = 0; i < kWidth; ++i) {
        const char* glyph = i < filled ? "\xe2\x96\x88" : "\xe2\x96\x91";  // full and light shade blocks
        std::memcpy(bar + used, glyph, 3);
        used += 3;
    }
    std::snprintf(bar + used, sizeof bar - used, " %3d %%", static_cast<int>(done * 100 + 0.5));
    SetCtrlVal(seqPanel, SEQ_BAR, bar);
}

double nowNs() {
    return static_cast<double>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// Marks every step started since the last look (ticks may have been
// dropped while the program was busy).
// The main panel's output switch follows the run's output cells, so it
// never claims off while a step has switched the output on.
void showOutput(bool on) {
    outputState = on ? 1 : 0;
    SetCtrlVal(mainPanel, MAIN_OUTPUT, outputState);
}

void markSteps(int started) {
    for (; markedSteps < started && markedSteps < stepCount(); ++markedSteps) {
        logSequenceStep(markedSteps + 1);
        KORVEL_ProfileStep s{};
        KORVEL_ProfileStepAt(profile, markedSteps, &s);
        if (s.output != KORVEL_PROFILE_OUTPUT_KEEP) showOutput(s.output == KORVEL_PROFILE_OUTPUT_ON);
    }
}

void showProgress(const KORVEL_SequenceOutcome& o) {
    markSteps(runOffset + o.stepsStarted);
    const int current = runOffset + (o.stepsStarted > 0 ? o.stepsStarted - 1 : 0);
    const double total = secondsFrom(0);
    const double elapsedRun = o.startMonotonicNs > 0 ? (nowNs() - static_cast<double>(o.startMonotonicNs)) / 1e9 : 0.0;
    double left = secondsFrom(runOffset) - elapsedRun;
    if (left < 0) left = 0;
    char text[128];
    std::snprintf(text, sizeof text, "Step %d of %d, %.1f s left", current + 1, stepCount(), left);
    say(text);
    showSteps(current);
    showBar(total > 0 ? (total - left) / total : 1.0);
}

void mainReadings(bool on) {
    if (runSession == VI_NULL) SetCtrlAttribute(mainPanel, MAIN_TIMER, ATTR_ENABLED, on ? 1 : 0);
}

ViSession openRunSession() {
    if (interfaceType != 3) return VI_NULL;
    char resource[256];
    formatResourceName(resource, sizeof resource, interfaceType, gpibAddress, comPort, lanHost, lanPort);
    ViSession session = VI_NULL;
    // No reset and no identity query: the supply stays as the operator set it.
    return KORVEL_init(resource, VI_FALSE, VI_FALSE, &session) < 0 ? VI_NULL : session;
}

void closeRunSession() {
    if (runSession == VI_NULL) return;
    KORVEL_close(runSession);
    runSession = VI_NULL;
}

// The profile from step `first` on, drawn on the chart ahead of the
// readings from now.
void planChart(int first) {
    std::vector<StripPlanPoint> plan;
    double t = chartClockSeconds();
    double volts = NAN;
    for (int i = first; i < stepCount(); ++i) {
        KORVEL_ProfileStep s{};
        KORVEL_ProfileStepAt(profile, i, &s);
        const double v = s.voltSet ? s.volt : NAN;
        const double a = s.currSet ? s.curr : NAN;
        // A ramp runs from the value before; a step jumps at its start.
        if (!s.ramp || plan.empty())
            plan.push_back({t, v, a});
        else
            plan.push_back({t, volts, a});
        t += s.duration;
        plan.push_back({t, v, a});
        volts = v;
    }
    SetStripChartPlan(mainPanel, MAIN_CHART, plan.data(), static_cast<int>(plan.size()));
}

// The run has ended: says how, switches the output off where the operator
// asked for that, and hands the supply back to the main panel's readings.
void finish(const KORVEL_SequenceOutcome& o, bool pausing) {
    KORVEL_SequenceFree(run);
    run = nullptr;
    markSteps(runOffset + o.stepsStarted);
    ClearStripChartPlan(mainPanel, MAIN_CHART);
    SetCtrlAttribute(seqPanel, SEQ_TIMER, ATTR_ENABLED, 0);
    int at = runOffset + (o.endedAtStep >= 0 ? o.endedAtStep : o.stepsStarted - 1);
    if (at < runOffset) at = runOffset;
    char text[600];
    switch (o.state) {
        case KORVEL_SEQUENCE_COMPLETED:
            std::snprintf(text, sizeof text, "Completed: %d steps", stepCount());
            showBar(1.0);
            showSteps(-1);
            break;
        case KORVEL_SEQUENCE_LINK_LOST: {
            char description[256] = "";
            KORVEL_errorMessage(VI_NULL, o.status, description);
            std::snprintf(text, sizeof text,
                          "Stopped at step %d: the link was lost (%s); a Reconnect does not resume it", at + 1,
                          description);
            break;
        }
        case KORVEL_SEQUENCE_INSTRUMENT_ERROR:
            std::snprintf(text, sizeof text, "Stopped at step %d by an instrument error: %d, \"%s\"", at + 1,
                          o.errorCode, o.errorText);
            break;
        default:
            if (pausing)
                std::snprintf(text, sizeof text, "Paused at step %d; Start goes on with it", at + 1);
            else
                std::snprintf(text, sizeof text, "Stopped at step %d", at + 1);
            break;
    }
    say(text);
    // The main panel learns of the loss from the run, not from its next
    // reading: Reconnect is offered at once.
    if (o.state == KORVEL_SEQUENCE_LINK_LOST) noteExchange(o.status);
    pausedAt = pausing && o.state == KORVEL_SEQUENCE_STOPPED ? at : -1;
    const bool endedEarly = o.state == KORVEL_SEQUENCE_STOPPED || o.state == KORVEL_SEQUENCE_INSTRUMENT_ERROR;
    if (endedEarly && !pausing && !operatorHold) {
        KORVEL_OutState(runSession != VI_NULL ? runSession : supply().profileSession(), 0);
        showOutput(false);
    }
    mainReadings(pausedAt < 0);
    if (pausedAt < 0) closeRunSession();
    showButtons();
}

// Stops the run at once (the exchange in flight is terminated) and waits for
// its thread to be done with the session.
void stopRun(bool pausing) {
    if (!run) return;
    KORVEL_SequenceStop(run);
    KORVEL_SequenceOutcome o{};
    KORVEL_SequenceWait(run, 10000, &o);
    finish(o, pausing);
}

// A profile of the loaded one's steps from `first` on, each with every
// value it runs with, so it stands alone.
KORVEL_Profile* remainingSteps(int first) {
    static const ViConstString kColumns[] = {"duration", "volt", "curr", "output", "ramp"};
    const int rows = stepCount() - first;
    std::vector<std::string> text(static_cast<std::size_t>(rows) * 5);
    for (int r = 0; r < rows; ++r) {
        KORVEL_ProfileStep s{};
        KORVEL_ProfileStepAt(profile, first + r, &s);
        char n[40];
        std::snprintf(n, sizeof n, "%.17g", s.duration);
        text[r * 5] = n;
        if (s.voltSet) std::snprintf(n, sizeof n, "%.17g", s.volt), text[r * 5 + 1] = n;
        if (s.currSet) std::snprintf(n, sizeof n, "%.17g", s.curr), text[r * 5 + 2] = n;
        text[r * 5 + 3] = s.output == KORVEL_PROFILE_OUTPUT_ON    ? "on"
                          : s.output == KORVEL_PROFILE_OUTPUT_OFF ? "off"
                                                                  : "";
        text[r * 5 + 4] = s.ramp ? "yes" : "no";
    }
    std::vector<ViConstString> cells;
    for (const std::string& t : text) cells.push_back(t.c_str());
    KORVEL_Profile* rest = nullptr;
    KORVEL_ProfileFromRows(5, kColumns, rows, cells.data(), &rest, nullptr);
    return rest;
}

void fillSequence(int panel) {
    seqPanel = panel;
    if (profile) showSteps(pausedAt);
    if (!supply().runsProfiles())
        say("Demonstration mode: a profile can be loaded and looked at; running one needs a supply");
    showButtons();
}

}  // namespace

int Sequence(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    return openDialog(seqPanel, "Sequence.uir", "Loading Sequence Panel", {},
                      {{SEQ_LOAD, VAL_BLUE},
                       {SEQ_START, VAL_BLUE},
                       {SEQ_PAUSE, VAL_BLUE},
                       {SEQ_STOP, VAL_BLUE},
                       {SEQ_CLOSE, VAL_BLUE}},
                      fillSequence);
}

int SeqLoad(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT || run) return 0;
    char path[1024] = "";
    GetCtrlValText(seqPanel, SEQ_FILE, path, sizeof path);
    KORVEL_ProfileRefusal refusal{};
    KORVEL_Profile* loaded = nullptr;
    if (KORVEL_ProfileReadFile(path, &loaded, &refusal) < 0) {
        char text[400];
        std::snprintf(text, sizeof text, "Not loaded: %s", refusal.text[0] ? refusal.text : "the file cannot be read");
        say(text);
        return 0;
    }
    KORVEL_ProfileFree(profile);
    profile = loaded;
    pausedAt = -1;
    showSteps(-1);
    showBar(0.0);
    char text[128];
    std::snprintf(text, sizeof text, "%d steps, %.1f s", stepCount(), secondsFrom(0));
    say(!supply().runsProfiles()
            ? "Demonstration mode: a profile can be loaded and looked at; running one needs a supply"
            : text);
    showButtons();
    return 0;
}

int SeqStart(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT || run || !profile || !supply().runsProfiles()) return 0;
    TimerGate gate;
    int hold = 0;
    GetCtrlVal(seqPanel, SEQ_HOLD, &hold);
    operatorHold = hold != 0;
    runOffset = pausedAt >= 0 ? pausedAt : 0;
    markedSteps = runOffset;
    if (runSession == VI_NULL) runSession = openRunSession();
    KORVEL_Profile* rest = runOffset > 0 ? remainingSteps(runOffset) : nullptr;
    // The main panel's readings share the session: they stand still while
    // the run owns it, and the dialog's timer shows the run instead.
    mainReadings(false);
    KORVEL_ProfileRefusal refusal{};
    const ViStatus status = KORVEL_SequenceStart(runSession != VI_NULL ? runSession : supply().profileSession(),
                                                 rest ? rest : profile, 1, VI_TRUE, nullptr, nullptr, &run, &refusal);
    KORVEL_ProfileFree(rest);
    if (status < 0) {
        run = nullptr;
        char text[400];
        std::snprintf(text, sizeof text, "Not started: %s",
                      refusal.text[0] ? refusal.text : "the supply did not answer the range check");
        say(text);
        mainReadings(pausedAt < 0);
        if (pausedAt < 0) closeRunSession();
        showButtons();
        return 0;
    }
    planChart(runOffset);
    pausedAt = -1;
    SetCtrlAttribute(seqPanel, SEQ_TIMER, ATTR_ENABLED, 1);
    showButtons();
    return 0;
}

int SeqTimer(int, int, int event, void*, int, int) {
    if (event != EVENT_TIMER_TICK || !run) return 0;
    KORVEL_SequenceOutcome o{};
    KORVEL_SequenceOutcomeQuery(run, &o);
    if (o.state == KORVEL_SEQUENCE_RUNNING)
        showProgress(o);
    else
        finish(o, false);
    return 0;
}

int SeqPause(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    TimerGate gate;
    stopRun(true);
    return 0;
}

int SeqStop(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    TimerGate gate;
    if (run) {
        stopRun(false);
    } else if (pausedAt >= 0) {
        // Stopping a paused run: it ends where it stood.
        pausedAt = -1;
        if (!operatorHold) {
            KORVEL_OutState(runSession != VI_NULL ? runSession : supply().profileSession(), 0);
            showOutput(false);
        }
        say("Stopped while paused");
        mainReadings(true);
        closeRunSession();
        showSteps(-1);
        showButtons();
    }
    return 0;
}

int SeqClose(int panel, int control, int event, void* data, int d1, int d2) {
    if (event != EVENT_COMMIT) return 0;
    SeqStop(panel, control, event, data, d1, d2);
    RemovePopup(0);
    return 0;
}
