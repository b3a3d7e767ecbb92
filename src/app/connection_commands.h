#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "app/controller_feature.h"

class QAction;

namespace kestro {

// One step of the threaded port search, as the connection dialog shows it.
struct TPortSearchProgress {
    int Step = 0, Max = 0, Port = 0;
    bool Found = false;
    // Why the last port that would not open did not (PortOpenProblem); empty when all opened.
    std::string Problem;
};

// Connecting and ports: the search for a device, port changes, off-line mode, and what the
// controller does about the connection's state, failed connections and the session's errors.
class TConnectionCommands : public TControllerFeature {
public:
    explicit TConnectionCommands(TController& Controller);
    ~TConnectionCommands() override;

    void MarkDeviceOffline(bool Value, bool ModifyThread);
    void ActDeviceConnectExecute();
    void ActDeviceChangePortExecute(QAction* Sender);
    void ActDevicePortUpdatePerform();
    bool SearchPortInProgress() const { return FSearchRunning; }
    TPortSearchProgress SearchProgress() const;
    // Why the manager's port cannot be opened, for the status bar; empty when it can.
    QString PortProblem() const;

    // The ports found by the last listing.
    const QStringList& CommPaths() const { return FCommPaths; }
    // Replaces how ports are listed (tests).
    void SetPortLister(std::function<void(QStringList& Paths, QStringList& Names)> Lister) {
        FPortLister = std::move(Lister);
    }
    // Replaces the connection dialog (tests): runs until the search ends, false for Cancel.
    void SetSearchDialog(std::function<bool()> Dialog) { FSearchDialog = std::move(Dialog); }

    // The main tick's share: the port list, now and then.
    void PortListStep(std::uint64_t Now);
    // What follows a change of the connection's state.
    void ConnectionStateStep();
    // A connection lost for good: off-line, with the offer to retry.
    void ConnectionFailedStep();
    // Asks about the session's communication errors.
    void SessionErrorsStep();

private:
    void ListPorts(QStringList& Paths, QStringList& Names);
    void RunPortSearch();
    bool ShowSearchDialog();
    void AskReconnect(const QString& First);
    // After a connection attempt: on line with a device or its bootloader (the device thread to
    // run when a device answered), or off line (false).
    bool SettleConnection(bool& RestartThread);

    QStringList FCommPaths, FCommNames;
    std::function<void(QStringList&, QStringList&)> FPortLister;
    std::function<bool()> FSearchDialog;
    std::uint64_t FUpdateComPortsTickCount = 0;
    bool FPortUpdateRequired = false;
    bool FSemaphoreCommunicationErrors = false;

    // The port search: a thread tries the ports in order while the GUI shows the dialog.
    std::thread FSearchThread;
    std::atomic<bool> FSearchRunning{false};
    std::atomic<bool> FSearchCancel{false};
    std::atomic<int> FSearchStep{0}, FSearchMax{0}, FSearchPort{0};
    std::atomic<bool> FSearchFound{false};
    mutable std::mutex FSearchProblemLock;
    std::string FSearchProblem;  // under FSearchProblemLock
};

}  // namespace kestro
