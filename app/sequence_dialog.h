// The Sequence dialog: a voltage and current profile loaded from a file,
// shown step by step and run by the driver's sequence engine on its own
// thread, while this dialog's timer shows where the run is.
#ifndef DOVIRAZ_SEQUENCE_DIALOG_H
#define DOVIRAZ_SEQUENCE_DIALOG_H

// Sequence.uir
enum SequenceControl {
    SEQ_FILE = 2,
    SEQ_LOAD = 3,
    SEQ_STEPS = 4,
    SEQ_PROGRESS = 5,
    SEQ_BAR = 6,
    SEQ_HOLD = 7,
    SEQ_START = 8,
    SEQ_PAUSE = 9,
    SEQ_STOP = 10,
    SEQ_CLOSE = 11,
    SEQ_TIMER = 12,
};

int Sequence(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int SeqLoad(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int SeqStart(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int SeqPause(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int SeqStop(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int SeqClose(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int SeqTimer(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);

#endif
