// kline-sim: the simulated vehicle on a pseudo-terminal.
//
//   kline-sim [vehicle-file]
//
// Prints the slave path (/dev/pts/N) alone on its first line, then serves
// the vehicle (the default one without an argument) until SIGINT or SIGTERM.
// Point the program's port at the printed path.
#include "sim/ptyserver.h"
#include "sim/vehicle.h"

#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

sim::PtyServer *g_server = nullptr;

void onSignal(int)
{
    if (g_server)
        g_server->requestStop();
}

void usage(FILE *to)
{
    std::fprintf(to,
                 "usage: kline-sim [vehicle-file]\n"
                 "Serves a simulated K-line vehicle on a pseudo-terminal and prints its path.\n"
                 "Without a file the built-in default vehicle is used (" MORVANE_VEHICLES_DIR
                 "/default.vehicle).\n");
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 2) {
        usage(stderr);
        return 2;
    }
    if (argc == 2 && (!std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "--help"))) {
        usage(stdout);
        return 0;
    }

    sim::VehicleDesc desc;
    if (argc == 2) {
        sim::ParseError error;
        const auto loaded = sim::VehicleDesc::load(QString::fromLocal8Bit(argv[1]), &error);
        if (!loaded) {
            std::fprintf(stderr, "kline-sim: %s: %s\n", argv[1], qPrintable(error.toString()));
            return 2;
        }
        desc = *loaded;
    } else {
        desc = sim::VehicleDesc::defaultVehicle();
    }

    sim::PtyServer server(sim::Vehicle::create(desc));
    std::string error;
    if (!server.open(&error)) {
        std::fprintf(stderr, "kline-sim: %s\n", error.c_str());
        return 1;
    }

    g_server = &server;
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    std::printf("%s\n", server.slavePath().c_str());
    std::fflush(stdout);
    std::fprintf(stderr, "kline-sim: serving %zu unit(s)%s on %s\n", desc.units.size(),
                 desc.noAdapter ? " without an adapter" : "", server.slavePath().c_str());

    const int rc = server.run();
    g_server = nullptr;
    return rc;
}
