#include "ui_backend.h"

#include "panel_events.h"
#include "panel_model.h"

namespace tk {

namespace {
UiBackend* current = nullptr;  // null: Qt's, what a program gets unless a test chose otherwise
}  // namespace

UiBackend& uiBackend() { return current ? *current : qtBackend(); }

void useUiBackend(UiBackend& backend) {
    current = &backend;
    for (auto& [handle, panel] : rt().panels)
        for (auto& [id, control] : panel->controls) syncTimer(*control);
}

}  // namespace tk
