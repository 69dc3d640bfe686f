// The outcome of a command as the main panel shows it: the supply's status
// byte and the last entry of its error queue, or, with the link lost, that
// the command was not sent. Live only: the demonstration supply keeps its
// boxes as they were filled.
#ifndef DOVIRAZ_COMMAND_OUTCOME_H
#define DOVIRAZ_COMMAND_OUTCOME_H

// Refreshes the status-byte box (while readings are on) and the error box.
int errorStatus();

#endif
