// A recording of live data opened for playback: a spreadsheet file a
// session wrote (engine/livecsv.h) or a session log (LOG/ECU.log and the
// like, its live records decoded by the family's own decoder). Both become
// the same thing: the passes' times and every row's number, kept as one
// block of floats, so an hour at ten passes a second costs a few megabytes
// and any pass is at hand at once. A pass's value texts are written again
// from its numbers as the decoder writes them.
//
// Reading never writes to the file, never waits on anything but the read,
// and takes whatever it can: a line it cannot read is counted and passed
// over; only a file that is no recording at all is refused.
#pragma once

#include "engine/catalogue.h"
#include "engine/decode_live.h"
#include "engine/livehistory.h"
#include "engine/livestats.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <span>
#include <vector>

namespace engine {

class Recording {
public:
    enum class Source { Csv, SessionLog };

    Source source = Source::Csv;
    // The family the recording was made with (for a file that cannot name
    // one, the family it was read as).
    int32_t family = NoFamily;
    const Layout *layout = nullptr;

    int passCount() const { return int(m_times.size()); }
    bool empty() const { return m_times.empty(); }
    int rows() const { return m_rows; }
    // Seconds since the recording began.
    double time(int pass) const { return m_times[size_t(pass)]; }
    double span() const { return empty() ? 0 : m_times.back() - m_times.front(); }
    // The last pass at or before t (the first when t comes before it).
    int passAt(double t) const;
    // None where the pass had no number for the row.
    std::optional<double> number(int pass, int row) const;
    // The pass as the decoder hands it on: texts and numbers of every row
    // of the layout. Returns the row count.
    int values(int pass, LiveValues &out) const;

    // The statistics of the passes from `from` to `to` (both included).
    LiveStats stats(int from, int to) const;
    // The curves of rows over the passes from `from` to `to`, for the
    // report (at most maxPoints points each: a long span is thinned
    // evenly).
    std::vector<HistoryChart> charts(std::span<const int> rows, int from, int to, int maxPoints = 2000) const;

    // Lines (or log records) that could not be read.
    int skipped = 0;
    // The file went on past what is read (kMaxBytes, kMaxCells).
    bool cut = false;

    // Bytes of a file read at most: longer files show their beginning. Six
    // hours at ten passes a second of the largest layout.
    static constexpr qint64 kMaxBytes = 64LL * 1024 * 1024;
    // Numbers kept at most (floats), whatever the file's size.
    static constexpr size_t kMaxCells = 8'000'000;

    // Builders for the readers.
    void begin(int rows);
    // False when the recording is full (cut is then set).
    bool addPass(double t, std::span<const float> numbers);

private:
    int m_rows = 0;
    std::vector<double> m_times;
    std::vector<float> m_numbers; // pass after pass, m_rows each; NaN: none
};

struct RecordingRead {
    enum class Status {
        Ok,
        CannotOpen,   // the file cannot be read
        NotRecording, // neither a data file nor a session log with live records
        OtherFamily,  // made with a family whose layout is not the one asked for
        NoFamily,     // a log that names no family, and none was asked for
    };
    Status status = Status::NotRecording;
    std::optional<Recording> recording;
    // OtherFamily: the family the file was made with, as the choice dialog
    // names it.
    QString otherFamily;
};

// Reads a recording from its bytes. family: the family it must be of (its
// layout, for a data file), or NoFamily for whichever it names.
RecordingRead readRecording(const QByteArray &bytes, int32_t family);
// The same from a file, opened for reading only; at most kMaxBytes of it.
RecordingRead openRecording(const QString &path, int32_t family);

} // namespace engine
