// The readings log: one CSV row per reading, written through to the disk as
// it goes, so a stop of the program or the machine loses nothing written.
// Plain C++ and POSIX; the panel side is reading_feed.cpp.
#ifndef DOVIRAZ_READINGS_LOG_H
#define DOVIRAZ_READINGS_LOG_H

#include <string>

class ReadingsLog {
public:
    ReadingsLog() = default;
    ReadingsLog(const ReadingsLog&) = delete;
    ReadingsLog& operator=(const ReadingsLog&) = delete;
    ~ReadingsLog();

    // Creates (or empties) the file and writes the header row. The file is
    // written in append mode, so that a rotation that truncates it under the
    // program (copy-truncate) gets the next row at its new start, not at the
    // old offset after a run of NUL bytes. False, with
    // the reason in error(), if that fails; the log is then not active.
    bool start(const std::string& path);
    // One row: wall-clock time, seconds since start, quantity, value, unit,
    // mode ("CV", "CC" or "" before the mode is known). On a failure (disk
    // full, the file removed) the log stops and error() says why.
    // A row is written whole or not at all: a write cut short (the disk
    // full, a file-size limit) is cut back to the last whole row.
    bool write(const char* quantity, double value, const char* unit, const char* mode);
    // A read that failed or gave no number: the row with an empty value
    // field, so the file tells when a reading was missing and never shows
    // a figure the supply did not give.
    bool writeMissing(const char* quantity, const char* unit, const char* mode);
    void stop();

    bool active() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }
    const std::string& error() const { return error_; }
    long rows() const { return rows_; }

    static const char* header();

private:
    bool writeRow(const char* quantity, const char* value, const char* unit, const char* mode);
    bool writeLine(const char* line, std::size_t length);
    void cutBack(std::size_t written);
    bool fail(const char* what, int errnoValue);

    int fd_ = -1;
    std::string path_;
    std::string error_;
    long rows_ = 0;
    double startMonotonic_ = 0.0;
};

// "2026-12-15T11:20:03.125+01:00": local time, milliseconds, the zone's
// offset, from one reading of the clock (seconds and milliseconds never
// come from two readings). `size` >= 32.
void formatIsoTime(long long epochSeconds, long nanoseconds, char* out, std::size_t size);

#endif
