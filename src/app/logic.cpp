/*
 * Builds and wires the program's device layer, runs its life cycle, and keeps track of the main
 * window's pages and open dialogs. Initialize creates eight protocols on the manager's one port,
 * then the modules that use them, and joins them through a module setup and a parent tree. Prepare
 * loads the configuration, Start applies standard settings, and Finalize saves the configuration
 * once; the destructor runs Finalize if nobody did. Page changes pass CanChangePage and
 * CheckPageModifications before ActivatePage moves FActiveIndex and the slot table FCurrentPages.
 * Settings actions go to the newest live dialog view, else to the active page, and work from the
 * device thread is handed to the GUI thread.
 */
#include "app/logic.h"

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QLayout>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <thread>

#include "app/common.h"
#include "app/controls.h"
#include "app/custom.h"
#include "app/translator.h"
#include "core/adapter/adapter_module.h"
#include "core/adapter/module_setup.h"
#include "core/obd/obd_module.h"
#include "core/vexa/vexa_module.h"
#include "core/boot/bootloader_module.h"
#include "core/common/scope_exit.h"
#include "core/devices/manager.h"
#include "core/gasecu/kestro_module.h"
#include "core/gasecu/kestro_vars.h"

namespace kestro {

namespace {

// Set by the first TLogic constructed and cleared only by that same object's destructor;
// ProductLogic returns it.
TLogic* ProductInstance = nullptr;

// The edition standard settings go back to.
constexpr int DefaultCustomProdVer = 1;

// Returns the first QWidget among the direct children, in children() order, or null for a null
// parent or when no child is a widget. Nesting two calls reaches a grandchild.
QWidget* FirstChildWidget(const QWidget* Parent) {
    if (!Parent) return nullptr;
    for (QObject* Child : Parent->children())
        if (auto* W = qobject_cast<QWidget*>(Child)) return W;
    return nullptr;
}

// What the OBD function needs to know of the devices that carry it.
class TLogicObdCarriers : public IObdCarriers {
public:
    // Owned by the logic's FObdCarriers, so the reference lives exactly as long as this object.
    explicit TLogicObdCarriers(TLogic& Logic) : FLogic(Logic) {}
    // An empty string, not the module's last release, whenever the module is not compatible.
    std::string GasEcuRelease() const override {
        const TModuleKestro& K = FLogic.ModuleKestro();
        return K.ModuleCompatible() ? K.Release() : std::string();
    }
    std::string AdapterRelease() const override {
        const TModuleAdapter& A = FLogic.ModuleAdapter();
        return A.ModuleCompatible() ? A.Release() : std::string();
    }
    bool AdapterStandalone() const override { return FLogic.AdapterStandalone(); }
    // The byte is cast to the adapter's action type. The result is false without any call when the
    // adapter is not compatible.
    bool AdapterDoAction(std::uint8_t Action) override {
        TModuleAdapter& A = FLogic.ModuleAdapter();
        return A.ModuleCompatible() && A.DoAction(static_cast<TDoActionAdapter>(Action));
    }
    // Queued with the logic as context, so RefreshRecorder runs later on the logic's thread, and
    // is dropped if the logic is gone by then.
    void RecorderRefresh() override {
        QTimer::singleShot(0, &FLogic, [this] { FLogic.RefreshRecorder(); });
    }

private:
    TLogic& FLogic;
};

}  // namespace

TLogic::TLogic(TManager& Manager, QObject* Parent)
    : TBaseLogic(Manager, Parent), FCommands(std::make_unique<TDeviceCommands>(Manager)), FDevice(Manager) {
    // A second TLogic does not replace the first as the product logic.
    if (!ProductInstance) ProductInstance = this;
    // Without a QCoreApplication the arguments stay empty until SetArguments fills them.
    if (QCoreApplication::instance()) FArguments = QCoreApplication::arguments();
    // The readings column's status label follows the connection.
    connect(&FDevice, &TDeviceLink::Events, this, [this](TDeviceEvents E) {
        // Every Events signal reaches this lambda, but only a StateChanged event with a set
        // callback redraws the labels.
        if (E.Has(TDeviceEvent::StateChanged) && OnShowStatusLabels()) OnShowStatusLabels()(this);
    });
}

TLogic::~TLogic() {
    // Skipped when Finalize already ran, so the configuration is not saved twice.
    if (!FFinalized) {
        try {
            Finalize();
        } catch (...) {
            // A destructor must not throw; the configuration stays as last saved.
        }
    }
    // The manager outlives the logic: it must not call back into it.
    if (FModuleKestro) {
        // Only when Initialize ran, since Initialize is what registered this logic with the
        // manager.
        Manager().SetLogic(nullptr);
        Manager().SetGuiServices(nullptr);
    }
    if (ProductInstance == this) ProductInstance = nullptr;
}

TLogic* TLogic::ProductLogic() { return ProductInstance; }

// ---------------------------------------------------------------------------------------------
// Life cycle

void TLogic::Initialize() {
    UIState().SetDoubleNotifyChanges(true);
    TManager& M = Manager();
    // The manager gets the UI state, the logic and the GUI services here; the destructor takes the
    // last two back.
    M.SetUIState(&UIState());
    M.SetLogic(this);
    M.SetGuiServices(this);

    // All eight protocols share the manager's single multi-port and differ only by their protocol
    // id.
    TComMultiPort* Port = &M.ComPort();
    FProtocolKestro = CreateProtocol(piGasEcu, Port, &M);
    FProtocolAdapter = CreateProtocol(piAdapter, Port, &M);
    FProtocolOBDcrc16 = CreateProtocol(piObdCrc, Port, &M);
    FProtocolOBDcrc8 = CreateProtocol(piObdSum, Port, &M);
    FProtocolVexacrc16 = CreateProtocol(piVexaCrc, Port, &M);
    FProtocolVexacrc8 = CreateProtocol(piVexaSum, Port, &M);
    FProtocolAdapterV1 = CreateProtocol(piTester, Port, &M);
    FProtocolBoot = CreateProtocol(piBoot, Port, &M);

    // Modules must come after the protocols they are given; the Gas ECU module also supplies the
    // device info the bootloader uses further down.
    FModuleKestro = std::make_unique<TModuleKestro>(M, UIState(), FProtocolKestro.get());
    FModuleKestro->DeviceInfo().SetUpgraderFileExtension("*.up4");
    FModuleAdapter = std::make_unique<TModuleAdapter>(M, UIState(), FProtocolAdapter.get());
    FModuleOBD = std::make_unique<TModuleOBD>(M, UIState(), FProtocolOBDcrc16.get());
    FObdCarriers = std::make_unique<TLogicObdCarriers>(*this);
    FModuleOBD->SetCarriers(FObdCarriers.get());
    FModuleVexa = std::make_unique<TModuleVexa>(M, UIState(), FProtocolVexacrc16.get());
    // The lambdas read the release and the adapter-only flag at call time, so later changes reach
    // the Vexa module.
    FModuleVexa->SetGasEcuRelease([this] { return FObdCarriers->GasEcuRelease(); });
    FModuleVexa->SetAdapterStandalone([this] { return AdapterStandalone(); });
    FModuleAdapterV1 = std::make_unique<TModuleAdapterV1>(M, UIState(), FProtocolAdapterV1.get());
    FModuleBootloader = std::make_unique<TModuleBootloader>(M, UIState(), FProtocolBoot.get());
    FModuleBootloader->SetDeviceInfo(&FModuleKestro->DeviceInfo());
    FModuleAdapter->SetBootloader(FModuleBootloader.get());
    FModuleAdapterV1->SetBootloader(FModuleBootloader.get());
    FModuleAdapterV1->SetAdapter(FModuleAdapter.get());
    // The setup keeps references to the modules and raw pointers to the protocols, all owned by
    // this logic. ObdAttached(true) calls SetUsedWith(true, false); false gives (false, true), so
    // exactly one carrier is in use.
    FSetup = std::make_unique<TModuleSetup>(TModuleSetup{
        .Kestro = *FModuleKestro,
        .Adapter = *FModuleAdapter,
        .AdapterV1 = *FModuleAdapterV1,
        .OBD = *FModuleOBD,
        .Boot = FModuleBootloader.get(),
        .Vexa = FModuleVexa.get(),
        .ObdWithGasEcu = FProtocolOBDcrc8.get(),
        .ObdWithAdapter = FProtocolOBDcrc16.get(),
        .VexaWithGasEcu = FProtocolVexacrc8.get(),
        .ObdAttached = [this](bool WithGasEcu) { FModuleOBD->SetUsedWith(WithGasEcu, !WithGasEcu); }});

    // Parent tree: the Gas ECU module is the root, with the adapter and the older adapter below
    // it, and OBD and Vexa below the adapter.
    FModuleAdapter->SetParent(FModuleKestro.get());
    FModuleOBD->SetParent(FModuleAdapter.get());
    FModuleVexa->SetParent(FModuleAdapter.get());
    FModuleAdapterV1->SetParent(FModuleKestro.get());
}

void TLogic::Prepare() {
    // A built-in name stands in when no file description was set.
    const QString ProductName = FFileDescription.isEmpty() ? QStringLiteral("Lumra") : FFileDescription;
    if (FConfigFolders)
        Config().Init(ProductName, *FConfigFolders);
    else
        Config().Init(ProductName);
    Config().LoadIniFile();
    // Finalize saves the configuration only once this flag is set, so a configuration that was
    // never loaded is never written.
    FPrepared = true;
    // Checked after the configuration is loaded, so the command line overrides the adapter-only
    // setting.
    if (AdapterOnlyArgument(FArguments)) SetAdapterStandalone(true);
    if (FOnRecorderPrepare) FOnRecorderPrepare();
}

// The whole argument must match: "-adapteronly" counts, while "-ADAPTERONLY=1" does not.
bool TLogic::AdapterOnlyArgument(const QStringList& Arguments) {
    return std::any_of(Arguments.begin(), Arguments.end(), [](const QString& A) {
        return A.compare(QLatin1String("-ADAPTERONLY"), Qt::CaseInsensitive) == 0;
    });
}

void TLogic::Start() {
    SetStandardSettings({});
    UIState().CopyToDevState({vcopyReadOnly, vcopyWriteOnly});
    ForceBindingEvents({});
    // Cleared after the standard settings and the copy, so that start-up values do not count as
    // user edits.
    UIState().SetModified(false);
    UIState().SetCheckNotifyVariableChange([this](bool, TVariable*) { return IsNotifyVariableChangeAllowed(); });
    SetSendUIStateChange(true);
}

// Order: stop the recorder, wait for the manager's timer thread, save the configuration, then drop
// the page bookkeeping.
void TLogic::Finalize() {
    if (FFinalized) return;
    FFinalized = true;
    if (FOnRecorderStop) FOnRecorderStop();
    Manager().TimerThread().WaitFor();
    if (FPrepared) Config().SaveIniFile();
    // The protocols stay until the modules that use them are gone (the destructor).
    FActiveIndex = FActiveIndexLast = -1;
    FCurrentPages.clear();
    FBasePages.clear();
    FBaseViews.clear();
}

// ---------------------------------------------------------------------------------------------
// Modes and modules

void TLogic::ReconfigureModules(const std::string& ModuleName, bool ShortSelectDevice) {
    // A work step must never see half a configuration. While the device side holds the lock for
    // a whole connection (seconds at 9600 baud), the window must not wait for it: the change is
    // made a moment later instead.
    Commands().RunSoon([this, ModuleName, ShortSelectDevice] { ConfigureModules(ModuleName, ShortSelectDevice); });
}

// AdapterStandalone is read when the job runs, not when ReconfigureModules queued it.
void TLogic::ConfigureModules(const std::string& ModuleName, bool ShortSelectDevice) {
    kestro::ConfigureModules(*FSetup, ModuleName, ShortSelectDevice, AdapterStandalone());
}

// The base's flag comes first, then the module settings, then the shared common settings.
void TLogic::SetAdapterStandalone(bool Value) {
    TBaseLogic::SetAdapterStandalone(Value);
    ApplyAdapterStandaloneModules(Value);
    Common().SetAdapterStandalone(Value);
}

void TLogic::ApplyStandAloneAdapterMode() { ApplyAdapterStandaloneModules(AdapterStandalone()); }

void TLogic::ApplyAdapterStandaloneModules(bool Value) {
    // Does nothing before Initialize has built the setup.
    if (FSetup) ApplyAdapterStandalone(*FSetup, Manager(), Value);
}

// Each step runs only for a compatible module. For the Gas ECU: switch to petrol, wait 250 ms,
// then clear all errors. OBD and Vexa each get one action followed by a 50 ms pause.
void TLogic::SetNeutralDeviceState() {
    using namespace std::chrono_literals;
    if (FModuleKestro->ModuleCompatible()) {
        FModuleKestro->DoAction(doACT_APP_toPetrolImmediately);
        TDeviceCommands::Pause(250ms);
        FModuleKestro->DoAction(doACT_APP_clearAllErrors);
    }
    if (FModuleOBD->ModuleCompatible()) {
        FModuleOBD->DoAction(doACT_OBD_DISCONNECT);
        TDeviceCommands::Pause(50ms);
    }
    if (FModuleVexa->ModuleCompatible()) {
        FModuleVexa->DoAction(doACT_Vexa_STOP_XGATE_PWM_DUTY);
        TDeviceCommands::Pause(50ms);
    }
}

// The custom parameters for the default edition come first, because ApplyMinimumFirmware reads
// them; the event is raised before the base applies the sections.
void TLogic::SetStandardSettings(const TSectionNames& Sections) {
    Custom().CustomizeParams(DefaultCustomProdVer);
    ApplyMinimumFirmware();
    Manager().RaiseEvent(TDeviceEvent::StandardSettingsSet);
    TBaseLogic::SetStandardSettings(Sections);
}

void TLogic::ApplyMinimumFirmware() {
    if (!FModuleBootloader) return;
    // On the thread that set the custom parameters: the device thread rewrites them at every
    // connection. The module's own minimums hold where the edition names none.
    const QString GasEcu = Custom().CustomGasEcuMinVerForProduct(), Adapter = Custom().CustomAdapterMinVerForProduct();
    // Example: an edition that names no Gas ECU minimum gives an empty string, so "4.0a r1" is
    // passed on.
    FModuleBootloader->SetMinimumFirmware(GasEcu.isEmpty() ? "4.0a r1" : GasEcu.toStdString(),
                                          Adapter.isEmpty() ? "2.0a r1" : Adapter.toStdString());
}

bool TLogic::GasEcuLocked() const {
    // False before Initialize, and when the UI state has no lock variable; any non-zero value
    // counts as locked.
    if (!FModuleKestro) return false;
    TVariable* Locked = FModuleKestro->UIState().VariableByName(kv::RealDeviceIsLocked);
    return Locked && Locked->IntValue() != 0;
}

// Needs the Gas ECU module to exist, to be compatible and to be unlocked.
bool TLogic::AuthorizedAction() { return FModuleKestro && FModuleKestro->ModuleCompatible() && !GasEcuLocked(); }

// Offline mode allows standard actions even with no authorized device.
bool TLogic::AuthorizedStandardAction() { return AuthorizedAction() || Manager().OffLineMode(); }

void TLogic::InitPort(int Num, bool AutoOpen) {
    Config().SetComPortNumber(Num);
    // The number is stored first. Off the GUI thread, FOnInitPort is deferred and may run only
    // after the manager has changed the port.
    if (FOnInitPort) OnGuiThread([this] { FOnInitPort(this); });
    if (FOnBeforeChangePort) FOnBeforeChangePort();
    Manager().ChangePort(Num, AutoOpen);
}

// ---------------------------------------------------------------------------------------------
// Timers

void TLogic::StopTimerMain(bool& bMainTimer, QObject*) {
    // Records whether the timer was running, so RestoreTimerMain restarts it only in that case.
    bMainTimer = FTimerMain && FTimerMain->isActive();
    if (FTimerMain) FTimerMain->stop();
}

void TLogic::StopTimerThread(bool& bThreadTimer, QObject*) {
    // The thread timer itself stays enabled; its work is skipped through the flag and polling is
    // stopped.
    bThreadTimer = Manager().TimerThread().Enabled();
    Manager().SetTimerThreadSkipExecute(true);
    Commands().StopPolling();
}

void TLogic::RestoreTimerMain(bool bMainTimer, QObject*) {
    if (bMainTimer && FTimerMain) FTimerMain->start();
}

void TLogic::RestoreTimerThread(bool bThreadTimer, QObject*) {
    // Enabled again only if it was enabled when stopped; the skip flag is always cleared.
    if (bThreadTimer) Manager().TimerThread().SetEnabled(true);
    Manager().SetTimerThreadSkipExecute(false);
}

// ---------------------------------------------------------------------------------------------
// UI state

void TLogic::UIStateModified(const TUIStateChange& Change) {
    if (FAutoSaveChanges && Change.Variable) {
        // Under auto-save each changed variable is marked dirty, inside an atomic section.
        TAtomicSectionGuard Guard;
        Change.Variable->SetDirty(true);
    }
    if (!SendUIStateChange() || !FOnUIStateChange) return;
    // The notice may come from the device thread; the main window only takes it on its own.
    if (IsMainThread())
        FOnUIStateChange(Change);
    else
        InvokeLater([this, Change] {
            // The callback is checked again at run time, because it may have been cleared before
            // the queued call runs.
            if (FOnUIStateChange) FOnUIStateChange(Change);
        });
}

bool TLogic::IsNotifyVariableChangeAllowed() const { return !FAutoSaveChanges || IsAutoSaveAllowed(); }

// ---------------------------------------------------------------------------------------------
// ILogicHost and IGuiServices

void TLogic::DeviceAnswered() {
    // The flag belongs to the GUI, so it is reset there even when the device thread reports the
    // answer.
    OnGuiThread([] { Common().SetWarrantyWarningShown(false); });
}

bool TLogic::IsMainThread() const {
    const QCoreApplication* App = QCoreApplication::instance();
    // False when no QCoreApplication exists, so OnGuiThread then always defers its work.
    return App && QThread::currentThread() == App->thread();
}

void TLogic::InvokeLater(std::function<void()> Work) { kestro::InvokeLater(this, std::move(Work)); }

TAnswer TLogic::QuestionYesNoCancel(const std::string& Text) {
    if (!IsMainThread()) return TAnswer::Busy;
    // mrNoAnswer maps to Busy, and every result other than yes, no or no answer maps to Cancel.
    switch (Common().YesNoCancelQuestion(QString::fromStdString(Text))) {
        case mrYes: return TAnswer::Yes;
        case mrNo: return TAnswer::No;
        case mrNoAnswer: return TAnswer::Busy;
        default: return TAnswer::Cancel;
    }
}

std::string TLogic::Translate(const std::string& Text) { return TrQ(QString::fromStdString(Text)).toStdString(); }

void TLogic::OnGuiThread(std::function<void()> Work) {
    if (IsMainThread())
        Work();
    else
        InvokeLater(std::move(Work));
}

// ---------------------------------------------------------------------------------------------
// Pages

void TLogic::CreateBasePage(QWidget* Sender) {
    // Any sender that is not a TBasePage throws, and nothing is registered.
    auto* Page = qobject_cast<TBasePage*>(Sender);
    if (!Page)
        throw Exception(
            "Object of incorrect type specified as Sender parameter. It should be a derivative of TBasePage.");
    QWidget* Destination = nullptr;
    // The default view slot is the page count. The callback may pick another slot, a negative one
    // for none, and a destination widget.
    int ViewIndex = GetBasePagesCount();
    if (FOnBasePageCreateParams) FOnBasePageCreateParams(Page, Destination, ViewIndex);
    const int Index = GetBasePagesCount();
    // A new slot is made only beyond the current table. Example: with 2 slots and ViewIndex 4, the
    // table grows to 5 with -1 in slots 2 and 3, and slot 4 gets this page. An existing slot keeps
    // its current page.
    if (ViewIndex >= 0 && static_cast<std::size_t>(ViewIndex) >= FCurrentPages.size()) {
        FCurrentPages.resize(static_cast<std::size_t>(ViewIndex) + 1, -1);
        FCurrentPages[static_cast<std::size_t>(ViewIndex)] = Index;
    }
    auto Info = std::make_unique<TBasePageInfo>();
    Info->Page = Page;
    // FindPage matches on this title; with duplicate titles the earlier page wins.
    Info->PageName = Page->windowTitle();
    Info->ViewIndex = ViewIndex;
    Info->PageIndex = 0;
    // The page's first widget child's first widget child, or null if either level has none.
    Info->Contents = FirstChildWidget(FirstChildWidget(Page));
    Info->PageDestination = Destination;
    FBasePages.push_back(std::move(Info));
}

TBasePage* TLogic::GetActivePage() const {
    // Both -1 and a stale index give null.
    if (FActiveIndex < 0 || FActiveIndex >= GetBasePagesCount()) return nullptr;
    return FBasePages[static_cast<std::size_t>(FActiveIndex)]->Page;
}

int TLogic::GetActivePageViewIndex() const {
    if (FActiveIndex < 0 || FActiveIndex >= GetBasePagesCount()) return -1;
    return FBasePages[static_cast<std::size_t>(FActiveIndex)]->ViewIndex;
}

int TLogic::FindPage(const QString& PageName) const {
    for (int I = 0; I < GetBasePagesCount(); ++I)
        if (FBasePages[static_cast<std::size_t>(I)]->PageName == PageName) return I;
    return -1;
}

void TLogic::ShowPageError(const QString& Text) {
    UpdateSettingsActions(false);
    Common().InformationMessage(Text);
}

// Only the slot and the action change; the active page stays as it is, and an unknown name does
// nothing.
void TLogic::SelectPage(const QString& PageName, int, QAction* Action) {
    const int Index = FindPage(PageName);
    if (Index < 0) return;
    const int View = FBasePages[static_cast<std::size_t>(Index)]->ViewIndex;
    if (View >= 0 && static_cast<std::size_t>(View) < FCurrentPages.size())
        FCurrentPages[static_cast<std::size_t>(View)] = Index;
    CheckActiveActionInGroup(Action);
}

bool TLogic::CanChangePage(bool& AllowChange) {
    // Refuses any change requested while another is running. Without a callback, the caller's
    // AllowChange passes through unchanged.
    if (FChangingPage)
        AllowChange = false;
    else if (FOnCanChangePage)
        FOnCanChangePage(AllowChange);
    return AllowChange;
}

bool TLogic::CheckPageModifications() {
    // No question is asked when nothing is modified, in bootloader mode, or under auto-save, where
    // edits are queued instead.
    if (!UIState().Modified() || Manager().BootloaderMode() || FAutoSaveChanges) return true;
    switch (Common().WarrantyYesNoCancelQuestion({})) {
        case mrYes:
            // Leaving the page after a failed write would lose the edits it kept.
            return FOnSettingsWrite ? FOnSettingsWrite() : PerformSettingsAction(sbWrite);
        // Discard: the UI is refreshed and the modified flag cleared, so the next check does not
        // ask again.
        case mrNo:
            ForceRefreshUI();
            UIState().SetModified(false);
            return true;
        default: return false;  // Cancel, or another box is open
    }
}

void TLogic::ActivatePage(int Index, QAction* Action) {
    // Index must be valid; callers check it. The old page loses its thread options before
    // FActiveIndex moves.
    if (TBasePage* Old = GetActivePage()) Old->SetThreadOptions(false);
    TBasePageInfo& Info = *FBasePages[static_cast<std::size_t>(Index)];
    if (Info.ViewIndex >= 0 && static_cast<std::size_t>(Info.ViewIndex) < FCurrentPages.size())
        FCurrentPages[static_cast<std::size_t>(Info.ViewIndex)] = Index;
    FActiveIndex = Index;
    CheckActiveActionInGroup(Action);
    UpdateActivePage(true);
}

void TLogic::ChangePage(const QString& PageName, int ViewIndex, QAction* Action) {
    bool AllowChange = true;
    if (!CanChangePage(AllowChange) || !CheckPageModifications()) return;
    // FChangingPage stays set until return, so CanChangePage refuses changes started from within
    // this one.
    const auto Changing = ScopedValue(FChangingPage, true);
    // A negative ViewIndex leaves the pages: the active index is kept in FActiveIndexLast and
    // cleared. A later change with an active index of -1 restores it.
    if (ViewIndex < 0) {
        UpdateActivePage(false);
        FActiveIndexLast = FActiveIndex;
        FActiveIndex = -1;
    } else if (FActiveIndex < 0) {
        FActiveIndex = FActiveIndexLast;
    }
    const int Index = FindPage(PageName);
    if (Index < 0) {
        // With an unknown name, the active page keeps its place but loses its thread options
        // before the error is shown.
        if (TBasePage* Old = GetActivePage()) Old->SetThreadOptions(false);
        ShowPageError(TrQ("ChangePage error, incorrect page: ") + PageName);
        return;
    }
    ActivatePage(Index, Action);
}

void TLogic::ChangeView(int ViewIndex, bool& AllowChange) {
    if (!CanChangePage(AllowChange)) return;
    if (!CheckPageModifications()) {
        AllowChange = false;
        return;
    }
    const auto Changing = ScopedValue(FChangingPage, true);
    int Index = -1;
    if (ViewIndex >= 0 && static_cast<std::size_t>(ViewIndex) < FCurrentPages.size())
        Index = FCurrentPages[static_cast<std::size_t>(ViewIndex)];
    // Both an unknown slot and a slot holding -1 are reported by the slot number.
    if (Index < 0 || Index >= GetBasePagesCount()) {
        ShowPageError(TrQ("ChangePage error, incorrect index: ") + QString::number(ViewIndex));
        return;
    }
    ActivatePage(Index, nullptr);
}

void TLogic::UpdateActivePage(bool PageActive) {
    if (TBasePage* Page = GetActivePage()) {
        if (PageActive) Page->update();
        UpdateActiveView(Page, PageActive);
    }
    // An open dialog is always set active again, so a page switch does not take its thread options
    // away.
    if (IBaseView* View = GetActiveView()) UpdateActiveView(View, true);
}

// Modified is cleared last, so values that UpdateUI writes are not taken for user edits; colors
// and sizes are updated only on activation.
void TLogic::UpdateActiveView(IBaseView* AView, bool ViewActive) {
    if (!AView) return;
    AView->SetThreadOptions(ViewActive);
    UpdateSettingsActions(ViewActive);
    // Between work steps, so that no copy of the device thread's lands half-way; the page's
    // widgets are this thread's, so it runs here.
    Commands().Exclusive([&] { AView->UpdateUI(ViewActive); });
    if (ViewActive) {
        AView->UpdateControlColors();
        AView->UpdateControlSize(nullptr);
    }
    UIState().SetModified(false);
}

void TLogic::CheckActiveActionInGroup(QAction* Action) {
    if (!Action) return;
    // In a group, every checkable action is set to whether it is Action; a null Action is ignored.
    if (QActionGroup* Group = Action->actionGroup()) {
        for (QAction* A : Group->actions())
            if (A->isCheckable()) A->setChecked(A == Action);
    } else if (Action->isCheckable()) {
        Action->setChecked(true);
    }
}

void TLogic::AllPagesPrepareControls(QObject* AHelper) {
    // Pages whose widget is already deleted are skipped through their QPointer.
    for (auto& Info : FBasePages)
        if (Info->Page) Info->Page->PrepareControls(AHelper);
}

void TLogic::AllPagesRetranslateUI() {
    for (auto& Info : FBasePages)
        if (Info->Page) Info->Page->RetranslateUI();
    for (auto& V : FBaseViews)
        if (V.Object) V.View->RetranslateUI();
}

void TLogic::AllPagesUpdateGUIToHardware() {
    for (auto& Info : FBasePages)
        if (Info->Page) Info->Page->UpdateGUIToHardware();
    for (auto& V : FBaseViews)
        if (V.Object) V.View->UpdateGUIToHardware();
}

void TLogic::AllPagesUpdateUI() {
    // Nothing is updated before the main window has set its notebook.
    if (!FMainNotebook) return;
    auto Update = [](IBaseView& View) {
        View.UpdateUI(false);
        View.UpdateControlColors();
        View.UpdateControlSize(nullptr);
    };
    for (auto& Info : FBasePages)
        if (Info->Page) Update(*Info->Page);
    for (auto& V : FBaseViews)
        if (V.Object) Update(*V.View);
}

// ---------------------------------------------------------------------------------------------
// Views

void TLogic::RegisterView(IBaseView* AView) {
    // Null and duplicate views are ignored. A view that is not a QObject gets a null Object, so it
    // never counts as live or active.
    if (!AView) return;
    auto Same = [AView](const TViewEntry& E) { return E.View == AView; };
    if (std::any_of(FBaseViews.begin(), FBaseViews.end(), Same)) return;
    FBaseViews.push_back({AView, dynamic_cast<QObject*>(AView)});
}

void TLogic::UnregisterView(IBaseView* AView) {
    std::erase_if(FBaseViews, [AView](const TViewEntry& E) { return E.View == AView; });
}

// Counts only live objects; entries whose object is gone stay until they are unregistered.
int TLogic::GetBaseViewsCount() const {
    return static_cast<int>(
        std::count_if(FBaseViews.begin(), FBaseViews.end(), [](const TViewEntry& E) { return !E.Object.isNull(); }));
}

IBaseView* TLogic::GetActiveView() const {
    // Searches from the newest entry, so the last live view registered wins.
    for (auto It = FBaseViews.rbegin(); It != FBaseViews.rend(); ++It)
        if (It->Object) return It->View;
    return nullptr;
}

void TLogic::CreateForm(const TFormFactory& FormClass, QPointer<QWidget>& Reference) {
    TBaseLogic::CreateForm(FormClass, Reference);
    // Only forms that are views are registered and translated; UpdateSettingsActions runs either
    // way.
    if (auto* View = dynamic_cast<IBaseView*>(Reference.data())) {
        RegisterView(View);
        View->RetranslateUI();
    }
    UpdateSettingsActions(true);
}

void TLogic::CloseForm(QPointer<QWidget>& Reference) {
    // Unregistered before the base closes the form, while Reference still points at it.
    if (auto* View = dynamic_cast<IBaseView*>(Reference.data())) UnregisterView(View);
    TBaseLogic::CloseForm(Reference);
    UpdateSettingsActions(true);
}

// ---------------------------------------------------------------------------------------------
// Settings actions

bool TLogic::CheckSettingsAction(TSettingsButton Button) {
    // A locked Gas ECU refuses write and standard; other buttons are still put to the active view
    // or page.
    if (GasEcuLocked() && (Button == sbWrite || Button == sbStandard)) return false;
    if (IBaseView* View = GetActiveView()) return View->SettingsAction(Button, false);
    if (TBasePage* Page = GetActivePage()) return Page->SettingsAction(Button, false);
    return false;
}

bool TLogic::WriteNow(const TPendingSettingsWrite& Write) const {
    if (!Write.Module) return false;
    // Write is copied into the job, and the job's result is returned.
    return Commands().Run([Write] { return Write.Module->WriteSections(Write.Sections); });
}

bool TLogic::PerformSettingsAction(TSettingsButton Button) {
    // A locked Gas ECU allows only read.
    if (GasEcuLocked() && Button != sbRead) return false;
    IBaseView* Target = GetActiveView();
    if (!Target) Target = GetActivePage();
    // Under auto-save a write is queued with the manager rather than sent; true only when
    // something was queued.
    if (FAutoSaveChanges && Button == sbWrite) {
        // Nothing queued is nothing written.
        const TPendingSettingsWrite W = Target ? Target->SettingsWrite() : TPendingSettingsWrite{};
        if (!W.Module || W.Sections.Empty()) return false;
        Manager().AddPendingSettingsWrite(*W.Module, W.Sections);
        return true;
    }
    if (!Target) return false;
    if (Button != sbWrite) {
        // Before a non-write action, the UI state variables are marked clean.
        MarkUIStateVariablesClean();
        return Target->SettingsAction(Button, true);
    }
    // The UI state does not count the write's own changes as edits, and the manager knows a
    // write runs; both are put back however the write ends.
    TScopeExit Restore([this, Monitor = UIState().MonitorChanges(), Writing = Manager().WritingSettingsToDevice()] {
        UIState().SetMonitorChanges(Monitor);
        Manager().SetWritingSettingsToDevice(Writing);
    });
    UIState().SetMonitorChanges(false);
    Manager().SetWritingSettingsToDevice(true);
    // The labels are redrawn after the flag is set, so they can show the running write.
    if (OnShowStatusLabels()) OnShowStatusLabels()(this);
    return Target->SettingsAction(Button, true);
}

void TLogic::UpdateSettingsActions(bool CheckSupport) {
    if (FOnUpdateSettingsActions) FOnUpdateSettingsActions(CheckSupport);
}

// ---------------------------------------------------------------------------------------------

void TLogicRuvazoRaziz::CreateBasePage(QWidget* Sender) {
    // The base registers the page first, which makes it the last entry.
    TLogic::CreateBasePage(Sender);
    const TBasePageInfo& Info = BasePages(GetBasePagesCount() - 1);
    QWidget* Contents = Info.Contents;
    QWidget* Destination = Info.PageDestination;
    // Nothing moves when the page has no nested contents or the main window gave no destination.
    if (!Contents || !Destination) return;
    // Reparenting moves ownership too: the contents now live and die with the main window.
    Contents->setParent(Destination);
    // Qt hides a widget given a new parent, so it is added to the destination's layout if there is
    // one, raised and shown again.
    if (QLayout* Layout = Destination->layout()) Layout->addWidget(Contents);
    Contents->raise();
    Contents->show();
}

}  // namespace kestro
