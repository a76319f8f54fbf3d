// kline-sim: the simulated vehicle on a pseudo-terminal.
//
//   kline-sim [--no-break-byte] [cable options] [vehicle-file]
//   kline-sim [--no-break-byte] [cable options] --replay session-log
//   kline-sim --elm327 | --elm327-clone | --elm327-500k | --stn [vehicle-file]
//
// Prints the slave path (/dev/pts/N) alone on its first line, then serves
// the vehicle (the default one without an argument) until SIGINT or SIGTERM.
// Point the program's port, or any K-line tool, at the printed path.
#include "sim/elm327.h"
#include "sim/ptyserver.h"
#include "sim/simline.h"
#include "sim/replay.h"
#include "sim/vehicle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The server the signal handler stops. It is set only while main serves, so a signal before or
// after that does nothing.
sim::PtyServer *g_server = nullptr;

// Installed by main for SIGINT and SIGTERM; it only asks the server to stop, and does nothing when
// no server is set.
void onSignal(int)
{
    if (g_server)
        g_server->requestStop();
}

const char kUsage[] = "usage: kline-sim [--no-break-byte] [--usb-latency MS] [--break KIND] [vehicle-file]\n"
                      "       kline-sim [--no-break-byte] [--usb-latency MS] [--break KIND] --replay session-log\n"
                      "       kline-sim --elm327 | --elm327-clone | --elm327-500k | --stn [vehicle-file]\n";

// The options that make the pty behave like a USB K-line cable. True when
// argv[*i] is one (its value taken too); *error says what is wrong with it.
bool cableOption(int argc, char **argv, int *i, sim::Cable *cable, std::string *error)
{
    const char *arg = argv[*i];
    const bool latency = !std::strcmp(arg, "--usb-latency");
    // Any other argument returns false, so main goes on to test its other options.
    if (!latency && std::strcmp(arg, "--break"))
        return false;
    // A cable option with no value still returns true, with the error set, so main reports it and
    // exits with 2 instead of taking the option for a file name.
    if (*i + 1 >= argc) {
        *error = std::string(arg) + " needs a value";
        return true;
    }
    // This consumes the value: *i moves onto it, and main's loop goes on with the argument after
    // it.
    const std::string value = argv[++*i];
    if (latency) {
        char *end = nullptr;
        const long ms = std::strtol(value.c_str(), &end, 10);
        // The whole value must be a base-10 number from 0 to 255. For example, "16" gives 16,
        // while "16ms" leaves end at 'm' and is refused, and so are "", "-1" and "300".
        if (value.empty() || *end || ms < 0 || ms > 255)
            *error = "--usb-latency takes 0..255 ms, not '" + value + "'";
        else
            cable->usbLatencyMs = int(ms);
        return true;
    }
    // A name breakFromName does not know leaves the cable's break unchanged and only sets the
    // error.
    if (const auto kind = sim::breakFromName(value))
        cable->breakKind = *kind;
    else
        *error = "--break takes fixed-200 or none, not '" + value + "'";
    return true;
}

const char *breakName(sim::Cable::Break b)
{
    // Gives the text for the stderr line that describes the cable. Timed, like any value not
    // listed, reaches the final return.
    switch (b) {
    case sim::Cable::Break::Fixed200:
        return "a fixed 200 ms break";
    case sim::Cable::Break::None:
        return "no break";
    case sim::Cable::Break::Timed:
        break;
    }
    return "a timed break";
}

