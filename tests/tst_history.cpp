// The history: the store on SQLite and on a real PostgreSQL server (started
// for the tests by tests/pgserver.sh, named in MORVANE_TEST_PG), the code
// statuses across visits, damaged files set aside, and the journal that
// keeps a visit locally while the server cannot take it and sends it on
// once, whole.
#include "history/journal.h"
#include "history/store.h"
#include "support/child.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

using namespace history;

namespace {

// Builds a read event for the "engine" unit at a fixed base time plus `second`, its text being the
// code followed by " text"; the rows below pass an empty code for a read that found no code.
CodeEvent read(const QString &code, int second)
{
    // A fixed base instead of the current time keeps the order of events the same on every run:
    // `second` 9 comes after `second` 3 because 1'800'000'009 > 1'800'000'003.
    return CodeEvent{QStringLiteral("engine"), QDateTime::fromSecsSinceEpoch(1'800'000'000 + second),
                     CodeEvent::Kind::Read, code, code + QStringLiteral(" text")};
}
// A Cleared event carries neither code nor text; the rows use it to mark where the unit's codes
// were cleared.
CodeEvent cleared(int second)
{
    return CodeEvent{QStringLiteral("engine"),
                     QDateTime::fromSecsSinceEpoch(1'800'000'000 + second),
                     CodeEvent::Kind::Cleared,
                     {},
                     {}};
}

// "P0300:read P0171:cleared" for one visit.
QString shown(const QList<CodeStatus> &codes)
{
    // Joins each code with its status word, separated by single spaces; a visit with no statuses
    // gives an empty string, as the "no codes read" row expects.
    QStringList out;
    for (const CodeStatus &c : codes)
        out << c.code + QLatin1Char(':') + statusWord(c.status);
    return out.join(QLatin1Char(' '));
}

} // namespace

// Runs every test on SQLite files in a temporary folder, and the server tests on the place read
// from MORVANE_TEST_PG when that is given.
class TestHistory : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // Meaningful only when m_havePg is true.
    Place m_pg;
    // Kept so the login can be restored after serverVisitKeptLocallyAndSentOnce points PGPASSFILE
    // at a file that does not exist.
    QByteArray m_passFile;
    bool m_havePg = false;

    // Only the file is set; every other field of the Place keeps its default, which is what the
    // SQLite rows need.
    Place sqlite(const QString &name) const
    {
        Place p;
        p.file = m_dir.filePath(name);
        return p;
    }
    // Any backend other than "pg" gets a SQLite file of that name.
    Place place(const QString &backend, const QString &name) const { return backend == "pg" ? m_pg : sqlite(name); }
    // A clean server for each test that writes to it.
    void emptyServer()
    {
        // Removes each car the store lists, so counts such as visitCount() == 1 on the server
        // depend only on the test that runs.
        Store s;
        QVERIFY(s.open(m_pg) == Store::Opened::Ok);
        for (const CarSummary &c : s.cars())
            QVERIFY(s.deleteCar(c.id));
    }
    // Shared data rows: one per database, used by the tests that must behave the same on both.
    void backends()
    {
        QTest::addColumn<QString>("backend");
        QTest::newRow("sqlite") << "sqlite";
        QTest::newRow("postgresql") << "pg";
    }
    // A server row without a server is skipped; with one, the server is emptied first.
    void needPg(const QString &backend)
    {
        if (backend == "pg" && !m_havePg)
            QSKIP("no PostgreSQL server for the tests (MORVANE_TEST_PG)");
        if (backend == "pg")
            emptyServer();
    }

private slots:
    // Reads the file MORVANE_TEST_PG names; without it the server rows and server tests are
    // skipped.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // tests/pgserver.sh's file: PG_URL=..., PG_PASSFILE=...
        QFile env(qEnvironmentVariable("MORVANE_TEST_PG"));
        // Opening fails when the variable is unset or the file is missing, and m_havePg then stays
        // false.
        if (env.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : env.readAll().split('\n')) {
                // mid(7) drops the seven characters of "PG_URL=".
                if (line.startsWith("PG_URL="))
                    m_havePg = parsePlace(QString::fromUtf8(line.mid(7)), &m_pg, nullptr);
                // mid(12) drops the twelve characters of "PG_PASSFILE=".
                if (line.startsWith("PG_PASSFILE="))
                    m_passFile = line.mid(12);
            }
            // PGPASSFILE is where libpq looks for the server password, so the later logins succeed
            // without one given in code.
            qputenv("PGPASSFILE", m_passFile);
        }
    }

    // Each row holds its visits, each a list of events, and the expected line per visit. "back in
    // the same visit": P0300 read, cleared, read again gives "returned", while P0171, not read
    // after the clear, stays "cleared". "a clear covers only what was read": P0171 first seen
    // after a clear is only "read".
    void codeStatusesAcrossVisits_data()
    {
        QTest::addColumn<QList<QList<CodeEvent>>>("visits");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("read only") << QList<QList<CodeEvent>>{{read("P0300", 1), read("P0171", 1)}}
                                   << QStringList{"P0300:read P0171:read"};
        QTest::newRow("read again unchanged") << QList<QList<CodeEvent>>{{read("P0300", 1)}, {read("P0300", 9)}}
                                              << QStringList{"P0300:read", "P0300:read"};
        QTest::newRow("cleared and gone")
            << QList<QList<CodeEvent>>{{read("P0300", 1), cleared(2), read("", 3)}} << QStringList{"P0300:cleared"};
        QTest::newRow("back in the same visit")
            << QList<QList<CodeEvent>>{{read("P0300", 1), read("P0171", 1), cleared(2), read("P0300", 3)}}
            << QStringList{"P0300:returned P0171:cleared"};
        QTest::newRow("back at the next visit") << QList<QList<CodeEvent>>{{read("P0300", 1), cleared(2), read("", 3)},
                                                                           {read("P0300", 10), read("P0420", 10)}}
                                                << QStringList{"P0300:cleared", "P0300:returned P0420:read"};
        QTest::newRow("a clear covers only what was read")
            << QList<QList<CodeEvent>>{{read("P0300", 1), cleared(2)}, {read("P0171", 10)}}
            << QStringList{"P0300:cleared", "P0171:read"};
        QTest::newRow("no codes read") << QList<QList<CodeEvent>>{{read("", 1)}, {}} << QStringList{"", ""};
    }
    // codeStatuses yields one list of statuses per visit, in the order of the visits passed in.
    void codeStatusesAcrossVisits()
    {
        QFETCH(QList<QList<CodeEvent>>, visits);
        QFETCH(QStringList, expected);
        QStringList got;
        for (const QList<CodeStatus> &v : codeStatuses(visits))
            got << shown(v);
        QCOMPARE(got, expected);
    }

    // What goes in comes back whole, hostile text included, on both
    // databases; the car is found by VIN, by serial and by part of either.
    void visitWrittenAndReadBack_data() { backends(); }
    // Writes one visit with every kind of record and reads it back, then checks lookup, search and
    // deletion on the same store.
    void visitWrittenAndReadBack()
    {
        QFETCH(QString, backend);
        needPg(backend);
        Store s;
        QCOMPARE(s.open(place(backend, "roundtrip.db")), Store::Opened::Ok);
        // Quotes, a tab, a control character and 2000 more characters check that text is stored as
        // given, whatever its signs or length.
        const QString vin = QStringLiteral("XTA'); DROP TABLE cars;--\t\x01\"") + QString(2000, QLatin1Char('V'));
        Visit v;
        v.uid = QStringLiteral("uid-roundtrip");
        v.started = QDateTime::currentDateTime().addSecs(-60);
        v.adapter = QStringLiteral("ELM327");
        v.port = QStringLiteral("/dev/ttyUSB0");
        // beginVisit returns an optional id; an empty one fails the test here.
        const auto id = s.beginVisit(v);
        QVERIFY(id);
        const Identity car{vin, {QStringLiteral("SN-0001"), QStringLiteral("IMMO-7")}, QStringLiteral("ВАЗ 2110")};
        QVERIFY(s.identify(*id, car));
        QVERIFY(s.replaceConfiguration(*id, {Line{{}, QStringLiteral("Контроллер:"), QStringLiteral("Январь 5")}}));
        QVERIFY(
            s.replacePassport(*id, QStringLiteral("engine"), {Line{{}, QStringLiteral("Серийный номер кузова"), vin}}));
        QVERIFY(s.addCodes(*id, {read("P0300", 1), cleared(2), read("", 3)}));
        QVERIFY(
            s.replaceStats(*id, QStringLiteral("engine"), {Stat{{}, QStringLiteral("RPM"), 780, 3100, 1200.5, 40}}));
        QVERIFY(s.addFile(*id, FileRef{QStringLiteral("log"), QStringLiteral("LOG/ECU.log")}));
        QVERIFY(s.endVisit(*id, QDateTime::currentDateTime()));

        const std::optional<Visit> back = s.visit(*id);
        QVERIFY(back);
        QCOMPARE(back->car.vin, vin);
        // The serials were given as SN-0001, IMMO-7 and come back the other way round, so the
        // expected list is written in that order.
        QCOMPARE(back->car.serials, (QStringList{"IMMO-7", "SN-0001"}));
        QCOMPARE(back->passports.value(0).value, vin);
        // Three events went in: a read of P0300, a clear, and a read that found nothing.
        QCOMPARE(back->codes.size(), 3);
        QCOMPARE(back->stats.value(0).mean, 1200.5);
        QCOMPARE(back->files.value(0).path, QStringLiteral("LOG/ECU.log"));
        QVERIFY(back->ended.isValid());

        // The full VIN and a full serial both lead to the same car.
        for (const QString &key : {vin, QStringLiteral("SN-0001")})
            QCOMPARE(s.car(key).value_or(CarSummary{}).id, back->carId);
        // Search matches inside the stored text and ignores case: "drop table" finds "DROP TABLE"
        // in the VIN, "mo-7" finds "IMMO-7", "2110" the model name.
        for (const QString &part : {QStringLiteral("drop table"), QStringLiteral("mo-7"), QStringLiteral("2110")})
            QCOMPARE(s.cars(part).size(), 1);
        QCOMPARE(s.cars(QStringLiteral("%")).size(), 0); // the pattern's own signs are plain text
        // The first status of the first visit is Cleared, as in the "cleared and gone" row.
        QCOMPARE(s.codeHistory(back->carId).codes.value(0).value(0).status, CodeStatus::Kind::Cleared);

        // The same VIN again is the same car; a serial alone finds it too.
        Visit second = v;
        second.uid = QStringLiteral("uid-roundtrip-2");
        const auto id2 = s.beginVisit(second);
        QVERIFY(id2);
        // identify returns the car's id; a second visit giving only the serial IMMO-7 is put on
        // the same car.
        QCOMPARE(s.identify(*id2, Identity{{}, {QStringLiteral("IMMO-7")}, {}}), back->carId);
        QCOMPARE(s.visits(back->carId).size(), 2);

        QVERIFY(s.deleteVisit(*id2));
        // After the car is deleted the first visit cannot be read either.
        QVERIFY(s.deleteCar(back->carId));
        QVERIFY(s.cars().isEmpty());
        QVERIFY(!s.visit(*id));
    }

    // A file that is no history: one clear open result, the file kept
    // aside byte for byte, a new history started.
    void damagedFileSetAside_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("newerSchema");
        QTest::newRow("text") << QByteArray("history of a car, as a note\n") << false;
        // The length is given because the bytes hold NULs, which would otherwise end the array
        // early.
        QTest::newRow("cut short") << QByteArray("SQLite format 3\0\x10\0\x02\x02", 20) << false;
        // Empty here; the test fills it from a real store whose schema it raises.
        QTest::newRow("newer schema") << QByteArray() << true;
    }
    void damagedFileSetAside()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, newerSchema);
        // The data tag in the name keeps each row's file apart from the others.
        const QString path = m_dir.filePath(QStringLiteral("damaged-%1.db").arg(QTest::currentDataTag()));
        // Makes a sound store, raises its schema number to 99 through a connection of its own,
        // then reads the file to compare the copy set aside against.
        if (newerSchema) {
            {
                Store s;
                QCOMPARE(s.open(sqlite(QFileInfo(path).fileName())), Store::Opened::Ok);
            }
            {
                auto db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("newer"));
                db.setDatabaseName(path);
                QVERIFY(db.open());
                QVERIFY(QSqlQuery(db).exec(QStringLiteral("UPDATE morvane_meta SET value = '99'")));
                // The checkpoint moves the change out of the write-ahead log into the main file,
                // so the bytes read below hold it.
                QVERIFY(QSqlQuery(db).exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")));
                db.close();
            }
            // Called after the connection's scope has closed, so no connection is still in use
            // when it is removed.
            QSqlDatabase::removeDatabase(QStringLiteral("newer"));
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            bytes = f.readAll();
        } else {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
        Store s;
        QString aside;
        Place p;
        p.file = path;
        // The third argument receives the path the damaged file was moved to.
        QCOMPARE(s.open(p, nullptr, &aside), Store::Opened::SetAside);
        QVERIFY(aside.startsWith(path + ".damaged-"));
        QFile kept(aside);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        // The file set aside holds exactly the bytes the damaged file had.
        QCOMPARE(kept.readAll(), bytes);
        Visit v;
        v.uid = QStringLiteral("after");
        v.started = QDateTime::currentDateTime();
        // A new history is started at the same path and takes a visit.
        QVERIFY(s.beginVisit(v));
        // A second damaged file beside the first is never written over it.
        QVERIFY(asideName(path) != aside);
    }

    // A folder the file cannot be made in: the history is off for the run,
    // said once, and posting does nothing.
    void unwritableFolderTurnsHistoryOff()
    {
        // A regular file stands where the folder should be, so history.db beneath it can never be
        // made.
        QFile blocker(m_dir.filePath(QStringLiteral("not-a-folder")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        Place p;
        p.file = blocker.fileName() + QStringLiteral("/history.db");
        Journal j(p);
        QStringList told;
        j.onNotice = [&](const QString &t) { told << t; };
        j.start();
        j.post(SessionBegan{QDateTime::currentDateTime(), {}, {}});
        j.post(CodesRead{QStringLiteral("engine"), QDateTime::currentDateTime(), {{"P0300", {}}}});
        // Two posts and flushes after the first failure check that the notice is not repeated.
        j.flush();
        j.post(CodesRead{QStringLiteral("engine"), QDateTime::currentDateTime(), {{"P0301", {}}}});
        j.flush();
        QCOMPARE(told.size(), 1);
        QVERIFY(told.first().startsWith(QStringLiteral("История не ведётся")));
        QVERIFY(!j.keeping());
    }

    // Two programs writing one SQLite file at once: every write of both
    // arrives, none fails on the other's lock.
    void twoWritersShareOneFile()
    {
        const Place p = sqlite(QStringLiteral("shared.db"));
        {
            // Two journals on one file, each with its own connection.
            Journal a(p), b(p);
            QStringList told;
            a.onNotice = b.onNotice = [&](const QString &t) { told << t; };
            a.start();
            b.start();
            // Each journal identifies a different VIN, so the store must end with two cars.
            for (Journal *j : {&a, &b}) {
                j->post(SessionBegan{QDateTime::currentDateTime(), QStringLiteral("K-line"), QStringLiteral("sim")});
                j->post(Identified{Identity{j == &a ? QStringLiteral("VIN-A") : QStringLiteral("VIN-B"), {}, {}}});
            }
            // Sixty rounds, alternating a and b, so the writes of the two interleave on the file.
            for (int i = 0; i < 60; ++i)
                for (Journal *j : {&a, &b})
                    j->post(CodesRead{
                        // P0 to P59: every code distinct, so a lost write would show as fewer than
                        // 60.
                        QStringLiteral("engine"), QDateTime::currentDateTime(), {{QStringLiteral("P%1").arg(i), {}}}});
            a.flush();
            b.flush();
            // Any failed write would have been told through onNotice.
            QVERIFY2(told.isEmpty(), qPrintable(told.join('\n')));
        }
        Store s;
        QCOMPARE(s.open(p), Store::Opened::Ok);
        QCOMPARE(s.cars().size(), 2);
        // The first visit of each car holds all 60 codes read.
        for (const CarSummary &c : s.cars())
            QCOMPARE(s.visit(s.visits(c.id).value(0).id)->codes.size(), 60);
    }

    // A program killed (kill -9) while it writes: the file is whole, and
    // every visit it had ended is there with all it held.
    void killedWriterLeavesWholeVisits()
    {
        const QString file = m_dir.filePath(QStringLiteral("killed.db"));
        testing::Child writer;
        // The variable makes the child run writeUntilKilled (see main) instead of the tests.
        writer.setEnvironment({QStringLiteral("MORVANE_TEST_WRITER=") + file});
        // The child is this very test program.
        QVERIFY(writer.start(QCoreApplication::applicationFilePath()));
        // Until it has written a few visits.
        QElapsedTimer waited;
        waited.start();
        int visits = 0;
        // Polls every 50 ms, for up to 20 s, until five visits are counted.
        while (visits < 5 && waited.elapsed() < 20000) {
            QTest::qWait(50);
            // A fresh Store on each pass, so each count sees the file as it is then.
            Store s;
            if (QFileInfo::exists(file) && s.open(sqlite(QStringLiteral("killed.db"))) == Store::Opened::Ok)
                visits = s.visitCount();
        }
        QVERIFY(visits >= 5);
        // SIGKILL gives the writer no chance to finish what it is writing.
        writer.kill(SIGKILL);
        QVERIFY(writer.waitForFinished(5000));

        // The integrity check goes through a connection of its own, beside the Store.
        auto db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("integrity"));
        db.setDatabaseName(file);
        QVERIFY(db.open());
        {
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("PRAGMA integrity_check")) && q.next());
            QCOMPARE(q.value(0).toString(), QStringLiteral("ok"));
        }
        db.close();
        // The handle is emptied before removeDatabase, which otherwise finds the connection still
        // in use.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("integrity"));
        Store s;
        QCOMPARE(s.open(sqlite(QStringLiteral("killed.db"))), Store::Opened::Ok);
        int ended = 0;
        for (const CarSummary &c : s.cars())
            for (const VisitSummary &v : s.visits(c.id)) {
                if (!v.ended.isValid())
                    continue; // the one under way, kept as far as it went
                ++ended;
                const std::optional<Visit> whole = s.visit(v.id);
                QVERIFY(whole);
                // Each ended visit holds what the writer posts for it: two codes read and one
                // clear make 3 events, RPM and T make 2 stats.
                QCOMPARE(whole->codes.size(), 3);
                QCOMPARE(whole->stats.size(), 2);
            }
        // Five visits were counted before the kill; at most one of them was still under way, so at
        // least 4 are ended.
        QVERIFY(ended >= 4);
    }

    // The server refuses the login, then takes it; later it drops the
    // connection mid-visit. Each time the visit goes on locally and
    // reaches the server once, whole.
    void serverVisitKeptLocallyAndSentOnce()
    {
        if (!m_havePg)
            QSKIP("no PostgreSQL server for the tests (MORVANE_TEST_PG)");
        emptyServer();
        const QString local = m_dir.filePath(QStringLiteral("outbox.db"));
        // Points libpq at a password file that does not exist, so the server refuses the login.
        qputenv("PGPASSFILE", m_dir.filePath(QStringLiteral("no-such-pgpass")).toUtf8());
        // The second place is the local file a visit is kept in while the server cannot take it.
        Journal j(m_pg, local);
        QStringList told;
        j.onNotice = [&](const QString &t) { told << t; };
        // A retry interval of zero; the next session's flush is what brings the visit to the
        // server.
        j.setRetrySeconds(0);
        j.start();
        j.post(SessionBegan{QDateTime::currentDateTime(), QStringLiteral("K-line"), QStringLiteral("sim")});
        j.post(Identified{Identity{QStringLiteral("VIN-PG"), {QStringLiteral("SN-PG")}, {}}});
        j.post(CodesRead{QStringLiteral("engine"), QDateTime::currentDateTime(), {{"P0300", {}}}});
        j.post(CodesCleared{QStringLiteral("engine"), QDateTime::currentDateTime()});
        j.post(SessionEnded{QDateTime::currentDateTime()});
        j.flush();
        // Five posts, each failing on the server, give only one notice.
        QCOMPARE(told.size(), 1); // the refused login, said once
        {
            Store l;
            QCOMPARE(l.open(sqlite(QStringLiteral("outbox.db"))), Store::Opened::Ok);
            // The whole visit sits in the local file.
            QCOMPARE(l.visitCount(), 1);
        }

        // The login works again: the next session sends the visit on and
        // goes on writing it there.
        qputenv("PGPASSFILE", m_passFile);
        // A session close in time to the last goes on with the same visit, which is why the server
        // holds one visit, not two.
        j.post(SessionBegan{QDateTime::currentDateTime(), QStringLiteral("K-line"), QStringLiteral("sim")});
        j.post(CodesRead{QStringLiteral("engine"), QDateTime::currentDateTime(), {{"P0300", {}}}});
        j.flush();
        Store pg;
        QCOMPARE(pg.open(m_pg), Store::Opened::Ok);
        QCOMPARE(pg.visitCount(), 1);
        const auto car = pg.car(QStringLiteral("VIN-PG"));
        QVERIFY(car);
        Store::CodeHistory h = pg.codeHistory(car->id);
        // P0300 read, cleared, then read again in the next session is "returned".
        QCOMPARE(shown(h.codes.value(0)), QStringLiteral("P0300:returned"));

        // The server drops the session's connection mid-visit.
        {
            // A separate connection ends every other server connection of the same user, the
            // journal's and this test's Store among them.
            auto db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("killer"));
            db.setHostName(m_pg.host);
            db.setPort(m_pg.port);
            db.setDatabaseName(m_pg.database);
            db.setUserName(m_pg.user);
            QVERIFY(db.open());
            QVERIFY(QSqlQuery(db).exec(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity"
                                                      " WHERE usename = current_user AND pid <> pg_backend_pid()")));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("killer"));
        // Posted after the drop, so this part is kept locally.
        j.post(CodesRead{QStringLiteral("engine"), QDateTime::currentDateTime(), {{"P0171", {}}}});
        j.post(SessionEnded{QDateTime::currentDateTime()});
        j.flush();
        // Back: the whole visit replaces the part the server had.
        j.post(SessionBegan{QDateTime::currentDateTime(), QStringLiteral("K-line"), QStringLiteral("sim")});
        // The flush after the new session's start sends the whole visit to the server.
        j.flush();
        // Opened again because its earlier connection was ended with the others.
        QCOMPARE(pg.open(m_pg), Store::Opened::Ok);
        // Still one visit: the whole visit took the place of the part the server had.
        QCOMPARE(pg.visitCount(), 1);
        h = pg.codeHistory(pg.car(QStringLiteral("SN-PG"))->id);
        QCOMPARE(shown(h.codes.value(0)), QStringLiteral("P0300:returned P0171:read"));
        Store l;
        QCOMPARE(l.open(sqlite(QStringLiteral("outbox.db"))), Store::Opened::Ok);
        // Once sent, the visit is no longer in the local file.
        QCOMPARE(l.visitCount(), 0);
    }
};

