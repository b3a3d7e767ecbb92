/*
 * Builds and tears down the program: parses the command line, then creates the common services,
 * device manager, logic, data recorder, controller and main window in that order. Every page is
 * then created wrapped with its button bar (except the readings) and registered. Callbacks wire
 * pages to the controller and to each other. The destructor stops the timers, restores an
 * overridden port, saves the model multiplier, finalizes the logic and releases the objects in
 * reverse order of creation. Valid reports a bad port argument found in the constructor.
 */
#include "ui/program.h"

#include <QCoreApplication>

#include "app/auto_setup_flow.h"
#include "app/common.h"
#include "app/controller.h"
#include "app/logic.h"
#include "core/devices/manager.h"
#include "core/gasecu/injectors.h"
#include "core/gasecu/kestro_vars.h"
#include "core/link/port_list.h"
#include "core/recorder/data_recorder.h"
#include "ui/autosetup/page_auto_setup.h"
#include "ui/calibration/page_corrections.h"
#include "ui/calibration/page_map.h"
#include "ui/calibration/page_model.h"
#include "ui/config/page_config_basic.h"
#include "ui/config/page_config_strategies.h"
#include "ui/ctl_buttons.h"
#include "ui/diagnostics/page_diagnostic_codes.h"
#include "ui/diagnostics/page_diagnostic_injs_test.h"
#include "ui/diagnostics/page_diagnostic_other_tests.h"
#include "ui/diagnostics/page_workshop.h"
#include "ui/inout/page_inout.h"
#include "ui/inout/page_inout_emulation.h"
#include "ui/main_window.h"
#include "ui/obd/page_obd_adaptation.h"
#include "ui/obd/page_obd_live_data.h"
#include "ui/obd/page_obd_trouble_codes.h"
#include "ui/page_tabs.h"
#include "ui/readings/page_readings.h"
#include "ui/recorder/ctl_recorder_view.h"
#include "ui/recorder/page_recorder.h"