// A file that is not there by the name given is looked for among the
// ready-made cars: those installed beside the program, then the source's.
QString findVehicle(const char *name)
{
    const QString given = QString::fromLocal8Bit(name);
    // A name that exists, or that contains a slash, is used as given, so a wrong path is reported
    // by the loader and not searched for.
    if (QFileInfo::exists(given) || given.contains(QLatin1Char('/')))
        return given;
    const QString exeDir = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).path();
    // The directory beside the program is searched before the one fixed at build time. In each,
    // the name as given comes before the name with .vehicle, and the first regular file wins:
    // detect_m73_priora can resolve to share/morvane/vehicles/detect_m73_priora.vehicle.
    for (const QString &dir : {exeDir + QStringLiteral("/../share/morvane/vehicles"), QStringLiteral(MORVANE_VEHICLES_DIR)}) {
        for (const QString &file : {given, given + QStringLiteral(".vehicle")}) {
            const QString path = QDir(dir).filePath(file);
            if (QFileInfo(path).isFile())
                return QDir::cleanPath(path);
        }
    }
    // With no match the name comes back unchanged, so the load error names what the user typed.
    return given;
}

void help()
{
    std::fputs(kUsage, stdout);
    std::fprintf(stdout, "Serves a simulated K-line vehicle on a pseudo-terminal and prints its path.\n"
                         "Without a file the built-in default vehicle is used. A name that is not a\n"
                         "file is looked for among the ready-made cars (share/morvane/vehicles beside\n"
                         "the program), with or without .vehicle: kline-sim detect_m73_priora\n"
                         "kline-sim obd_kwp_fast is a car that speaks generic OBD-II only: an engine\n"
                         "(10) and a gearbox (18) answer the functional address 33 (C1 33 F1 81\n"
                         "wakes both), each from its own address.\n"
                         "\n"
                         "Every byte written is echoed one byte time (about 1 ms) after it arrives;\n"
                         "a unit answers after its P2 (25 ms unless the vehicle file says).\n"
                         "\n"
                         "A pty cannot carry the break of the wake-up pulse. By default every\n"
                         "StartCommunication (81 tt F1 81 cs) is taken as woken, and:\n"
                         "  - written in one go, as Morvane writes its frames, it gets one 0x00\n"
                         "    before its echo: the byte an adapter reads for the break;\n"
                         "  - written a byte at a time (a tester that makes its own break, flushes\n"
                         "    and checks each echo), it gets its echoes and nothing before them;\n"
                         "  - a 0x00 the tester writes itself is echoed like any byte, and the\n"
                         "    frame after it gets no second one.\n"
                         "\n"
                         "  --no-break-byte  for testers that make the wake-up themselves by writing\n"
                         "                   0x00 at a low baud rate: that 0x00 is the break for the\n"
                         "                   frame after it, a StartCommunication without it is not\n"
                         "                   answered, and no 0x00 is put before any echo\n"
                         "  --usb-latency MS like a USB cable whose chip has a latency timer of MS ms\n"
                         "                   (an FTDI's default is 16): echoes and answers are handed\n"
                         "                   over in lumps every MS ms, at once when 62 bytes wait\n"
                         "  --break KIND     a cable whose chip cannot time a break. fixed-200: any\n"
                         "                   break is a 200 ms pulse; a pty shows no break, so a\n"
                         "                   StartCommunication written in one go is taken to follow\n"
                         "                   one begun 50 ms before it: its 0x00 and echo come 150 ms\n"
                         "                   late and no unit answers. none: the break does nothing;\n"
                         "                   either way only the tester's own 0x00 (sent at a low baud\n"
                         "                   rate) wakes a unit, as with --no-break-byte\n"
                         "  --replay LOG     answer as the car of a session log did (LOG/ECU.log,\n"
                         "                   LOG/define.log, ...): each request gets the answers the\n"
                         "                   log recorded for it, in order, after the recorded time\n"
                         "                   kept within P2: 25..45 ms, so that its first byte is in\n"
                         "                   by P2 max (50 ms); where the log shows a response-\n"
                         "                   pending frame and a longer time, that frame comes\n"
                         "                   within P2 and the answer at the recorded time;\n"
                         "                   a request the log never saw gets 7F sid 11\n"
                         "  --elm327         an emulated ELM327 v2.1 (38400 baud) in front of the\n"
                         "                   vehicle: AT commands, protocol 5 (KWP, fast init),\n"
                         "                   text answers ended by the '>' prompt; 5 ms between\n"
                         "                   the bytes it sends on the K-line, answers cut to\n"
                         "                   seven data bytes until ATAL, ATBRD up to 500000 baud\n"
                         "  --elm327-clone   the same as a v1.5 clone without ATFI, ATWM and ATBRD\n"
                         "  --elm327-500k    a USB clone (v1.5) fixed at 500000 baud that says\n"
                         "                   nothing until it has been asked ATI\n"
                         "  --stn            an STN chip (115200 baud): STI, STBR up to 2000000\n"
                         "                   baud, STIP4 for the gap between its K-line bytes\n"
                         "  --lacks CMDS     the emulated adapter answers '?' to these AT commands\n"
                         "                   (comma-separated, without AT): --lacks AL cuts every\n"
                         "                   answer to seven data bytes, as an adapter without ATAL\n"
                         "  -h, --help       this text\n");
}

