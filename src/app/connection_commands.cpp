/*
 * The code drives the device connection from the GUI: the Connect and Off-line actions, a port
 * list refreshed on a tick, and a port search. The search runs on its own thread while a modal
 * dialog polls its progress. The two threads share only the manager's port, the counters read with
 * load(), and FSearchProblem, which is guarded by FSearchProblemLock. Each command stops the
 * timers first, then decides between connected, bootloader or off-line in SettleConnection, then
 * restores the timers. The periodic steps read the manager's state to keep the caption, the status
 * and the off-line mode in line, and to ask about session errors.
 */
#include "app/connection_commands.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>

#include "app/common.h"
#include "app/config.h"
#include "app/controller.h"
#include "app/controls.h"
#include "app/dialogs.h"
#include "app/logic.h"
#include "app/translator.h"
#include "core/adapter/adapter_module.h"
#include "core/common/scope_exit.h"
#include "core/devices/manager.h"
#include "core/link/port_list.h"

namespace kestro {

namespace {

// Minimum gap between two port listings, in the units of the Now passed to PortListStep.
constexpr std::uint64_t PortListInterval = 2000;
// Pause in milliseconds between two ports tried by the search.
constexpr int SearchStepMs = 60;

}  // namespace

TConnectionCommands::TConnectionCommands(TController& Controller) : TControllerFeature(Controller) {
    Connect("ActDeviceConnect", [this] { ActDeviceConnectExecute(); });
    // The checked state is stored in the configuration, then applied with ModifyThread set: the
    // timer thread stops, or unchecking queues a reconnect.
    Connect("ActDeviceOffLine", [this] {
        const bool Off = Action("ActDeviceOffLine")->isChecked();
        Config().SetOfflineMode(Off);
        MarkDeviceOffline(Off, true);
    });
}

TConnectionCommands::~TConnectionCommands() {
    // Asks the search loop to stop before its next port and waits for the thread, so the thread
    // never outlives this object.
    FSearchCancel = true;
    if (FSearchThread.joinable()) FSearchThread.join();
}

// Example: with the next tick at 0, Now 5000 lists the ports and moves the next listing to 7000.
// The form is updated once for each request, including requests made elsewhere through
// FPortUpdateRequired.
void TConnectionCommands::PortListStep(std::uint64_t Now) {
    if (Now >= FUpdateComPortsTickCount) {
        ListPorts(FCommPaths, FCommNames);
        FUpdateComPortsTickCount = Now + PortListInterval;
        FPortUpdateRequired = true;
    }
    if (std::exchange(FPortUpdateRequired, false) && Form()) Form()->DevicePortUpdatePerform();
}

void TConnectionCommands::ListPorts(QStringList& Paths, QStringList& Names) {
    Paths.clear();
    Names.clear();
    // An installed lister replaces the system's port list.
    if (FPortLister) {
        FPortLister(Paths, Names);
    } else {
        std::vector<std::string> P, N;
        ListCommPorts(P, &N);
        for (const auto& S : P) Paths << QString::fromStdString(S);
        for (const auto& S : N) Names << QString::fromStdString(S);
    }
    // A port named on the command line is offered even where the system does not list it.
    const std::string Configured = PortPathForNumber(Config().ComPortNumber());
    if (!Configured.empty() && !Paths.contains(QString::fromStdString(Configured)) &&
        QFileInfo::exists(QString::fromStdString(Configured))) {
        Paths << QString::fromStdString(Configured);
        // Names is extended only when it already has entries, so it stays in step with Paths or
        // stays empty.
        if (!Names.isEmpty()) Names << QString();
    }
    FLogic.SetSearchPortNoComPorts(Paths.isEmpty());
}

void TConnectionCommands::AskReconnect(const QString& First) {
    const int Answer = Common().RetryCancelQuestion(First + "\n\n" + TrQ("Press Retry to reconnect."));
    // The reconnect is queued, so it runs after this call and the question box have returned.
    if (Answer == mrRetry) InvokeLater(this, [this] { ActDeviceConnectExecute(); });
}

TPortSearchProgress TConnectionCommands::SearchProgress() const {
    // The problem text is copied under its lock; the counters are read one by one.
    const std::lock_guard Lock(FSearchProblemLock);
    return {FSearchStep.load(), FSearchMax.load(), FSearchPort.load(), FSearchFound.load(), FSearchProblem};
}

QString TConnectionCommands::PortProblem() const {
    const TComMultiPort& Port = FLogic.Manager().ComPort();
    const int Code = Port.LastOpenError();
    // Code 0 means the last open succeeded, which gives an empty text.
    return Code == 0 ? QString() : QString::fromStdString(PortOpenProblem(Port.DevicePath(), Code));
}

// Runs on the search thread: it changes only the manager's port, never state of the windows.
void TConnectionCommands::RunPortSearch() {
    TManager& M = FLogic.Manager();
    std::vector<int> Numbers;
    // Paths for which PortNumberForName gives no positive number are not searched.
    for (const QString& Path : FCommPaths) {
        const int N = PortNumberForName(Path.toStdString());
        if (N > 0) Numbers.push_back(N);
    }
    // The port in use first.
    const int Orig = M.DevicePortNumber();
    auto It = std::find(Numbers.begin(), Numbers.end(), Orig);
    // Moves the port in use to the front and keeps the rest in order: {3,5,7} with 7 in use
    // becomes {7,3,5}.
    if (It != Numbers.end()) std::rotate(Numbers.begin(), It, It + 1);
    // Corrects the maximum that ActDeviceConnectExecute set from all paths to the number of ports
    // really searched.
    FSearchMax = static_cast<int>(Numbers.size());
    for (int N : Numbers) {
        // Cancel is checked only between ports; a port being opened finishes first.
        if (FSearchCancel) break;
        FSearchPort = N;
        M.ChangePort(N, true);
        // Only the latest open failure is kept, under the lock, because the dialog reads it from
        // the GUI thread.
        if (const int Code = M.ComPort().LastOpenError()) {
            const std::lock_guard Lock(FSearchProblemLock);
            FSearchProblem = PortOpenProblem(PortPathForNumber(N), Code);
        }
        ++FSearchStep;
        if (M.DeviceCompatible() || M.BootloaderMode()) {
            FSearchFound = true;
            break;
        }
        TDeviceCommands::Pause(std::chrono::milliseconds(SearchStepMs));
    }
    // Nothing found: the manager goes back to the port it had before the search.
    if (!FSearchFound && Orig > 0 && M.DevicePortNumber() != Orig) M.ChangePort(Orig, false);
    // Cleared last, after the port is back, so the dialog closes only once the manager is settled.
    FSearchRunning = false;
}

bool TConnectionCommands::ShowSearchDialog() {
    // An installed FSearchDialog replaces the dialog and gives the result.
    if (FSearchDialog) return FSearchDialog();
    QDialog Dlg(QApplication::activeWindow());
    Dlg.setObjectName("TDlgConnection");
    Dlg.setWindowTitle(TrQ("Device connection"));
    auto* Layout = new QVBoxLayout(&Dlg);
    auto* Label = new QLabel(&Dlg);
    auto* Bar = new QProgressBar(&Dlg);
    Bar->setAccessibleName(TrQ("Search progress"));
    auto* Cancel = new QPushButton(TrQ("Cancel"), &Dlg);
    Layout->addWidget(Label);
    Layout->addWidget(Bar);
    Layout->addWidget(Cancel, 0, Qt::AlignRight);
    Dlg.setMinimumWidth(360);
    QObject::connect(Cancel, &QPushButton::clicked, &Dlg, &QDialog::reject);
    QTimer Poll;
    Poll.setInterval(50);
    // Every 50 ms. The end of the search accepts the dialog, so exec returns true; Cancel rejects
    // it, so exec returns false.
    QObject::connect(&Poll, &QTimer::timeout, &Dlg, [&] {
        if (!FSearchRunning) {
            Dlg.accept();
            return;
        }
        const TPortSearchProgress P = SearchProgress();
        QString Text = QString("%1 (%2)").arg(TrQ("Searching for device"),
                                              QString::fromStdString(PortPathForNumber(P.Port)));
        if (FLogic.Manager().InitCommunicationInProgress() && FLogic.Manager().DeviceCompatible())
            Text = QString("%1 (%2)\n%3").arg(TrQ("Device found"),
                                               QString::fromStdString(PortPathForNumber(P.Port)),
                                               TrQ("Reading settings..."));
        else if (!P.Problem.empty())
            Text += "\n" + QString::fromStdString(P.Problem);
        Label->setText(Text);
        // The maximum is kept at 1 or more, because a maximum of 0 would make QProgressBar show a
        // busy bar.
        Bar->setMaximum(std::max(1, P.Max));
        Bar->setValue(P.Step);
        if (Form())
            if (QLabel* L = Form()->GetStatusLabelDeviceSearching()) L->setText(Text.section('\n', 0, 0));
    });
    Poll.start();
    return Dlg.exec() == QDialog::Accepted;
}

void TConnectionCommands::ActDeviceConnectExecute() {
    // A search already running ignores a second request.
    if (FSearchRunning) return;
    TManager& M = FLogic.Manager();
    bool Main = false, Thread = false;
    // StopTimers reports whether the main timer and the timer thread were running; Thread decides
    // the thread's restart below.
    FLogic.StopTimers(Main, Thread, this);
    // Between steps: a reconfiguration of the modules may still run on the command service.
    FLogic.Commands().Exclusive([&M] {
        M.SetDeviceCompatible(false);
        M.SetBootloaderMode(false);
        M.SetOffLineMode(false);
    });
    Action("ActDeviceOffLine")->setChecked(false);
    if (Form()) Form()->ShowStatusLabel();
    ListPorts(FCommPaths, FCommNames);

    if (!FCommPaths.isEmpty()) {
        // The previous thread is joined first, because assigning to a joinable std::thread calls
        // std::terminate.
        if (FSearchThread.joinable()) FSearchThread.join();
        FSearchCancel = false;
        FSearchFound = false;
        FSearchStep = 0;
        FSearchMax = static_cast<int>(FCommPaths.size());
        {
            const std::lock_guard Lock(FSearchProblemLock);
            FSearchProblem.clear();
        }
        FSearchRunning = true;
        FSearchThread = std::thread([this] { RunPortSearch(); });
        // On Cancel the loop is told to stop; the join below waits until it notices.
        if (!ShowSearchDialog()) FSearchCancel = true;
        FSearchThread.join();
        // The search thread only moved the manager; the configuration follows here.
        Config().SetComPortNumber(M.DevicePortNumber());
        FPortUpdateRequired = true;
    }
    // Starts as "the thread was running"; SettleConnection sets it when a compatible device
    // answers.
    bool RestartThread = Thread;
    if (!SettleConnection(RestartThread)) {
        // On failure only the main timer comes back; the timer thread stays stopped.
        FLogic.RestoreTimers(true, false, this);
        QString Text = FCommPaths.isEmpty() ? TrQ("No COM ports found. Switching to OFF-LINE mode.")
                                            : TrQ("Program is unable to connect with device. Switching to OFF-LINE mode.");
        if (const std::string Problem = SearchProgress().Problem; !Problem.empty())
            Text += "\n\n" + QString::fromStdString(Problem);
        AskReconnect(Text);
        return;
    }
    FLogic.RestoreTimers(true, RestartThread, this);
}

void TConnectionCommands::ActDeviceChangePortExecute(QAction* Sender) {
    if (!Sender) return;
    bool Main = false, Thread = false;
    FLogic.StopTimers(Main, Thread, this);
    // The port number comes from the action's data.
    const int Port = Sender->data().toInt();
    // ModifyThread false: leaves off-line mode without queuing a second connect.
    MarkDeviceOffline(false, false);
    FLogic.InitPort(Port, true);
    if (Form()) Form()->DevicePortUpdatePerform();
    bool RestartThread = Thread;
    if (!SettleConnection(RestartThread))
        Common().InformationMessage(TrQ("Program is unable to connect with device. Switching to OFF-LINE mode."));
    FLogic.RestoreTimers(true, RestartThread, this);
}

// A compatible device means on line with the timer thread restarted; bootloader mode means on line
// with the bootloader warning and the thread flag unchanged; anything else means off line and
// false.
bool TConnectionCommands::SettleConnection(bool& RestartThread) {
    const TManager& M = FLogic.Manager();
    if (M.DeviceCompatible()) {
        Config().SetOfflineMode(false);
        RestartThread = true;
        return true;
    }
    if (M.BootloaderMode()) {
        Config().SetOfflineMode(false);
        FLogic.SetSearchBootloaderModeWarning(true);
        return true;
    }
    MarkDeviceOffline(true, false);
    if (Form()) Form()->DevicePortUpdatePerform();
    return false;
}

void TConnectionCommands::ActDevicePortUpdatePerform() {
    FPortUpdateRequired = false;
    if (Form()) Form()->DevicePortUpdatePerform();
}

void TConnectionCommands::MarkDeviceOffline(bool Value, bool ModifyThread) {
    TManager& M = FLogic.Manager();
    if (Value) {
        // Off line, nothing counts as waiting to be written.
        FLogic.UIState().SetModified(false);
        // The mode switches walk the modules, which a reconfiguration may be changing.
        FLogic.Commands().Exclusive([&M] { M.SetOffLineMode(true); });
        Action("ActDeviceOffLine")->setChecked(true);
        // The timer thread is stopped before the port is closed.
        if (ModifyThread) FController.TimerThreadStop();
        FLogic.Commands().Run([&M] {
            M.ComPort().Close();
            M.SetDeviceCompatible(false);
        });
        if (Form()) {
            Form()->ShowStatusLabel();
            Form()->UpdateGUIToHardware();
        }
        FLogic.UpdateActivePage(true);
        FLogic.ForceRefreshUI();
    } else {
        M.SetOffLineMode(false);
        Action("ActDeviceOffLine")->setChecked(false);
        M.ResetInitCommunicationErrorCount();
        // A reconnect is queued only when ModifyThread is set and the device is not in bootloader
        // mode.
        if (ModifyThread && !M.BootloaderMode()) InvokeLater(this, [this] { ActDeviceConnectExecute(); });
        if (Form()) Form()->ShowStatusLabel();
    }
}

void TConnectionCommands::ConnectionStateStep() {
    TManager& M = FLogic.Manager();
    const bool Compatible = GasEcuCompatible();
    const bool Boot = M.BootloaderMode(), Offline = M.OffLineMode();
    // The timer thread never runs in bootloader or off-line mode.
    if ((Boot || Offline) && M.TimerThread().Enabled()) FController.TimerThreadStop();
    // A bootloader that serves the Gas ECU is shown in the caption apart from any other
    // bootloader.
    const bool BootGasEcu = Boot && FController.Update().Flow().ServesGasEcu();
    FController.UpdateFormCaption(Compatible, FLogic.ModuleAdapter().ModuleCompatible(), Boot && !BootGasEcu, BootGasEcu);
    if (Form()) Form()->ShowStatusLabel();
    const bool Connecting = M.InitCommunicationInProgress();
    {
        TAtomicSectionGuard Guard;
        // Changes are monitored only with a compatible, unlocked device that is not in bootloader
        // mode, not connecting and not being written.
        FLogic.UIState().SetMonitorChanges(Compatible && !Boot && !FLogic.GasEcuLocked() && !Connecting &&
                                           !M.WritingSettingsToDevice());
    }
    // Without a device nothing is waiting to be written.
    if (!Compatible && !Connecting) FLogic.UIState().SetModified(false);
}

void TConnectionCommands::ConnectionFailedStep() {
    TManager& M = FLogic.Manager();
    // A connection lost for good: off-line, with the offer to retry.
    if (!GasEcuCompatible() && !M.BootloaderMode() && !M.OffLineMode() && M.InitCommunicationErrorCount() > 5) {
        MarkDeviceOffline(true, true);
        AskReconnect(TrQ("Program is unable to connect with device. Switching to OFF-LINE mode."));
    }
}

void TConnectionCommands::SessionErrorsStep() {
    TManager& M = FLogic.Manager();
    // The flag stops a second question while one is open; ScopedValue sets it for the call and
    // puts it back afterwards.
    if (!M.SessionCommunicationErrorsFound() || FSemaphoreCommunicationErrors) return;
    M.SetSessionCommunicationErrorsFound(false);
    // Put back as it was: a thread stopped off line or in bootloader mode stays stopped.
    const bool ThreadWasRunning = M.TimerThread().Enabled();
    FController.TimerThreadStop();
    TAnswer Answer;
    {
        const auto Asking = ScopedValue(FSemaphoreCommunicationErrors, true);
        Answer = M.DisplaySessionCommandErrors();
    }
    switch (Answer) {
        // The flag is set again and the thread resumed as it was; the question is asked again one
        // main-timer interval later.
        case TAnswer::Busy:
            // Another box is open: ask again a moment later.
            M.SetSessionCommunicationErrorsFound(true);
            if (ThreadWasRunning) FController.TimerThreadStart();
            QTimer::singleShot(FController.TimerMain().interval(), this, [this] { SessionErrorsStep(); });
            return;
        // No: goes off line, then queues a new connection attempt.
        case TAnswer::No:
            MarkDeviceOffline(true, true);
            InvokeLater(this, [this] { ActDeviceConnectExecute(); });
            break;
        case TAnswer::Cancel: MarkDeviceOffline(true, true); break;
        case TAnswer::Yes:
            // The device answers wrongly: its firmware is renewed from its bootloader.
            FController.Update().ShowUpdateAndGoToBootloader();
            break;
        // Any other answer resumes the thread if it was running before.
        default:
            if (ThreadWasRunning) FController.TimerThreadStart();
            break;
    }
    // Errors of the time the question was open.
    if (M.SessionCommunicationErrorsFound()) InvokeLater(this, [this] { SessionErrorsStep(); });
}

}  // namespace kestro
