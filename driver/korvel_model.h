/* KORVEL supply model: the supply's quantities, their names, units and
 * ranges, the text grammar of their values and the meaning of a status, kept
 * once here for every program on the driver (front panel, command-line tool,
 * MQTT bridge, Python package). A client takes names, units and ranges from
 * this table rather than keeping copies of its own; a new quantity is one row
 * of the table (driver/quantity_table.cpp).
 *
 * Plain C, included by korvel.h; callable through ctypes. Every string the
 * table hands out is static and lives as long as the library. The table never
 * changes while the library is loaded, so it may be read from any thread. */
#ifndef KORVEL_MODEL_H
#define KORVEL_MODEL_H

#include "korvel.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Status classes ----
 * What a status means to a program, the same for every client:
 *   SUCCESS     status >= 0 (completion codes and warnings included).
 *   ARGUMENT    refused before anything was sent: VI_ERROR_PARAMETER1..8,
 *               VI_ERROR_INV_PARAMETER, VI_ERROR_INV_RSRC_NAME.
 *   INSTRUMENT  the supply took the line and its error queue judged it:
 *               KORVEL_ERROR_INSTRUMENT (a checked setting's verdict).
 *   TIMEOUT     the supply did not answer in time: VI_ERROR_TMO. The link
 *               may still be there; a later exchange may succeed.
 *   LINK_LOST   the session cannot reach the supply any more and must be
 *               opened again: VI_ERROR_CONN_LOST, VI_ERROR_IO (includes a
 *               session holding half a line), VI_ERROR_INV_OBJECT and
 *               VI_ERROR_INV_SESSION (a closed session), VI_ERROR_RSRC_NFOUND
 *               (the device is gone or was never there).
 *   ABORTED     the program itself ended the exchange (viTerminate, for a
 *               stop or an operator's disconnect): VI_ERROR_ABORT. It says
 *               nothing about the link.
 *   OTHER       anything else: a reply that is no number
 *               (VI_ERROR_INV_RESPONSE), a lock another program holds
 *               (VI_ERROR_RSRC_LOCKED), an unsupported operation. Says
 *               nothing about the link either. */
#define KORVEL_CLASS_SUCCESS 0
#define KORVEL_CLASS_ARGUMENT 1
#define KORVEL_CLASS_INSTRUMENT 2
#define KORVEL_CLASS_TIMEOUT 3
#define KORVEL_CLASS_LINK_LOST 4
#define KORVEL_CLASS_ABORTED 5
#define KORVEL_CLASS_OTHER 6

/* A checked setting was sent and the supply's error queue held entries. */
#define KORVEL_ERROR_INSTRUMENT ((ViStatus)0xBFFC0804)

KORVEL_API ViInt32 KORVEL_StatusClass(ViStatus status);
/* "success", "argument", "instrument", "timeout", "link-lost", "aborted",
 * "other": a word for logs and JSON; "other" for an unknown class. */
KORVEL_API ViConstString KORVEL_StatusClassName(ViInt32 statusClass);

/* ---- The quantity table ---- */

/* Kinds of a value. */
#define KORVEL_KIND_REAL 0    /* a finite decimal number */
#define KORVEL_KIND_INTEGER 1 /* a whole decimal number */
#define KORVEL_KIND_SWITCH 2  /* on/off */
#define KORVEL_KIND_WORD 3    /* one word of a list */
#define KORVEL_KIND_TEXT 4    /* text placed into the command line */
#define KORVEL_KIND_NONE 5    /* an action without a value (abort, reset) */
/* An 8-bit status register: set as a whole number 0 to 255, read as its
 * number and the names of its set bits ("44 - Error Event Message, ..."). */
#define KORVEL_KIND_REGISTER 6
/* The error queue's entries, read one "code, text" per line. */
#define KORVEL_KIND_ERRORS 7

/* Where a value's range comes from. The lower end is always the field's
 * `min`; the upper end is `max` for a fixed range, else the figure named,
 * read from the supply (KORVEL_ReadSupplyFigures):
 *   FIXED            [min, max]
 *   NONE             no range: any value of the kind (any finite real)
 *   RATING_VOLT      [min, rated voltage]
 *   RATING_CURR      [min, rated current]
 *   SOFT_LIMIT_VOLT  [min, the lower of rated voltage and voltage soft limit]
 *   SOFT_LIMIT_CURR  [min, the lower of rated current and current soft limit]
 *   OVP_HEADROOM     [min, KORVEL_OVP_HEADROOM x rated voltage], computed in
 *                    decimal (below) */
#define KORVEL_RANGE_NONE 0
#define KORVEL_RANGE_FIXED 1
#define KORVEL_RANGE_RATING_VOLT 2
#define KORVEL_RANGE_RATING_CURR 3
#define KORVEL_RANGE_SOFT_LIMIT_VOLT 4
#define KORVEL_RANGE_SOFT_LIMIT_CURR 5
#define KORVEL_RANGE_OVP_HEADROOM 6

/* The over-voltage protection may be set up to this many times the rated
 * voltage. KORVEL_FieldRange computes that bound exactly for a rating
 * written in decimal: it is 11/10 of the rating as its shortest decimal
 * text, rounded once, so a 100 V rating gives 110 and 6.5 V gives 7.15,
 * the same doubles those texts read as. Multiplying a rating by this double
 * is not exact (100 x 1.1 is 110.00000000000001): take the bound from
 * KORVEL_FieldRange. */
#define KORVEL_OVP_HEADROOM 1.1

/* Flags of a quantity. */
#define KORVEL_QUANTITY_SETTABLE 0x1
#define KORVEL_QUANTITY_READABLE 0x2
/* An event, not a state: setting it acts (a trigger, an abort); there is
 * nothing to keep or show afterwards. */
#define KORVEL_QUANTITY_ACTION 0x4
/* Reading it changes the supply (an event register, the error queue). */
#define KORVEL_QUANTITY_READ_CLEARS 0x8
/* One value of another quantity under a name of its own (volt-limit of
 * limits): a list that shows the whole quantity may leave it out. */
#define KORVEL_QUANTITY_PART 0x10

/* One value of a quantity: an argument of its setting and a value of its
 * reading (a pair of soft limits has two). */
typedef struct KORVEL_Field {
    ViConstString key;   /* a program's name for it: "voltage", "current" */
    ViConstString label; /* as help shows the argument: "VOLTS", "on|off" */
    ViInt32 kind;        /* KORVEL_KIND_... */
    ViConstString unit;  /* "V", "A", "s", or "" */
    ViInt32 range;       /* KORVEL_RANGE_... */
    ViReal64 min;        /* lower end (and upper end of a fixed range) */
    ViReal64 max;
    /* KIND_WORD: the words, comma-separated, as a reading gives them
     * ("normal,volt,curr"); "" otherwise. */
    ViConstString words;
    /* KIND_WORD: other spellings a setting takes, comma-separated
     * "other=word" pairs ("voltage=volt,current=curr"); "" for none. */
    ViConstString wordAliases;
} KORVEL_Field;

typedef struct KORVEL_Quantity {
    ViConstString name;      /* "volt", "limits", "volt-limit" */
    ViConstString aliases;   /* other names it is found by, comma-separated */
    ViConstString title;     /* a short caption: "Voltage setting" */
    ViConstString help;      /* one line for help screens */
    ViConstString attribute; /* the Python package's property, "" for none */
    ViInt32 flags;           /* KORVEL_QUANTITY_... */
    ViInt32 fieldCount;      /* 0 for an action without a value */
    const KORVEL_Field* fields;
} KORVEL_Quantity;

KORVEL_API ViInt32 KORVEL_QuantityCount(void);
/* NULL for an index outside 0 .. count - 1. */
KORVEL_API const KORVEL_Quantity* KORVEL_QuantityAt(ViInt32 index);
/* By name or alias, exactly (names are lower case); NULL when none. */
KORVEL_API const KORVEL_Quantity* KORVEL_FindQuantity(ViConstString name);

/* ---- The value grammar ----
 * One grammar for every client: the whole text is the value, nothing around
 * it (no blanks, no unit, no line end), at most KORVEL_MAX_VALUE_TEXT
 * characters.
 *   real     an optional sign ('+' or '-', one of them, not "+-"), decimal
 *            digits with an optional point, an optional exponent; the result
 *            must be a finite double ("1e400", "nan", "inf", "0x10", "12,5"
 *            are refused).
 *   integer  an optional sign and decimal digits only, within [min, max].
 *   switch   on, off, 1, 0, true, false, yes, no, in any letter case.
 *   word     one of the words or their aliases, in any letter case; gives
 *            the index into `words`.
 *   text     any bytes but ';', control characters and DEL (each would end
 *            or chain a command line); not held to KORVEL_MAX_VALUE_TEXT,
 *            the driver refuses a line too long for its buffer.
 * Each returns VI_SUCCESS with the value, or VI_ERROR_INV_PARAMETER and
 * leaves the output alone. */
#define KORVEL_MAX_VALUE_TEXT 32
KORVEL_API ViStatus KORVEL_ParseReal(ViConstString text, ViReal64* value);
KORVEL_API ViStatus KORVEL_ParseInteger(ViConstString text, ViInt32 min, ViInt32 max, ViInt32* value);
KORVEL_API ViStatus KORVEL_ParseSwitch(ViConstString text, ViBoolean* value);
KORVEL_API ViStatus KORVEL_ParseWord(const KORVEL_Field* field, ViConstString text, ViInt32* index);
KORVEL_API ViStatus KORVEL_CheckText(ViConstString text);

/* The leading-number form, for free text such as a prompt's answer, where
 * a number comes first and anything may follow ("5 V"): blanks at the start
 * (space, tab, line feed, carriage return, form feed, vertical tab) are
 * skipped, then the longest real of the grammar above that starts there is
 * read and the rest is left alone; an exponent without digits ("1e") is no
 * part of the number. Any length of text. " 5V" and "+5" read 5, "1,5"
 * reads 1, "1e5x" 100000. No number at the start ("abc", "", "-", "+-5",
 * ".", "nan", "inf") or a number that is no finite double ("1e400",
 * "1e-400") gives VI_ERROR_INV_PARAMETER and leaves the outputs alone.
 * *consumedChars (may be NULL) gets the count of characters the blanks and
 * the number took: the rest starts at text + *consumedChars. */
KORVEL_API ViStatus KORVEL_ParseLeadingReal(ViConstString text, ViReal64* value, ViInt32* consumedChars);

/* ---- Ranges ---- */

/* The supply's figures that ranges depend on. */
typedef struct KORVEL_SupplyFigures {
    ViReal64 ratedVolt;
    ViReal64 ratedCurr;
    ViReal64 voltLimit; /* the soft limits; NaN when not known */
    ViReal64 currLimit;
} KORVEL_SupplyFigures;

/* Reads the ratings and the soft limits under one lock. */
KORVEL_API ViStatus KORVEL_ReadSupplyFigures(ViSession vi, KORVEL_SupplyFigures* figures);
/* The range of a field from figures a program already holds (NULL figures:
 * only fixed ranges resolve; a supply-derived upper end is then +infinity,
 * as is a figure that is NaN). Returns VI_ERROR_PARAMETER1 for a NULL field. */
KORVEL_API ViStatus KORVEL_FieldRange(const KORVEL_Field* field, const KORVEL_SupplyFigures* figures, ViReal64* min,
                                      ViReal64* max);
/* The same with the figures read from the supply. */
KORVEL_API ViStatus KORVEL_QuantityRange(ViSession vi, const KORVEL_Quantity* quantity, ViInt32 fieldIndex,
                                         ViReal64* min, ViReal64* max);
/* VI_SUCCESS when `value` lies in [min, max] (inclusive; NaN never does),
 * else VI_ERROR_INV_PARAMETER. */
KORVEL_API ViStatus KORVEL_CheckValue(ViReal64 value, ViReal64 min, ViReal64 max);

/* Checks a setting's value texts without sending anything: the count, the
 * grammar of each field and, with figures, each value's range (without,
 * fixed ranges only). On a refusal returns the status the setting would
 * return (below), sets *refusedIndex to the value refused (-1 when the count
 * or the quantity is wrong) and writes why into `reason` ("is not a finite
 * number", "is not a whole number from 1 to 32767", ...), cut to reasonSize
 * - 1 characters. refusedIndex and reason may be NULL. */
KORVEL_API ViStatus KORVEL_CheckSetting(const KORVEL_Quantity* quantity, ViInt32 valueCount,
                                        const ViConstString values[], const KORVEL_SupplyFigures* figures,
                                        ViInt32* refusedIndex, ViChar reason[], ViInt32 reasonSize);

/* The status a refused value `index` (0-based) of the quantity's setting
 * gets: VI_ERROR_PARAMETERn, n its position in the quantity's driver
 * function. VI_ERROR_INV_PARAMETER for a NULL quantity or a bad index. */
KORVEL_API ViStatus KORVEL_ValueStatus(const KORVEL_Quantity* quantity, ViInt32 index);

/* ---- Setting and reading by name ---- */

/* One entry of the supply's error queue. */
typedef struct KORVEL_ErrorEntry {
    ViInt32 code;
    ViChar text[256]; /* without quotes and line end: "Data out of range" */
} KORVEL_ErrorEntry;

/* Reads the supply's error queue, oldest entry first, until the supply
 * reports no error or `capacity` entries were read (at most
 * KORVEL_MAX_QUEUE_ENTRIES: a peer that never reports "no error" cannot
 * keep a caller reading), all under one held session lock. Entries beyond
 * `capacity` stay in the supply's queue for the next read. Texts come
 * without their quotes and line end. *count gets the number of entries
 * read, also when a read fails part way (those entries have left the
 * supply's queue). Returns VI_SUCCESS, or the status of the lock or of the
 * read that failed. VI_ERROR_PARAMETER2 for NULL entries with a capacity,
 * VI_ERROR_PARAMETER3 for a negative capacity, VI_ERROR_PARAMETER4 for a
 * NULL count; a capacity of 0 reads nothing. */
#define KORVEL_MAX_QUEUE_ENTRIES 64
KORVEL_API ViStatus KORVEL_ReadErrorQueue(ViSession vi, KORVEL_ErrorEntry entries[], ViInt32 capacity, ViInt32* count);

/* Flags of a setting. NO_QUEUE: send only, leave the error queue alone.
 * SUPPLY_RANGE: also refuse, before sending, a value outside the range the
 * supply's figures give (read under the same lock). */
#define KORVEL_SET_NO_QUEUE 0x1
#define KORVEL_SET_SUPPLY_RANGE 0x2

/* A checked setting: the value texts are parsed and checked (as
 * KORVEL_CheckSetting, fixed ranges; with KORVEL_SET_SUPPLY_RANGE the
 * supply's figures too), the setting is sent through the driver function of
 * the quantity, and the error queue is read until it is empty (at most
 * KORVEL_MAX_QUEUE_ENTRIES entries), all under one held session lock, so
 * no other session's line comes between the setting and the read that judges it.
 *
 * Returns VI_SUCCESS when the queue was empty; KORVEL_ERROR_INSTRUMENT when
 * it held entries (the first `entryCapacity` of them, oldest first, go to
 * `entries`, their number to *entryCount); a refused value's status
 * (VI_ERROR_PARAMETERn, n its position in the quantity's driver function:
 * 2 for the first value, 3 after a header suffix) or VI_ERROR_INV_PARAMETER
 * (an unknown or read-only name, a wrong count), nothing sent; otherwise the
 * failing exchange's status. `entries` may be NULL with entryCapacity 0;
 * entryCount may be NULL. A quantity whose setting needs another figure (one
 * soft limit alone) reads it under the same lock. */
KORVEL_API ViStatus KORVEL_SetQuantity(ViSession vi, ViConstString name, ViInt32 valueCount,
                                       const ViConstString values[], ViInt32 flags, KORVEL_ErrorEntry entries[],
                                       ViInt32 entryCapacity, ViInt32* entryCount);

/* Reads a quantity through its driver function. `text` gets the reading as
 * a person reads it (numbers in the shortest form that reads back the same,
 * numbers of several fields separated by one blank, texts of several fields
 * as "key text" joined by "; ", a switch as "on"/"off", a word as itself,
 * a register as "value - bit names", error-queue entries as "code, text"
 * lines), cut to textSize - 1; `values` gets up to valueCapacity numbers (a
 * field's number, a switch as 0/1, a word's index), their count to
 * *valueCount. text, values and valueCount may be NULL (with size 0).
 * VI_ERROR_INV_PARAMETER for an unknown or write-only name. */
KORVEL_API ViStatus KORVEL_GetQuantity(ViSession vi, ViConstString name, ViChar text[], ViInt32 textSize,
                                       ViReal64 values[], ViInt32 valueCapacity, ViInt32* valueCount);

/* ---- The supply's identity and lock ---- */

/* VI_TRUE when an identity reply (*IDN?) starts with the supply maker's
 * name in any letter case, as KORVEL_init requires before it opens a
 * session; VI_FALSE otherwise and for NULL. For programs that open the
 * resource their own way and must judge it by the same rule. */
KORVEL_API ViBoolean KORVEL_IsSupplyIdentity(ViConstString identity);

/* How long each driver call waits for its session's exclusive lock (ms). A
 * program that holds the lock around several calls of its own waits as
 * long, so neither gives up on the other first. */
#define KORVEL_LOCK_TIMEOUT_MS 7000

/* ---- Open failure ----
 * When KORVEL_init cannot open the I/O layer or the resource, it hands the
 * failure to the program's handler once: `operation` names the step
 * ("viOpenDefaultRM", "viOpen"), `status` is its status and `message` the
 * driver's line for it ("viOpen - BFFF0011"), valid for the call only. The
 * handler runs on the thread calling KORVEL_init and must not call
 * KORVEL_init itself.
 *
 * Without a handler the driver writes "KORVEL Error: <message>" to standard
 * error. A program that reports the returned status its own way installs
 * KORVEL_QuietOpenFailure, so the failure is told once; the front panel
 * installs one that shows the line in a popup. NULL restores the default. */
typedef void (*KORVEL_OpenFailureHandler)(ViConstString operation, ViStatus status, ViConstString message,
                                          void* userData);
KORVEL_API ViStatus KORVEL_SetOpenFailureHandler(KORVEL_OpenFailureHandler handler, void* userData);
/* A handler that says nothing. */
KORVEL_API void KORVEL_QuietOpenFailure(ViConstString operation, ViStatus status, ViConstString message,
                                        void* userData);

#ifdef __cplusplus
}
#endif

#endif
