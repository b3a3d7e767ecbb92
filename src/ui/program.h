#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

#include "app/config.h"

namespace kestro {

class TBasePage;
class TCommon;
class TController;
class TDataRecorder;
class TFormMainRuvazoRaziz;
class TLogic;
class TManager;
class TPageModel;

// What the command line asks of the program.
struct TProgramOptions {
    QString Port;  // a device path or a port number; empty: the configured port
    bool AdapterOnly = false;
    bool Help = false;
};

// Reads the program's own arguments (Qt's were taken by the application). False with Error set
// for an argument it does not know or a --port without its value.
bool ParseProgramArguments(const QStringList& Arguments, TProgramOptions& Options, QString& Error);

// The whole program: common services, device manager, logic, controller, main window and its
// pages, made in that order and torn down in the reverse one. GUI thread only.
class TProgram {
public:
    // Folders: where the configuration lives (tests); the system's folders when none.
    explicit TProgram(const TProgramOptions& Options, std::optional<TConfigFolders> Folders = {});
    ~TProgram();
    TProgram(const TProgram&) = delete;
    TProgram& operator=(const TProgram&) = delete;

    // False, with Error set, when the port named on the command line cannot be used.
    bool Valid(QString& Error) const;
    // The main window's start; Show also shows it, which starts the controller's timer.
    void Start(bool Show = true);

    TManager& Manager() const { return *FManager; }
    TLogic& Logic() const { return *FLogic; }
    TController& Controller() const { return *FController; }
    TFormMainRuvazoRaziz& MainWindow() const { return *FMainWindow; }
    TDataRecorder& Recorder() const { return *FRecorder; }

private:
    void CreatePages();

    std::unique_ptr<TCommon> FCommon;
    std::unique_ptr<TManager> FManager;
    std::unique_ptr<TLogic> FLogic;
    // Made before the logic prepares itself (which gives it its channels), gone after the main
    // window (the recorder view lives in it and unregisters when it goes).
    std::unique_ptr<TDataRecorder> FRecorder;
    std::unique_ptr<TController> FController;
    std::unique_ptr<TFormMainRuvazoRaziz> FMainWindow;
    std::vector<std::unique_ptr<TBasePage>> FPages;
    TPageModel* FModelPage = nullptr;
    int FConfiguredPort = 0;
    int FPortOverride = 0;
    QString FPortError;
};

}  // namespace kestro