namespace kestro {

namespace {

using TTabReadings = TTabPlain<TPageReadings2>;
using TTabAutoSetup = TTab<TPageAutoSetup>;
using TTabConfigBasic = TTab<TPageConfigBasic>;
using TTabConfigStrategies = TTab<TPageConfigStrategies>;
using TTabDiagnosticCodes = TTab<TPageDiagnosticCodes>;
using TTabDiagnosticOtherTests = TTab<TPageDiagnosticOtherTests>;
using TTabDiagnosticInjsTest = TTab<TPageDiagnosticInjsTest>;
using TTabWorkshop = TTab<TPageWorkshop>;
using TTabInOut = TTab<TPageInOut>;
using TTabModel = TTab<TPageModel>;
using TTabMap = TTab<TPageMap>;
using TTabCorrections = TTab<TPageCorrections>;
using TTabInOutEmulation1 = TTab<TPageInOutEmulation1>;
using TTabInOutEmulation2 = TTab<TPageInOutEmulation2>;
using TTabOBDLiveData = TTab<TPageOBDLiveData>;
using TTabOBDTroubleCodes = TTab<TPageOBDTroubleCodes>;
using TTabOBDAdaptation = TTab<TPageOBDAdaptation>;

// The recorder page needs the recorder, which TTab cannot pass.
class TTabRecorder : public TPageRecorder, public IPageButtons {
public:
    TTabRecorder(TLogic& Logic, TDataRecorder& Recorder, TController& Controller)
        : TPageRecorder(Logic, Recorder), FCtlButtons(MakeButtonBar(*this, Controller)) {
        // Only the bar's panel is handed out, through GetButtonsPanel; the bar widget itself stays
        // hidden.
        FCtlButtons->hide();
    }
    QWidget* GetButtonsPanel() override { return FCtlButtons->PnlButtons(); }

private:
    TCtlButtons* FCtlButtons;
};

}  // namespace

bool ParseProgramArguments(const QStringList& Arguments, TProgramOptions& Options, QString& Error) {
    // Index 0 is the program name. E.g. {"kestro", "--port", "3"} sets Port to "3", while
    // {"kestro", "--port"} fails. "--port=" is accepted with an empty port, which the constructor
    // then ignores.
    for (int I = 1; I < Arguments.size(); ++I) {
        const QString& A = Arguments[I];
        if (A == "--port") {
            if (I + 1 >= Arguments.size() || Arguments[I + 1].isEmpty()) {
                Error = "--port needs a device path or a port number";
                return false;
            }
            Options.Port = Arguments[++I];
        } else if (A.startsWith("--port=")) {
            Options.Port = A.mid(7);
        } else if (A.compare("-ADAPTERONLY", Qt::CaseInsensitive) == 0) {
            Options.AdapterOnly = true;
        } else if (A == "--help" || A == "-h") {
            Options.Help = true;
        } else {
            Error = "unknown argument: " + A;
            return false;
        }
    }
    return true;
}

TProgram::TProgram(const TProgramOptions& Options, std::optional<TConfigFolders> Folders) {
    FCommon = std::make_unique<TCommon>();
    FCommon->InitGnuGetText("kestro", QString());
    FManager = std::make_unique<TManager>();
    FLogic = std::make_unique<TLogicRuvazoRaziz>(*FManager);
    if (Folders) FLogic->SetConfigFolders(*Folders);
    // Without a QCoreApplication instance the arguments hold only the program name.
    QStringList Arguments = QCoreApplication::instance() ? QCoreApplication::arguments() : QStringList{"kestro"};
    // The adapter-only option is added only when TLogic::AdapterOnlyArgument does not already find
    // it.
    if (Options.AdapterOnly && !TLogic::AdapterOnlyArgument(Arguments)) Arguments << "-ADAPTERONLY";
    FLogic->SetArguments(Arguments);
    // One recorder for the program: it samples in the manager's work loop once recording, and
    // takes its channels when the logic prepares itself (in Create, once the modules exist).
    FRecorder = std::make_unique<TDataRecorder>(FManager.get());
    // On prepare, the recorder reloads its settings and clears its buffer.
    FLogic->SetOnRecorderPrepare([R = FRecorder.get()] {
        R->PrepareSettings();
        R->ClearBuffer(true);
    });
    FLogic->SetOnRecorderStop([R = FRecorder.get()] { R->StopRecording(); });
    FLogic->SetOnRecorderRefresh([R = FRecorder.get()] { R->RefreshRequired(); });
    // The callbacks are set before Create, since Create is where the logic prepares the recorder.
    FLogic->Create();
    FController = std::make_unique<TController>(*FLogic);
    FController->Recorder().SetRecorder(FRecorder.get());

    // The configured port is remembered before any override, so the destructor can restore it.
    FConfiguredPort = Config().ComPortNumber();
    if (!Options.Port.isEmpty()) {
        const int Number = PortNumberForName(Options.Port.toStdString());
        // A port name that maps outside ComPortMin..ComPortMax leaves the configuration unchanged
        // and only sets the error that Valid reports; construction still completes.
        if (Number < ComPortMin || Number > ComPortMax)
            FPortError = "not a port: " + Options.Port;
        else
            Config().SetComPortNumber(FPortOverride = Number);
    }

    FMainWindow = std::make_unique<TFormMainRuvazoRaziz>(*FLogic, *FController);
    CreatePages();
}

TProgram::~TProgram() {
    FController->TimerMainStop();
    FController->TimerThreadStop();
    // A port given for one run does not replace the configured one.
    if (FPortOverride && Config().ComPortNumber() == FPortOverride) Config().SetComPortNumber(FConfiguredPort);
    if (FModelPage) Config().SetMultiplierOnModel(FModelPage->MultiplierOnModel());
    // The logic is finalized while pages and window still exist; the releases that follow run in
    // reverse order of creation.
    FLogic->Finalize();
    FPages.clear();
    FMainWindow.reset();
    FController.reset();
    FRecorder.reset();
    FLogic.reset();
    FManager.reset();
    FCommon.reset();
}

bool TProgram::Valid(QString& Error) const {
    Error = FPortError;
    // True exactly when the constructor found no port error.
    return FPortError.isEmpty();
}

void TProgram::CreatePages() {
    TLogic& L = *FLogic;
    TController& C = *FController;
    // Creation order is tab order; each page registers as it is made.
    FPages.push_back(std::make_unique<TTabReadings>(L, C));
    auto AutoSetup = std::make_unique<TTabAutoSetup>(L, C);
    // A CNG fuel type loads the CNG default resource; any other value loads the LPG one.
    AutoSetup->SetOnLoadDefaultSettings([&C](int FuelType) {
        return C.Settings().FileLoadConfigResource(FuelType == FuelTypeCng ? "default_cng.ddf" : "default_lpg.ddf", false,
                                        dtoAllOptions);
    });
    AutoSetup->UpdateActionButtons();
    C.SetOnAutoSetupShowing([P = AutoSetup.get()] { return P->DialogOpen(); });
    C.Calibration().SetOnAbortAutoVerification([&L] { AbortAutoVerification(L); });
    // The callbacks capture raw page pointers, which stay valid as long as FPages holds the pages.
    FMainWindow->SetOnAutoContinue([P = AutoSetup.get()] { P->ActAutoContinue(); });
    FPages.push_back(std::move(AutoSetup));
    FPages.push_back(std::make_unique<TTabConfigBasic>(L, C));
    FPages.push_back(std::make_unique<TTabConfigStrategies>(L, C));
    auto Model = std::make_unique<TTabModel>(L, C);
    auto Map = std::make_unique<TTabMap>(L, C);
    auto Corrections = std::make_unique<TTabCorrections>(L, C);
    C.Calibration().SetOnPageModelDoSetModel([P = Model.get()] { return P->DoSetModel(); });
    // Both pages show the maps: both forget what was cleared.
    C.Calibration().SetOnPageMapAfterClearGasMap([Mo = Model.get(), Ma = Map.get()] {
        Mo->AfterClearGasMap();
        Ma->AfterClearGasMap();
    });
    C.Calibration().SetOnPageMapAfterClearPetrolMap([Mo = Model.get(), Ma = Map.get()] {
        Mo->AfterClearPetrolMap();
        Ma->AfterClearPetrolMap();
    });
    // The multiplier read from the configuration here is written back by the destructor through
    // FModelPage.
    Model->SetMultiplierOnModel(Config().MultiplierOnModel());
    FMainWindow->SetOnSelectCorrectionSheet([P = Corrections.get()](const std::string& Variable) {
        // The Tgas correction variable selects the Tgas sheet; any other variable selects Tred.
        return P->SelectSheet(Variable == kv::OptionTgasCorrActive ? ctTgas : ctTred);
    });
    FModelPage = Model.get();
    FPages.push_back(std::move(Model));
    FPages.push_back(std::move(Map));
    FPages.push_back(std::move(Corrections));
    auto Recorder = std::make_unique<TTabRecorder>(L, *FRecorder, C);
    Recorder->View().CtlPanel().SetResetAction(C.Action("ActRecordReset"));
    C.Recorder().SetOnRecorderLoaded([P = Recorder.get()] { P->AfterBufferLoad(); });
    // Kept so the live data page created later can hand its allow bindings to the recorder.
    TTabRecorder* RecorderPage = Recorder.get();
    FPages.push_back(std::move(Recorder));
    auto Codes = std::make_unique<TTabDiagnosticCodes>(L, C);
    // "Action settings" opens at the selected error, as a double click does.
    C.Diagnostics().SetOnShowDiagnosticSettings([P = Codes.get()] { P->EditErrorAction(P->SelectedError()); });
    FPages.push_back(std::move(Codes));
    FPages.push_back(std::make_unique<TTabDiagnosticOtherTests>(L, C));
    FPages.push_back(std::make_unique<TTabDiagnosticInjsTest>(L, C));
    FPages.push_back(std::make_unique<TTabWorkshop>(L, C));
    FPages.push_back(std::make_unique<TTabInOut>(L, C));
    FPages.push_back(std::make_unique<TTabInOutEmulation1>(L, C));
    FPages.push_back(std::make_unique<TTabInOutEmulation2>(L, C));
    auto LiveData = std::make_unique<TTabOBDLiveData>(L, C);
    // The recorder switches the OBD values it shows on and off through the live data's boxes.
    RecorderPage->SetAllowsBindings(LiveData->AllowsBindings());
    FPages.push_back(std::move(LiveData));
    FPages.push_back(std::make_unique<TTabOBDTroubleCodes>(L, C));
    FPages.push_back(std::make_unique<TTabOBDAdaptation>(L, C));
    // The contents move into the main window, which translates them with itself; the page's
    // commands show with it.
    for (auto& Page : FPages) {
        // Registration runs only once all pages exist. Each page's commands are enabled under its
        // window title as a Latin-1 name.
        RegisterPage(L, *Page);
        C.EnablePage(Page->windowTitle().toLatin1().constData());
    }
    // Without a tab: its commands open the update dialog.
    C.EnablePage("PageDeviceUpdate");
    // Nothing records at start, so stop begins disabled.
    C.Action("ActRecordStop")->setEnabled(false);
}

void TProgram::Start(bool Show) {
    // FormStart runs even when Show is false; the window then stays hidden.
    FMainWindow->FormStart();
    if (Show) FMainWindow->show();
}

}  // namespace kestro
