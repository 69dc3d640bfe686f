/* KORVEL sequences: a voltage and current profile read from a CSV file (or
 * built from rows) and run on a session, step after step, on the monotonic
 * clock. Included by korvel.h; usable from C.
 *
 * The profile file: UTF-8, comma-separated, one row per line (LF or CR LF).
 * A line whose first non-blank character is '#' is a comment; blank lines
 * are skipped. The first other line is the header: it names the columns, in
 * any order, each at most once:
 *   duration  seconds the step lasts, above 0 (required; see the bounds)
 *   volt      programmed voltage of the step, V
 *   curr      programmed current of the step, A  (volt or curr or both)
 *   output    on/off or 1/0 (optional)
 *   ramp      yes/no (optional): with yes the voltage moves linearly from
 *             the previous step's value to this one over the step
 * Any other column is refused. Cells are trimmed of blanks; there is no
 * quoting. An empty cell keeps the previous step's value (for the first
 * step, the supply's own: nothing of it is sent).
 *
 * Loading checks the grammar and everything that needs no supply (finite
 * numbers, durations from KORVEL_PROFILE_MIN_STEP_SECONDS to
 * KORVEL_PROFILE_MAX_STEP_SECONDS, file size, step count). Starting a run checks every value against the
 * supply's ranges (rating, soft limits and over-voltage protection in
 * force, read from the supply) before anything is sent. A refusal names the
 * line (1-based, comments and blank lines counted; for rows, the row's
 * number from 1) and the column, and nothing is sent.
 *
 * Order within a step, so that no setting overshoots on the way: the output
 * is switched off first when the step switches it off; then the settings
 * that go down (current before voltage), then those that go up (voltage
 * before current); the output is switched on last when the step switches it
 * on. A ramp step sends its current and output lines as above at its start,
 * then moves the voltage in increments, each one as soon as the supply has
 * taken the one before (the pace of the link), ending on the step's value. */
#ifndef KORVEL_SEQUENCE_H
#define KORVEL_SEQUENCE_H

#include "kvisa_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifndef KORVEL_API
#if defined(__GNUC__)
#define KORVEL_API __attribute__((visibility("default")))
#else
#define KORVEL_API
#endif
#endif

/* The profile was refused: the refusal says where and why. */
#define KORVEL_ERROR_PROFILE_REFUSED ((ViStatus)0xBFFC0820)

/* Bounds a profile is held to. */
#define KORVEL_PROFILE_MAX_FILE_BYTES (4L * 1024 * 1024) /* refused by size, unread */
#define KORVEL_PROFILE_MAX_STEPS 100000
#define KORVEL_PROFILE_MAX_STEP_SECONDS 604800.0 /* a week */
#define KORVEL_PROFILE_MIN_STEP_SECONDS 0.001
#define KORVEL_SEQUENCE_MAX_REPEAT 1000000
/* Every step's start is kept: a run (steps times repeat) is held to this. */
#define KORVEL_SEQUENCE_MAX_RUN_STEPS 1000000

typedef struct KORVEL_Profile KORVEL_Profile;
typedef struct KORVEL_SequenceRun KORVEL_SequenceRun;

/* Where and why a profile was refused. `line` is 0 and `column` empty when
 * the refusal is about the whole file (cannot be read, too big, empty, no
 * header, no step). `text` is the whole message for a person, e.g.
 * "line 4, column volt: 120 V is above the soft limit of 100 V". */
typedef struct KORVEL_ProfileRefusal {
    ViInt32 line;
    ViChar column[32];
    ViChar text[256];
} KORVEL_ProfileRefusal;

/* The output cell of a step. */
#define KORVEL_PROFILE_OUTPUT_KEEP (-1)
#define KORVEL_PROFILE_OUTPUT_OFF 0
#define KORVEL_PROFILE_OUTPUT_ON 1

/* One step as loaded, for display. `volt` and `curr` are the values in
 * force during the step (kept from an earlier row when this row's cell is
 * empty); `voltSet` / `currSet` are false while no row so far has named
 * one (the supply's own value stays), `voltGiven` / `currGiven` tell
 * whether this row's own cell named it. */
