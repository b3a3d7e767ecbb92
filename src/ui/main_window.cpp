/*
 * The program's main window: a scrolling readings column on the left and a two-level tab notebook
 * on the right, with menus, a status bar and the modeless dialogs. Tabs are not laid out in
 * advance; each page asks for a place through the logic's create-params hook, and MakeLeaf creates
 * the top tab, any sub tab and a host for the page, ordered by the page table. Every tab widget
 * carries its order and untranslated caption as properties, which the lookups, the retranslation
 * and the visibility rules read back. The constructor installs the hooks that the destructor
 * clears, FormStart must run before the window is shown, and FStarted gates TabChanged and
 * showEvent until that start is done.
 */
#include "ui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDBusConnection>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>

#include "app/common.h"
#include "app/config.h"
#include "app/custom.h"
#include "app/logic.h"
#include "app/obd_auto_clear_commands.h"
#include "app/translator.h"
#include "core/boot/bootloader_module.h"
#include "core/common/format.h"
#include "core/common/translation.h"
#include "core/gasecu/kestro_module.h"
#include "core/gasecu/kestro_vars.h"
#include "core/vexa/vexa_vars.h"
#include "core/link/port_list.h"
#include "core/adapter/adapter_module.h"
#include "core/obd/obd_module.h"
#include "core/obd/obd_vars.h"
#include "ui/device/dlg_device_update.h"
#include "ui/dlg_status.h"
#include "ui/obd/dlg_obd_auto_clear.h"
#include "ui/page_tabs.h"
#include "ui/readings/ctl_readings_panel.h"
#include "ui/readings/dlg_readings.h"
#include "widgets/tab_bar.h"

