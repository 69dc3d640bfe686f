// One hand-over to the window for a burst of control updates: the writes
// made while it lives reach the window together when it ends, on every way
// out. Only where no write inside it is followed by a wait on the supply:
// the write would sit out the wait unseen.
#ifndef DOVIRAZ_UPDATE_BATCH_H
#define DOVIRAZ_UPDATE_BATCH_H

#include "toolkit.h"

class UpdateBatch {
public:
    UpdateBatch() { TkBeginUpdates(); }
    ~UpdateBatch() { TkEndUpdates(); }
    UpdateBatch(const UpdateBatch&) = delete;
    UpdateBatch& operator=(const UpdateBatch&) = delete;
};

#endif