typedef struct KORVEL_ProfileStep {
    ViReal64 duration; /* seconds */
    ViReal64 volt;
    ViReal64 curr;
    ViBoolean voltSet;
    ViBoolean currSet;
    ViBoolean voltGiven;
    ViBoolean currGiven;
    ViInt32 output; /* KORVEL_PROFILE_OUTPUT_KEEP, _OFF or _ON, this row's cell */
    ViBoolean ramp;
    ViInt32 line; /* where the step is in the file (or its row number) */
} KORVEL_ProfileStep;

/* Loading. On success `*profile` is a new profile to free with
 * KORVEL_ProfileFree. On a refusal `*profile` is NULL, the status is
 * KORVEL_ERROR_PROFILE_REFUSED (KORVEL_ERROR_FILE_OPEN for a file that
 * cannot be read) and `refusal`, when not NULL, says where and why. A file
 * larger than KORVEL_PROFILE_MAX_FILE_BYTES is refused without being read. */
KORVEL_API ViStatus KORVEL_ProfileReadFile(ViConstString path, KORVEL_Profile** profile,
                                           KORVEL_ProfileRefusal* refusal);
/* The same from text in memory (`length` bytes, NUL bytes are refused). */
KORVEL_API ViStatus KORVEL_ProfileReadText(const ViChar* text, ViUInt32 length, KORVEL_Profile** profile,
                                           KORVEL_ProfileRefusal* refusal);
/* The same from rows: `columnCount` column names, then `rowCount` rows of
 * `columnCount` cells each, row after row in `cells`, each cell a text as in
 * the file (NULL or "" is an empty cell). A refusal's line is the row's
 * number from 1 (0 for the column names). */
KORVEL_API ViStatus KORVEL_ProfileFromRows(ViInt32 columnCount, const ViConstString columns[], ViInt32 rowCount,
                                           const ViConstString cells[], KORVEL_Profile** profile,
                                           KORVEL_ProfileRefusal* refusal);
/* NULL is accepted. */
KORVEL_API void KORVEL_ProfileFree(KORVEL_Profile* profile);
KORVEL_API ViInt32 KORVEL_ProfileStepCount(const KORVEL_Profile* profile);
/* The step at `index` (0-based); VI_ERROR_PARAMETER2 outside the profile. */
KORVEL_API ViStatus KORVEL_ProfileStepAt(const KORVEL_Profile* profile, ViInt32 index, KORVEL_ProfileStep* step);
/* The sum of the step durations in seconds (one pass). */
KORVEL_API ViReal64 KORVEL_ProfileDuration(const KORVEL_Profile* profile);

/* Checks every value against the ranges the supply on `vi` has in force
 * now (it reads them; it sends no setting). VI_SUCCESS, or
 * KORVEL_ERROR_PROFILE_REFUSED with the refusal filled, or the status of a
 * failed exchange. KORVEL_SequenceStart makes the same check itself. */
KORVEL_API ViStatus KORVEL_ProfileCheck(ViSession vi, const KORVEL_Profile* profile, KORVEL_ProfileRefusal* refusal);

/* ---- Runs ----
 * Step k of the run (counting every repetition) is planned to start at the
 * sum of the durations of the steps before it, from the run's start, so a
 * late step never delays the ones after it. A step's actual start is when
 * its first line went out. Times are nanoseconds from the run's start on
 * the monotonic clock. */

typedef struct KORVEL_SequenceStepEvent {
    ViInt32 index;      /* of the run's steps, 0-based, over all repetitions */
    ViInt32 step;       /* of the profile's steps, 0-based */
    ViInt32 repetition; /* 0-based */
    ViInt64 plannedNs;
    ViInt64 actualNs;
} KORVEL_SequenceStepEvent;

/* Called on the run's own thread as each step starts, after its lines went
 * out. It must return quickly; it may call KORVEL_SequenceStop and the
 * query functions, but never KORVEL_SequenceWait or KORVEL_SequenceFree on
 * its own run. */
typedef void (*KORVEL_SequenceStepCallback)(const KORVEL_SequenceStepEvent* event, void* userData);

/* The states of a run. */
#define KORVEL_SEQUENCE_RUNNING 0
#define KORVEL_SEQUENCE_COMPLETED 1
#define KORVEL_SEQUENCE_STOPPED 2          /* KORVEL_SequenceStop, or the exchange was terminated */
#define KORVEL_SEQUENCE_LINK_LOST 3        /* the link failed (lost, timeout): `status` says how */
#define KORVEL_SEQUENCE_INSTRUMENT_ERROR 4 /* the error queue held an entry: `errorCode`, `errorText` */