// The writer killedWriterLeavesWholeVisits kills: visits of cars of their
// own, one after another, until it is killed.
[[noreturn]] void writeUntilKilled(const QString &file)
{
    // The file is SQLite only, so the writer needs no server.
    Place p;
    p.file = file;
    Journal j(p);
    j.start();
    // Never returns; it ends only when the process is killed.
    for (int n = 0;; ++n) {
        // Each session far from the last, so each is a visit of its own.
        const QDateTime at = QDateTime::currentDateTime().addDays(n);
        j.post(SessionBegan{at, QStringLiteral("K-line"), QStringLiteral("sim")});
        j.post(Identified{Identity{QStringLiteral("KILLED%1").arg(n), {}, {}}});
        j.post(CodesRead{QStringLiteral("engine"), at, {{"P0300", {}}, {"P0171", {}}}});
        j.post(CodesCleared{QStringLiteral("engine"), at});
        j.post(StatsTaken{
            QStringLiteral("engine"),
            {Stat{{}, QStringLiteral("RPM"), 800, 900, 850, 10}, Stat{{}, QStringLiteral("T"), 80, 90, 85, 10}}});
        j.post(SessionEnded{at});
        // Flushed after each visit, so every visit but the one under way is ended in the file when
        // the kill comes.
        j.flush();
    }
}

// A main of its own so the same program can serve as the writer that killedWriterLeavesWholeVisits
// starts.
int main(int argc, char **argv)
{
    // With MORVANE_TEST_WRITER set, the program only writes visits and never reaches the tests.
    if (const QString file = qEnvironmentVariable("MORVANE_TEST_WRITER"); !file.isEmpty()) {
        QCoreApplication app(argc, argv);
        writeUntilKilled(file);
    }
    // Without the variable the program runs the tests, passing on the command line's test options.
    QCoreApplication app(argc, argv);
    TestHistory test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_history.moc"