namespace kestro {

namespace {

// Top-level tabs, in order; the ones with a second row of tabs name it.
struct TTopTab {
    // Untranslated text: compared by content to find the tab, and translated only when a caption
    // is shown.
    const char* Caption;
    const char* SubTabs;  // object name of the second-level tabs, null for none
};
// An entry's index is its top tab's order key, so the tabs appear in this order; an entry with
// SubTabs gets a TTabWidget as its top tab.
const TTopTab TopTabs[] = {{N_("Readings"), nullptr},          {N_("Auto-Setup"), nullptr},
                            {N_("Configuration"), "PgCConfiguration"}, {N_("Calibration"), "PgCCalibration"},
                            {N_("Diagnostics"), "PgCDiagnostics"},     {N_("In/Out"), "PgCInOut"},
                            {N_("OBD"), "PgCOBD"}};

// Compares by content with qstrcmp, so any string equal to a table caption matches; -1 means the
// caption is not in the table.
int TopOrder(const char* Caption) {
    for (int I = 0; I < static_cast<int>(std::size(TopTabs)); ++I)
        if (qstrcmp(TopTabs[I].Caption, Caption) == 0) return I;
    return -1;
}

// Expects a caption from TopTabs, since the index from TopOrder is used without a check.
const char* SubTabsName(const char* Caption) { return TopTabs[TopOrder(Caption)].SubTabs; }

// The readings panel as the controller reaches it.
class TReadingsPanelLink : public ITarvoReadingsPanel {
public:
    // Keeps a reference: the panel has to outlive the link, and the destructor takes the link back
    // from the controller.
    explicit TReadingsPanelLink(TCtlReadingsPanel& Panel) : FPanel(Panel) {}
    void CheckErrorsWarning() override { FPanel.CheckErrorsWarning(); }

private:
    TCtlReadingsPanel& FPanel;
};

// A tab's place among its siblings by the order of the page table, so tabs keep their order
// whatever order their pages register in.
int InsertPosition(QTabWidget* Tabs, int Order, const char* OrderProperty) {
    // Skips the leading tabs whose order is lower, which keeps the siblings ascending: with orders
    // 0, 2, 5 a new order 3 gets position 2. With an equal order the new tab goes first, and a tab
    // without the property counts as order 0.
    int Position = 0;
    while (Position < Tabs->count() && Tabs->widget(Position)->property(OrderProperty).toInt() < Order) ++Position;
    return Position;
}

// Properties on the tab widgets: OrderKey is the place among siblings, CaptionKey is the
// untranslated caption for lookups and retranslation, and ViewKey, set on a page's host, is the
// page's view index.
const char* const OrderKey = "kestroOrder";
const char* const CaptionKey = "kestroCaption";
const char* const ViewKey = "kestroViewIndex";

}  // namespace

const std::vector<TPagePlace>& PagePlaces() {
    // Built on the first call only, from the page records that name a Component. Later calls
    // return the same vector, so the TPagePlace pointers kept in the leaves stay valid.
    static const std::vector<TPagePlace> Places = [] {
        std::vector<TPagePlace> P;
        for (const TPageRecord& R : PageRecords())
            if (R.Component) P.push_back(R);
        return P;
    }();
    return Places;
}

void RegisterPage(TLogic& Logic, TBasePage& Page) {
    // Pages that do not create themselves are left to other code.
    if (!Page.AutoCreatePage()) return;
    QWidget* Area = nullptr;
    // Takes the first child widget of the page as its area, and below it the first child widget of
    // the area as its contents.
    for (QObject* C : Page.children())
        if ((Area = qobject_cast<QWidget*>(C))) break;
    if (Area)
        for (QObject* C : Area->children())
            if (auto* Contents = qobject_cast<QWidget*>(C)) {
                // Prefixing the page's name keeps the contents' object names apart when several
                // pages are built from the same form.
                Contents->setObjectName(Page.objectName() + "_" + Contents->objectName());
                break;
            }
    Logic.CreateBasePage(&Page);
}

// ---------------------------------------------------------------------------------------------
// Creation

TFormMainRuvazoRaziz::TFormMainRuvazoRaziz(TLogic& Logic, TController& Controller, QWidget* Parent)
    : QMainWindow(Parent), FLogic(Logic), FController(Controller) {
    // Set before the thread is named: the thread's name is taken from it.
    setObjectName("TFormMainRuvazoRaziz");
    QThread::currentThread()->setObjectName(objectName() + "_Thread");
    // The controller knows the form before any hook or action can call back into it.
    FController.SetTarvoForm(this);
    // Only a start size; PlaceWindow replaces it with the stored one.
    resize(1016, 600);

    auto* Central = new QWidget(this);
    Central->setObjectName("PnlMain");
    auto* Layout = new QHBoxLayout(Central);
    Layout->setContentsMargins(4, 4, 4, 4);
    Layout->setSpacing(4);

    // The readings column scrolls rather than squeezing its rows on a small screen.
    auto* Column = new QScrollArea(Central);
    Column->setObjectName("MainPanelReadings");
    Column->setWidgetResizable(true);
    Column->setFrameShape(QFrame::NoFrame);
    Column->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The same 220 is the lower bound of the fixed width FormStart gives this column.
    Column->setMinimumWidth(220);
    Column->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    FMainPanelReadings = Column;
    Layout->addWidget(Column);

    FPgCMain = new TTabWidget(Central);
    FPgCMain->setObjectName("PgCMain");
    FPgCMain->setDocumentMode(true);
    // Stretch factor 1: the notebook takes all the width the readings column leaves.
    Layout->addWidget(FPgCMain, 1);
    // Each tab widget is watched, so the logic can refuse a tab change and is told of each
    // accepted one.
    WatchTabs(FPgCMain);
    FLogic.SetMainNotebook(FPgCMain);

    // Hidden until UpdateCyclicValues counts binding errors; clicking it flips whether binding
    // errors are raised.
    FDebugButton = new QPushButton("EBindingError", FPgCMain);
    FDebugButton->setObjectName("BtnDebug");
    FDebugButton->setFlat(true);
    FDebugButton->setStyleSheet("color: #b00000; font-weight: bold;");
    FDebugButton->hide();
    FPgCMain->setCornerWidget(FDebugButton, Qt::TopRightCorner);
    connect(FDebugButton, &QPushButton::clicked, this,
            [this] { FLogic.SetRaiseBindingErrors(!FLogic.RaiseBindingErrors()); });
    setCentralWidget(Central);

    // Floats over the window; the controller sizes, places and shows it.
    FWaitStatusPanel = new QLabel(Central);
    FWaitStatusPanel->setObjectName("WaitStatusPanel");
    FWaitStatusPanel->setAlignment(Qt::AlignCenter);
    FWaitStatusPanel->hide();
    FController.SetWaitStatusPanel(FWaitStatusPanel);

    FStatusConnection = new QLabel(this);
    FStatusConnection->setObjectName("StatusConnection");
    FStatusPort = new QLabel(this);
    FStatusPort->setObjectName("StatusPort");
    FStatusBackup = new QLabel(this);
    FStatusBackup->setObjectName("StatusBackup");
    // The connection text gets the stretch; the backup and port labels stay at the right.
    statusBar()->addWidget(FStatusConnection, 1);
    statusBar()->addPermanentWidget(FStatusBackup);
    statusBar()->addPermanentWidget(FStatusPort);

    // Each of these callbacks captures this, which is why the destructor clears every one of them.
    FLogic.SetOnShowStatusLabels([this](QObject*) {
        ShowStatusLabel();
        FController.Connection().ActDevicePortUpdatePerform();
    });
    FLogic.SetOnLoadConfig([this](QObject*) { AfterLoadConfig(); });
    FLogic.SetOnCanChangePage([this](bool& Allow) { CanChangePage(Allow); });
    // The hook through which each page is given its host widget and view index; the tabs are
    // created here, lazily.
    FLogic.SetOnBasePageCreateParams(
        [this](TBasePage* Page, QWidget*& Destination, int& ViewIndex) { BasePageCreateParams(Page, Destination, ViewIndex); });
    FLogic.SetOnInitPort([this](QObject*) { FController.Connection().ActDevicePortUpdatePerform(); });
    FLogic.SetOnUIStateChange([this](const TUIStateChange& Change) { UIStateChange(Change); });

    CreateMenus();
    ConnectPowerNotices();
    // The controller asks for the dialogs by signal; the window owns them and builds each one on
    // first use.
    connect(&FController, &TController::LiveReadingsRequested, this, [this] { ShowLiveReadings(); });
    connect(&FController, &TController::StatusDialogRequested, this, [this] { ShowProgramInformation(); });
    connect(&FController.Update(), &TUpdateCommands::DeviceUpdateDialogRequested, this, [this] { ShowDeviceUpdate(); });
    connect(&FController.OBDAutoClear(), &TOBDAutoClearCommands::DialogRequested, this, [this] { ShowOBDAutoClear(); });
}

TDlgDeviceUpdate* TFormMainRuvazoRaziz::DeviceUpdateDialog() const { return FUpdateDialog; }

void TFormMainRuvazoRaziz::ShowDeviceUpdate() {
    // Only one update dialog: asked again, the one already open is raised and focused.
    if (FUpdateDialog) {
        FUpdateDialog->raise();
        FUpdateDialog->activateWindow();
        return;
    }
    FUpdateDialog = new TDlgDeviceUpdate(FLogic, FController, this);
    FUpdateDialog->setAttribute(Qt::WA_DeleteOnClose);
    // Modal, but the window's timers and the update's continuations go on.
    FUpdateDialog->setWindowModality(Qt::ApplicationModal);
    FUpdateDialog->show();
}

void TFormMainRuvazoRaziz::ShowProgramInformation() {
    // Built once and refreshed on each showing, so it always displays the current state.
    if (!FStatusDialog) {
        FStatusDialog = new TDlgStatus(FController, this);
        FStatusDialog->setAttribute(Qt::WA_DeleteOnClose);
    }
    FStatusDialog->Refresh();
    FStatusDialog->show();
    FStatusDialog->raise();
}

void TFormMainRuvazoRaziz::ShowOBDAutoClear() {
    // Kept when closed: opened again at once, it cannot meet itself half destroyed.
    if (!FAutoClearDialog) FAutoClearDialog = new TDlgOBDAutoClearErrors(FController, this);
    FAutoClearDialog->show();
    FAutoClearDialog->raise();
    FAutoClearDialog->activateWindow();
}

void TFormMainRuvazoRaziz::ShowLiveReadings() {
    // One at a time; it goes when it is closed.
    if (FReadingsDialog) {
        FReadingsDialog->raise();
        return;
    }
    FReadingsDialog = new TDlgReadings(FLogic, this);
    FReadingsDialog->setAttribute(Qt::WA_DeleteOnClose);
    // The dialog drives the same shared actions as the main readings panel, so their state stays
    // in step.
    FReadingsDialog->SetActDeviceOffLine(FController.Action("ActDeviceOffLine"));
    FReadingsDialog->SetActDeviceConnect(FController.Action("ActDeviceConnect"));
    FReadingsDialog->SetPanelSwitchMouseDown([this](bool Hard) { FController.Diagnostics().PanelSwitchMouseDown(Hard); });
    FReadingsDialog->show();
}

TFormMainRuvazoRaziz::~TFormMainRuvazoRaziz() {
    // Unbinds the controls first, then empties the hooks installed in the constructor, so the
    // logic never calls into a destroyed window.
    FLogic.UnbindControls(this);
    FLogic.SetOnShowStatusLabels({});
    FLogic.SetOnLoadConfig({});
    FLogic.SetOnCanChangePage({});
    FLogic.SetOnBasePageCreateParams({});
    FLogic.SetOnInitPort({});
    FLogic.SetOnUIStateChange({});
    FController.SetTarvoReadingsPanel(nullptr);
    // Only releases the controller's form pointer while it still refers to this window.
    if (FController.TarvoForm() == this) FController.SetTarvoForm(nullptr);
    FController.SetWaitStatusPanel(nullptr);
}

void TFormMainRuvazoRaziz::CreateMenus() {
    // Every menu item is one of the controller's shared actions, found by name; the menu titles
    // start empty and RetranslateTabs fills them in by object name.
    auto Add = [this](QMenu* Menu, const char* Name) { Menu->addAction(FController.Action(Name)); };
    QMenuBar* Bar = menuBar();

    QMenu* File = Bar->addMenu(QString());
    File->setObjectName("MnuFile");
    Add(File, "ActFileSaveConfig");
    Add(File, "ActFileLoadConfig");
    File->addSeparator();
    Add(File, "ActFileExit");

    QMenu* Device = Bar->addMenu(QString());
    Device->setObjectName("MnuDevice");
    Add(Device, "ActDeviceConnect");
    // DeviceListPorts fills this menu; FNoPorts stays as its last item and is the anchor the port
    // actions are inserted before.
    FPortMenu = new QMenu(Device);
    FPortMenu->setObjectName("MnuDevicePort");
    FController.Action("ActDevicePort")->setMenu(FPortMenu);
    Add(Device, "ActDevicePort");
    FNoPorts = FPortMenu->addAction(QString());
    FNoPorts->setObjectName("MnuNoComPorts");
    FNoPorts->setEnabled(false);
    Device->addSeparator();
    Add(Device, "ActDeviceLock");
    Add(Device, "ActDeviceUnlock");
    Add(Device, "ActFactorySettings");
    Device->addSeparator();
    Add(Device, "ActDeviceUpdate");
    Add(Device, "ActDeviceStatus");
    Device->addSeparator();
    Add(Device, "ActDeviceOffLine");
    Add(Device, "ActSettingsAutoSave");
    Device->addSeparator();
    Add(Device, "ActCheckVersionUpdate");
    Add(Device, "ActShowExtraHints");
    Device->addSeparator();
    auto* Views = new QMenu(Device);
    Views->setObjectName("MnuViewSelect");
    for (const char* N : {"ActViewDeviceStandard", "ActViewDevicePlus", "ActViewDevicePro"}) Add(Views, N);
    FController.Action("ActMenuViewSelect")->setMenu(Views);
    Add(Device, "ActMenuViewSelect");

    QMenu* Window = Bar->addMenu(QString());
    Window->setObjectName("MnuWindow");
    // Section headers are disabled items holding their untranslated text, collected so
    // RetranslateTabs can translate them and UpdateWindowMenuCaptions can hide an empty section.
    auto Caption = [&](const char* Text) {
        QAction* A = Window->addAction(QString());
        A->setProperty(CaptionKey, QString::fromLatin1(Text));
        A->setEnabled(false);
        FWindowMenuCaptions.push_back(A);
    };
    Add(Window, "ActPageLiveReadings");
    Add(Window, "ActConfigAutoSetup");
    Caption(N_("--- Configuration ---"));
    Add(Window, "ActConfigBasic");
    Add(Window, "ActConfigStrategies");
    Caption(N_("--- Calibration ---"));
    for (const char* N : {"ActCalibrationModel", "ActCalibrationMap", "ActCalibrationCorrections"}) Add(Window, N);
    Caption(N_("--- Diagnostics ---"));
    for (const char* N : {"ActRecorder", "ActDiagnosticCodes", "ActDiagnosticOtherTests", "ActDiagnosticInjectorsTest",
                          "ActDiagnosticWorkshop"})
        Add(Window, N);
    Caption(N_("--- In/Out ---"));
    for (const char* N : {"ActInOutControl", "ActInOutEmulation1", "ActInOutEmulation2"}) Add(Window, N);
    Caption(N_("--- OBD ---"));
    for (const char* N : {"ActOBDLiveData", "ActOBDTroubleCodes", "ActOBDAdaptation", "ActOBDAutoClearErrors"})
        Add(Window, N);
    Window->addSeparator();
    Add(Window, "ActLiveReadingsDialog");

    QMenu* Language = Bar->addMenu(QString());
    Language->setObjectName("MnuLanguage");
    for (const char* N : {"ActLanguageEnglish", "ActLanguagePolish", "ActLanguageGerman", "ActLanguageRussian",
                          "ActLanguageLithuanian", "ActLanguageItalian", "ActLanguageCzech", "ActLanguageGreek",
                          "ActLanguageHungarian", "ActLanguageSpanish", "ActLanguageThai"})
        Add(Language, N);

    Bar->addAction(FController.Action("ActMainStatus"));

    QMenu* Docs = Bar->addMenu(QString());
    Docs->setObjectName("MnuDocumentation");
    Add(Docs, "ActInstallManual");
    Add(Docs, "ActInstallSchemas");

    Bar->addAction(FController.Action("ActMainDeviceUpdate"));
    // The actions' shortcuts work anywhere in the window.
    addActions(QList<QAction*>(FController.Actions().begin(), FController.Actions().end()));
}

// ---------------------------------------------------------------------------------------------
// Pages and tabs

QWidget* TFormMainRuvazoRaziz::TopTab(const char* Caption, bool WithSubTabs) {
    // A top tab already made for this caption is returned as it is; WithSubTabs only counts when
    // the tab is created.
    const int Order = TopOrder(Caption);
    for (int I = 0; I < FPgCMain->count(); ++I)
        if (FPgCMain->widget(I)->property(OrderKey).toInt() == Order) return FPgCMain->widget(I);
    QWidget* Tab;
    if (WithSubTabs) {
        auto* Sub = new TTabWidget;
        Sub->setObjectName(SubTabsName(Caption));
        Sub->setDocumentMode(true);
        WatchTabs(Sub);
        Tab = Sub;
    } else {
        Tab = new QWidget;
    }
    Tab->setProperty(OrderKey, Order);
    Tab->setProperty(CaptionKey, QString::fromLatin1(Caption));
    // With signals blocked, inserting (which can make the new tab current) does not set off
    // TabChanging or TabChanged.
    const bool Signals = FPgCMain->blockSignals(true);
    FPgCMain->insertTab(InsertPosition(FPgCMain, Order, OrderKey), Tab, TrQ(Caption));
    FPgCMain->blockSignals(Signals);
    return Tab;
}

// Builds a page's sheet: its leaf tab (a sub tab, or the top tab itself when the place has no
// Sub), a host that takes the page, and below it a host for the page's buttons, which TabReadings
// does not get.
TFormMainRuvazoRaziz::TLeaf& TFormMainRuvazoRaziz::MakeLeaf(const TPagePlace& Place) {
    TLeaf Leaf;
    Leaf.Place = &Place;
    QWidget* Top = TopTab(Place.Top, Place.Sub != nullptr);
    QWidget* LeafTab = Top;
    if (Place.Sub) {
        auto* Sub = static_cast<TTabWidget*>(Top);
        LeafTab = new QWidget;
        // Sub tabs are ordered by the page's view index, so their order comes from the page table
        // and not from the order in which pages register.
        LeafTab->setProperty(OrderKey, Place.ViewIndex);
        LeafTab->setProperty(CaptionKey, QString::fromLatin1(Place.Sub));
        const bool Signals = Sub->blockSignals(true);
        Sub->insertTab(InsertPosition(Sub, Place.ViewIndex, OrderKey), LeafTab, TrQ(Place.Sub));
        Sub->blockSignals(Signals);
    }
    LeafTab->setObjectName(QString(Place.Component) + "Sheet");
    auto* Layout = new QVBoxLayout(LeafTab);
    Layout->setContentsMargins(0, 0, 0, 0);
    Layout->setSpacing(0);
    Leaf.Tab = LeafTab;
    Leaf.Host = new QWidget(LeafTab);
    Leaf.Host->setObjectName(QString(Place.Component) + "Host");
    (new QVBoxLayout(Leaf.Host))->setContentsMargins(0, 0, 0, 0);
    Layout->addWidget(Leaf.Host, 1);
    if (qstrcmp(Place.Component, "TabReadings") != 0) {
        Leaf.ButtonsHost = new QWidget(LeafTab);
        Leaf.ButtonsHost->setObjectName(QString(Place.Component) + "ButtonsHost");
        (new QVBoxLayout(Leaf.ButtonsHost))->setContentsMargins(0, 0, 0, 0);
        Layout->addWidget(Leaf.ButtonsHost);
    }
    // BasePageCreateParams uses the returned reference at once, before any other leaf is added.
    FLeaves.push_back(Leaf);
    return FLeaves.back();
}

void TFormMainRuvazoRaziz::BasePageCreateParams(TBasePage* Page, QWidget*& Destination, int& ViewIndex) {
    // The page is placed by its object name, which must equal a Component in the page table;
    // otherwise an exception is thrown.
    const QString Name = Page ? Page->objectName() : QString();
    const auto& Places = PagePlaces();
    const auto It = std::find_if(Places.begin(), Places.end(),
                                 [&](const TPagePlace& P) { return Name == QLatin1String(P.Component); });
    if (It == Places.end())
        throw Exception(Format("Unable to find parent TabSheet for: %s", {Name.toStdString()}));
    TLeaf& Leaf = MakeLeaf(*It);
    Destination = Leaf.Host;
    // The view index of the page table, whatever pages exist before it: views stay put as
    // pages are added.
    ViewIndex = It->ViewIndex;
    Leaf.Host->setProperty(ViewKey, ViewIndex);
    // Only a page that provides a buttons panel, and only on a sheet with a buttons host, gets its
    // panel moved under the page.
    if (auto* Buttons = dynamic_cast<IPageButtons*>(Page); Buttons && Leaf.ButtonsHost) {
        if (QWidget* Panel = Buttons->GetButtonsPanel()) {
            Panel->setParent(Leaf.ButtonsHost);
            Leaf.ButtonsHost->layout()->addWidget(Panel);
            Panel->show();
        }
    }
}

// Compares the untranslated caption, so callers pass "Diagnostics" and not its translation; null
// when the top tab does not exist or has no second row.
TTabWidget* TFormMainRuvazoRaziz::SubTabs(const QString& TopCaption) const {
    for (int I = 0; I < FPgCMain->count(); ++I)
        if (FPgCMain->widget(I)->property(CaptionKey).toString() == TopCaption)
            return qobject_cast<TTabWidget*>(FPgCMain->widget(I));
    return nullptr;
}

QWidget* TFormMainRuvazoRaziz::LeafOf(const QString& PageName) const {
    // Null for a page that never registered; ChangePage, SwitchTo and the visibility rules use
    // this to skip pages the build lacks.
    for (const TLeaf& L : FLeaves)
        if (PageName == QLatin1String(L.Place->PageName)) return L.Tab;
    return nullptr;
}

void TFormMainRuvazoRaziz::WatchTabs(TTabWidget* Tabs) {
    // A direct connection, because Allow is a reference the emitter reads as soon as the slot
    // returns.
    connect(Tabs, &TTabWidget::currentChanging, this, [this](int, bool& Allow) { TabChanging(Allow); },
            Qt::DirectConnection);
    connect(Tabs, &QTabWidget::currentChanged, this, [this, Tabs](int) { TabChanged(Tabs); });
}

void TFormMainRuvazoRaziz::TabChanging(bool& Allow) {
    bool AllowChange = true;
    // The page's pending modifications are checked only when the logic's CanChangePage returns
    // true, and that check's answer decides.
    if (FLogic.CanChangePage(AllowChange)) AllowChange = FLogic.CheckPageModifications();
    Allow = AllowChange;
}

void TFormMainRuvazoRaziz::TabChanged(QObject* Sender) {
    // Tab changes made while the window is still being built are not passed on.
    if (!FStarted) return;
    QWidget* Leaf = FPgCMain->currentWidget();
    // With a second row, the leaf is that row's current tab.
    if (auto* Sub = qobject_cast<QTabWidget*>(Leaf)) Leaf = Sub->currentWidget();
    int Index = -1;
    for (const TLeaf& L : FLeaves)
        if (L.Tab == Leaf) Index = L.Host->property(ViewKey).toInt();
    if (Index < 0)
        throw Exception("Unable to find PageIndex for " +
                        (Sender ? Sender->objectName().toStdString() : std::string("(Sender = nil)")));
    bool AllowChange = true;
    FLogic.ChangeView(Index, AllowChange);
}

void TFormMainRuvazoRaziz::CanChangePage(bool& AllowChange) {
    // The running injector test keeps its page: only there can it be followed and stopped.
    const TBasePage* Active = FLogic.GetActivePage();
    // Expects PageDiagnosticInjsTest to be in the page table, since Test is dereferenced without a
    // check.
    const auto& Places = PagePlaces();
    const auto Test = std::find_if(Places.begin(), Places.end(), [](const TPagePlace& P) {
        return std::string_view(P.PageName) == "PageDiagnosticInjsTest";
    });
    AllowChange = !(FLogic.ModuleKestro().WorkTypeGasInjsEfficiencyTestActive() && Active &&
                    Active->objectName() == QLatin1String(Test->Component));
    // Nothing else may take the line or the screen while a controller is being rewritten.
    if (FController.Update().UpdateRunning()) AllowChange = false;
}

bool TFormMainRuvazoRaziz::SwitchTo(const TPagePlace& Place) {
    QWidget* Leaf = LeafOf(Place.PageName);
    if (!Leaf) return false;  // the page is not in this build
    QWidget* Top = Leaf;
    // A sub tab's widget sits inside the tab widget's stack, so its grandparent is the QTabWidget.
    auto* Sub = Place.Sub ? qobject_cast<QTabWidget*>(Leaf->parentWidget()->parentWidget()) : nullptr;
    if (Sub) Top = Sub;
    // The top tab is switched first and then the sub tab; either switch may be refused, and then
    // false is returned.
    if (!SafeSwitchActivePage(FPgCMain, Top, true)) return false;
    return !Sub || SafeSwitchActivePage(Sub, Leaf, true);
}

void TFormMainRuvazoRaziz::ChangePage(const QString& PageName, QAction*, bool) {
    // No tab for this one: its dialog is opened by its own action.
    if (PageName == "PageOBDAutoClearErrors") return;
    if (PageName == "PageDeviceUpdate") {
        // Two pages are dialogs: the controller is asked to open one only when it is not already
        // open.
        if (!FUpdateDialog) FController.Update().ShowDeviceUpdateDialog();
        return;
    }
    if (PageName == "PageStatus") {
        if (!FStatusDialog) FController.ShowStatusDialog();
        return;
    }
    for (const TPagePlace& P : PagePlaces())
        if (PageName == QLatin1String(P.PageName)) {
            SwitchTo(P);
            return;
        }
    // Reached only for a name the page table does not hold.
    throw Exception(Format("Unable to find TabSheet for: %s", {PageName.toStdString()}));
}

// ---------------------------------------------------------------------------------------------
// Start

void TFormMainRuvazoRaziz::FormStart() {
    // Auto-save is turned on before the rest of the start reads and writes the configuration.
    Config().SetAutoSave(true);

    // The readings panel is built here and not in the constructor: it needs the controller's
    // actions and hooks.
    FReadingsPanel = new TCtlReadingsPanel(FLogic, FMainPanelReadings);
    FReadingsPanel->setObjectName("CtlReadingsPanel");
    TReadingsPanelActions Acts;
    TController& C = FController;
    Acts.Connect = C.Action("ActDeviceConnect");
    Acts.OffLine = C.Action("ActDeviceOffLine");
    Acts.CheckVersionUpdate = C.Action("ActCheckVersionUpdate");
    Acts.DeviceUpdate = C.Action("ActDeviceUpdate");
    Acts.DeviceBootloader = C.Action("ActDeviceBootloader");
    Acts.DeviceReset = C.Action("ActDeviceReset");
    Acts.UpdateDevice = C.Action("ActMainDeviceUpdate");
    Acts.DeviceUnlock = C.Action("ActDeviceUnlock");
    Acts.DiagnosticCodes = C.Action("ActDiagnosticCodes");
    Acts.DiagnosticCodesWarning = C.Action("ActDiagnosticCodesWarning");
    Acts.OBDTroubleCodes = C.Action("ActOBDTroubleCodes");
    Acts.OBDTroubleCodesWarning = C.Action("ActOBDTroubleCodesWarning");
    Acts.CalibrationMap = C.Action("ActCalibrationMap");
    Acts.CalibrationCorrections = C.Action("ActCalibrationCorrections");
    Acts.ConfigStrategies = C.Action("ActConfigStrategies");
    Acts.OBDAdaptation = C.Action("ActOBDAdaptation");
    Acts.InOutControl = C.Action("ActInOutControl");
    FReadingsPanel->SetActions(Acts);
    TReadingsPanelHooks Hooks = TReadingsPanelHooks::FromController(C);
    TModuleBootloader& Boot = FLogic.ModuleBootloader();
    Hooks.OBDSystemConnected = [this] { return FLogic.ModuleOBD().Connected(); };
    Hooks.BootloaderPreparing = [&Boot] { return Boot.PrepareBootloaderInProgress(); };
    Hooks.ApplicationPreparing = [&Boot] { return Boot.PrepareApplicationInProgress(); };
    // Counts as updating while the bootloader module is updating or the controller's update runs.
    Hooks.FirmwareUpdating = [this, &Boot] { return Boot.UpdateInProgress() || FController.Update().UpdateRunning(); };
    Hooks.ServiceMode = [this] {
        const TModuleKestro& K = FLogic.ModuleKestro();
        return K.ModuleCompatible() && K.ServiceModeActive();
    };
    // The injector corrections are edited on the injectors test page.
    Hooks.BanksConfiguration = [this] { FController.Action("ActDiagnosticInjectorsTest")->trigger(); };
    FReadingsPanel->SetHooks(std::move(Hooks));
    FReadingsPanel->OnSwitchMouseDown = [this](bool Hard) { FController.Diagnostics().PanelSwitchMouseDown(Hard); };
    // The controller reaches the panel through this link; the destructor clears its pointer before
    // the link goes.
    FReadingsPanelLink = std::make_unique<TReadingsPanelLink>(*FReadingsPanel);
    FController.SetTarvoReadingsPanel(FReadingsPanelLink.get());
    ReadingsPanelClicks();
    // The adapter on its own gets an empty features panel.
    if (FLogic.AdapterStandalone())
        FReadingsPanel->PrepareFeaturesPanel({}, {});
    else
        FReadingsPanel->PrepareStandardFeaturesPanel();
    FReadingsPanel->PrepareStandardReadingsPanel(true);
    FReadingsPanel->PrepareDriverPanel();
    // Valid because the constructor made this column a QScrollArea.
    auto* Column = static_cast<QScrollArea*>(FMainPanelReadings);
    Column->setWidget(FReadingsPanel);
    // As wide as the panel wants, and room for the scroll bar a short screen needs.
    Column->setFixedWidth(std::max(220, FReadingsPanel->minimumSizeHint().width()) +
                          Column->verticalScrollBar()->sizeHint().width());
    FLogic.ForceBindingEvents(objectName().toStdString());

    FLogic.PrepareBindingsForExtraHints();
    // The caption is the program's version, set at run time.
    setProperty("noTranslate", true);
    Common().Translate(this);
    RetranslateTabs();
    // The first tab of each row is selected with signals blocked, so no change is vetoed or
    // reported; showEvent enters the first page afterwards.
    FPgCMain->blockSignals(true);
    FPgCMain->setCurrentIndex(0);
    FPgCMain->blockSignals(false);
    for (int I = 0; I < FPgCMain->count(); ++I)
        if (auto* Sub = qobject_cast<QTabWidget*>(FPgCMain->widget(I))) {
            Sub->blockSignals(true);
            Sub->setCurrentIndex(0);
            Sub->blockSignals(false);
        }
    QApplication::setApplicationDisplayName(QString());
    setWindowTitle(Common().FormatProgramVersion(TProgramVersionFormatOption::pfoFull));

    // Every other leaf is hidden; a top tab also goes when it holds nothing visible.
    if (FLogic.AdapterStandalone()) {
        // The adapter alone keeps only the recorder and the OBD pages.
        for (const TLeaf& L : FLeaves) {
            const QString Name = L.Place->PageName;
            if (Name == "PageRecorder" || Name == "PageOBDLiveData" || Name == "PageOBDTroubleCodes") continue;
            // For a leaf in a second row the top tab is its QTabWidget; otherwise the leaf is the
            // top tab.
            QWidget* Top = L.Place->Sub ? L.Tab->parentWidget()->parentWidget() : L.Tab;
            if (auto* Sub = L.Place->Sub ? qobject_cast<QTabWidget*>(Top) : nullptr)
                Sub->setTabVisible(Sub->indexOf(L.Tab), false);
            // A top tab goes when it holds nothing else.
            bool Empty = !L.Place->Sub;
            if (auto* Sub = qobject_cast<QTabWidget*>(Top)) {
                Empty = true;
                // Empty only if every sub tab is hidden: one visible sub tab keeps its top tab.
                for (int I = 0; I < Sub->count(); ++I) Empty = Empty && !Sub->isTabVisible(I);
            }
            if (Empty) FPgCMain->setTabVisible(FPgCMain->indexOf(Top), false);
        }
        // With only the recorder and OBD pages left, the Window menu's section headers are hidden.
        for (QAction* A : FWindowMenuCaptions) A->setVisible(false);
        FController.HideActionsStandaloneAtStart();
        FReadingsPanel->HidePanelsStandaloneAtStart();
    }
    FLogic.AllPagesPrepareControls(nullptr);
    PlaceWindow();

    FLogic.SetAutoSaveChanges(Config().AutoSave());
    C.Action("ActSettingsAutoSave")->setChecked(Config().AutoSave());
    C.Action("ActCheckVersionUpdate")->setChecked(Config().CheckVersionUpdate());
    C.UpdateViewMenuActions(Config().WindowView());
    C.Action("ActShowExtraHints")->setChecked(Config().ShowExtraHints());
    C.LanguageChange(Config().Language(), false);
    // Only the low byte of the stored number is taken as the port number.
    FLogic.Device().SetPortNumber(Config().ComPortNumber() & 0xFF);
    C.Connection().ActDevicePortUpdatePerform();
    UpdateWindowMenuCaptions();
    // The connection state shows from the start, not from the first tick.
    UpdateStatusBar();
    // Set last, so TabChanged and showEvent act only once the whole start above has run.
    FStarted = true;
}

void TFormMainRuvazoRaziz::showEvent(QShowEvent* Event) {
    QMainWindow::showEvent(Event);
    // Runs once, and only after FormStart.
    if (FShown || !FStarted) return;
    FShown = true;
    if (FReadingsPanel) FReadingsPanel->UpdateFeaturesPanel();
    // The controller is started only once the window is shown.
    FController.Initialize();
    // The first page is entered as if the user had chosen it.
    TabChanged(FPgCMain);
}

void TFormMainRuvazoRaziz::ReadingsPanelClicks() {
    // A warning click opens the codes page only while the panel allows it and that page's tab
    // exists.
    FReadingsPanel->OnDiagnosticCodesWarningClick = [this](QObject*) {
        if (FReadingsPanel->CheckFeaturesClickAllow() && SubTabs("Diagnostics"))
            FController.Action("ActDiagnosticCodesWarning")->trigger();
    };
    FReadingsPanel->OnOBDTroubleCodesWarningClick = [this](QObject*) {
        if (FReadingsPanel->CheckFeaturesClickAllow() && TopTabShown("OBD"))
            FController.Action("ActOBDTroubleCodesWarning")->trigger();
    };
    FReadingsPanel->OnCheckFeatureClick = [this](TVariable& Variable, bool& Allow) {
        // The In/Out pages are not in this build: their switch stays put.
        const std::string& N = Variable.Name();
        // These two switches are allowed only when the correction-sheet callback is set and
        // approves; for any other variable Allow is left as it came.
        if (N == kv::OptionTgasCorrActive || N == kv::OptionTredCorrActive)
            Allow = FOnSelectCorrectionSheet && FOnSelectCorrectionSheet(N);
        else if (N == kv::LocalPanelLambdaInputActive)
            Allow = SubTabs("In/Out") != nullptr;
        else if (N == kv::OBDConfig_1_EE_isAdaptationEnabled)
            Allow = TopTabShown("OBD");
    };
}

void TFormMainRuvazoRaziz::PlaceWindow() {
    const QScreen* Screen = QGuiApplication::primaryScreen();
    // Without a primary screen a 1024 x 768 area stands in.
    const QRect Available = Screen ? Screen->availableGeometry() : QRect(0, 0, 1024, 768);
    QSize Size(Config().PosWidth() > 0 ? Config().PosWidth() : width(),
               Config().PosHeight() > 0 ? Config().PosHeight() : height());
    // A stored 1500 x 900 on a 1366 x 728 working area becomes 1366 x 728, but never less than the
    // window's minimum size hint.
    Size = Size.boundedTo(Available.size()).expandedTo(minimumSizeHint());
    resize(Size);
    QPoint Place;
    if (Config().PosCenter()) {
        Place.setX(Available.x() + (Available.width() - width()) / 2);
        // On a working area under 601 pixels high the window is put at the top instead of centered
        // vertically.
        Place.setY(Available.height() < 601 ? Available.y() : Available.y() + (Available.height() - height()) / 2);
    } else {
        Place = QPoint(Config().PosLeft(), Config().PosTop());
        // A place on a screen that is no longer there: back onto the primary one.
        bool Visible = false;
        for (const QScreen* S : QGuiApplication::screens())
            if (S->availableGeometry().intersects(QRect(Place, QSize(100, 40)))) Visible = true;
        // Otherwise it is centered horizontally at the top of the primary screen.
        if (!Visible) Place = Available.topLeft() + QPoint((Available.width() - width()) / 2, 0);
    }
    move(Place);
    if (Config().Maximized()) setWindowState(windowState() | Qt::WindowMaximized);
}

void TFormMainRuvazoRaziz::StoreWindowPlace() {
    const bool Max = isMaximized();
    Config().SetMaximized(Max);
    // A maximized window is stored as centered too, so a later start without maximizing centers
    // it.
    Config().SetPosCenter(Max);
    // The geometry is stored only while not maximized, keeping the last normal place and size.
    if (!Max) {
        Config().SetPosTop(y());
        Config().SetPosLeft(x());
        Config().SetPosWidth(width());
        Config().SetPosHeight(height());
    }
}

// ---------------------------------------------------------------------------------------------
// What the controller asks of the window

void TFormMainRuvazoRaziz::ShowStatusLabel() {
    FController.ShowWaitStatusPanel(true);
    if (FReadingsPanel) FReadingsPanel->ShowStatusLabel();
    UpdateStatusBar();
}

void TFormMainRuvazoRaziz::UpdateStatusBar() {
    TDeviceLink& M = FLogic.Device();
    QString State;
    // Checked in this order: off-line, connected to a compatible device, bootloader, then the
    // port's problem text; with no problem text it reports searching.
    if (M.OffLine())
        State = TrQ("Off-line");
    else if (M.Connected() && FLogic.ModuleKestro().ModuleCompatible())
        State = TrQ("Device connected");
    else if (M.BootloaderMode())
        State = TrQ("Bootloader mode");
    else if (State = FController.Connection().PortProblem(); State.isEmpty())
        State = TrQ("Searching for device...");
    // Text is only set when it changes, since this runs on every cyclic pass.
    if (FStatusConnection->text() != State) FStatusConnection->setText(State);
    const QString Backup = FController.BackupStatus();
    if (FStatusBackup->text() != Backup) FStatusBackup->setText(Backup);
}

void TFormMainRuvazoRaziz::WriteAllChangedSettingsToDevice() {
    // The change-page check also writes the pending settings, so it is borrowed here with a
    // throw-away answer.
    bool Allow = true;
    TabChanging(Allow);
}

void TFormMainRuvazoRaziz::UpdateFormAfterShowWaitStatusPanel() {
    // The floating panel is raised, to stay above the notebook, and the notebook is repainted
    // right away.
    if (FWaitStatusPanel->isVisible()) FWaitStatusPanel->raise();
    FPgCMain->repaint();
}

void TFormMainRuvazoRaziz::ApplicationCloseQuery(QObject*, bool& CanClose) {
    // Without modifications, closing is left as the caller allowed it.
    if (!FLogic.UIState().Modified()) return;
    TabChanging(CanClose);
}

QLabel* TFormMainRuvazoRaziz::GetStatusLabelDeviceSearching() {
    return FReadingsPanel ? FReadingsPanel->LblStatusDeviceSearching() : nullptr;
}

void TFormMainRuvazoRaziz::DevicePortUpdatePerform() {
    TDeviceLink& M = FLogic.Device();
    QAction* Port = FController.Action("ActDevicePort");
    QString Caption;
    // With no ports found the caption reads "Port: None" and the connected-status labels are left
    // untouched.
    if (FLogic.SearchPortNoComPorts()) {
        Caption = TrQ("Port:") + " " + TrQ("None");
    } else {
        // Ports are shown by their device paths: the numbers are only the program's own.
        const int Number = M.PortNumber();
        QString Name = QString::fromStdString(PortPathForNumber(Number));
        // A number with no known path shows as "#" and the number, e.g. "#3".
        if (Name.isEmpty()) Name = "#" + QString::number(Number);
        const bool Compatible = M.Connected();
        // " (?)" marks a port that is not connected and whose name is not among the existing
        // ports.
        if (!Compatible && !CommPortNameExists(Name.toStdString())) Name += " (?)";
        Caption = TrQ("Port:") + " " + Name;
        if (FReadingsPanel) {
            const QString Path = QString::fromStdString(PortPathForNumber(Number));
            FReadingsPanel->LblStatusDeviceConnected()->setText(TrQ("Device connected") + " (" + Path + ")");
            FReadingsPanel->LblStatusDeviceLocked()->setToolTip(TrQ("Device locked") + " (" + Path + ") - " +
                                                              TrQ("Double-click to unlock"));
        }
    }
    Port->setText(Caption);
    FStatusPort->setText(Caption);
    // A firmware update would hold the port; this build has none.
    FController.Action("ActDeviceConnect")->setEnabled(true);
    Port->setEnabled(true);
    // Going off-line is offered only when some port exists.
    FController.Action("ActDeviceOffLine")->setEnabled(!FLogic.SearchPortNoComPorts());
    DeviceListPorts(FController.Connection().CommPaths(), {});
}

void TFormMainRuvazoRaziz::DeviceListPorts(const QStringList& CommPaths, const QStringList& CommNames) {
    for (QAction* A : FChangePortActions) {
        FPortMenu->removeAction(A);
        // Deleted later, so an action still inside its own triggered handler is not destroyed
        // under it.
        A->deleteLater();
    }
    FChangePortActions.clear();
    // Names are used only when there is one for each path; an empty name leaves the path alone.
    const bool WithNames = CommNames.size() == CommPaths.size();
    for (int I = 0; I < CommPaths.size(); ++I) {
        const QString& Path = CommPaths[I];
        const QString Caption =
            WithNames && !CommNames[I].isEmpty() ? QString("%1 - %2").arg(Path, CommNames[I]) : Path;
        auto* A = new QAction(Caption, this);
        A->setObjectName("ActPort" + QString::number(I));
        A->setProperty("category", "Connection");
        // Each action carries the program's number for its path, and the configured port's action
        // is checked.
        const int Number = PortNumberForPath(Path.toStdString());
        A->setData(Number);
        A->setCheckable(true);
        A->setChecked(Number == Config().ComPortNumber());
        connect(A, &QAction::triggered, this, [this, A] { FController.Connection().ActDeviceChangePortExecute(A); });
        // Inserted before FNoPorts, which is visible only when no path is listed.
        FPortMenu->insertAction(FNoPorts, A);
        FChangePortActions.push_back(A);
    }
    FNoPorts->setVisible(CommPaths.isEmpty());
}

// ---------------------------------------------------------------------------------------------
// Cyclic work and notices

void TFormMainRuvazoRaziz::UpdateCyclicValues() {
    // Pending binding events are handled on every pass before the error counts are read.
    FLogic.ProcessBindingEvents({});
    const int Errors = FLogic.BindingErrorsCount(), Raised = FLogic.BindingExceptionsCount();
    // The debug button shows only while a binding error or raised exception has been counted.
    const bool Debug = Errors + Raised > 0;
    if (Debug) {
        FDebugButton->setText(QString("EBindingError : %1 (+%2)  Raise : %3")
                                  .arg(Errors)
                                  .arg(Raised)
                                  .arg(FLogic.RaiseBindingErrors() ? 1 : 0));
    }
    if (FDebugButton->isVisible() != Debug) FDebugButton->setVisible(Debug);
    UpdateStatusBar();
}

void TFormMainRuvazoRaziz::UpdateUI(bool PageActive) {
    // For the active page the readings section is copied from the device state first.
    if (PageActive) {
        TSectionNames Sections;
        Sections.Include(snAppReadings);
        FLogic.CopySectionsFromDevState(Sections, TVariableCopyOptions{vcopyReadOnly, vcopyWriteOnly});
    }
    FLogic.AllPagesUpdateUI();
}

void TFormMainRuvazoRaziz::UpdateObdTabCaption() {
    const int Index = FPgCMain->indexOf(TopTabOf("OBD"));
    if (Index < 0) return;
    // The adapter mark shows only for a compatible adapter while on-line.
    const bool Adapter = FLogic.ModuleAdapter().ModuleCompatible() && !FLogic.Device().OffLine();
    const QString Caption = Adapter ? QString("%1  [%2]").arg(TrQ("OBD"), TrQ("Adapter")) : TrQ("OBD");
    if (FPgCMain->tabText(Index) != Caption) FPgCMain->setTabText(Index, Caption);
}

bool TFormMainRuvazoRaziz::TopTabShown(const char* Caption) const {
    QWidget* Top = TopTabOf(Caption);
    // Needs the tab to exist and to be visible in the notebook.
    return Top && FPgCMain->isTabVisible(FPgCMain->indexOf(Top));
}

QWidget* TFormMainRuvazoRaziz::TopTabOf(const char* Caption) const {
    for (int I = 0; I < FPgCMain->count(); ++I)
        if (FPgCMain->widget(I)->property(CaptionKey).toString() == QLatin1String(Caption)) return FPgCMain->widget(I);
    return nullptr;
}

void TFormMainRuvazoRaziz::UpdateGUIToHardware() {
    // The controller fills Flags with what the hardware allows; the standalone adapter stops after
    // that.
    UpdateObdTabCaption();
    TUIActiveFlags Flags;
    FController.UpdateUIToHardware(Flags);
    if (FLogic.AdapterStandalone()) return;

    // A tab about to go is left first, so that its page is left as any other.
    auto Active = [this](const char* Caption) {
        QWidget* Top = TopTabOf(Caption);
        return Top && FPgCMain->currentWidget() == Top && FPgCMain->isTabVisible(FPgCMain->indexOf(Top));
    };
    // Leaving In/Out before hiding it goes back to readings; without emulation the In/Out tab
    // moves to its control page, when that page exists.
    if (!Flags[uiTabInOut] && Active("In/Out")) ChangePage("PageReadings", nullptr, true);
    if (!Flags[uiLambdaEmul] && Active("In/Out") && LeafOf("PageInOut")) ChangePage("PageInOut", nullptr, true);
    if (!Flags[uiTabOBD] && Active("OBD")) ChangePage("PageReadings", nullptr, true);

    auto ShowTop = [this](const char* Caption, bool Visible) {
        if (QWidget* Top = TopTabOf(Caption)) FPgCMain->setTabVisible(FPgCMain->indexOf(Top), Visible);
    };
    ShowTop("In/Out", Flags[uiTabInOut]);
    ShowTop("OBD", Flags[uiTabOBD]);
    // Both emulation sub tabs follow the emulation flag, for whichever of them exist.
    for (const char* Page : {"PageInOutEmulation1", "PageInOutEmulation2"})
        if (QWidget* Leaf = LeafOf(Page))
            if (auto* Sub = qobject_cast<QTabWidget*>(Leaf->parentWidget()->parentWidget()))
                Sub->setTabVisible(Sub->indexOf(Leaf), Flags[uiLambdaEmul]);
    // A command shows with its tab, and only for a page this build has.
    const std::pair<const char*, bool> Commands[] = {
        {"ActInOutControl", Flags[uiTabInOut]},
        {"ActInOutEmulation1", Flags[uiTabInOut] && Flags[uiLambdaEmul]},
        {"ActInOutEmulation2", Flags[uiTabInOut] && Flags[uiLambdaEmul]},
        {"ActOBDLiveData", Flags[uiTabOBD]},
        {"ActOBDTroubleCodes", Flags[uiTabOBD]},
        {"ActOBDAdaptation", Flags[uiTabOBD]}};
    for (const auto& [Name, Shown] : Commands) {
        const TPageRecord* Page = nullptr;
        for (const TPageRecord& R : PageRecords())
            if (!R.Opens.empty() && qstrcmp(R.Opens.front(), Name) == 0) Page = &R;
        const bool Exists = Page && LeafOf(Page->PageName);
        QAction* A = FController.Action(Name);
        // A command whose page is not in this build is both hidden and disabled, whatever the
        // flags say.
        A->setVisible(Shown && Exists);
        A->setEnabled(Shown && Exists);
    }
    // A dialog, not a tab: it shows with the OBD tab; its enabling follows the function.
    FController.Action("ActOBDAutoClearErrors")->setVisible(Flags[uiTabOBD]);

    if (FReadingsPanel) {
        for (const char* Panel : {"PanelMainOBDSTFT", "PanelMainOBDLambda", "PanelMainOBDUEGO", "PanelMainOBDRpm",
                                  "PanelMainOBDMap"})
            FReadingsPanel->ShowReadingsPanel(Panel, Flags[uiTabOBD]);
        // The Vexa input reading shows for Plus or Pro; its output only for Pro.
        FReadingsPanel->ShowReadingsPanel("PanelMainVexaInput", Flags[uiPnlVexaPlus] || Flags[uiPnlVexaPro]);
        FReadingsPanel->ShowReadingsPanel("PanelMainVexaOutput", Flags[uiPnlVexaPro]);
        FReadingsPanel->ShowFeatureButton(FLogic.ModuleOBD().UIState().Var(kv::OBDConfig_1_EE_isAdaptationEnabled.Name),
                                          Flags[uiTabOBD]);
        FReadingsPanel->FixReadingsPanelSize();
    }
    UpdateWindowMenuCaptions();
    // A procedure found running is followed on its own page.
    if (Flags[uiAutoSetup]) {
        // Clearing the modified state before triggering the action keeps the page change from
        // asking about unsaved settings.
        if (FOnAutoContinue) FLogic.InvokeLater(FOnAutoContinue);
        FLogic.UIState().SetModified(false);
        FController.Action("ActConfigAutoSetup")->trigger();
    } else if (Flags[uiInjsTest]) {
        FLogic.UIState().SetModified(false);
        FController.Action("ActDiagnosticInjectorsTest")->trigger();
    }
}

void TFormMainRuvazoRaziz::UIStateChange(const TUIStateChange& Change) {
    TDeviceLink& M = FLogic.Device();
    // Changes are ignored while connecting or off-line.
    if (M.Connecting() || M.OffLine()) return;
    // The active view handles the change; without one, the write action's check mark follows the
    // modified state.
    if (IBaseView* View = FLogic.GetActiveView())
        View->UIStateChange(Change);
    else
        FController.Action("ActSettingsWrite")->setChecked(FLogic.UIState().Modified());
    // An auto-save write happens only with authorization, changes, auto-save on and the write
    // action allowed.
    if (FLogic.AuthorizedAction() && FLogic.UIState().Modified() && FLogic.GetAutoSaveChanges() &&
        FLogic.CheckSettingsAction(sbWrite))
        FLogic.PerformSettingsAction(sbWrite);
}

void TFormMainRuvazoRaziz::AfterLoadConfig() {
    FLogic.ProcessBindingEvents({});
    // The page is refreshed without copying from the device state, and the flag is reset on every
    // exit, even when the update throws.
    FLogic.UIState().SetPreventCopyFromDevState(true);
    try {
        FLogic.UpdateActivePage(true);
    } catch (...) {
        FLogic.UIState().SetPreventCopyFromDevState(false);
        throw;
    }
    FLogic.UIState().SetPreventCopyFromDevState(false);
    // Then the cyclic values of the active page and view are brought up to date.
    if (TBasePage* Page = FLogic.GetActivePage()) Page->UpdateCyclicValues();
    if (IBaseView* View = FLogic.GetActiveView()) View->UpdateCyclicValues();
}

void TFormMainRuvazoRaziz::RetranslateUI() {
    RetranslateTabs();
    if (FReadingsPanel) FReadingsPanel->UpdateFeaturesPanelStrings();
    // The port's caption is made of a translated word and the port.
    if (FStarted) DevicePortUpdatePerform();
}

void TFormMainRuvazoRaziz::RetranslateTabs() {
    auto Retranslate = [](QTabWidget* Tabs) {
        // Each tab's caption is translated again from the untranslated text kept in its CaptionKey
        // property.
        for (int I = 0; I < Tabs->count(); ++I)
            Tabs->setTabText(I, TrQ(Tabs->widget(I)->property(CaptionKey).toString()));
    };
    Retranslate(FPgCMain);
    for (int I = 0; I < FPgCMain->count(); ++I)
        if (auto* Sub = qobject_cast<QTabWidget*>(FPgCMain->widget(I))) Retranslate(Sub);
    UpdateObdTabCaption();
    for (QAction* A : FWindowMenuCaptions) A->setText(TrQ(A->property(CaptionKey).toString()));
    // Menus are told apart by their object names, since their titles are the text being replaced.
    const QList<QMenu*> Menus = menuBar()->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly);
    for (QMenu* M : Menus) {
        const QString N = M->objectName();
        if (N == "MnuFile") M->setTitle(TrQ("&File"));
        if (N == "MnuDevice") M->setTitle(TrQ("&Device"));
        if (N == "MnuWindow") M->setTitle(TrQ("&Window"));
        if (N == "MnuLanguage") M->setTitle(TrQ("&Language"));
        if (N == "MnuDocumentation") M->setTitle(TrQ("D&ocumentation"));
    }
    FNoPorts->setText(TrQ("No COM ports found"));
}

