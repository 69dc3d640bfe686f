// Every panel file the program loads has the controls the program relies on:
// ids, kinds, value types, callbacks, start values, and accepts the
// attribute changes the program makes to it.
#include "fixture.h"

#include <set>
#include <string>

namespace {

// Loads the program's panel files by bare name and compares them with tables of what the program
// expects. contracts() holds the control table for the first test, while the later tests carry
// their own tables for button bindings, start values, timers, attribute changes and dialog
// entries. Each table is walked row by row, with the file name in the trace so that a failure can
// be placed. When a control in a panel file is renumbered, rebound or given new limits, the
// matching rows here have to change with it.
class PanelFiles : public ToolkitTest {};

// One control as a panel file must define it. An empty callback means that the control must have
// none bound, not that the binding is ignored.
struct Expect {
    int id;
    const char* kind;
    const char* type;  // "" for controls without a value
    const char* callback;
};

// The controls expected in one file. The comparison runs from this list to the file, so a control
// that the file has and the list lacks goes unnoticed; add a row when the program starts to use
// another one.
struct PanelContract {
    const char* file;
    std::vector<Expect> controls;
};

const std::vector<PanelContract>& contracts() {
    // Built once on the first call and kept for the life of the process, so the reference returned
    // stays valid. In DOVIRAZ.uir the buttons 5 to 12, 16 and 20 are left out because the next
    // test checks them as a group.
    static const std::vector<PanelContract> kList = {
        {"UserIF.uir",
         {{2, "ring", "int", "userIF"},
          {3, "numeric", "int", ""},
          {4, "numeric", "int", ""},
          {5, "numeric", "int", ""},
          {7, "textbox", "text", ""},
          {9, "button", "", "userOk"}}},
        {"DOVIRAZ.uir",
         {{2, "numeric", "double", "ProgramVolt"},
          {3, "numeric", "double", "ProgramCurr"},
          {4, "numeric", "double", "ProgramOVP"},
          {13, "button", "", "AbortTrigger"},
          {14, "button", "", "RampTrig"},
          {15, "button", "", "TrigVoltCurr"},
          {17, "textbox", "text", ""},
          {18, "textbox", "text", ""},
          {19, "switch", "int", "Output"},
          {21, "textbox", "text", ""},
          {22, "textbox", "text", ""},
          {23, "textbox", "text", ""},
          {24, "textbox", "text", ""},
          {25, "textbox", "text", ""},
          {26, "lamp", "int", ""},
          {27, "textbox", "text", ""},
          {28, "lamp", "int", ""},
          {29, "button", "", "polling"},
          {30, "numeric", "int", "average"},
          {32, "timer", "", "Timer"},
          {40, "textbox", "text", ""},
          {41, "textbox", "text", ""},
          {42, "button", "", "Disconnect"},
          {43, "button", "", "Reconnect"},
          {60, "stripchart", "", ""},
          {61, "button", "", "LogReadings"},
          {62, "textbox", "text", ""},
          {63, "button", "", "TrafficView"},
          {65, "button", "", "Sequence"}}},
        {"VoltRamp.uir",
         {{2, "numeric", "double", "VoltRampVolt"},
          {3, "numeric", "double", "VoltRampTime"},
          {4, "switch", "int", "VoltRampTrig"},
          {5, "button", "", "VoltRampOk"},
          {6, "button", "", "VoltRampCancel"}}},
        {"CurrRamp.uir",
         {{2, "numeric", "double", "CurrRampCurr"},
          {3, "numeric", "double", "CurrRampTime"},
          {4, "switch", "int", "CurrRampTrigEnable"},
          {5, "button", "", "CurrRampOk"},
          {6, "button", "", "CurrRampCancel"}}},
        {"Pulse.uir",
         {{2, "numeric", "double", "pulseVoltLevel1"},
          {3, "numeric", "double", "pulseVoltLevel2"},
          {4, "numeric", "double", "pulseTime"},
          {5, "button", "", "PulseStart"},
          {6, "button", "", "PulseQuit"},
          {7, "timer", "", "PulseTimer"}}},
        {"PowerON.uir",
         {{2, "numeric", "double", "PwrOnVolt"},
          {3, "numeric", "double", "PwrOnCurr"},
          {4, "numeric", "double", "PwrOnOvp"},
          {5, "button", "", "PwrOnOk"},
          {6, "button", "", "PwrOnCancel"}}},
        {"Softlimit.uir",
         {{2, "numeric", "double", "SoftVoltLimit"},
          {3, "numeric", "double", "SoftCurrLimit"},
          {4, "button", "", "SoftOk"},
          {5, "button", "", "SoftCancel"}}},
        {"EventStatus.uir",
         {{2, "button", "", "eventNorm"},
          {3, "button", "", "eventVolt"},
          {4, "button", "", "eventCurr"},
          {6, "textbox", "text", ""},
          {7, "textbox", "text", ""},
          {8, "textbox", "text", ""},
          {9, "textbox", "text", ""},
          {10, "textbox", "text", ""},
          {11, "textbox", "text", ""},
          {12, "numeric", "double", "protDelay"},
          {13, "button", "", "eventQuit"}}},
        {"Traffic.uir",
         {{2, "textbox", "text", ""},
          {3, "textbox", "text", "TrafficFilter"},
          {4, "ring", "int", "TrafficFilter"},
          {5, "switch", "int", "TrafficPause"},
          {6, "button", "", "TrafficSave"},
          {7, "button", "", "TrafficClear"},
          {8, "button", "", "TrafficClose"},
          {9, "textbox", "text", ""},
          {10, "timer", "", "TrafficTimer"}}},
        {"Sequence.uir",
         {{2, "textbox", "text", "SeqLoad"},
          {3, "button", "", "SeqLoad"},
          {4, "textbox", "text", ""},
          {5, "textbox", "text", ""},
          {6, "textbox", "text", ""},
          {7, "switch", "int", ""},
          {8, "button", "", "SeqStart"},
          {9, "button", "", "SeqPause"},
          {10, "button", "", "SeqStop"},
          {11, "button", "", "SeqClose"},
          {12, "timer", "", "SeqTimer"}}},
    };
    return kList;
}

TEST_F(PanelFiles, EveryFileLoadsWithTheControlsTheProgramUses) {
    for (const PanelContract& contract : contracts()) {
        SCOPED_TRACE(contract.file);
        const int p = LoadPanel(0, contract.file, 1);
        // A failed load ends the whole test, since the checks below need a valid panel handle;
        // files later in the list are then not tried.
        ASSERT_GT(p, 0);
        for (const Expect& e : contract.controls) {
            // With the file name traced above, this adds the control id, so a mismatch in any of
            // the three checks names both.
            SCOPED_TRACE(e.id);
            EXPECT_EQ(tk_test::controlKind(p, e.id), e.kind);
            EXPECT_EQ(tk_test::valueType(p, e.id), e.type);
            EXPECT_EQ(tk_test::callbackName(p, e.id), e.callback);
        }
    }
}

TEST_F(PanelFiles, MainPanelBindsEachDialogAndActionToExactlyOneButton) {
    const int p = LoadPanel(0, "DOVIRAZ.uir", 1);
    ASSERT_GT(p, 0);
    // A multiset keeps repeats. If Quit were bound twice and Pulse not at all there would still be
    // ten entries, but the comparison would fail, where a plain set would only show one missing.
    std::multiset<std::string> bound;
    for (int id : {5, 6, 7, 8, 9, 10, 11, 12, 16, 20}) {
        EXPECT_EQ(tk_test::controlKind(p, id), "button") << id;
        bound.insert(tk_test::callbackName(p, id));
    }
    // Only the collection of callbacks is compared, not which id carries which, so two of these
    // buttons may swap callbacks without failing here.
    EXPECT_EQ(bound,
              (std::multiset<std::string>{"PowerOn", "PrgmLimits", "TrigVoltSetup", "TrigCurrSetup", "RampVoltSetup",
                                          "RampCurrSetup", "Pulse", "EventEnable", "InstrReset", "Quit"}));
}

TEST_F(PanelFiles, InterfacePanelStartsOnLanWithItsDefaults) {
    const int p = LoadPanel(0, "UserIF.uir", 1);
    ASSERT_GT(p, 0);
    // The variables are short although the controls are listed as int above, so these reads also
    // cover the narrower type. All start at 0, a value that none of the expected results has, so a
    // read that stores nothing is caught.
    short choice = 0, gpib = 0, lanPort = 0, com = 0;
    GetCtrlVal(p, 2, &choice);
    GetCtrlVal(p, 3, &gpib);
    GetCtrlVal(p, 4, &lanPort);
    GetCtrlVal(p, 5, &com);
    EXPECT_EQ(choice, 3);
    EXPECT_EQ(gpib, 5);
    EXPECT_EQ(lanPort, 5025);
    EXPECT_EQ(com, 1);
    char host[80];
    ASSERT_EQ(GetTextBoxLine(p, 7, 0, host), 0);
    EXPECT_STREQ(host, "127.0.0.1");

    // The dimming has to agree with the start choice of 3: the entries read into gpib and com are
    // dimmed, while the port and the host can be edited.
    const struct { int id, dimmed; } dimming[] = {{3, 1}, {5, 1}, {4, 0}, {7, 0}};
    for (const auto& d : dimming) {
        // Starts at -1, which is neither of the expected states, so an attribute that was never
        // stored cannot pass as 0.
        int dimmed = -1;
        ASSERT_EQ(GetCtrlAttribute(p, d.id, ATTR_DIMMED, &dimmed), 0);
        EXPECT_EQ(dimmed, d.dimmed) << "control " << d.id;
    }
    double max = 0, min = 0;
    GetCtrlAttribute(p, 3, ATTR_MAX_VALUE, &max);
    EXPECT_DOUBLE_EQ(max, 30.0);
    // max still holds 30 from the control before, so a call that left it alone would fail the
    // 65535 check. min starts at 0 and must become 1 for the same reason.
    GetCtrlAttribute(p, 4, ATTR_MAX_VALUE, &max);
    GetCtrlAttribute(p, 4, ATTR_MIN_VALUE, &min);
    EXPECT_DOUBLE_EQ(max, 65535.0) << "every TCP port";
    EXPECT_DOUBLE_EQ(min, 1.0);
}

TEST_F(PanelFiles, TimersAreSavedAsTheProgramExpects) {
    const struct {
        const char* file;
        int id;
        double interval;
        // Whether the timer is enabled as saved: the one in DOVIRAZ.uir runs at 0.1 from the load,
        // while the one in Pulse.uir stays stopped until something enables it.
        int running;
    } timers[] = {{"DOVIRAZ.uir", 32, 0.1, 1}, {"Pulse.uir", 7, 1.0, 0}};
    for (const auto& t : timers) {
        SCOPED_TRACE(t.file);
        const int p = LoadPanel(0, t.file, 1);
        ASSERT_GT(p, 0);
        double interval = 0;
        // 0 is a valid expected result for Pulse.uir, so the start value must be something else
        // for a missing store to show.
        int running = -1;
        EXPECT_EQ(GetCtrlAttribute(p, t.id, ATTR_INTERVAL, &interval), 0);
        EXPECT_EQ(GetCtrlAttribute(p, t.id, ATTR_ENABLED, &running), 0);
        EXPECT_DOUBLE_EQ(interval, t.interval);
        EXPECT_EQ(running, t.running);
    }
}

TEST_F(PanelFiles, EveryAttributeChangeTheProgramMakesIsAccepted) {
    // One SetCtrlAttribute call. A double carries every kind of value in the tables: flags,
    // colours, limits and intervals.
    struct Change {
        int id, attribute;
        double value;
    };
    // Expands each id into a button colour change followed by a label colour change, so {5, 6}
    // yields four entries: both for 5, then both for 6.
    const auto buttons = [](std::initializer_list<int> ids) {
        std::vector<Change> out;
        for (int id : ids) {
            out.push_back({id, ATTR_CMD_BUTTON_COLOR, VAL_BLUE});
            out.push_back({id, ATTR_LABEL_COLOR, VAL_WHITE});
        }
        return out;
    };
    // Takes the first list by value and appends the second to that copy, so the panel's own
    // changes come before the shared button colours. The order matters for button 13 of
    // DOVIRAZ.uir, which turns red with a black label and then blue with a white one.
    const auto join = [](std::vector<Change> a, const std::vector<Change>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // Ids such as 8 in UserIF.uir or 31, 34 and 36 in DOVIRAZ.uir appear here but not in
    // contracts(); this table is what requires them to exist and take the change.
    const struct {
        const char* file;
        std::vector<Change> changes;
    } cases[] = {
        {"UserIF.uir",
         {{2, ATTR_TEXT_BGCOLOR, VAL_RED},
          {8, ATTR_CTRL_TAB_POSITION, 0},
          {3, ATTR_DIMMED, 0},
          {5, ATTR_DIMMED, 0},
          {4, ATTR_DIMMED, 1},
          {7, ATTR_DIMMED, 1}}},
        {"DOVIRAZ.uir", join({{19, ATTR_ON_COLOR, VAL_GREEN},
                              {26, ATTR_ON_COLOR, VAL_GREEN},
                              {28, ATTR_ON_COLOR, VAL_GREEN},
                              {34, ATTR_CTRL_TAB_POSITION, 0},
                              {31, ATTR_CTRL_TAB_POSITION, 0},
                              {36, ATTR_CTRL_TAB_POSITION, 0},
                              {2, ATTR_SHOW_INCDEC_ARROWS, 0},
                              {3, ATTR_SHOW_INCDEC_ARROWS, 0},
                              {4, ATTR_SHOW_INCDEC_ARROWS, 0},
                              {2, ATTR_MAX_VALUE, 100.0},
                              {3, ATTR_MAX_VALUE, 150.0},
                              {4, ATTR_MAX_VALUE, 110.0},
                              {2, ATTR_MIN_VALUE, 0.0},
                              {25, ATTR_DIMMED, 1},
                              {27, ATTR_DIMMED, 1},
                              {32, ATTR_ENABLED, 0},
                              {13, ATTR_CMD_BUTTON_COLOR, VAL_RED},
                              {13, ATTR_LABEL_COLOR, VAL_BLACK},
                              {14, ATTR_CMD_BUTTON_COLOR, VAL_GREEN}},
                             buttons({5, 9, 13, 10, 6, 14, 7, 11, 15, 8, 16, 12, 20}))},
        {"VoltRamp.uir", join({{2, ATTR_SHOW_INCDEC_ARROWS, 0},
                               {3, ATTR_SHOW_INCDEC_ARROWS, 0},
                               {4, ATTR_SWITCH_ON_COLOR, VAL_RED},
                               {2, ATTR_MAX_VALUE, 100.0}},
                              buttons({5, 6}))},
        {"CurrRamp.uir", join({{2, ATTR_SHOW_INCDEC_ARROWS, 0},
                               {3, ATTR_SHOW_INCDEC_ARROWS, 0},
                               {4, ATTR_SWITCH_ON_COLOR, VAL_RED},
                               {2, ATTR_MAX_VALUE, 150.0}},
                              buttons({5, 6}))},
        {"Pulse.uir", join({{2, ATTR_SHOW_INCDEC_ARROWS, 0},
                            {3, ATTR_SHOW_INCDEC_ARROWS, 0},
                            {4, ATTR_SHOW_INCDEC_ARROWS, 0},
                            {2, ATTR_MAX_VALUE, 100.0},
                            {3, ATTR_MAX_VALUE, 100.0},
                            {7, ATTR_INTERVAL, 0.5},
                            {7, ATTR_ENABLED, 1}},
                           buttons({5, 6}))},
        {"PowerON.uir", join({{3, ATTR_SHOW_INCDEC_ARROWS, 0},
                              {2, ATTR_SHOW_INCDEC_ARROWS, 0},
                              {4, ATTR_SHOW_INCDEC_ARROWS, 0},
                              {2, ATTR_MAX_VALUE, 100.0},
                              {3, ATTR_MAX_VALUE, 150.0},
                              {4, ATTR_MAX_VALUE, 110.0}},
                             buttons({5, 6}))},
        {"Softlimit.uir", join({{3, ATTR_SHOW_INCDEC_ARROWS, 0},
                                {2, ATTR_SHOW_INCDEC_ARROWS, 0},
                                {2, ATTR_MAX_VALUE, 100.0},
                                {3, ATTR_MAX_VALUE, 150.0}},
                               buttons({4, 5}))},
        {"EventStatus.uir",
         join({{2, ATTR_CMD_BUTTON_COLOR, VAL_GREEN}, {2, ATTR_LABEL_COLOR, VAL_BLACK}}, buttons({2, 4, 3}))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const int p = LoadPanel(0, c.file, 1);
        ASSERT_GT(p, 0);
        // The changes run in table order on one loaded panel, so later ones meet the state that
        // earlier ones left. Only the return code is checked, not the resulting look or value.
        for (const Change& change : c.changes)
            EXPECT_EQ(SetCtrlAttribute(p, change.id, change.attribute, change.value), 0)
                << "control " << change.id << " attribute " << change.attribute;
    }
}

TEST_F(PanelFiles, DialogEntriesHoldTheValuesTheProgramShows) {
    // Demonstration values and start values the dialogs are filled with must
    // survive the files' own limits (the program sets only upper limits).
    const struct {
        const char* file;
        int id;
        // A max of -1 means that the limit saved in the file stays in force, so the value has to
        // fit it unaided.
        double max, value;
    } cases[] = {
        {"DOVIRAZ.uir", 3, 150.0, 150.0}, {"DOVIRAZ.uir", 4, 110.0, 105.0}, {"VoltRamp.uir", 3, -1, 1.0},
        {"Pulse.uir", 4, -1, 1.0},        {"PowerON.uir", 3, 150.0, 150.0}, {"EventStatus.uir", 12, -1, 0.5},
    };
    for (const auto& c : cases) {
        // DOVIRAZ.uir appears twice in the table, so the trace needs the control id as well as the
        // file name.
        SCOPED_TRACE(testing::Message() << c.file << " control " << c.id);
        const int p = LoadPanel(0, c.file, 1);
        ASSERT_GT(p, 0);
        // The limit is raised before the value is set, because the value may lie right at it:
        // control 3 of DOVIRAZ.uir gets a maximum of 150 and then the value 150.
        if (c.max > 0) {
            ASSERT_EQ(SetCtrlAttribute(p, c.id, ATTR_MAX_VALUE, c.max), 0);
        }
        ASSERT_EQ(SetCtrlVal(p, c.id, c.value), 0);
        double v = 0;
        GetCtrlVal(p, c.id, &v);
        // Reading the value back matters because a successful return alone would not show a value
        // that had been altered to fit a limit.
        EXPECT_DOUBLE_EQ(v, c.value);
    }
}

}  // namespace
