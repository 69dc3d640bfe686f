// The main panel: its population at start-up and the status and error
// display that every callback refreshes after each command.
#ifndef DOVIRAZ_MAIN_PANEL_H
#define DOVIRAZ_MAIN_PANEL_H

// Fills the freshly loaded main panel, live or in demonstration mode.
void populateMainPanel();

// After a reconnect: the settings, output state and averaging read back as
// the population reads them.
void refillFromSupply();

// Refreshes the status-byte box (while readings are on) and the error box.
int errorStatus();

// Main panel control ids.
enum MainPanelControl {
    MAIN_VOLT = 2,
    MAIN_CURR = 3,
    MAIN_OVP = 4,
    MAIN_POWER_ON = 5,
    MAIN_SOFT_LIMITS = 6,
    MAIN_TRIG_VOLT = 7,
    MAIN_TRIG_CURR = 8,
    MAIN_RAMP_VOLT = 9,
    MAIN_RAMP_CURR = 10,
    MAIN_PULSE = 11,
    MAIN_EVENT_STATUS = 12,
    MAIN_ABORT_TRIGGER = 13,
    MAIN_RAMP_TRIGGER = 14,
    MAIN_VOLT_CURR_TRIGGER = 15,
    MAIN_RESET = 16,
    MAIN_SOFT_VOLT_LIMIT = 17,
    MAIN_SOFT_CURR_LIMIT = 18,
    MAIN_OUTPUT = 19,
    MAIN_QUIT = 20,
    MAIN_IDENTITY = 21,
    MAIN_REVISIONS = 22,
    MAIN_ERROR = 23,
    MAIN_STATUS_BYTE = 24,
    MAIN_MEAS_VOLT = 25,
    MAIN_CV_LAMP = 26,
    MAIN_MEAS_CURR = 27,
    MAIN_CC_LAMP = 28,
    MAIN_POLLING = 29,
    MAIN_AVERAGE = 30,
    MAIN_BRAND = 31,
    MAIN_TIMER = 32,
    MAIN_HEADER_RULE = 34,
    MAIN_PRODUCT = 36,
    MAIN_LINK_STATE = 40,
    MAIN_WAIT = 41,
    MAIN_DISCONNECT = 42,
    MAIN_RECONNECT = 43,
    MAIN_CHART = 60,
    MAIN_LOG = 61,
    MAIN_LOG_STATE = 62,
    MAIN_TRAFFIC_VIEW = 63,
    MAIN_READING_AGE = 64,
    MAIN_SEQUENCE = 65,
};

// Sets one button armed or active (colour, black label).
void setButtonArmed(int panel, int control, int colour);

#endif
