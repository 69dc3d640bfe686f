/*
 * Loads a profile: the file's bytes are held to a size bound, split into a table and turned into
 * typed steps, and the first fault ends the load. ColumnMap records where each setting stands, so
 * the header may name the columns in any order; readStep then fills one step from its row and the
 * step before it. buildProfile works on a local profile and hands it over only once all rows have
 * passed, so a refused table leaves the caller's profile as it was.
 */
#include "sequence_profile.h"

#include <sys/stat.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <memory>

#include "sequence_values.h"

namespace korvel {

namespace {

// These values index both kColumnNames and ColumnMap::index, so the names must keep this order and
// kColumnCount must stay last.
enum Column {
    kDuration,
    kVolt,
    kCurr,
    kOutput,
    kRamp,
    kColumnCount
};

constexpr std::array<const char*, kColumnCount> kColumnNames = {"duration", "volt", "curr", "output", "ramp"};

// Below a millisecond a step could not even reach the supply before the
// next one is due.
constexpr double kMinStepSeconds = KORVEL_PROFILE_MIN_STEP_SECONDS;

std::string quoted(const std::string& cell) {
    // A cell is shown as written, cut so that a refusal stays one short line.
    constexpr std::size_t kShown = 40;
    std::string shown;
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and would turn
    // into '?' like the control characters.
    for (char c : cell.substr(0, kShown)) shown += (static_cast<unsigned char>(c) < 0x20) ? '?' : c;
    return "'" + shown + (cell.size() > kShown ? "...'" : "'");
}

struct ColumnMap {
    std::array<int, kColumnCount> index{};  // -1: absent

    // Names must match exactly, letter case included. A header "curr,duration" gives index 0 for
    // kCurr, 1 for kDuration and -1 for the rest.
    bool read(const TableRow& header, Refusal& refusal) {
        index.fill(-1);
        for (std::size_t i = 0; i < header.cells.size(); ++i) {
            const std::string& name = header.cells[i];
            int which = -1;
            for (int c = 0; c < kColumnCount; ++c)
                if (name == kColumnNames[c]) which = c;
            if (which < 0) {
                // A column without a name is reported by its position counted from 1:
                // "duration,,volt" is refused at column 2.
                refusal = {header.line, name.empty() ? std::to_string(i + 1) : name,
                           "unknown column " + quoted(name) + " (duration, volt, curr, output, ramp)"};
                return false;
            }
            if (index[which] >= 0) {
                refusal = {header.line, name, "the column is named twice"};
                return false;
            }
            index[which] = static_cast<int>(i);
        }
        if (index[kDuration] < 0) {
            refusal = {header.line, "duration", "the header names no duration column"};
            return false;
        }
        if (index[kVolt] < 0 && index[kCurr] < 0) {
            refusal = {header.line, "volt", "the header names neither volt nor curr"};
            return false;
        }
        return true;
    }

