// The link to the supply as the main panel shows it: connected, not
// responding (the last exchange timed out; readings keep trying), lost (the
// supply closed the link, the device went away, or the operator pressed
// Disconnect: readings stop, commands are not sent, Reconnect opens the same
// resource again), or the demonstration mode's own state.
//
// Everything here runs on the program's thread except requestDisconnect,
// which the window's thread runs the moment Disconnect is pressed.
#ifndef DOVIRAZ_LINK_STATE_H
#define DOVIRAZ_LINK_STATE_H

#include "korvel.h"

enum class LinkState {
    Demo,
    Connected,
    NotResponding,
    Lost
};

// Start-up: the live session is open (live) or there is none
// (demonstration). The panel shows it once prepareLinkControls has run.
void linkOpened();
void linkDemo();
// Once the main panel is loaded: the state box, the waiting indicator, and
// Disconnect and Reconnect as the state allows.
void prepareLinkControls();

// After an exchange: success means connected, a timeout not responding, a
// closed or failed link lost (the session is then closed).
void noteExchange(ViStatus status);
// The state as the panel shows it now.
LinkState currentLinkState();
// Whether exchanges may go to the supply now; a pending Disconnect is taken
// here, so the next exchange never starts on a link the operator ended.
bool linkUp();
// The error box's text after a command that was not sent.
const char* notSentText();

// Window's thread: ends the exchange the program waits in (viTerminate) and
// asks the program to drop the link.
void requestDisconnect(void* unused);

// The Disconnect and Reconnect buttons.
void disconnectLink();
// Opens the same resource again; true when the link is up afterwards and the
// panel should read the supply's settings back.
bool reconnectLink();

#endif