// The emulated adapter on the pty, the vehicle's K-line behind it.
int serveElm(sim::PtyServer &server, const sim::ElmModel &model)
{
    // The adapter sits between the pty and a SimLine on the server's vehicle, and the server
    // serves the adapter instead of running its own loop.
    sim::Elm327Line adapter(std::make_unique<sim::SimLine>(server.vehicle()), model);
    std::fprintf(stderr, "kline-sim: behind an emulated %s\n", model.banner.constData());
    return server.serve(adapter);
}

} // namespace

int main(int argc, char **argv)
{
    auto breakByte = sim::PtyServer::BreakByte::Inserted;
    const char *file = nullptr;
    bool replay = false;
    // Becomes false after "--"; from then on every argument is taken as the file, even one that
    // starts with '-'.
    bool options = true;
    sim::Cable cable;
    std::optional<sim::ElmModel> elm;
    std::set<QByteArray> lacks;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (options && (!std::strcmp(arg, "-h") || !std::strcmp(arg, "--help"))) {
            help();
            return 0;
        }
        // A fresh error for each argument, so that an empty error means the cable option was
        // accepted.
        std::string cableError;
        // cableOption may move i past the option's value.
        if (options && cableOption(argc, argv, &i, &cable, &cableError)) {
            if (!cableError.empty()) {
                std::fprintf(stderr, "kline-sim: %s\n%s", cableError.c_str(), kUsage);
                return 2;
            }
        } else if (options && !std::strcmp(arg, "--elm327")) {
            // Several adapter options may be given; the last one wins.
            elm = sim::ElmModel::genuine();
        } else if (options && !std::strcmp(arg, "--elm327-clone")) {
            elm = sim::ElmModel::clone();
        } else if (options && !std::strcmp(arg, "--elm327-500k")) {
            elm = sim::ElmModel::usb500k();
        } else if (options && !std::strcmp(arg, "--stn")) {
            elm = sim::ElmModel::stnChip();
        } else if (options && !std::strcmp(arg, "--lacks")) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "kline-sim: --lacks takes AT commands, such as AL,S0\n%s", kUsage);
                return 2;
            }
            // The list is uppercased, split at commas and trimmed, and empty items are dropped:
            // "al, s0," gives AL and S0. Repeated --lacks options add to the same set.
            for (const QByteArray &c : QByteArray(argv[++i]).toUpper().split(','))
                if (!c.trimmed().isEmpty())
                    lacks.insert(c.trimmed());
        } else if (options && !std::strcmp(arg, "--no-break-byte")) {
            breakByte = sim::PtyServer::BreakByte::FromTester;
        } else if (options && !std::strcmp(arg, "--replay")) {
            replay = true;
        } else if (options && !std::strcmp(arg, "--")) {
            options = false;
        } else if ((options && arg[0] == '-' && arg[1] != '\0') || file) {
            std::fprintf(stderr, "kline-sim: unexpected argument '%s'\n%s", arg, kUsage);
            return 2;
        } else {
            file = arg;
        }
    }

    // This is checked after the loop, so --lacks may come before or after the adapter option.
    if (!lacks.empty() && !elm) {
        std::fprintf(stderr, "kline-sim: --lacks is for an emulated adapter (--elm327, --stn, ...)\n%s", kUsage);
        return 2;
    }
    if (elm)
        elm->missing.insert(lacks.begin(), lacks.end());
    // The emulated adapter talks to the pty itself: no K-line cable of ours
    // stands between.
    if (elm && cable != sim::Cable{}) {
        std::fprintf(stderr, "kline-sim: --usb-latency and --break are for the K-line cable, not --elm327\n%s",
                     kUsage);
        return 2;
    }

    sim::VehicleDesc desc;
    if (replay) {
        // With --replay the argument is the log's path as given; findVehicle is not used.
        if (!file) {
            std::fprintf(stderr, "kline-sim: --replay needs a session log\n%s", kUsage);
            return 2;
        }
        QFile log(QString::fromLocal8Bit(file));
        sim::ParseError error;
        std::optional<std::vector<sim::RecordedExchange>> exchanges;
        // A log that cannot be opened is reported through the same ParseError message as one that
        // does not parse.
        if (log.open(QIODevice::ReadOnly))
            exchanges = sim::parseSessionLog(log.readAll(), &error);
        else
            error = {0, log.errorString()};
        // Every failure to read the vehicle or the log exits with 2, like the argument errors.
        if (!exchanges) {
            std::fprintf(stderr, "kline-sim: %s: %s\n", file, qPrintable(error.toString()));
            return 2;
        }
        desc = sim::replayVehicle(*exchanges);
        std::fprintf(stderr, "kline-sim: replaying %zu exchange(s) of %s\n", exchanges->size(), file);
    } else if (file) {
        sim::ParseError error;
        const auto loaded = sim::VehicleDesc::load(findVehicle(file), &error);
        if (!loaded) {
            std::fprintf(stderr, "kline-sim: %s: %s\n", file, qPrintable(error.toString()));
            return 2;
        }
        desc = *loaded;
    } else {
        desc = sim::VehicleDesc::defaultVehicle();
    }

    // The pty server is built over the vehicle with the chosen break-byte mode, cable and a rate
    // of 10400 baud.
    sim::PtyServer server(sim::Vehicle::create(desc), breakByte, 10400, cable);
    std::string error;
    // A failure to open the pty exits with 1, apart from the 2 used for argument and file errors.
    if (!server.open(&error)) {
        std::fprintf(stderr, "kline-sim: %s\n", error.c_str());
        return 1;
    }

    // The server is set before the handlers are installed, so a signal that arrives later finds
    // it.
    g_server = &server;
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // With SIGPIPE ignored, a write to a peer that has gone returns an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);

    // The path goes alone to stdout and is flushed at once, so a script reading the first line
    // gets it while the server runs; every other message goes to stderr.
    std::printf("%s\n", server.slavePath().c_str());
    std::fflush(stdout);
    std::fprintf(stderr, "kline-sim: serving %zu unit(s)%s%s on %s\n", desc.units.size(),
                 desc.noAdapter ? " without an adapter" : "",
                 breakByte == sim::PtyServer::BreakByte::FromTester ? ", woken by the tester's 0x00" : "",
                 server.slavePath().c_str());
    // The cable line is printed only when an option changed the cable.
    if (cable != sim::Cable{})
        std::fprintf(stderr, "kline-sim: cable with a %d ms USB latency and %s\n", cable.usbLatencyMs,
                     breakName(cable.breakKind));

    // The exit status is whatever the adapter's serve or the server's own run returns once a stop
    // is asked or serving ends.
    const int rc = elm ? serveElm(server, *elm) : server.run();
    // The server is cleared before it goes out of scope, so a late signal finds none.
    g_server = nullptr;
    return rc;
}
