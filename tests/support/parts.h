// Running one test program as several processes at once. The programs
// that drive whole sessions on the simulated line spend nearly all their
// time asleep, waiting for the line in real time; their rows share nothing
// but the process (each process has its own link, vehicle and working
// folder), so tests/parts.sh starts N copies with MORVANE_PART=k/N and each
// runs every N-th row, counted over all test functions in order.
// MORVANE_SKIP names test functions (comma-separated) this process leaves
// to a ctest entry of their own (tests/CMakeLists.txt, APART).
//
// First thing in init():
//     if (const char *why = testing::elsewhere()) QSKIP(why);
#pragma once

#include <QByteArray>
#include <QList>
#include <QtTest>

namespace testing {

// Why this process leaves the row about to run to another, or nullptr when
// it runs it.
inline const char *elsewhere()
{
    static int row = -1;
    ++row;
    const QList<QByteArray> apart = qgetenv("MORVANE_SKIP").split(',');
    if (apart.contains(QByteArray(QTest::currentTestFunction())))
        return "run by a test entry of its own";
    const QList<QByteArray> part = qgetenv("MORVANE_PART").split('/');
    if (part.size() != 2)
        return nullptr;
    const int k = part[0].toInt(), n = part[1].toInt();
    if (n > 1 && row % n != k)
        return "another part's row";
    return nullptr;
}

} // namespace testing
