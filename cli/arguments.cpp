// morvane-cli's words: the options and commands it takes, and its help.
#include "cli/cli.h"
#include "cli/output.h"
#include "history/place.h"

#include <QHash>

namespace cli {

namespace {

// ------------------------------------------------------------ arguments

const QStringList kCommands = {"ports", "check",       "detect", "ident",  "live",
                               "codes", "clear-codes", "raw",    "report", "history", "play"};

// Takes "--name=value" (which may leave an empty value) or "--name value", moving i onto the value
// word. The next word is taken whatever it is, so "--port --json" sets the port to "--json"; only
// a missing last word fails.
bool takeValue(const QStringList &words, int &i, const QString &name, QString *value, QString *error)
{
    const QString w = words[i];
    if (w.startsWith(name + '=')) {
        *value = w.mid(name.size() + 1);
        return true;
    }
    if (i + 1 >= words.size()) {
        *error = CliText::tr("у параметра %1 нет значения").arg(name);
        return false;
    }
    *value = words[++i];
    return true;
}

// The exact name or the name followed by "=", so "--portx" is not taken for --port and is later
// rejected as an unknown option.
bool isOption(const QString &w, const QString &name)
{
    return w == name || w.startsWith(name + '=');
}

// A whole number of milliseconds from `low` to `high`; what names it in the
// message ("интервал", "задержка").
bool takeMs(const QStringList &words, int &i, const QString &name, const QString &what, int low, int high, int *out,
            QString *error)
{
    QString v;
    if (!takeValue(words, i, name, &v, error))
        return false;
    // toInt refuses fractions and other text; both bounds are inclusive, so "--latency=100" passes
    // and "--interval 70000" fails.
    bool ok = false;
    *out = v.toInt(&ok);
    if (!ok || *out < low || *out > high) {
        *error = CliText::tr("%1 '%2': нужно число миллисекунд от %3 до %4").arg(what, v).arg(low).arg(high);
        return false;
    }
    return true;
}

} // namespace

// One pass from left to right: options may stand anywhere, the first other word is the command and
// any later ones go to args. The checks after the loop count intervalMs >= 0, durationS > 0, speed
// > 0 and non-empty strings as given, and refuse each option on a command it does not belong to.
bool ParseArguments(const QStringList &words, Options *o, QString *error)
{
    for (int i = 0; i < words.size(); ++i) {
        const QString &w = words[i];
        QString v;
        // Flags may repeat without error; a repeated valued option keeps its last value.
        if (w == "-h" || w == "--help") {
            o->help = true;
        } else if (w == "--version") {
            o->version = true;
        } else if (w == "--json") {
            o->json = true;
        } else if (w == "--lines") {
            o->lines = true;
        } else if (w == "--gaz") {
            o->gaz = true;
        } else if (w == "--no-init") {
            o->noInit = true;
        } else if (isOption(w, "--port")) {
            if (!takeValue(words, i, "--port", &o->port, error))
                return false;
            // "--port=" gives an empty name and is refused here rather than later at opening.
            if (o->port.isEmpty()) {
                *error = CliText::tr("пустое имя порта");
                return false;
            }
        } else if (isOption(w, "--adapter")) {
            if (!takeValue(words, i, "--adapter", &v, error))
                return false;
            // Set as soon as the value is read, before it is checked, so an unknown adapter still
            // marks it given before the parse fails.
            o->adapterGiven = true;
            if (v == "kline")
                o->adapter = AdapterKind::KLine;
            else if (v == "elm327")
                o->adapter = AdapterKind::Elm327;
            else {
                *error = CliText::tr("неизвестный адаптер '%1' (kline или elm327)").arg(v);
                return false;
            }
        } else if (isOption(w, "--lang")) {
            if (!takeValue(words, i, "--lang", &o->lang, error))
                return false;
            if (o->lang != "ru" && o->lang != "en") {
                *error = CliText::tr("неизвестный язык '%1' (ru или en)").arg(o->lang);
                return false;
            }
        } else if (isOption(w, "--family")) {
            if (!takeValue(words, i, "--family", &o->family, error))
                return false;
        } else if (isOption(w, "--interval")) {
            if (!takeMs(words, i, "--interval", CliText::tr("интервал"), 0, 60000, &o->intervalMs, error))
                return false;
        } else if (isOption(w, "--latency")) {
            if (!takeMs(words, i, "--latency", CliText::tr("задержка"), 0, 100, &o->latencyMs, error))
                return false;
        } else if (isOption(w, "--duration")) {
            if (!takeValue(words, i, "--duration", &v, error))
                return false;
            bool ok = false;
            o->durationS = v.toDouble(&ok);
            // Fractions are accepted ("0.5" passes); zero, a negative number or text that is not a
            // number are refused.
            if (!ok || o->durationS <= 0) {
                *error = CliText::tr("длительность '%1': нужно число секунд больше нуля").arg(v);
                return false;
            }
        } else if (isOption(w, "--history")) {
            if (!takeValue(words, i, "--history", &o->history, error))
                return false;
            o->historyGiven = true;
            // The place is parsed only to refuse a bad value early; the parsed result is dropped
            // and o->history keeps the text as typed.
            history::Place place;
            if (!history::parsePlace(o->history, &place, error))
                return false;
        } else if (isOption(w, "--car")) {
            if (!takeValue(words, i, "--car", &o->car, error))
                return false;
        } else if (isOption(w, "--export")) {
            if (!takeValue(words, i, "--export", &o->exportFile, error))
                return false;
        } else if (isOption(w, "--from")) {
            if (!takeValue(words, i, "--from", &o->from, error))
                return false;
        } else if (isOption(w, "--speed")) {
            if (!takeValue(words, i, "--speed", &v, error))
                return false;
            bool ok = false;
            o->speed = v.toDouble(&ok);
            // The speed must lie above 0 and at most 1000; this message is not passed through
            // CliText::tr.
            if (!ok || o->speed <= 0 || o->speed > 1000) {
                *error = QStringLiteral("скорость '%1': нужно число больше нуля (1 - как записано)").arg(v);
                return false;
            }
        } else if (isOption(w, "--csv")) {
            if (!takeValue(words, i, "--csv", &o->csv, error))
                return false;
        } else if (w.startsWith("--") && w.size() > 2) {
            *error = CliText::tr("неизвестный параметр '%1'").arg(w);
            return false;
        } else if (o->command.isEmpty()) {
            // "help" before any command sets help and is not taken as the command, so in "help
            // live" the command is live.
            if (w == "help") {
                o->help = true;
                continue;
            }
            // kCommands has no "help", so it can only be reached through the branch above.
            if (!kCommands.contains(w)) {
                *error = CliText::tr("неизвестная команда '%1'").arg(w);
                return false;
            }
            o->command = w;
        } else {
            o->args << w;
        }
    }
    // Help and version skip every later check, even with no command or with stray words.
    if (o->help || o->version)
        return true;
    if (o->command.isEmpty()) {
        *error = CliText::tr("не указана команда");
        return false;
    }
    // Only raw, report and play take words after the command; any other command with extra words
    // fails.
    const bool takesWords = o->command == "raw" || o->command == "report" || o->command == "play";
    if (!takesWords && !o->args.isEmpty()) {
        *error = CliText::tr("лишние слова после команды %1: %2").arg(o->command, o->args.join(' '));
        return false;
    }
    const bool live = o->command == "live";
    const bool report = o->command == "report";
    if (!live && o->lines) {
        *error = CliText::tr("--lines относится только к команде live");
        return false;
    }
    // The defaults of these three count as not given, so each present one ties the line to live or
    // report.
    if (!live && !report && (o->intervalMs >= 0 || o->durationS > 0 || !o->csv.isEmpty())) {
        *error = CliText::tr("--interval, --duration и --csv относятся только к командам live и report");
        return false;
    }
    if (o->command != "history" && (!o->car.isEmpty() || !o->exportFile.isEmpty())) {
        *error = CliText::tr("--car и --export относятся только к команде history");
        return false;
    }
    // report and play each need exactly one file name, no more and no fewer.
    if (report && o->args.size() != 1) {
        *error = CliText::tr("report: нужно одно имя файла отчёта");
        return false;
    }
    if (o->command == "play" && o->args.size() != 1) {
        *error = QStringLiteral("play: нужно одно имя файла записи");
        return false;
    }
    if (o->speed > 0 && o->command != "play") {
        *error = QStringLiteral("--speed относится только к команде play");
        return false;
    }
    if (!o->from.isEmpty() && !report) {
        *error = QStringLiteral("--from относится только к команде report");
        return false;
    }
    // raw needs at least the address and one byte; their form is not checked here.
    if (o->command == "raw" && o->args.size() < 2) {
        *error = CliText::tr("raw: нужны адрес блока и хотя бы один байт запроса");
        return false;
    }
    return true;
}

QString HelpText(const QString &command)
{
    // Built once on first use; QT_TRANSLATE_NOOP only marks the texts for translation, which
    // happens at lookup through CliText::tr, and the unmarked play text has no translation, so tr
    // returns it as written.
    static const QHash<QString, const char *> perCommand = {
        {"ports", QT_TRANSLATE_NOOP("CliText", "morvane-cli ports\n"
                                               "  Последовательные порты компьютера: устройство, микросхема, драйвер,\n"
                                               "  имена в /dev/serial/by-id.\n")},
        {"check", QT_TRANSLATE_NOOP("CliText", "morvane-cli [--port PORT] check\n"
                                               "  Проверка адаптера: доступ к порту, задержка USB, эхо, пробуждение\n"
                                               "  блока управления двигателем. Каждая строка - одна находка.\n")},
        {"detect", QT_TRANSLATE_NOOP("CliText", "morvane-cli [--port PORT] [--gaz] detect\n"
                                                "  Определение комплектации автомобиля, как в главном окне. --gaz:\n"
                                                "  автомобиль ГАЗ. Журнал: LOG/define.log.\n")},
        {"ident", QT_TRANSLATE_NOOP("CliText", "morvane-cli [--port PORT] [--family NAME] ident\n"
                                               "  Паспорт блока управления двигателем и паспорт автомобиля.\n")},
        {"live",
         QT_TRANSLATE_NOOP(
             "CliText",
             "morvane-cli [--port PORT] [--family NAME] live [--interval MS] [--duration S] [--csv FILE] [--lines]\n"
             "  Текущие параметры двигателя до Ctrl-C или до конца --duration. На\n"
             "  терминале - таблица, обновляемая на месте (значение, единица, мин.,\n"
             "  макс., коды неисправностей); в канал или файл - одна строка на цикл\n"
             "  опроса, как и с --lines. --interval: интервал между запросами (мс).\n"
             "  --csv: записи в этот файл (иначе LOG/ECU-<время>.csv).\n")},
        {"codes", QT_TRANSLATE_NOOP("CliText", "morvane-cli [--port PORT] [--family NAME] codes\n"
                                               "  Коды неисправностей с описаниями.\n")},
        {"clear-codes", QT_TRANSLATE_NOOP("CliText", "morvane-cli [--port PORT] [--family NAME] clear-codes\n"
                                                     "  Коды неисправностей, их стирание и коды после стирания.\n")},
        {"report",
         QT_TRANSLATE_NOOP("CliText",
                           "morvane-cli [--port PORT] [--family NAME] report FILE.pdf [--duration S] [--interval MS]\n"
                           "  Отчёт о диагностике в PDF, как кнопка \"Отчёт\" окна ЭБУ: определение\n"
                           "  комплектации (если не указан --family), паспорта, коды неисправностей\n"
                           "  и S секунд текущих параметров (по умолчанию 10) с графиками.\n"
                           "  Рисует программа morvane-cli-report из той же папки, без дисплея.\n")},
        {"history",
         QT_TRANSLATE_NOOP("CliText",
                           "morvane-cli [--history URL|FILE|off] history [--car VIN|SERIAL] [--export FILE.json]\n"
                           "  История автомобилей: автомобили, последний визит первым; с --car -\n"
                           "  визиты автомобиля с кодами (read, cleared, returned - вернулся после\n"
                           "  стирания) и статистикой параметров. --export: вся история автомобиля\n"
                           "  (без --car - всех) в файл JSON.\n")},
        // Not translated yet: printed as it stands in either language.
        {"play", "morvane-cli [--family NAME] play FILE [--speed N] [--json]\n"
                 "  Запись параметров (файл CSV программы или журнал сеанса LOG/ECU.log)\n"
                 "  печатается, как live: строка на проход со временем записи, в конце\n"
                 "  минимум, максимум и среднее каждого параметра. --speed N: в N раз\n"
                 "  быстрее записанного (1 - как записано); без него - сразу. Порт не\n"
                 "  открывается. --family: для журнала, который не называет семейство.\n"
                 "  morvane-cli report FILE.pdf --from FILE: отчёт по записи без блока.\n"},
        {"raw", QT_TRANSLATE_NOOP("CliText", "morvane-cli [--port PORT] raw [--no-init] ADDR HEX...\n"
                                             "  Один запрос к блоку по адресу ADDR (две шестнадцатеричные цифры),\n"
                                             "  байты запроса HEX через пробел; печатается кадр ответа. Сначала\n"
                                             "  StartCommunication (81), после - StopCommunication (82), если не\n"
                                             "  указан --no-init.\n")},
    };
    // An empty or unknown command name falls through to the general usage text.
    if (perCommand.contains(command))
        return CliText::tr(perCommand.value(command));
    return CliText::tr(
        "Использование: morvane-cli [--port PORT] [--adapter kline|elm327] [--json] КОМАНДА [ПАРАМЕТРЫ]\n"
        "\n"
        "Команды:\n"
        "  ports                  последовательные порты компьютера\n"
        "  check                  проверка адаптера\n"
        "  detect                 определение комплектации автомобиля\n"
        "  ident                  паспорт ЭБУ двигателя и автомобиля\n"
        "  live [--interval MS] [--duration S] [--csv FILE] [--lines]\n"
        "                         текущие параметры двигателя: таблица на терминале,\n"
        "                         строка на цикл в канале или с --lines\n"
        "  codes                  коды неисправностей\n"
        "  clear-codes            стирание кодов неисправностей\n"
        "  raw ADDR HEX...        один запрос к блоку, печать кадра ответа\n"
        "  report FILE.pdf [--duration S]\n"
        "                         отчёт о диагностике ЭБУ двигателя в PDF\n"
        "  history [--car VIN|SERIAL] [--export FILE.json]\n"
        "                         история автомобилей и их визитов\n"
        "\n"
        "Параметры:\n"
        "  --port PORT            порт адаптера (/dev/ttyUSB0 ...), sim - симулятор\n"
        "                         автомобиля; по умолчанию порт из option.cfg\n"
        "  --adapter kline|elm327 вид адаптера (по умолчанию из option.adapter, иначе kline)\n"
        "  --latency MS           задержка порта, который сам её не сообщает (псевдотерминал,\n"
        "                         сетевой мост); по умолчанию из option.latency\n"
        "  --family NAME          семейство ЭБУ двигателя, как в окне выбора блока\n"
        "                         (\"Январь 5.1 E2\" или J51E2); иначе по определению;\n"
        "                         OBD2 - любой автомобиль по общему протоколу OBD-II\n"
        "                         (ident, live, codes, clear-codes)\n"
        "  --json                 один объект JSON на строку\n"
        "  --history URL|FILE|off где вести историю: postgresql://пользователь@сервер:порт/база,\n"
        "                         файл SQLite или off; иначе MORVANE_HISTORY, option.history,\n"
        "                         history.db в рабочей папке\n"
        "  --lang ru|en           язык текстов (по умолчанию язык локали, иначе русский)\n"
        "  --help                 эта справка; morvane-cli help КОМАНДА - о команде\n"
        "\n"
        "Код завершения: 0 - выполнено, 1 - блок не ответил или отказал,\n"
        "2 - ошибка в командной строке, 3 - порт не открылся или адаптер не отвечает.\n"
        "Ctrl-C завершает сеанс (StopCommunication, журнал закрыт). Журналы - в LOG/.\n");
}

} // namespace cli
