// morvane-cli as a script runs it: the built binary in a folder of its own,
// against the simulated vehicle in its own process (--port sim) and against
// kline-sim on a pty; what it prints, its exit status and the logs it
// leaves. Detection is also run through the main window on the same car,
// and both must say the same.
#include "app/language.h"
#include "app/mainform.h"
#include "app/optioncfg.h"
#include "app/startup.h"
#include "cli/liveview.h"
#include "detect/configuration.h"
#include "detect/defineecu.h"
#include "engine/layouts.h"
#include "link/comport.h"
#include "link/workers.h"
#include "platform/msgbox.h"
#include "support/child.h"
#include "support/jsonschema.h"
#include "support/klinesim.h"
#include "support/parts.h"
#include "support/programlink.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>

#ifndef MORVANE_CLI_PATH
#error "MORVANE_CLI_PATH must name the morvane-cli binary (tests/CMakeLists.txt)"
#endif

namespace {

// The result of one run of the binary: its exit status and the two output streams decoded as
// UTF-8, read once the process has ended.
struct Ran {
    // Stays -1 when the child could not be started or did not finish within the timeout, because
    // runCli then returns this default unchanged; any real exit code overwrites it.
    int status = -1;
    QString out, err;
    // Splits stdout on newlines, skipping empty lines, and parses each line alone; a line that is
    // not a JSON object becomes an empty QJsonObject rather than being dropped, so the count still
    // matches the printed lines.
    QList<QJsonObject> objects() const
    {
        QList<QJsonObject> list;
        for (const QString &line : out.split('\n', Qt::SkipEmptyParts))
            list << QJsonDocument::fromJson(line.toUtf8()).object();
        return list;
    }
};

// Runs the built binary with the given folder as its working directory, so relative outputs such
// as history.db and LOG/ land there; waits up to timeoutMs, which is a minute by default.
Ran runCli(const QString &folder, const QStringList &args, int timeoutMs = 60000)
{
    testing::Child p;
    p.setWorkingDirectory(folder);
    Ran r;
    // Output is read only after the child has finished; a failed start or a timeout returns status
    // -1 with both streams empty.
    if (!p.start(QStringLiteral(MORVANE_CLI_PATH), args) || !p.waitForFinished(timeoutMs))
        return r;
    r.status = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

} // namespace

// Runs the binary as a child process for most cases, and tests a few pieces in this process: the
// locale rule, the translation loader, the schema checker, the live screen layout, and detection
// through the main window.
class TestCli : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Raised by conforms for each line that passed, and printed once at the end of the run.
    int m_validated = 0; // JSON lines held against their schema

    // Reads MORVANE_SCHEMA_DIR/<type>.json, for example codes.json for a "codes" line; a file that
    // cannot be opened yields an empty object, which conforms reports as a line type with no
    // schema.
    static QJsonObject schemaOf(const QString &type)
    {
        QFile f(QStringLiteral(MORVANE_SCHEMA_DIR "/%1.json").arg(type));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(f.readAll()).object();
    }

    // Every line of a --json run is one object whose type has a schema,
    // and conforms to it.
    void conforms(const Ran &r)
    {
        // A --json run that printed nothing fails here, with stderr shown as the reason.
        const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
        QVERIFY2(!lines.isEmpty(), qPrintable(r.err));
        for (const QString &line : lines) {
            QJsonParseError error;
            // The parse error is kept so the message can say why a line is not an object.
            const QJsonDocument doc = QJsonDocument::fromJson(line.toUtf8(), &error);
            QVERIFY2(doc.isObject(), qPrintable(error.errorString() + ": " + line));
            // The "type" key picks the schema, so a line whose type has no schema file fails on
            // the next check.
            const QString type = doc.object().value("type").toString();
            const QJsonObject schema = schemaOf(type);
            QVERIFY2(!schema.isEmpty(), qPrintable("no schema for the line type '" + type + "'"));
            // check returns one text per fault, so an empty list means the object conforms.
            const QStringList faults = testing::JsonSchema(schema).check(doc.object());
            QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n') + "\nin: " + line));
            // Reached only when the line passed, since a failing QVERIFY2 returns from this
            // function before it.
            ++m_validated;
        }
    }

private slots:
    void init()
    {
        // testing::elsewhere gives a reason to skip, or null; with a reason, every test of the
        // class is skipped.
        if (const char *why = testing::elsewhere())
            QSKIP(why);
        // The shared temporary folder lives as long as the test object, so files such as run.csv
        // and LOG/ written by one test are still there for the next.
        QVERIFY(m_dir.isValid());
    }
    // Shows how many JSON lines were held against a schema over the whole run.
    void cleanupTestCase() { qInfo("json lines validated: %d", m_validated); }