void TFormMainRuvazoRaziz::UpdateWindowMenuCaptions() {
    // A caption stands over its entries: it shows only while one of them does.
    QMenu* Window = nullptr;
    for (QMenu* M : menuBar()->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly))
        if (M->objectName() == "MnuWindow") Window = M;
    if (!Window) return;
    const QList<QAction*> Items = Window->actions();
    for (int I = 0; I < Items.size(); ++I) {
        if (std::find(FWindowMenuCaptions.begin(), FWindowMenuCaptions.end(), Items[I]) == FWindowMenuCaptions.end())
            continue;
        bool Any = false;
        for (int J = I + 1; J < Items.size() && !Items[J]->isSeparator(); ++J) {
            if (std::find(FWindowMenuCaptions.begin(), FWindowMenuCaptions.end(), Items[J]) !=
                FWindowMenuCaptions.end())
                break;
            Any = Any || Items[J]->isVisible();
        }
        Items[I]->setVisible(Any && !FLogic.AdapterStandalone());
    }
}

// ---------------------------------------------------------------------------------------------
// Power, resizing, closing

void TFormMainRuvazoRaziz::ConnectPowerNotices() {
    // Without a system D-Bus no sleep notices arrive, and the window works without them.
    QDBusConnection Bus = QDBusConnection::systemBus();
    if (!Bus.isConnected()) return;
    // The login manager's PrepareForSleep signal calls PowerSuspend with true before sleeping and
    // false after waking.
    Bus.connect("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                "PrepareForSleep", this, SLOT(PowerSuspend(bool)));
}

void TFormMainRuvazoRaziz::PowerSuspend(bool Sleeping) {
    // Waking, or sleeping while already off-line, changes nothing.
    if (!Sleeping || FLogic.Device().OffLine()) return;
    FController.Connection().MarkDeviceOffline(true, true);
    const int Answer = Common().RetryCancelQuestion(TrQ("Connection with device has been broken. Switching to OFF-LINE mode.") +
                                                    "\n\n" + TrQ("Press Retry to reconnect."));
    // Queued so the reconnect starts after this handler and the question have returned.
    if (Answer == mrRetry) QMetaObject::invokeMethod(this, [this] { FController.Connection().ActDeviceConnectExecute(); }, Qt::QueuedConnection);
}

void TFormMainRuvazoRaziz::resizeEvent(QResizeEvent* Event) {
    QMainWindow::resizeEvent(Event);
    if (FClosing || !FReadingsPanel) return;
    // The panel follows the column's new width at once; the rest waits for the event queue, after
    // layouts have settled.
    FReadingsPanel->ResizeReadingsPanel(FMainPanelReadings->width());
    FReadingsPanel->ResizeStatusPanel();
    QMetaObject::invokeMethod(this, [this] {
        if (FReadingsPanel) FReadingsPanel->FixReadingsPanelSize();
        Common().ResizeControlOverlays();
    }, Qt::QueuedConnection);
}

void TFormMainRuvazoRaziz::closeEvent(QCloseEvent* Event) {
    bool CanClose = true;
    // The controller may refuse the close, e.g. for unsaved settings, and then the event is
    // ignored.
    FController.FormCloseQuery(this, CanClose);
    if (!CanClose) {
        Event->ignore();
        return;
    }
    // Set first, so resize events during shutdown no longer touch the readings panel.
    FClosing = true;
    StoreWindowPlace();
    // The window's place is stored before the main and thread timers stop, and only then is the
    // close accepted.
    FController.TimerMainStop();
    FController.TimerThreadStop();
    Event->accept();
}

}  // namespace kestro
