// The user's limits of the live parameters: a lower and an upper bound per
// row, each set only when the user sets it (the program invents none). A
// value outside is drawn in the alarm colour on the table page and marked
// on its strip chart. Kept per family in the INI folder beside the
// window's stored choices, as plain text a line a row: "row;low;high",
// an empty field for a bound not set, a point before decimals.
#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <optional>

namespace engine {

struct Limit {
    std::optional<double> low;
    std::optional<double> high;

    bool any() const { return low || high; }
    bool outside(double v) const { return (low && v < *low) || (high && v > *high); }
    bool operator==(const Limit &) const = default;
};

class ParamLimits {
public:
    static constexpr int kRows = 300;

    const Limit &of(int row) const;
    // A bound that is not finite is dropped; a lower bound above the upper
    // one swaps them.
    void set(int row, const Limit &limit);
    bool outside(int row, double v) const { return of(row).outside(v); }
    void clear() { m_rows.fill({}); }

    QByteArray text() const;
    // Lines that cannot be read are passed over; the rest is kept.
    static ParamLimits parse(const QByteArray &text);

    // INI/j51e2.ini -> INI/j51e2.limits: the family's limits beside its
    // stored window.
    static QString fileFor(const QString &iniFile);
    // Missing or unreadable: no limits.
    static ParamLimits load(const QString &path);
    // Written whole (never half a file); false when it could not be.
    bool save(const QString &path) const;

private:
    std::array<Limit, kRows> m_rows{};
};

} // namespace engine