    // Each command's --json lines on the simulated car against the schemas
    // (live and detect are held to them where they are run below).
    void jsonLinesConform_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("types"); // the line types, in order
        // The family is given, so these runs skip detection and go straight to the command.
        const QStringList j51{"--port", "sim", "--family", "J51E2", "--json"};
        QTest::newRow("codes") << j51 + QStringList{"codes"} << QStringList{"codes"};
        // clear-codes prints the codes before, then the clearing, then the codes read again: three
        // lines in this order.
        QTest::newRow("clear-codes") << j51 + QStringList{"clear-codes"} << QStringList{"codes", "cleared", "codes"};
        QTest::newRow("ident") << j51 + QStringList{"ident"} << QStringList{"ident"};
        // No --family here: raw sends the given bytes (address 10, then 21 01) without any family.
        QTest::newRow("raw") << QStringList{"--port", "sim", "--json", "raw", "10", "21", "01"} << QStringList{"raw"};
    }
    void jsonLinesConform()
    {
        QFETCH(QStringList, args);
        QFETCH(QStringList, types);
        const Ran r = runCli(m_dir.path(), args);
        QVERIFY2(r.status == 0, qPrintable(r.err));
        conforms(r);
        QStringList seen;
        for (const QJsonObject &o : r.objects()) {
            seen << o["type"].toString();
            // Every line carries schema version 1, whatever its type.
            QCOMPARE(o["schema"].toInt(), 1);
        }
        QCOMPARE(seen, types);
        // For the codes rows the first code of the simulated car is checked in full, and its
        // status must be a JSON number rather than text.
        if (types.first() == "codes") {
            const QJsonObject first = r.objects().first()["codes"].toArray().first().toObject();
            QCOMPARE(first["code"].toString(), QString("P0171"));
            QCOMPARE(first["text"].toString(), QString("Система слишком бедная"));
            QCOMPARE(first["sender"].toString(), QString("10"));
            QVERIFY(first["status"].isDouble());
        }
    }

    // A session morvane-cli runs leaves its visit in the history of the
    // working folder (or where --history says); history lists the car, its
    // visits with each code's fate, and exports it all.
    void historyOfTheSimulatedCar()
    {
        // A folder of its own, so the history holds only this test's session and not the visits
        // other tests left in m_dir.
        QTemporaryDir dir;
        // clear-codes without a family detects first; the session's visit goes into history.db in
        // the working folder.
        const Ran cleared = runCli(dir.path(), {"--port", "sim", "--json", "clear-codes"});
        QVERIFY2(cleared.status == 0, qPrintable(cleared.err));
        QVERIFY(QFile::exists(dir.filePath("history.db")));
        // With the history switched off, the history command has nothing to read and ends with
        // status 1.
        const Ran off = runCli(dir.path(), {"--history", "off", "--json", "history"});
        QCOMPARE(off.status, 1);

        // No --port: history reads only the file and never opens the link.
        const Ran cars = runCli(dir.path(), {"--json", "history"});
        QVERIFY2(cars.status == 0, qPrintable(cars.err));
        conforms(cars);
        // One session on one car gives exactly one car line.
        QCOMPARE(cars.objects().size(), 1);
        const QJsonObject car = cars.objects().first();
        QCOMPARE(car["type"].toString(), QString("car"));
        // The car's first serial is the key that --car takes below.
        const QString serial = car["serials"].toArray().first().toString();
        QVERIFY(!serial.isEmpty());

        const Ran visits = runCli(dir.path(), {"--json", "history", "--car", serial});
        QVERIFY2(visits.status == 0, qPrintable(visits.err));
        conforms(visits);
        // Every code of the visit must read "cleared", since that session cleared them.
        const QJsonArray codes = visits.objects().first()["codes"].toArray();
        QVERIFY(!codes.isEmpty());
        for (const QJsonValue &c : codes)
            QCOMPARE(c.toObject()["status"].toString(), QString("cleared"));

        // The export writes one file with a "cars" array; the one car has a "visit_list" of one
        // visit.
        const Ran exported = runCli(dir.path(), {"--json", "history", "--export", dir.filePath("all.json")});
        QVERIFY2(exported.status == 0, qPrintable(exported.err));
        conforms(exported);
        QFile f(dir.filePath("all.json"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QJsonArray all = QJsonDocument::fromJson(f.readAll()).object()["cars"].toArray();
        QCOMPARE(all.size(), 1);
        QCOMPARE(all.first().toObject()["visit_list"].toArray().size(), 1);
        // An unknown car is a failure, status 1, even without --json.
        QCOMPARE(runCli(dir.path(), {"history", "--car", "NO-SUCH-CAR"}).status, 1);
    }

    // The language when --lang does not say: the locale's messages, when
    // they are in one of ours, else Russian.
    void localeLanguage_data()
    {
        // Arguments in the order LC_ALL, LC_MESSAGES, LANG; an empty value counts as unset.
        QTest::addColumn<QString>("lcAll");
        QTest::addColumn<QString>("lcMessages");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<bool>("english");
        QTest::newRow("English") << ""
                                 << ""
                                 << "en_GB.UTF-8" << true;
        QTest::newRow("Russian") << ""
                                 << ""
                                 << "ru_RU.UTF-8" << false;
        // No German texts exist, so a German locale falls back to Russian.
        QTest::newRow("German: Russian") << ""
                                         << ""
                                         << "de_DE.UTF-8" << false;
        // The C locale names no language of ours and gives Russian.
        QTest::newRow("C") << ""
                           << ""
                           << "C.UTF-8" << false;
        QTest::newRow("nothing set") << ""
                                     << ""
                                     << "" << false;
        // LC_MESSAGES outranks LANG: en_US over ru_RU.UTF-8 gives English.
        QTest::newRow("messages over LANG") << ""
                                            << "en_US"
                                            << "ru_RU.UTF-8" << true;
        // LC_ALL outranks both: ru_RU wins although LC_MESSAGES and LANG say en_US.
        QTest::newRow("LC_ALL over both") << "ru_RU"
                                          << "en_US"
                                          << "en_US" << false;
        // A modifier after @ does not hide the language: en@quot reads as English.
        QTest::newRow("with a modifier") << ""
                                         << ""
                                         << "en@quot" << true;
    }
    void localeLanguage()
    {
        QFETCH(QString, lcAll);
        QFETCH(QString, lcMessages);
        QFETCH(QString, lang);
        QFETCH(bool, english);
        // languageOfLocale is a pure function run in this process, so no child or environment
        // change is needed.
        QCOMPARE(languageOfLocale(lcAll, lcMessages, lang) == Language::English, english);
    }

    // A translation that is not there or cannot be read: the texts stay
    // Russian, and the note says which file.
    void translationUnreadable_data()
    {
        // An empty value means the file is not written at all; any other value is written as the
        // file's bytes.
        QTest::addColumn<QByteArray>("bytes"); // empty: no file
        QTest::newRow("missing") << QByteArray();
        // Bytes that are no translation file, so the file exists but cannot be loaded.
        QTest::newRow("broken") << QByteArray("not a translation at all");
    }
    void translationUnreadable()
    {
        QFETCH(QByteArray, bytes);
        // A fresh folder, so the missing case really finds no file there.
        QTemporaryDir folder;
        if (!bytes.isEmpty()) {
            QFile f(folder.filePath("morvane_en.qm"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
        QString note;
        // Loading fails, returns false and fills the note, which must name the full path of the
        // file it looked for.
        QVERIFY(!installLanguage(Language::English, &note, folder.path()));
        QVERIFY2(note.contains(folder.filePath("morvane_en.qm")), qPrintable(note));
        // With no translator taking it, translate returns the source text unchanged.
        QCOMPARE(QCoreApplication::translate("CliText", "Параметр"), QString("Параметр"));
        // The one the build made reads.
        QVERIFY(installLanguage(Language::English, &note));
        QCOMPARE(QCoreApplication::translate("CliText", "Параметр"), QString("Parameter"));
        // Russian is put back, so later tests in this process, such as the screen layout checks,
        // see the Russian source texts.
        QVERIFY(installLanguage(Language::Russian, &note));
    }

    // The checker itself: a line a script could not rely on is refused.
    void schemaRefuses_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("fault");
        // A template of one value object: %1 is the id and %2 the value, written raw so a test can
        // make it a number or a quoted string.
        const QString value = R"({"id":"%1","caption":"Обороты","unit":"об/мин","value":%2,"text":"800"})";
        // Builds a whole live line around the given values; extra is pasted after the converter
        // key to add top-level keys.
        auto live = [](const QString &values, const QString &extra = {}) {
            return QString(R"({"type":"live","schema":1,"pass":1,"time":"","t":0,"values":[%1],"converter":[]%2})")
                .arg(values, extra);
        };
        // The unchanged template must pass, which shows the other rows fail only on what they
        // change.
        QTest::newRow("conforms") << live(value.arg("rpm", "800")) << "";
        // A Cyrillic id fails the id's pattern.
        QTest::newRow("an id a script cannot use") << live(value.arg("Обороты", "800")) << "does not match";
        // "800" in quotes is a string where the schema wants a number.
        QTest::newRow("a number as text") << live(value.arg("rpm", "\"800\"")) << "is not";
        // A top-level key the schema does not list is refused, and the fault names it.
        QTest::newRow("a key the schema lacks") << live(value.arg("rpm", "800"), R"(,"speed":1)") << "\"speed\"";
        // Only schema 1 is allowed; version 2 breaks the constant.
        QTest::newRow("another version") << live(value.arg("rpm", "800")).replace("\"schema\":1", "\"schema\":2")
                                         << "constant";
        // The value object loses its "unit" key while keeping the rest.
        QTest::newRow("a value without its unit")
            << live(value.arg("rpm", "800").remove(R"("unit":"об/мин",)")) << "no key \"unit\"";
    }
    void schemaRefuses()
    {
        QFETCH(QString, line);
        QFETCH(QString, fault);
        // The line is parsed and checked against the live schema directly, with no child run.
        const QStringList faults =
            testing::JsonSchema(schemaOf("live")).check(QJsonDocument::fromJson(line.toUtf8()).object());
        // An empty expected fault means the line must pass; otherwise the given text must appear
        // among the joined faults.
        if (fault.isEmpty())
            QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
        else
            QVERIFY2(faults.join('\n').contains(fault), qPrintable(faults.join('\n')));
    }

    // Every command once on the simulated car: its status and the words a
    // script or a person looks for.
    void commands_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        // Each text must be somewhere on stdout; an empty list asks for nothing.
        QTest::addColumn<QStringList>("out"); // each must appear on stdout
        // Any stderr contains the empty string, so rows with QString() put no demand on stderr.
        QTest::addColumn<QString>("err");     // must appear on stderr
        const QStringList sim{"--port", "sim"};
        const QStringList j51 = sim + QStringList{"--family", "J51E2"};
        // No --family: the family comes from detection before ident runs.
        QTest::newRow("ident, family by detection")
            << sim + QStringList{"ident"} << 0
            << QStringList{"Паспорт ЭБУ", "1124K05A07123456", "Паспорт автомобиля", "Комплектация"} << QString();
        QTest::newRow("codes") << j51 + QStringList{"codes"} << 0
                               << QStringList{"Коды неисправностей: 3", "P0171  Система слишком бедная"} << QString();
        QTest::newRow("clear-codes")
            << j51 + QStringList{"clear-codes"} << 0 << QStringList{"P0171", "Коды стёрты", "Ошибок нет"} << QString();
        // The family can also be named by its caption text instead of its short id.
        QTest::newRow("family by the choice's caption")
            << sim + QStringList{"--family", "Январь 5.1 E2", "codes"} << 0 << QStringList{"P0135"} << QString();
        // The request is echoed with its frame, 82 10 f1 21 01 and its checksum a5, then the
        // answer.
        QTest::newRow("raw") << sim + QStringList{"raw", "10", "21", "01"} << 0
                             << QStringList{"Запрос : 82 10 f1 21 01 a5", "Ответ   : "} << QString();
        // The unit refuses the request; the refusal is printed and the exit status is 1.
        QTest::newRow("raw refused") << sim + QStringList{"raw", "10", "21", "FE"} << 1
                                     << QStringList{"Неверные аргументы сообщения"} << QString();
        // Nothing answers at address 55, so the command fails with status 1 and no expected text.
        QTest::newRow("raw to a silent address") << sim + QStringList{"raw", "55", "21", "01"} << 1 << QStringList{}
                                                 << QString();
        // A port that cannot be opened is status 3, the same status the adapter failures below end
        // with.
        QTest::newRow("a port that cannot be opened")
            << QStringList{"--port", "/dev/ttyDOESNOTEXIST5", "--family", "J51E2", "codes"} << 3 << QStringList{}
            << "Не удалось открыть порт /dev/ttyDOESNOTEXIST5";
        QTest::newRow("unknown command") << QStringList{"frob"} << 2 << QStringList{} << "неизвестная команда 'frob'";
        // j51.mid(0, 2) is only "--port sim", so X1 is the sole family given and the run stops
        // with usage status 2.
        QTest::newRow("unknown family") << j51.mid(0, 2) + QStringList{"--family", "X1", "codes"} << 2
                                        << QStringList{} << "неизвестное семейство ЭБУ 'X1'";
        QTest::newRow("interval not a number") << sim + QStringList{"live", "--interval", "often"} << 2
                                               << QStringList{} << "интервал 'often'";
        // 500 ms lies outside the allowed 0 to 100.
        QTest::newRow("latency past what a port may hold")
            << sim + QStringList{"--latency", "500", "detect"} << 2 << QStringList{}
            << "задержка '500': нужно число миллисекунд от 0 до 100";
        // --duration is refused on any command other than live and report.
        QTest::newRow("live options on another command") << sim + QStringList{"codes", "--duration", "3"} << 2
                                                         << QStringList{} << "только к командам live и report";
        QTest::newRow("raw without a request") << sim + QStringList{"raw", "10"} << 2 << QStringList{}
                                               << "нужны адрес блока";
        QTest::newRow("report without its file") << sim + QStringList{"report"} << 2 << QStringList{}
                                                 << "нужно одно имя файла отчёта";
        // The language is unknown, so the message itself comes in Russian.
        QTest::newRow("a language it has no texts in")
            << QStringList{"--lang", "de", "ports"} << 2 << QStringList{} << "неизвестный язык 'de' (ru или en)";
        // Usage messages follow --lang, here the English text of the unknown-command error.
        QTest::newRow("in English") << QStringList{"--lang", "en", "frob"} << 2 << QStringList{}
                                    << "unknown command 'frob'";
        QTest::newRow("English help") << QStringList{"--lang", "en", "help", "codes"} << 0
                                      << QStringList{"Trouble codes with their descriptions."} << QString();
        QTest::newRow("help of a command") << QStringList{"help", "live"} << 0 << QStringList{"--duration S"}
                                           << QString();
    }
    void commands()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QStringList, out);
        QFETCH(QString, err);
        // Every row runs in the shared folder, with the one-minute default timeout.
        const Ran r = runCli(m_dir.path(), args);
        // On a wrong status the message carries the status and both streams.
        QVERIFY2(r.status == status, qPrintable(QString("status %1\n%2%3").arg(r.status).arg(r.out, r.err)));
        for (const QString &text : out)
            QVERIFY2(r.out.contains(text), qPrintable(text + " not in:\n" + r.out));
        QVERIFY2(r.err.contains(err), qPrintable(r.err));
    }

    // live --json: one object a pass, values as numbers beside their texts,
    // and the CSV where it was asked for.
    void liveJson()
    {
        const QString csv = m_dir.filePath("run.csv");
        // Passes at 100 ms for 4 s, with a CSV recording written beside the JSON lines.
        const Ran r = runCli(m_dir.path(), {"--port", "sim", "--family", "J51E2", "--json", "live", "--interval", "100",
                                            "--duration", "4", "--csv", csv});
        QCOMPARE(r.status, 0);
        QList<QJsonObject> passes = r.objects();
        // At least three passes plus the summary.
        QVERIFY2(passes.size() >= 4, qPrintable(r.out));
        // The last object is the summary; taking it off leaves only the live lines in passes.
        const QJsonObject summary = passes.takeLast();
        QCOMPARE(summary["type"].toString(), QString("summary"));
        int pass = 0;
        for (const QJsonObject &o : passes) {
            QCOMPARE(o["type"].toString(), QString("live"));
            // Pass numbers run 1, 2, 3 with no gap.
            QCOMPARE(o["pass"].toInt(), ++pass);
            const QJsonArray values = o["values"].toArray();
            QVERIFY(values.size() > 20);
            // Index 3 of the values is engine speed in this family's layout.
            const QJsonObject rpm = values[3].toObject();
            QCOMPARE(rpm["id"].toString(), QString("rpm"));
            QCOMPARE(rpm["caption"].toString(), QString("Скорость вращения двигателя"));
            QCOMPARE(rpm["unit"].toString(), QString("об/мин"));
            QVERIFY(rpm["value"].isDouble());
            // The text is the value as QString::number writes it, so 800.0 shows as "800".
            QCOMPARE(QString::number(rpm["value"].toDouble()), rpm["text"].toString());
        }
        conforms(r);
        QFile f(csv);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // One header line plus one line per pass: 40 passes give 41 newlines.
        QCOMPARE(f.readAll().count('\n'), passes.size() + 1);

        // The summary counts what the passes showed.
        const QJsonObject rpmStats = summary["values"].toArray()[3].toObject();
        QCOMPARE(rpmStats["id"].toString(), QString("rpm"));
        // Start bounds beyond any speed, so the first pass sets both.
        double low = 1e9, high = -1e9, sum = 0;
        for (const QJsonObject &o : passes) {
            const double v = o["values"].toArray()[3].toObject()["value"].toDouble();
            low = std::min(low, v);
            high = std::max(high, v);
            sum += v;
        }
        QCOMPARE(rpmStats["min"].toDouble(), low);
        QCOMPARE(rpmStats["max"].toDouble(), high);
        // The mean is a floating division, so it is compared fuzzily; min and max are exact picks
        // and compared exactly.
        QVERIFY(qFuzzyCompare(rpmStats["mean"].toDouble(), sum / passes.size()));

        // Played back, the file gives the same passes with their recorded
        // times, and the same summary.
        const Ran played = runCli(m_dir.path(), {"--json", "play", csv});
        QVERIFY2(played.status == 0, qPrintable(played.err));
        conforms(played);
        QList<QJsonObject> again = played.objects();
        QCOMPARE(again.size(), passes.size() + 1);
        // The summary of the playback must equal the live run's summary key for key.
        QCOMPARE(again.takeLast(), summary);
        double t = -1;
        for (qsizetype i = 0; i < again.size(); ++i) {
            QCOMPARE(again[i]["type"].toString(), QString("live"));
            // Recorded times never go back; starting at -1 lets a first pass at time 0 through.
            QVERIFY(again[i]["t"].toDouble() >= t);
            t = again[i]["t"].toDouble();
            // Each played pass carries the same values as the pass that was recorded.
            QCOMPARE(again[i]["values"], passes[i]["values"]);
        }

        // The report of the recording, with no unit: its span and the
        // statistics beside the values.
        const QString pdf = m_dir.filePath("recorded.pdf");
        // report --from draws the PDF from the recording with no unit attached.
        const Ran reported = runCli(m_dir.path(), {"report", pdf, "--from", csv});
        QVERIFY2(reported.status == 0, qPrintable(reported.err));
        // Without pdftotext the rest is skipped; the PDF has already been written by then.
        if (QStandardPaths::findExecutable("pdftotext").isEmpty())
            QSKIP("pdftotext is not installed");
        testing::Child text;
        // -raw keeps the text in reading order, and simplified() below joins phrases split across
        // lines.
        QVERIFY(text.start("pdftotext", {"-raw", pdf, "-"}));
        QVERIFY(text.waitForFinished(10000));
        const QString pdfText = QString::fromUtf8(text.readAllStandardOutput()).simplified();
        for (const QString &said : {QString("Запись: run.csv"), QString("Мин."), QString("Графики записи")})
            QVERIFY2(pdfText.contains(said), qPrintable(said + " not in:\n" + pdfText));
    }

    // play and report --from on files that are not whole recordings: what
    // can be read is printed, the rest counted once on stderr; a file that
    // is no recording at all is a usage error.
    void playBadFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("printed");
        QTest::addColumn<QString>("err");
        const QByteArray header = QByteArray("Время, с;") + engine::LayoutE2().rows[0].caption;
        // The header of a full E2 recording: the time column, then each row caption with its
        // quotes doubled as CSV writes them.
        QByteArray captions = "Время, с";
        for (const engine::LayoutRow &row : engine::LayoutE2().rows)
            captions += ";" + QByteArray(row.caption).replace("\"", "\"\"");
        // One separator per layout row, so "0,100" + fields is a whole line: the time plus one
        // empty field per row.
        QByteArray fields;
        for (int i = 0; i < engine::LayoutE2().rowCount(); ++i)
            fields += ";";
        // The first data line (time 0,1 s) is whole; "0,200;1" is short and "0,300" with three
        // separators is cut, so one pass is printed and two lines are skipped.
        QTest::newRow("a cut line and a short one")
            << captions + "\r\n0,100" + fields + "\r\n0,200;1\r\n0,300" + fields.left(3) << 0 << 1
            << "пропущено строк: 2";
        // A header that matches no layout: usage status 2 and no pass printed.
        QTest::newRow("not a recording") << QByteArray("hello;world\n1;2\n") << 2 << 0 << "не запись параметров";
        // A header of the R83 layout read with the J51E2 family given.
        QTest::newRow("another family's") << QByteArray("Время, с") + [] {
            QByteArray c;
            for (const engine::LayoutRow &row : engine::LayoutR83().rows)
                c += ";" + QByteArray(row.caption);
            return c;
        }() + "\r\n" << 2 << 0 << "запись другого семейства ЭБУ";
        (void)header;
    }
    void playBadFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, status);
        QFETCH(int, printed);
        QFETCH(QString, err);
        // One file name serves every row; the Truncate below clears what the previous row wrote.
        const QString file = m_dir.filePath("bad.csv");
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
        f.close();
        // Only the other-family row gives a family, recognised by the word "другого" in its
        // expected error; the other rows leave the header to choose.
        const QStringList family = err.contains("другого") ? QStringList{"--family", "J51E2"} : QStringList{};
        const Ran r = runCli(m_dir.path(), family + QStringList{"--json", "play", file});
        QVERIFY2(r.status == status, qPrintable(QString("status %1\n%2").arg(r.status).arg(r.err)));
        // The note appears exactly once, however many lines were skipped.
        QCOMPARE(r.err.count(err), 1);
        if (status == 0)
            QCOMPARE(r.objects().size(), printed + 1); // and the summary
        QFile unchanged(file);
        QVERIFY(unchanged.open(QIODevice::ReadOnly));
        // play only reads: the file still holds exactly what was written.
        QCOMPARE(unchanged.readAll(), content);
    }

    // The terminal's screen as text: rows never wider than the terminal,
    // never more of them than it has lines, the rows that did not fit said.
    void screenFitsTheTerminal_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("wide") << 160 << 60;
        QTest::newRow("standard") << 80 << 24;
        QTest::newRow("narrow") << 30 << 50;
        // Smaller than any line of content, so only the two size limits can be checked.
        QTest::newRow("tiny") << 5 << 3;
    }
    void screenFitsTheTerminal()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        const engine::Layout &layout = engine::LayoutE2();
        engine::LiveValues values;
        for (int r = 0; r < layout.rowCount(); ++r)
            values[size_t(r)] = {QString::number(r * 10), double(r * 10)};
        cli::LiveExtremes extremes;
        extremes.add(values, layout.rowCount());
        // Row 3 then rises to 4000, so its extremes are 30 and 4000.
        values[3] = {QStringLiteral("4000"), 4000.0};
        extremes.add(values, layout.rowCount());
        cli::LiveScreenContent c;
        c.family = QStringLiteral("Январь 5.1 E2 (J51E2)");
        c.passRate = 8.5;
        c.link = QStringLiteral("sim, Данные получены");
        c.rows = layout.rows;
        c.values = &values;
        c.valueRows = layout.rowCount();
        c.extremes = &extremes;
        c.codes = engine::TroubleCodes{1, {{QStringLiteral("P0171"), QStringLiteral("Система слишком бедная"), 0x20}}};
        const QStringList lines = cli::LiveScreenLines(c, width, height);
        // At every size the screen fits: no more lines than the height, none wider than the width.
        QVERIFY(lines.size() <= height);
        for (const QString &line : lines)
            QVERIFY2(line.size() <= width, qPrintable(line));
        // Below 80 columns the rows are cut, so content is checked only on the wider sizes.
        if (width < 80)
            return;
        // The first line carries the family and the pass rate, 8.5.
        QVERIFY(lines[0].startsWith(c.family));
        QVERIFY(lines[0].contains("8.5"));
        // rpm: value, unit, least and greatest seen.
        const QString rpm = lines[2 + 3].simplified();
        // Caption, the latest value 4000, the unit, then the least and greatest seen: 30 and 4000.
        QVERIFY2(rpm.startsWith("Скорость вращения двигателя 4000 об/мин 30 4000"), qPrintable(rpm));
        // The trouble codes take the last line.
        QVERIFY(lines.last().contains("P0171"));
        // When the rows plus three lines do not fit, the second-to-last line says how many rows
        // are left out.
        if (height < layout.rowCount() + 3)
            QVERIFY(lines[lines.size() - 2].contains("ещё"));
    }

    // live on a terminal: the screen taken on the alternate screen, drawn
    // in place, redrawn at the new width on a resize, and given back as it
    // was on Ctrl-C, with exit 0.
    void liveOnATerminal()
    {
        int master = -1, slave = -1;
        winsize size{};
        size.ws_col = 100;
        size.ws_row = 50;
        // A pty of 100 by 50, so the child sees a terminal on its stdout.
        QVERIFY(::openpty(&master, &slave, nullptr, nullptr, &size) == 0);
        testing::Child p;
        p.setWorkingDirectory(m_dir.path());
        p.setStandardOutput(slave);
        QVERIFY(p.start(QStringLiteral(MORVANE_CLI_PATH),
                        {"--port", "sim", "--family", "J51E2", "live", "--interval", "700"}));
        ::close(slave);
        // Every byte read from the master side, kept in order, so offsets mark where a frame
        // began.
        QByteArray screen;
        // Polls the master in 50 ms steps and appends what it reads, until `what` appears at or
        // after `from`, the time runs out, or the read ends; returns whether it was found.
        auto readUntil = [&](const QByteArray &what, qsizetype from, int ms) {
            QElapsedTimer t;
            t.start();
            while (screen.indexOf(what, from) < 0 && t.elapsed() < ms) {
                pollfd pfd{master, POLLIN, 0};
                if (::poll(&pfd, 1, 50) > 0) {
                    char buf[4096];
                    const ssize_t n = ::read(master, buf, sizeof buf);
                    if (n <= 0)
                        break;
                    screen.append(buf, n);
                }
            }
            return screen.indexOf(what, from) >= 0;
        };
        // The first full frame, shown by an engine-speed caption, within 20 s.
        QVERIFY2(readUntil("Скорость вращения двигателя", 0, 20000), screen.constData());
        // The output opens by switching to the alternate screen and hiding the cursor.
        QVERIFY(screen.startsWith("\x1b[?1049h\x1b[?25l"));
        // Each frame homes the cursor in place instead of scrolling a new block per pass.
        QVERIFY(!screen.contains("\n\x1b[H")); // drawn in place, not a line a pass

        size.ws_col = 40;
        // The new width is set on the master side, where the child's next query of its size will
        // see it.
        QVERIFY(::ioctl(master, TIOCSWINSZ, &size) == 0);
        // Passes are 700 ms apart: the frame that follows within 150 ms is
        // most often the resize's own.
        readUntil("never", screen.size(), 300);
        // Only bytes after this point count as the redraw.
        const qsizetype resized = screen.size();
        // The signal is sent by hand, so the redraw does not rest on the terminal sending it.
        p.kill(SIGWINCH);
        // Erase-below ends a frame, so its arrival means the redraw is complete.
        QVERIFY(readUntil("\x1b[J", resized, 1500));
        const qsizetype drawn = screen.indexOf("\x1b[H", resized);
        QVERIFY(drawn >= 0);
        // The frame runs from cursor-home to erase-below.
        const QByteArray frame = screen.mid(drawn, screen.indexOf("\x1b[J", drawn) - drawn);
        // The header word shows this is a whole frame, not a fragment.
        QVERIFY(frame.contains("Параметр"));
        for (QByteArray line : frame.split('\n')) {
            // Home, erase-line and carriage returns take no columns, so they are removed before
            // measuring.
            line.replace("\x1b[H", "").replace("\x1b[K", "").replace("\r", "");
            // Measured in characters after decoding, so each Cyrillic letter counts once though it
            // takes two bytes.
            QVERIFY2(QString::fromUtf8(line).size() < 40, line.constData());
        }

        // Ctrl-C as the terminal would send it.
        p.kill(SIGINT);
        QVERIFY(p.waitForFinished(20000));
        readUntil("\x1b[?1049l", 0, 2000);
        ::close(master);
        QCOMPARE(p.exitCode(), 0);
        // The last bytes show the cursor again and leave the alternate screen, giving the terminal
        // back as it was.
        QVERIFY2(screen.endsWith("\x1b[?25h\x1b[?1049l"), screen.right(40).toHex(' ').constData());
    }

    // `| head`: the reader goes away after its lines; the session ends as
    // Ctrl-C would end it, exit 0, and stderr holds one note.
    void outputClosedEarly()
    {
        testing::Child p;
        p.setWorkingDirectory(m_dir.path());
        // --lines prints line by line at 50 ms, so writes keep coming after the reader leaves.
        QVERIFY(p.start(QStringLiteral(MORVANE_CLI_PATH),
                        {"--port", "sim", "--family", "J51E2", "live", "--lines", "--interval", "50"}));
        QVERIFY(p.waitForLine(20000));
        // Closing the read end makes the program's next write fail.
        p.closeStandardOutput();
        QVERIFY(p.waitForFinished(20000));
        // A normal exit: the closed output ends the session rather than killing the process.
        QVERIFY(p.exitedNormally());
        QCOMPARE(p.exitCode(), 0);
        const QStringList err = QString::fromUtf8(p.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
        // Exactly one note on stderr, naming where the data was written.
        QCOMPARE(err.size(), 1);
        QVERIFY2(err[0].startsWith("morvane-cli: вывод закрыт читателем: сеанс завершён; Данные записаны: LOG/ECU-"),
                 qPrintable(err[0]));
        // The session log was written before the end.
        QVERIFY(QFileInfo(m_dir.filePath("LOG/ECU.log")).size() > 0);
    }

    // report: one run from detection to the PDF, drawn by the sibling
    // program without a display; what was read is in it.
    void report_data()
    {
        QTest::addColumn<QStringList>("family");
        QTest::addColumn<QStringList>("said");
        // After detection the report shows the car's configuration with controller and
        // immobiliser.
        QTest::newRow("after detection")
            << QStringList{} << QStringList{"Конфигурация автомобиля", "Контроллер: Январь 5 EURO2", "Иммобилайзер:"};
        // With the family given, the report says that detection was not run.
        QTest::newRow("family given") << QStringList{"--family", "J51E2"}
                                      << QStringList{"Определение конфигурации не выполнялось"};
    }
    void report()
    {
        QFETCH(QStringList, family);
        QFETCH(QStringList, said);
        const QString pdf = m_dir.filePath("report.pdf");
        // Removed first, so a PDF left by the other row cannot pass the checks.
        QFile::remove(pdf);
        // Two seconds of live values are read before the PDF is drawn.
        const Ran r = runCli(m_dir.path(), QStringList{"--port", "sim"} + family
                                               + QStringList{"report", pdf, "--duration", "2"});
        QVERIFY2(r.status == 0, qPrintable(QString("status %1\n%2%3").arg(r.status).arg(r.out, r.err)));
        QVERIFY(r.out.contains("Отчёт записан в файл " + pdf));
        QFile f(pdf);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The file begins with the PDF signature.
        QCOMPARE(f.read(5), QByteArray("%PDF-"));
        if (QStandardPaths::findExecutable("pdftotext").isEmpty())
            QSKIP("pdftotext is not installed");
        testing::Child text;
        QVERIFY(text.start("pdftotext", {"-raw", pdf, "-"}));
        QVERIFY(text.waitForFinished(10000));
        const QString t = QString::fromUtf8(text.readAllStandardOutput()).simplified();
        // Texts both rows share: family, serial, a code, a value caption, the charts and the pass
        // rate.
        said << "Диагностика ЭБУ Январь 5.1 E2" << "1124K05A07123456" << "P0171 Система слишком бедная"
             << "Скорость вращения двигателя (об/мин)" << "Графики за последние" << "Проходов в секунду:";
        for (const QString &s : said)
            QVERIFY2(t.contains(s), qPrintable(s + " not in:\n" + t));
    }

    // Ctrl-C mid-session: the session ends as its stop button ends it (a
    // StopCommunication, the log closed) and the status says done.
    void interrupted()
    {
        testing::Child p;
        p.setWorkingDirectory(m_dir.path());
        // Plain live output, one line per pass, on the default interval.
        QVERIFY(p.start(QStringLiteral(MORVANE_CLI_PATH), {"--port", "sim", "--family", "J51E2", "live"}));
        int lines = 0;
        // Two lines read show the session is running before the interrupt.
        while (lines < 2 && p.waitForLine(30000)) {
            p.readLine();
            ++lines;
        }
        QCOMPARE(lines, 2);
        p.kill(SIGINT);
        // The session must close within 5 s of Ctrl-C.
        QVERIFY(p.waitForFinished(5000));
        QVERIFY(p.exitedNormally());
        QCOMPARE(p.exitCode(), 0);
        QFile log(m_dir.filePath("LOG/ECU.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray text = log.readAll();
        // The last request of the log is the StopCommunication.
        const int last = text.lastIndexOf("81 10 f1 ");
        QVERIFY(last > 0);
        QCOMPARE(text.mid(last, 12), QByteArray("81 10 f1 82 "));
    }

    // The same car through kline-sim on a pty, as over a real cable; and a
    // car whose engine unit never answers.
    void throughKlineSim_data()
    {
        QTest::addColumn<QString>("vehicle");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out");
        QTest::newRow("default car") << QString() << 0 << "P0171";
        // A car file whose engine unit never answers: codes fail with status 1, and the empty out
        // string matches any stdout.
        QTest::newRow("no engine unit") << QString(MORVANE_VEHICLES_DIR "/aps6.vehicle") << 1 << QString();
    }
    void throughKlineSim()
    {
        QFETCH(QString, vehicle);
        QFETCH(int, status);
        QFETCH(QString, out);
        // Starts the simulator as a separate process on a pty; the default car when no file is
        // given.
        testing::SimProcess sim(vehicle.isEmpty() ? QStringList{} : QStringList{vehicle});
        const QByteArray pty = sim.slavePath();
        // The pty path must look like a device before the binary is pointed at it.
        QVERIFY2(pty.startsWith("/dev/"), pty.constData());
        const Ran r = runCli(m_dir.path(), {"--port", QString::fromLatin1(pty), "--family", "J51E2", "codes"});
        QVERIFY2(r.status == status, qPrintable(QString::number(r.status) + r.err));
        QVERIFY2(r.out.contains(out), qPrintable(r.out));
    }

    // An adapter that is not there or does not answer ends every command
    // with status 3 and one message, whichever adapter was chosen; a live
    // run through an adapter that cuts every answer (no ATAL) prints no
    // line and is no success.
    void adapterFailures_data()
    {
        QTest::addColumn<QStringList>("sim");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("err");
        // The adapter is chosen on the command line; the other rows use the plain cable.
        const QStringList elm{"--adapter", "elm327"};
        const QStringList j51{"--family", "J51E2"};
        // A plain-cable simulator gives no adapter answers, so choosing the adapter ends with
        // status 3.
        QTest::newRow("ELM327 chosen, detect on a cable")
            << QStringList{} << elm + QStringList{"detect"} << 3 << "адаптер не отвечает";
        QTest::newRow("ELM327 chosen, live on a cable")
            << QStringList{} << elm + j51 + QStringList{"live", "--duration", "1"} << 3 << "адаптер не отвечает";
        // The simulator is given a car file holding only "no-adapter", so nothing answers on the
        // line.
        QTest::newRow("cable, no adapter on the line")
            << QStringList{"no-adapter"} << j51 + QStringList{"ident"} << 3 << "Нет ответа";
        // The simulator plays the adapter but lacks the AL command, so every long answer is cut
        // and live ends with status 1.
        QTest::newRow("live, every answer cut")
            << QStringList{"--elm327", "--lacks", "AL"} << elm + j51 + QStringList{"live", "--duration", "2"} << 1
            << "ни один ответ с параметрами не пришёл целиком";
    }
    void adapterFailures()
    {
        QFETCH(QStringList, sim);
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, err);
        QTemporaryFile vehicle;
        // The no-adapter row writes its car file here and passes that file's name to the simulator
        // instead.
        if (sim == QStringList{"no-adapter"}) {
            QVERIFY(vehicle.open());
            vehicle.write("no-adapter\n");
            vehicle.close();
            sim = QStringList{vehicle.fileName()};
        }
        testing::SimProcess kline(sim);
        const QByteArray pty = kline.slavePath();
        QVERIFY2(pty.startsWith("/dev/"), pty.constData());
        // A 30 s bound, shorter than the default, since these runs fail on timeouts of their own.
        const Ran r = runCli(m_dir.path(), QStringList{"--port", QString::fromLatin1(pty)} + args, 30000);
        QVERIFY2(r.status == status, qPrintable(QString::number(r.status) + r.err));
        // The message appears exactly once.
        QCOMPARE(r.err.count(err), 1);
        // A failed run prints nothing on stdout.
        if (status != 0)
            QVERIFY2(r.out.trimmed().isEmpty(), qPrintable(r.out));
    }

    // Generic OBD-II of a car outside the tables, through kline-sim: each
    // value and code carries its PID or code, its number and its sender.
    void obdThroughKlineSim_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QStringList>("keys"); // of the first item of the list `list`, or of the object itself
        QTest::addColumn<QString>("list");
        // A tenth of a second: one pass is enough to see the values.
        QTest::newRow("live") << QStringList{"live", "--duration", "0.1"} << "live"
                              << QStringList{"pid", "value", "unit", "text", "ecu"} << "values";
        QTest::newRow("codes") << QStringList{"codes"} << "codes" << QStringList{"code", "status", "ecu", "text"}
                               << "codes";
    }
    void obdThroughKlineSim()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, type);
        QFETCH(QStringList, keys);
        QFETCH(QString, list);
        // The simulator runs a generic OBD-II car over fast-init KWP.
        testing::SimProcess sim({QStringLiteral("obd_kwp_fast")});
        const QByteArray pty = sim.slavePath();
        QVERIFY2(pty.startsWith("/dev/"), pty.constData());
        const Ran r =
            runCli(m_dir.path(), QStringList{"--port", QString::fromLatin1(pty), "--family", "OBD2", "--json"} + args);
        QVERIFY2(r.status == 0, qPrintable(QString::number(r.status) + r.err));
        const QList<QJsonObject> objects = r.objects();
        QVERIFY(!objects.isEmpty());
        const QJsonObject o = objects.first();
        QCOMPARE(o["type"].toString(), type);
        const QJsonArray items = o[list].toArray();
        QVERIFY(!items.isEmpty());
        const QJsonObject item = items.first().toObject();
        for (const QString &k : keys)
            QVERIFY2(item.contains(k), qPrintable(k));
        // The first item comes from the engine at address 10.
        QCOMPARE(item["ecu"].toString(), QString("10"));
        if (type == "live") {
            QVERIFY(item["value"].isDouble());
            // The PID is two hex characters.
            QCOMPARE(item["pid"].toString().size(), 2);
            // The gearbox answers the same request beside the engine.
            bool gearbox = false;
            // Some value comes from address 18, the gearbox answering beside the engine.
            for (const QJsonValue &v : items)
                gearbox = gearbox || v.toObject()["ecu"].toString() == "18";
            QVERIFY(gearbox);
        } else {
            // The first code is P0301, stored.
            QCOMPARE(item["code"].toString(), QString("P0301"));
            QCOMPARE(item["status"].toString(), QString("stored"));
        }
    }

    // Two programs on one port: the second (morvane-cli) is told who holds
    // it and ends with the port's status, the first goes on undisturbed.
    void aPortAnotherProgramHolds()
    {
        testing::SimProcess sim(QStringList{});
        const QByteArray pty = sim.slavePath();
        QVERIFY2(pty.startsWith("/dev/"), pty.constData());
        // Gives the link the pty as its port, with every other setting left at its default.
        struct Settings : LinkSettingsSource {
            LinkSettings s;
            LinkSettings linkSettings() const override { return s; }
        } settings;
        settings.s.port = QString::fromLatin1(pty);
        TCOMPortFunc first;
        first.SetSettingsSource(&settings);
        // The port is opened and communication started in this process, so the port is held while
        // the binary runs.
        QCOMPARE(first.OpenPort(), TCOMPortFunc::kOpened);
        QVERIFY(first.StartCommunication(0x10));

        const Ran r = runCli(m_dir.path(), {"--port", settings.s.port, "--family", "J51E2", "codes"}, 20000);
        // The binary ends with the port's status 3, and its message names this test program as the
        // holder.
        QCOMPARE(r.status, 3);
        QVERIFY2(r.err.contains(QStringLiteral("Порт занят другой программой: tst_cli")), qPrintable(r.err));

        const uint8_t id[] = {0x1A, 0x90};
        // The first holder still gets an answer after the other program gave up: it was not
        // disturbed.
        QVERIFY(first.Exchange(0x10, id, 2).answered());
        first.ClosePort();
        // The settings object is local, so it is detached before it goes out of scope.
        first.SetSettingsSource(nullptr);
    }

    // detect --json says what the main window's configuration panel shows
    // for the same car.
    void detectAsTheWindowShows()
    {
        const Ran r = runCli(m_dir.path(), {"--port", "sim", "--json", "detect"});
        QCOMPARE(r.status, 0);
        conforms(r);
        // value(0) gives an empty object when nothing was printed, which then fails the type
        // check.
        const QJsonObject cli = r.objects().value(0);
        QCOMPARE(cli["type"].toString(), QString("detect"));

        // The window on the simulated car of this process: no option.cfg
        // here, so the settings in force name the simulator (no USB cable).
        const QString old = QDir::currentPath();
        // The working folder holds no option.cfg, so the settings in force name the simulator.
        QVERIFY(QDir::setCurrent(m_dir.path()));
        QStringList boxes;
        // Every message box is recorded and answered Ok at once, so nothing waits for a click.
        platform::setMessageHook([&](const QString &, const QString &text, platform::MsgIcon) {
            boxes << text;
            return platform::kOk;
        });
        CreateAllWindows(ComPort);
        QCOMPARE(ComPort.Settings().port, kSimulatorPort);
        // Runs detection as the main window does; the wait below lasts until every worker on the
        // port has stopped.
        StartDefineEcu(ComPort, MainForm);
        QTRY_VERIFY_WITH_TIMEOUT(!AnyWorkerRunning(ComPort), 60000);
        // The window's own labels, by the names its layout gives them.
        auto label = [](const char *name) { return MainForm->findChild<QLabel *>(name)->text().trimmed(); };
        const QJsonObject engine = cli["engine"].toObject();
        QCOMPARE(cli["vehicle"].toString(), label("Label9"));
        QCOMPARE(cli["model"].toString(), label("Label16"));
        QCOMPARE(engine["controller"].toString(), label("Label11"));
        QCOMPARE(engine["serial"].toString(), label("Label12"));
        QCOMPARE(engine["firmware"].toString(), label("Label14"));
        const QJsonArray units = cli["equipment"].toArray();
        // For each of the six units, in order, the label shown when that unit was found.
        const char *const marks[] = {"YesIMMO", "YesEL", "YesSAUO", "YesEUR", "YesABS", "YesPB"};
        QCOMPARE(units.size(), 6);
        for (int i = 0; i < 6; ++i) {
            const QJsonObject u = units[i].toObject();
            // For unit i the model is in Label17+i and the value in Label29+i: unit 0 uses
            // Label17, Label29 and YesIMMO.
            QCOMPARE(u["model"].toString(), label(qPrintable(QString("Label%1").arg(17 + i))));
            QCOMPARE(u["value"].toString(), label(qPrintable(QString("Label%1").arg(29 + i))));
            // isVisibleTo asks about visibility within the window, whether or not the window
            // itself is on screen.
            QCOMPARE(u["found"].toBool(), MainForm->findChild<QLabel *>(marks[i])->isVisibleTo(MainForm));
        }
        // The windows, the message hook and the working folder are put back before the last check.
        DestroyAllWindows();
        platform::setMessageHook({});
        QDir::setCurrent(old);
        // Detection showed no message box.
        QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join('\n')));
    }
};

// Builds the test's main, which runs every private slot in order.
QTEST_MAIN(TestCli)
#include "tst_cli.moc"
