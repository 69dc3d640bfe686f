// Control ids of the interface panel ("UserIF.uir"), where the operator picks
// how the supply is attached.
#ifndef DOVIRAZ_INTERFACE_PANEL_H
#define DOVIRAZ_INTERFACE_PANEL_H

enum InterfacePanelControl {
    USERIF_CHOICE = 2,  // ring: 0 none, 1 GPIB, 2 serial, 3 LAN socket
    USERIF_GPIB_ADDRESS = 3,
    USERIF_LAN_PORT = 4,
    USERIF_COM_PORT = 5,
    USERIF_LAN_HOST = 7,  // text box; line 0 is the host
    USERIF_SPARE = 8,
    // Read-only text box: which adapter GPIB board 0 is, or why there is none
    // and how to configure one. Panel files without it still load.
    USERIF_GPIB_BOARD = 10,
};

// Values of the interface choice (interfaceType).
enum InterfaceChoice {
    CHOICE_DEMO = 0,
    CHOICE_GPIB = 1,
    CHOICE_SERIAL = 2,
    CHOICE_LAN = 3
};

#endif