    // An absent column and a row that ends early both read as an empty cell, so callers need one
    // test only. The pointer is never null; it points into the row, or to the static empty string,
    // and is good only as long as the row lives.
    const std::string* cell(const TableRow& row, Column c) const {
        static const std::string kEmpty;
        if (index[c] < 0 || static_cast<std::size_t>(index[c]) >= row.cells.size()) return &kEmpty;
        return &row.cells[index[c]];
    }
};

// Only the lower bound is tested here, because the upper one depends on the supply's figures. The
// value is already stored when the bound refuses it, so the caller has to drop the step on false.
bool readLevel(const TableRow& row, const std::string& cell, const char* column, const char* unit, double& value,
               Refusal& refusal) {
    if (!cellReal(cell, value)) {
        refusal = {row.line, column, quoted(cell) + " is not a finite number"};
        return false;
    }
    if (const double lowest = lowestLevel(column); value < lowest) {
        char bound[48];
        std::snprintf(bound, sizeof bound, " is below %g %s", lowest, unit);
        refusal = {row.line, column, quoted(cell) + bound};
        return false;
    }
    return true;
}

bool readStep(const ColumnMap& columns, const TableRow& row, const ProfileStep* previous, ProfileStep& step,
              Refusal& refusal) {
    const std::string& duration = *columns.cell(row, kDuration);
    if (duration.empty()) {
        refusal = {row.line, "duration", "every step needs its duration"};
        return false;
    }
    if (!cellReal(duration, step.seconds)) {
        refusal = {row.line, "duration", quoted(duration) + " is not a finite number of seconds"};
        return false;
    }
    // Written as a negated range so that a NaN, which fails both comparisons, would be refused
    // too.
    if (!(step.seconds >= kMinStepSeconds && step.seconds <= KORVEL_PROFILE_MAX_STEP_SECONDS)) {
        char bounds[96];
        std::snprintf(bounds, sizeof bounds, " is not from %g to %g seconds", kMinStepSeconds,
                      KORVEL_PROFILE_MAX_STEP_SECONDS);
        refusal = {row.line, "duration", quoted(duration) + bounds};
        return false;
    }
    // Rounding keeps a product that lands just under a whole nanosecond from losing one; 1.5 s
    // becomes 1500000000.
    step.durationNs = std::llround(step.seconds * 1e9);

    // Levels carry over from row to row: after a 5 V row, an empty volt cell gives volt 5 with
    // voltSet true but voltGiven false, so nothing is sent for it. The output is not carried over;
    // an empty cell leaves it at KEEP.
    if (previous != nullptr) {
        step.volt = previous->volt;
        step.curr = previous->curr;
        step.voltSet = previous->voltSet;
        step.currSet = previous->currSet;
    }
    const std::string& volt = *columns.cell(row, kVolt);
    if (!volt.empty()) {
        if (!readLevel(row, volt, "volt", "V", step.volt, refusal)) return false;
        step.voltSet = step.voltGiven = true;
    }
    const std::string& curr = *columns.cell(row, kCurr);
    if (!curr.empty()) {
        if (!readLevel(row, curr, "curr", "A", step.curr, refusal)) return false;
        step.currSet = step.currGiven = true;
    }
    const std::string& output = *columns.cell(row, kOutput);
    if (!output.empty()) {
        bool on = false;
        if (!cellSwitch(output, on)) {
            refusal = {row.line, "output", quoted(output) + " is not on, off, 1 or 0"};
            return false;
        }
        step.output = on ? KORVEL_PROFILE_OUTPUT_ON : KORVEL_PROFILE_OUTPUT_OFF;
    }
    const std::string& ramp = *columns.cell(row, kRamp);
    if (!ramp.empty() && !cellSwitch(ramp, step.ramp)) {
        refusal = {row.line, "ramp", quoted(ramp) + " is not yes or no"};
        return false;
    }
    step.line = row.line;
    return true;
}

// unique_ptr does not call its deleter on a null pointer, so a failed fopen never reaches fclose.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

// Durations of 1 s, 2 s and 0.5 s give 0, 1000000000 and 3000000000 ns. The last duration shows up
// only in passNs.
std::vector<std::int64_t> Profile::offsets() const {
    std::vector<std::int64_t> out;
    out.reserve(steps.size());
    std::int64_t at = 0;
    for (const ProfileStep& step : steps) {
        out.push_back(at);
        at += step.durationNs;
    }
    return out;
}

bool buildProfile(const Table& table, Profile& profile, Refusal& refusal) {
    ColumnMap columns;
    if (!columns.read(table.header, refusal)) return false;
    if (table.rows.empty()) {
        refusal = {0, "", "the profile has no step"};
        return false;
    }
    if (table.rows.size() > KORVEL_PROFILE_MAX_STEPS) {
        // The row at this index is the first one too many, so the refusal names its line.
        refusal = {table.rows[KORVEL_PROFILE_MAX_STEPS].line, "",
                   "more than " + std::to_string(KORVEL_PROFILE_MAX_STEPS) + " steps"};
        return false;
    }
    Profile built;
    built.steps.reserve(table.rows.size());
    for (const TableRow& row : table.rows) {
        // A row may be shorter than the header, its missing cells reading as empty, but a surplus
        // cell belongs to no column.
        if (row.cells.size() > table.header.cells.size()) {
            refusal = {row.line, "", "more cells than the header names columns"};
            return false;
        }
        ProfileStep step;
        if (!readStep(columns, row, built.steps.empty() ? nullptr : &built.steps.back(), step, refusal)) return false;
        built.passNs += step.durationNs;
        built.steps.push_back(step);
    }
    profile = std::move(built);
    return true;
}

bool readProfileFile(const char* path, Profile& profile, Refusal& refusal, bool& unreadable) {
    // Stays true while a failure would concern opening or reading the file, and turns false once
    // its size or content is at fault, so that the caller can tell the two apart.
    unreadable = true;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "rb"));
    if (!file) {
        refusal = {0, "", std::string("cannot open ") + path};
        return false;
    }
    // Regular files are judged by their size before a byte is read; a pipe
    // or device is read up to one byte past the bound.
    struct stat info {};
    constexpr long kMax = KORVEL_PROFILE_MAX_FILE_BYTES;
    if (fstat(fileno(file.get()), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > kMax) {
        unreadable = false;
        refusal = {0, "", "the file is larger than " + std::to_string(kMax) + " bytes"};
        return false;
    }
    std::string text;
    char piece[65536];
    for (;;) {
        const std::size_t got = std::fread(piece, 1, sizeof piece, file.get());
        text.append(piece, got);
        // Tested after each piece, which also stops a regular file that has grown since its size
        // was taken.
        if (text.size() > static_cast<std::size_t>(kMax)) {
            unreadable = false;
            refusal = {0, "", "the file is larger than " + std::to_string(kMax) + " bytes"};
            return false;
        }
        // A short read means the end of the file or an error; ferror below tells which. Without
        // that test, a file cut off by a read error could pass as a shorter profile.
        if (got < sizeof piece) break;
    }
    if (std::ferror(file.get())) {
        refusal = {0, "", std::string("cannot read ") + path};
        return false;
    }
    unreadable = false;
    Table table;
    return splitTable(text, table, refusal) && buildProfile(table, profile, refusal);
}

}  // namespace korvel
