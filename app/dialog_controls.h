// Control ids of the dialog panels, as their panel files give them.
#ifndef DOVIRAZ_DIALOG_CONTROLS_H
#define DOVIRAZ_DIALOG_CONTROLS_H

// VoltRamp.uir and CurrRamp.uir share one layout.
enum RampControl {
    RAMP_TARGET = 2,
    RAMP_TIME = 3,
    RAMP_TRIGGERED = 4,
    RAMP_OK = 5,
    RAMP_CANCEL = 6,
};

// Pulse.uir
enum PulseControl {
    PULSE_LEVEL1 = 2,
    PULSE_LEVEL2 = 3,
    PULSE_PERIOD = 4,
    PULSE_START = 5,
    PULSE_QUIT = 6,
    PULSE_TIMER = 7,
};

// PowerON.uir
enum PowerOnControl {
    PWRON_VOLT = 2,
    PWRON_CURR = 3,
    PWRON_OVP = 4,
    PWRON_OK = 5,
    PWRON_CANCEL = 6,
};

// Softlimit.uir
enum SoftLimitControl {
    SOFT_VOLT = 2,
    SOFT_CURR = 3,
    SOFT_OK = 4,
    SOFT_CANCEL = 5,
};

// EventStatus.uir
enum EventStatusControl {
    EVENT_NORMAL = 2,
    EVENT_VOLT = 3,
    EVENT_CURR = 4,
    EVENT_STAND_EVENT = 6,
    EVENT_STAND_EVENT_ENABLE = 7,
    EVENT_PROT_EVENT = 8,
    EVENT_PROT_ENABLE = 9,
    EVENT_PROT_COND = 10,
    EVENT_SERVICE_REQ_ENABLE = 11,
    EVENT_PROT_DELAY = 12,
    EVENT_QUIT = 13,
};

#endif