typedef struct KORVEL_SequenceOutcome {
    ViInt32 state;            /* KORVEL_SEQUENCE_... */
    ViInt32 stepTotal;        /* steps of the whole run: profile steps times repeat */
    ViInt32 stepsStarted;     /* how many steps have started */
    ViInt32 endedAtStep;      /* index of the step during which the run ended early, -1 otherwise */
    ViStatus status;          /* of the exchange that failed, VI_SUCCESS otherwise */
    ViInt32 errorCode;        /* the supply's error queue entry, 0 when none */
    ViChar errorText[256];    /* its text, without quotes */
    ViBoolean outputOff;      /* the run switched the output off at its end (not with hold) */
    ViStatus offStatus;       /* of switching it off, VI_SUCCESS when not tried */
    ViInt64 startMonotonicNs; /* the run's start on CLOCK_MONOTONIC, as in trace records */
} KORVEL_SequenceOutcome;

/* Checks the profile against the supply (as KORVEL_ProfileCheck; a refusal
 * sends nothing and starts nothing), copies it, and runs it `repeat` times
 * (1 to KORVEL_SEQUENCE_MAX_REPEAT, and at most KORVEL_SEQUENCE_MAX_RUN_STEPS
 * steps in all, else VI_ERROR_PARAMETER3) on a thread of its own; returns at once
 * with the run in `*run`, to be freed with KORVEL_SequenceFree.
 *
 * A run that is stopped, or meets an instrument error, switches the output
 * off ("OUTPUT:STATE 0") unless `hold` is true, in which case every setting
 * stays as it was; a completed run leaves the last step's settings. A lost
 * link ends the run at once; nothing more is sent and no later reconnection
 * resumes it. After each step's lines (and each ramp increment) the run
 * reads one error-queue entry; an entry other than "no error" ends it.
 * Entries the queue already held are read and set aside before the first
 * step, once the check has passed, so that they are not taken for the run's.
 *
 * The run makes its exchanges on `vi` from its thread, each group under the
 * session's lock: other sessions wait between groups, but other threads
 * using this same session would mix their lines with the run's, so give
 * them a session of their own while a run goes. `onStep` may be NULL. */
KORVEL_API ViStatus KORVEL_SequenceStart(ViSession vi, const KORVEL_Profile* profile, ViInt32 repeat, ViBoolean hold,
                                         KORVEL_SequenceStepCallback onStep, void* userData, KORVEL_SequenceRun** run,
                                         KORVEL_ProfileRefusal* refusal);
/* Ends the run at once from any thread: the exchange in progress is ended
 * through viTerminate, then the output is switched off unless the run holds.
 * Returns without waiting; harmless on a run that has ended. */
KORVEL_API ViStatus KORVEL_SequenceStop(KORVEL_SequenceRun* run);
/* Waits up to `timeoutMs` (VI_TMO_INFINITE for ever) for the run to end and
 * fills `outcome` (may be NULL). VI_ERROR_TMO when it is still running. */
KORVEL_API ViStatus KORVEL_SequenceWait(KORVEL_SequenceRun* run, ViUInt32 timeoutMs, KORVEL_SequenceOutcome* outcome);
/* The outcome so far, without waiting (state KORVEL_SEQUENCE_RUNNING while
 * it runs). */
KORVEL_API ViStatus KORVEL_SequenceOutcomeQuery(KORVEL_SequenceRun* run, KORVEL_SequenceOutcome* outcome);
/* Planned and actual start of step `index` of the run; `*actualNs` is -1
 * for a step that has not started. VI_ERROR_PARAMETER2 outside the run. */
KORVEL_API ViStatus KORVEL_SequenceStepTimes(KORVEL_SequenceRun* run, ViInt32 index, ViInt64* plannedNs,
                                             ViInt64* actualNs);
/* Stops the run if it still goes, waits for its end and frees it. NULL is
 * accepted. */
KORVEL_API void KORVEL_SequenceFree(KORVEL_SequenceRun* run);

#ifdef __cplusplus
}
#endif

#endif
