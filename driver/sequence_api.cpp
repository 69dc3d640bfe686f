// The sequence functions of the C interface over the profile reader, the
// supply check and the run.
#include <cstdio>
#include <memory>
#include <new>

#include "korvel.h"
#include "sequence_check.h"
#include "sequence_profile.h"
#include "sequence_run.h"

// C callers hold only a pointer to this, so the C++ profile inside can change without changing the
// interface. It is made in loaded and released by KORVEL_ProfileFree.
struct KORVEL_Profile {
    korvel::Profile profile;
};

struct KORVEL_SequenceRun {
    std::unique_ptr<korvel::SequenceRun> run;
};

using namespace korvel;

namespace {

// The refusal is optional for callers, hence the null check. Column and text are cut to the size
// of their arrays and always end in a NUL.
void tell(const Refusal& refusal, KORVEL_ProfileRefusal* out) {
    if (out == nullptr) return;
    out->line = refusal.line;
    std::snprintf(out->column, sizeof out->column, "%s", refusal.column.c_str());
    std::snprintf(out->text, sizeof out->text, "%s", refusal.text().c_str());
}

void clear(KORVEL_ProfileRefusal* out) {
    if (out == nullptr) return;
    out->line = 0;
    out->column[0] = '\0';
    out->text[0] = '\0';
}

// Common end of the three profile constructors. It writes *out only on success, so each caller
// must have set it to null first; that null is what the user sees after a refusal or a failed
// allocation.
ViStatus loaded(bool ok, Profile& profile, const Refusal& refusal, KORVEL_Profile** out,
                KORVEL_ProfileRefusal* refusalOut, ViStatus failure = KORVEL_ERROR_PROFILE_REFUSED) {
    if (!ok) {
        tell(refusal, refusalOut);
        return failure;
    }
    // The nothrow form returns null instead of throwing, and the profile is moved from only if the
    // allocation succeeded.
    auto* made = new (std::nothrow) KORVEL_Profile{std::move(profile)};
    if (made == nullptr) return VI_ERROR_ALLOC;
    *out = made;
    return VI_SUCCESS;
}

}  // namespace

