// The desktop program: the main window connected to a Gas ECU.

#include <QApplication>

#include <cstdio>

#include "ui/program.h"

int main(int Argc, char** Argv) {
    QApplication App(Argc, Argv);
    // The name is set before the arguments are parsed.
    QApplication::setApplicationName("kestro");
#ifdef KESTRO_VERSION
    QApplication::setApplicationVersion(KESTRO_VERSION);
#endif
    kestro::TProgramOptions Options;
    QString Error;
    // Bad arguments print the error and the usage line to stderr and exit with status 2, before
    // any window or device link exists.
    if (!kestro::ParseProgramArguments(QApplication::arguments(), Options, Error)) {
        std::fprintf(stderr, "kestro: %s\nusage: kestro [--port PATH|NUMBER] [-ADAPTERONLY]\n", qPrintable(Error));
        return 2;
    }
    // Help prints the usage line to stdout and exits with status 0 without building the program.
    if (Options.Help) {
        std::printf("usage: kestro [--port PATH|NUMBER] [-ADAPTERONLY]\n");
        return 0;
    }
    kestro::TProgram Program(Options);
    // Valid fills Error when the program cannot run; Start is reached only after it succeeds.
    if (!Program.Valid(Error)) {
        std::fprintf(stderr, "kestro: %s\n", qPrintable(Error));
        return 2;
    }
    Program.Start();
    // Runs the event loop until the application quits; its return value becomes the exit status.
    return QApplication::exec();
}
