// Screenshots of the desktop program's pages for the README: the program connected to a Gas ECU
// (normally the simulator), one PNG of the main window per page.
// Usage: kestro-shots --port PATH --out DIR [--size WxH] [--update FILE]
// With an update file the firmware update dialog is shown last, half-way through an update.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDoubleSpinBox>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QPixmap>
#include <QRadioButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

#include "app/common.h"
#include "app/controller.h"
#include "app/custom.h"
#include "app/dialogs.h"
#include "app/logic.h"
#include "core/devices/manager.h"
#include "core/gasecu/kestro_module.h"
#include "core/obd/obd_module.h"
#include "core/vexa/vexa_module.h"
#include "ui/device/dlg_device_update.h"
#include "ui/device/page_device_update.h"
#include "ui/inout/page_inout_emulation.h"
#include "ui/main_window.h"
#include "widgets/rolling_chart.h"
#include "ui/program.h"
#include "ui/recorder/ctl_recorder_view.h"

namespace {

// No one is there to answer: every box takes its default button, and says so on stderr.
class TDefaultAnswers : public kestro::IDialogs {
public:
    int MessageBox(const QString& Text, const QString&, kestro::TMsgDlgType, kestro::TMsgDlgButtons Buttons,
                   int DefaultButton, int, int) override {
        std::fprintf(stderr, "kestro-shots: message: %s\n", qPrintable(Text));
        const std::pair<unsigned, int> Order[] = {{kestro::mbYes, kestro::mrYes}, {kestro::mbNo, kestro::mrNo},
                                                  {kestro::mbOK, kestro::mrOk}, {kestro::mbCancel, kestro::mrCancel},
                                                  {kestro::mbRetry, kestro::mrRetry}};
        int Index = 0;
        for (const auto& [Flag, Result] : Order)
            if (Buttons & Flag)
                if (Index++ == DefaultButton) return Result;
        return kestro::mrCancel;
    }
    bool TextInput(QWidget*, const QString&, const QString&, QString&, int,
                   const std::function<bool(const QString&)>&) override {
        return false;
    }
    void Beep(unsigned) override {}
};

void Pump(int Milliseconds) {
    const QDeadlineTimer Deadline(Milliseconds);
    while (!Deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}

template <class TCondition>
bool WaitFor(TCondition Condition, int Milliseconds) {
    const QDeadlineTimer Deadline(Milliseconds);
    while (!Condition()) {
        if (Deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return true;
}

// The update dialog half-way through an update of the Gas ECU with File, then the update's end.
int UpdateShot(kestro::TProgram& Program, const QString& Home, const QString& File, const QString& Out) {
    // Where the program lists its update files: the data folder beside it.
    QDir().mkpath(Home + "/Data");
    QFile::remove(Home + "/Data/update.up4");
    if (!QFile::copy(File, Home + "/Data/update.up4")) {
        std::fprintf(stderr, "kestro-shots: cannot read %s\n", qPrintable(File));
        return 1;
    }
    kestro::TUpdateCommands& Commands = Program.Controller().Update();
    Commands.SetSaveFileChooser([Home] { return Home + "/before-update.ddf"; });
    Program.Controller().Action("ActMainDeviceUpdate")->trigger();
    kestro::TDlgDeviceUpdate* Dialog = Program.MainWindow().DeviceUpdateDialog();
    if (!Dialog) return 1;
    kestro::TPageDeviceUpdate& Page = Dialog->Page();
    Pump(500);
    if (!Page.RowFile(0)) {
        std::fprintf(stderr, "kestro-shots: the update file is not listed\n");
        return 1;
    }
    Page.FileGrid()->selectRow(0);
    Page.BtBUpdateFirmwareClick();
    const kestro::TUpdateFlow& Flow = Commands.Flow();
    if (!WaitFor(
            [&] {
                return Page.State() == kestro::TPageDeviceUpdate::usStreaming &&
                       Flow.Progress().Step * 5 >= static_cast<int>(Flow.Progress().Max) * 2;
            },
            60000)) {
        std::fprintf(stderr, "kestro-shots: the update did not start\n");
        return 1;
    }
    const QString Shot = Out + "/screenshot-device-update.png";
    if (!Dialog->grab().save(Shot)) {
        std::fprintf(stderr, "kestro-shots: cannot write %s\n", qPrintable(Shot));
        return 1;
    }
    std::printf("%s\n", qPrintable(Shot));
    // Not left half-written.
    WaitFor([&] { return !Commands.UpdateRunning(); }, 120000);
    return 0;
}

// The OBD tab (the PRO view's), connected to the simulated car with its protocol.
bool ConnectObd(kestro::TProgram& Program) {
    kestro::TController& C = Program.Controller();
    kestro::TModuleOBD& O = Program.Logic().ModuleOBD();
    C.SetWindowView(kestro::wvDevicePro_G);
    Program.MainWindow().ChangePage("PageOBDLiveData", nullptr, true);
    Pump(1000);
    if (!WaitFor([&] { return O.ModuleCompatible() && O.Disconnected(); }, 30000)) {
        std::fprintf(stderr, "kestro-shots: no OBD function answered\n");
        return false;
    }
    // Chosen by hand once the connection's own settings are on the screen (they would overwrite
    // an earlier choice).
    WaitFor([&] { return !Program.Manager().InitCommunicationInProgress(); }, 30000);
    Pump(2000);
    auto* Protocol = Program.MainWindow().findChild<QComboBox*>("CbProtocol");
    if (!Protocol) {
        std::fprintf(stderr, "kestro-shots: no protocol selector\n");
        return false;
    }
    Protocol->setCurrentIndex(3);
    emit Protocol->activated(3);
    Pump(500);
    // "Connect" writes the choice with the rest of the OBD settings: no question about it first.
    Program.Logic().UIState().SetModified(false);
    // As a user who has answered the warranty's question.
    kestro::Common().SetWarrantyWarningShown(true);
    C.OBD().ActOBDConnectExecute();
    if (!WaitFor([&] { return O.Connected(); }, 30000)) {
        kestro::TAtomicSectionGuard Guard;
        std::fprintf(stderr, "kestro-shots: the OBD did not connect (%s)\n",
                     O.UIState().ActionMain->Formatted().c_str());
        return false;
    }
    // The engine's values a technician would switch on first, each written to the carrier as it
    // is ticked.
    for (const char* Name : {"OBDSpeed", "OBDLoad", "OBDCoolantTemp", "OBDTimingAdvance", "OBDIntakeAirTemp",
                             "OBDAbslThrottlePos"}) {
        auto* Box = Program.MainWindow().findChild<QCheckBox*>(QString("ChBAllow_") + Name);
        if (Box && Box->isEnabled() && !Box->isChecked()) Box->click();
        Pump(200);
    }
    return true;
}

// The car's trouble codes read, as a technician asks for them on their page (the simulator's car
// holds the codes the script gave it).
bool ReadTroubleCodes(kestro::TProgram& Program) {
    kestro::TModuleOBD& O = Program.Logic().ModuleOBD();
    if (!O.Connected()) return false;
    // The program folder is a temporary one here: the codes' descriptions come from the build's.
    kestro::Custom().LoadOBDErrorCodes(kestro::Common().Language(),
                                       QCoreApplication::applicationDirPath() + "/Resource/");
    // "Read" shows the page itself.
    Program.Controller().OBD().ActOBDReadErrorsExecute();
    auto* Codes = Program.MainWindow().findChild<QPlainTextEdit*>("MemOBDTroubleCodes");
    if (!Codes || !WaitFor([&] { return !Codes->toPlainText().isEmpty(); }, 30000)) {
        std::fprintf(stderr, "kestro-shots: no trouble codes were read\n");
        return false;
    }
    return true;
}

// OSA switched on with the car connected (a user's click, written by auto-save), its tables
// shown while the Gas ECU learns them.
void ShowOsa(kestro::TProgram& Program) {
    kestro::TFormMainRuvazoRaziz& Window = Program.MainWindow();
    Window.ChangePage("PageOBDAdaptation", nullptr, true);
    Pump(500);
    auto* Enable = Window.findChild<QCheckBox*>("ChOBDConfig_1_EE_isAdaptationEnabled");
    if (Enable && Enable->isEnabled() && !Enable->isChecked()) Enable->click();
    auto* Tables = Window.findChild<QCheckBox*>("ChShowOSATables");
    if (Tables && !Tables->isChecked()) Tables->click();
    WaitFor([&] { return !Program.Manager().PendingSettingsWrite(); }, 10000);
    // A few steps learned in the cells the engine passes through.
    Pump(6000);
}

// The In/Out page with the lambda sensors swinging on inputs 1 to 3, the reducer's temperature
// on input 4 and the 12 V output switched with the gas valve: choices a technician makes on it,
// written by auto-save.
void ShowInOut(kestro::TProgram& Program) {
    kestro::TFormMainRuvazoRaziz& Window = Program.MainWindow();
    if (Program.Controller().GetWindowView() == kestro::wvDeviceStandard)
        Program.Controller().SetWindowView(kestro::wvDevicePlus);
    Window.ChangePage("PageInOut", nullptr, true);
    Pump(500);
    auto Choose = [&](const char* Name, int Index) {
        auto* Combo = Window.findChild<QComboBox*>(Name);
        if (!Combo || !Combo->isEnabled()) return;
        Combo->setCurrentIndex(Index);
        emit Combo->activated(Index);
        Pump(200);
    };
    Choose("CbAnalogInputType3", 3);
    Choose("CbAnalogInputType4", 6);
    Choose("CbOut12vType", 1);
    WaitFor([&] { return !Program.Manager().PendingSettingsWrite(); }, 10000);
}

// The lambda emulation as a technician sets it up, written by auto-save so that the simulated
// outputs follow: lambda 1 linear over a 0 - 1 V sensor with a bent curve, lambda 2 rectangular
// with leaner thresholds at high load. The live chart fills meanwhile.
bool ShowEmulation(kestro::TProgram& Program, int Lambda) {
    kestro::TLogic& L = Program.Logic();
    if (!L.ModuleVexa().ModuleCompatible()) return false;
    Program.Controller().SetWindowView(kestro::wvDevicePro_G);
    kestro::Common().SetWarrantyWarningShown(true);
    const QString Name = QString("PageInOutEmulation%1").arg(Lambda);
    Program.MainWindow().ChangePage(Name, nullptr, true);
    Pump(500);
    kestro::TPageInOutEmulation* Page = nullptr;
    for (int I = 0; I < L.GetBasePagesCount(); ++I)
        if (auto* P = qobject_cast<kestro::TPageInOutEmulation*>(L.BasePages(I).Page.data()); P && P->Lambda() == Lambda)
            Page = P;
    if (!Page) return false;
    QComboBox* Type = Page->InputType();
    Type->setCurrentIndex(1);
    emit Type->activated(1);
    Page->EmulationOption(Lambda)->click();
    Pump(300);
    if (Lambda == 1) {
        Page->PointEdit(1, true)->setValue(0.4);
        Page->PointEdit(1, false)->setValue(0.7);
    } else {
        QTableWidget* Grid = Page->ThresholdGrid();
        const QTableWidgetSelectionRange Ranges[] = {{0, 0, 1, 3}, {2, 4, 3, 11}};
        const double Values[] = {0.7, 0.3};
        for (int I = 0; I < 2; ++I) {
            Grid->clearSelection();
            Grid->setCurrentCell(Ranges[I].topRow(), Ranges[I].leftColumn());
            Grid->setRangeSelected(Ranges[I], true);
            Page->SelectedThreshold()->setValue(Values[I]);
        }
        Page->ThresholdsAdd(-0.1);
    }
    WaitFor([&] { return !Program.Manager().PendingSettingsWrite(); }, 10000);
    // The chart from the emulation on.
    Page->LiveChart()->Clear();
    Pump(8000);
    return true;
}

}  // namespace

int main(int Argc, char** Argv) {
    QApplication App(Argc, Argv);
    QString Port, Out = "docs", Update;
    QSize Size(1100, 700);
    const QStringList Args = QApplication::arguments();
    for (int I = 1; I + 1 < Args.size(); I += 2) {
        if (Args[I] == "--port") Port = Args[I + 1];
        else if (Args[I] == "--out") Out = Args[I + 1];
        else if (Args[I] == "--update")
            Update = Args[I + 1];
        else if (Args[I] == "--size") {
            const QStringList WH = Args[I + 1].split('x');
            if (WH.size() == 2) Size = QSize(WH[0].toInt(), WH[1].toInt());
        }
    }
    if (Port.isEmpty()) {
        std::fprintf(stderr, "usage: kestro-shots --port PATH --out DIR [--size WxH] [--update FILE]\n");
        return 2;
    }
    TDefaultAnswers Answers;
    kestro::SetDialogs(&Answers);
    // A configuration of its own: the user's settings stay as they are.
    QTemporaryDir Home;
    kestro::TProgramOptions Options;
    Options.Port = Port;
    kestro::TProgram Program(Options, kestro::TConfigFolders{Home.path(), "kestro", Home.path() + "/local",
                                                               Home.path() + "/docs"});
    QString Error;
    if (!Program.Valid(Error)) {
        std::fprintf(stderr, "kestro-shots: %s\n", qPrintable(Error));
        return 2;
    }
    Program.Start();
    kestro::TFormMainRuvazoRaziz& Window = Program.MainWindow();
    Window.resize(Size);
    kestro::TModuleKestro& K = Program.Logic().ModuleKestro();
    if (!WaitFor([&] { return Program.Manager().DeviceCompatible() && K.ModuleCompatible(); }, 30000)) {
        std::fprintf(stderr, "kestro-shots: no Gas ECU answered on %s\n", qPrintable(Port));
        return 1;
    }
    QDir().mkpath(Out);
    // The recorder samples from now on, so that its page has a chart to show.
    Program.Controller().Recorder().ActRecordStartExecute();
    const char* Pages[] = {"PageReadings",        "PageAutoSetup",          "PageConfigBasic", "PageConfigStrategies",
                           "PageModel",           "PageMap",                "PageCorrections", "PageRecorder",
                           "PageDiagnosticCodes", "PageDiagnosticOtherTests", "PageDiagnosticInjsTest", "PageWorkshop",
                           "PageInOut",           "PageInOutEmulation1",    "PageInOutEmulation2",
                           "PageOBDLiveData",     "PageOBDTroubleCodes",    "PageOBDAdaptation"};
    for (const char* Page : Pages) {
        if (!Window.LeafOf(Page)) continue;
        // Without a car the page only says so: not worth a picture.
        if (QString(Page) == "PageOBDLiveData" && !ConnectObd(Program)) continue;
        if (QString(Page).startsWith("PageInOutEmulation") && !ShowEmulation(Program, QString(Page).right(1).toInt()))
            continue;
        const bool TroubleCodes = QString(Page) == "PageOBDTroubleCodes";
        if (TroubleCodes && !ReadTroubleCodes(Program)) continue;
        if (QString(Page) == "PageOBDAdaptation") {
            if (!Program.Logic().ModuleOBD().Connected()) continue;
            ShowOsa(Program);
        }
        if (QString(Page) == "PageInOut") {
            if (!Program.Logic().ModuleVexa().ModuleCompatible()) continue;
            ShowInOut(Program);
        }
        // Chosen again, the trouble codes page would show its fresh result as an old one.
        if (!TroubleCodes) Window.ChangePage(Page, nullptr, true);
        // Long enough for the page's readings to be polled and shown.
        Pump(2500);
        if (QString(Page) == "PageRecorder") {
            // Stopped, with the cursor on the newest sample.
            Program.Controller().Recorder().ActRecordStopExecute();
            if (auto* View = Window.findChild<kestro::TCtlRecorderView*>())
                View->SetReviewPosition(Program.Recorder().DataCount() - 1 - View->ScrollPosition());
            Pump(200);
        }
        const QString File = Out + "/screenshot-" + QString(Page).mid(4).toLower() + ".png";
        if (!Window.grab().save(File)) {
            std::fprintf(stderr, "kestro-shots: cannot write %s\n", qPrintable(File));
            return 1;
        }
        std::printf("%s\n", qPrintable(File));
    }
    if (!Update.isEmpty()) return UpdateShot(Program, Home.path(), Update, Out);
    return 0;
}