extern "C" {

ViStatus KORVEL_ProfileReadFile(ViConstString path, KORVEL_Profile** profile, KORVEL_ProfileRefusal* refusal) {
    // The output pointer is checked first although it is the second parameter, because it is set
    // to null before any other check can return. The later errors then leave a null profile and an
    // empty refusal.
    if (profile == nullptr) return VI_ERROR_PARAMETER2;
    *profile = nullptr;
    clear(refusal);
    if (path == nullptr) return VI_ERROR_PARAMETER1;
    Profile built;
    Refusal why;
    bool unreadable = false;
    // No exception may cross into C callers, so running out of memory becomes a status.
    try {
        const bool ok = readProfileFile(path, built, why, unreadable);
        return loaded(ok, built, why, profile, refusal,
                      unreadable ? KORVEL_ERROR_FILE_OPEN : KORVEL_ERROR_PROFILE_REFUSED);
    } catch (const std::bad_alloc&) {
        return VI_ERROR_ALLOC;
    }
}

ViStatus KORVEL_ProfileReadText(const ViChar* text, ViUInt32 length, KORVEL_Profile** profile,
                                KORVEL_ProfileRefusal* refusal) {
    if (profile == nullptr) return VI_ERROR_PARAMETER3;
    *profile = nullptr;
    clear(refusal);
    // A null text is accepted when length is 0 and is read as an empty one.
    if (text == nullptr && length > 0) return VI_ERROR_PARAMETER1;
    if (length > static_cast<ViUInt32>(KORVEL_PROFILE_MAX_FILE_BYTES)) {
        tell({0, "", "the text is larger than " + std::to_string(KORVEL_PROFILE_MAX_FILE_BYTES) + " bytes"}, refusal);
        return KORVEL_ERROR_PROFILE_REFUSED;
    }
    Profile built;
    Refusal why;
    Table table;
    try {
        // The view takes its end from length, so text needs no NUL. If the split fails,
        // buildProfile is not run and the split's reason stays in why.
        const bool ok = splitTable(std::string_view(text == nullptr ? "" : text, length), table, why) &&
                        buildProfile(table, built, why);
        return loaded(ok, built, why, profile, refusal);
    } catch (const std::bad_alloc&) {
        return VI_ERROR_ALLOC;
    }
}

ViStatus KORVEL_ProfileFromRows(ViInt32 columnCount, const ViConstString columns[], ViInt32 rowCount,
                                const ViConstString cells[], KORVEL_Profile** profile, KORVEL_ProfileRefusal* refusal) {
    if (profile == nullptr) return VI_ERROR_PARAMETER5;
    *profile = nullptr;
    clear(refusal);
    if (columnCount < 1 || columnCount > 16) return VI_ERROR_PARAMETER1;
    if (columns == nullptr) return VI_ERROR_PARAMETER2;
    if (rowCount < 0) return VI_ERROR_PARAMETER3;
    if (cells == nullptr && rowCount > 0) return VI_ERROR_PARAMETER4;
    // Tested before any cell is copied, so an oversized count costs no memory and reads nothing
    // from the array.
    if (rowCount > KORVEL_PROFILE_MAX_STEPS) {
        tell({0, "", "more than " + std::to_string(KORVEL_PROFILE_MAX_STEPS) + " steps"}, refusal);
        return KORVEL_ERROR_PROFILE_REFUSED;
    }
    auto textOf = [](ViConstString cell) { return std::string(cell == nullptr ? "" : cell); };
    try {
        Table table;
        table.header.line = 0;
        for (ViInt32 c = 0; c < columnCount; ++c) table.header.cells.push_back(textOf(columns[c]));
        for (ViInt32 r = 0; r < rowCount; ++r) {
            TableRow row{r + 1, {}};
            // Cells lie row after row: with 3 columns, row index 2 and column index 1 read
            // cells[7]. A null cell becomes an empty string.
            for (ViInt32 c = 0; c < columnCount; ++c)
                row.cells.push_back(textOf(cells[static_cast<std::size_t>(r) * columnCount + c]));
            table.rows.push_back(std::move(row));
        }
        Profile built;
        Refusal why;
        const bool ok = buildProfile(table, built, why);
        return loaded(ok, built, why, profile, refusal);
    } catch (const std::bad_alloc&) {
        return VI_ERROR_ALLOC;
    }
}

void KORVEL_ProfileFree(KORVEL_Profile* profile) { delete profile; }

ViInt32 KORVEL_ProfileStepCount(const KORVEL_Profile* profile) {
    return profile == nullptr ? 0 : static_cast<ViInt32>(profile->profile.steps.size());
}

ViStatus KORVEL_ProfileStepAt(const KORVEL_Profile* profile, ViInt32 index, KORVEL_ProfileStep* step) {
    if (profile == nullptr) return VI_ERROR_PARAMETER1;
    // A profile without steps has a count of 0, so this refuses every index for it.
    if (index < 0 || index >= KORVEL_ProfileStepCount(profile)) return VI_ERROR_PARAMETER2;
    if (step == nullptr) return VI_ERROR_PARAMETER3;
    const ProfileStep& s = profile->profile.steps[static_cast<std::size_t>(index)];
    *step = {s.seconds,
             s.volt,
             s.curr,
             static_cast<ViBoolean>(s.voltSet),
             static_cast<ViBoolean>(s.currSet),
             static_cast<ViBoolean>(s.voltGiven),
             static_cast<ViBoolean>(s.currGiven),
             s.output,
             static_cast<ViBoolean>(s.ramp),
             s.line};
    return VI_SUCCESS;
}

ViReal64 KORVEL_ProfileDuration(const KORVEL_Profile* profile) {
    // Nanoseconds to seconds: 1500000000 gives 1.5. The repeat count is known only to
    // KORVEL_SequenceStart and is not part of this figure.
    return profile == nullptr ? 0.0 : static_cast<ViReal64>(profile->profile.passNs) / 1e9;
}

ViStatus KORVEL_ProfileCheck(ViSession vi, const KORVEL_Profile* profile, KORVEL_ProfileRefusal* refusal) {
    clear(refusal);
    if (profile == nullptr) return VI_ERROR_PARAMETER2;
    Refusal why;
    // With null for the present settings the check leaves out the reading of volts, amps and
    // output state, and it does not drain the supply's error queue.
    const ViStatus status = checkAgainstSupply(vi, profile->profile, why, nullptr);
    // Only a refused profile has a reason to pass on; after a driver error the refusal stays
    // empty.
    if (status == KORVEL_ERROR_PROFILE_REFUSED) tell(why, refusal);
    return status;
}

ViStatus KORVEL_SequenceStart(ViSession vi, const KORVEL_Profile* profile, ViInt32 repeat, ViBoolean hold,
                              KORVEL_SequenceStepCallback onStep, void* userData, KORVEL_SequenceRun** run,
                              KORVEL_ProfileRefusal* refusal) {
    clear(refusal);
    if (run == nullptr) return VI_ERROR_PARAMETER7;
    *run = nullptr;
    if (profile == nullptr || profile->profile.steps.empty()) return VI_ERROR_PARAMETER2;
    const auto steps = static_cast<long long>(profile->profile.steps.size());
    // The limit on all steps of the run is tested on a long long product, so it cannot wrap at 32
    // bits. 3 steps repeated 4 times count as 12.
    if (repeat < 1 || repeat > KORVEL_SEQUENCE_MAX_REPEAT || steps * repeat > KORVEL_SEQUENCE_MAX_RUN_STEPS)
        return VI_ERROR_PARAMETER3;
    try {
        Refusal why;
        SupplySettings present;
        // Asking for the present settings also drains the error queue, so old entries are not
        // taken for the first step's verdict. This has to come before start.
        const ViStatus status = checkAgainstSupply(vi, profile->profile, why, &present);
        if (status == KORVEL_ERROR_PROFILE_REFUSED) tell(why, refusal);
        if (status < 0) return status;
        auto made = std::make_unique<KORVEL_SequenceRun>();
        made->run = std::make_unique<SequenceRun>(vi, profile->profile, present,
                                                  SequenceRun::Options{repeat, hold != VI_FALSE, onStep, userData});
        // The handle stays in the unique_ptr until start returns. If start throws, the run is
        // destroyed and the caller's pointer is still null.
        made->run->start();
        *run = made.release();
        return VI_SUCCESS;
    } catch (const std::bad_alloc&) {
        return VI_ERROR_ALLOC;
    } catch (const std::system_error&) {
        // No thread could be started.
        return VI_ERROR_SYSTEM_ERROR;
    }
}

ViStatus KORVEL_SequenceStop(KORVEL_SequenceRun* run) {
    if (run == nullptr) return VI_ERROR_PARAMETER1;
    run->run->stop();
    return VI_SUCCESS;
}

ViStatus KORVEL_SequenceWait(KORVEL_SequenceRun* run, ViUInt32 timeoutMs, KORVEL_SequenceOutcome* outcome) {
    if (run == nullptr) return VI_ERROR_PARAMETER1;
    // An infinite timeout is passed as the flag, with a duration of 0 in place of the special
    // value.
    const bool ended = run->run->wait(std::chrono::milliseconds(timeoutMs == VI_TMO_INFINITE ? 0 : timeoutMs),
                                      timeoutMs == VI_TMO_INFINITE);
    // The outcome is filled in after a timeout too, so a caller can wait in short slices and
    // follow the run between them.
    if (outcome != nullptr) *outcome = run->run->outcome();
    return ended ? VI_SUCCESS : VI_ERROR_TMO;
}

ViStatus KORVEL_SequenceOutcomeQuery(KORVEL_SequenceRun* run, KORVEL_SequenceOutcome* outcome) {
    if (run == nullptr) return VI_ERROR_PARAMETER1;
    if (outcome == nullptr) return VI_ERROR_PARAMETER2;
    *outcome = run->run->outcome();
    return VI_SUCCESS;
}

ViStatus KORVEL_SequenceStepTimes(KORVEL_SequenceRun* run, ViInt32 index, ViInt64* plannedNs, ViInt64* actualNs) {
    if (run == nullptr) return VI_ERROR_PARAMETER1;
    if (plannedNs == nullptr) return VI_ERROR_PARAMETER3;
    if (actualNs == nullptr) return VI_ERROR_PARAMETER4;
    std::int64_t planned = 0, actual = 0;
    // The index is judged by the run itself, after the pointer checks. Results go through locals,
    // so a refused index leaves the caller's two values untouched.
    if (!run->run->stepTimes(index, planned, actual)) return VI_ERROR_PARAMETER2;
    *plannedNs = planned;
    *actualNs = actual;
    return VI_SUCCESS;
}

// Null is accepted, as delete ignores it. The handle owns the SequenceRun, so no other call may be
// using it or follow this one.
void KORVEL_SequenceFree(KORVEL_SequenceRun* run) { delete run; }

}  // extern "C"
