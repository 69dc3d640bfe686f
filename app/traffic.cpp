// The traffic view. The driver's trace callback may fire on any thread that
// talks to the supply, so it only drops the record into the store's inbox;
// the view's timer drains it on the program's thread, where every toolkit
// call belongs. Recording starts when the view is first opened and goes on
// while it is closed, so that reopening it shows what happened meanwhile.
#include "traffic.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "callbacks.h"
#include "file_popup.h"
#include "toolkit.h"
#include "traffic_records.h"

int trafficPanel = 0;

namespace {

// Never destroyed: the driver may still deliver a record while the process
// ends, from a thread that outlives main.
TrafficRecords& records() {
    static TrafficRecords* store = new TrafficRecords(kTrafficKept);
    return *store;
}

bool recording = false;
bool paused = false;
bool viewStale = true;
TrafficSelection filter;

void deliver(const KORVEL_TraceRecord* record, void*) { records().take(*record); }

void startRecording() {
    if (recording) return;
    KORVEL_SetTraceCallback(deliver, nullptr);
    recording = true;
}

void readFilter() {
    char text[256] = "";
    GetCtrlValText(trafficPanel, TRAFFIC_FILTER, text, sizeof text);
    int shown = 0;
    GetCtrlVal(trafficPanel, TRAFFIC_SHOWN, &shown);
    filter.text = text;
    filter.shown = static_cast<TrafficShown>(shown >= 0 && shown <= 3 ? shown : 0);
}

void showCount(std::size_t matching) {
    const TrafficRecords& r = records();
    char text[200];
    int used = std::snprintf(text, sizeof text, "%zu shown of %zu matching, %zu kept",
                             std::min(matching, kTrafficShown), matching, r.kept());
    if (r.forgotten() > 0 && used > 0 && used < static_cast<int>(sizeof text))
        used += std::snprintf(text + used, sizeof text - used, "; %zu older forgotten", r.forgotten());
    if (paused && used > 0 && used < static_cast<int>(sizeof text))
        std::snprintf(text + used, sizeof text - used, "; view paused");
    SetCtrlVal(trafficPanel, TRAFFIC_COUNT, text);
}

void refresh() {
    if (trafficPanel <= 0) return;
    if (records().drain() > 0) viewStale = true;
    if (paused || !viewStale) return;
    std::size_t matching = 0;
    const std::string shown = records().view(filter, kTrafficShown, &matching);
    ResetTextBox(trafficPanel, TRAFFIC_RECORDS, shown.c_str());
    showCount(matching);
    viewStale = false;
}

}  // namespace

void resetTraffic() {
    if (recording) KORVEL_SetTraceCallback(nullptr, nullptr);
    recording = false;
    paused = false;
    viewStale = true;
    filter = TrafficSelection{};
    records().clear();
    trafficPanel = 0;
}

int TrafficView(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    if (trafficPanel > 0) {
        DisplayPanel(trafficPanel);
        return 0;
    }
    trafficPanel = LoadPanel(0, "Traffic.uir", 1);
    if (trafficPanel < 0) {
        trafficPanel = 0;
        MessagePopup("Error", "Loading Traffic Panel");
        return -1;
    }
    startRecording();
    paused = false;
    filter = TrafficSelection{};
    viewStale = true;
    refresh();
    showCount(0);
    if (records().kept() > 0) {
        viewStale = true;
        refresh();
    }
    DisplayPanel(trafficPanel);
    return 0;
}

int TrafficTimer(int, int, int event, void*, int, int) {
    if (event != EVENT_TIMER_TICK) return 0;
    refresh();
    return 0;
}

int TrafficFilter(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    readFilter();
    viewStale = true;
    const bool wasPaused = paused;
    // A new filter is shown even while paused: the operator asked for it.
    paused = false;
    refresh();
    paused = wasPaused;
    if (paused) showCount(0);
    return 0;
}

int TrafficPause(int panel, int control, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    int on = 0;
    GetCtrlVal(panel, control, &on);
    paused = on != 0;
    viewStale = true;
    refresh();
    if (paused) {
        std::size_t matching = 0;
        records().view(filter, 0, &matching);
        showCount(matching);
    }
    return 0;
}

int TrafficClear(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    records().clear();
    viewStale = true;
    const bool wasPaused = paused;
    paused = false;
    refresh();
    paused = wasPaused;
    return 0;
}

int TrafficSave(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    // What arrived up to the click goes into the file.
    if (records().drain() > 0) viewStale = true;
    char path[MAX_PATHNAME_LEN];
    const int chosen =
        FileSelectPopup("", "traffic.txt", "*.txt", "Save the instrument traffic", VAL_SAVE_BUTTON, path, sizeof path);
    if (chosen == TK_ERR_BAD_VALUE) {
        MessagePopup("Error", "The path chosen is too long.");
        return 0;
    }
    if (chosen <= 0) return 0;
    std::string error;
    if (!records().save(path, filter, error)) {
        std::string message = "The traffic could not be saved to " + std::string(path) + ": " + error;
        MessagePopup("Error", message.c_str());
    }
    return 0;
}

int TrafficClose(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    if (trafficPanel > 0) DiscardPanel(trafficPanel);
    trafficPanel = 0;
    paused = false;
    return 0;
}
