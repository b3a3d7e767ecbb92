// The readings column and the readings dialog over a real application logic: bound values,
// the state and status lines, the warning buttons' pacing, the feature buttons and the
// connection menu, all without a device.

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../app/logic_fixture.h"
#include "core/common/exception.h"
#include "core/common/lock_order.h"
#include "core/link/port_list.h"
#include "support/sim_process.h"
#include "ui/readings/ctl_readings_panel.h"
#include "ui/readings/dlg_readings.h"
#include "widgets/driver_panel_switch.h"

namespace kestro {
namespace {

// Stands in for the fixture's dialogs so that a test can count the beeps the panel makes when it
// refuses a feature click, through `Beeps`.
class TBeepDialogs : public test::TLogicDialogs {
public:
    // Each call adds one, whatever the argument, and makes no sound.
    void Beep(unsigned) override { ++Beeps; }
    int Beeps = 0;
};

// An action as the controller makes them, counting its runs.
struct TCountedAction {
    // The action gets the caption and may be made checkable. The lambda holds `this`, so the count
    // lives only as long as the struct. The `QAction` member also makes the struct non-copyable,
    // so the pointer cannot go stale through a copy.
    explicit TCountedAction(const char* Text, bool Checkable = false) : Action(QString::fromLatin1(Text)) {
        Action.setCheckable(Checkable);
        // `QAction::trigger` on a disabled action emits nothing, so `Runs` counts only runs the
        // panel could really start. The status and menu tests rely on this.
        QObject::connect(&Action, &QAction::triggered, [this] { ++Runs; });
    }
    QAction Action;
    int Runs = 0;
};

// Gives the two diagnostic actions icons of different colours, so the warning test can tell them
// apart by `cacheKey`.
QIcon SolidIcon(Qt::GlobalColor Color) {
    QPixmap Pix(16, 16);
    Pix.fill(Color);
    return QIcon(Pix);
}

// Each test gets fresh logic and a panel with all three standard panels built. The controller's
// actions are wired in. The hooks read the fixture's `Clock` and `ActivePage`, so a test steers
// time and the current page just by assigning those fields.
class ReadingsPanelTest : public test::LogicFixture {
protected:
    ReadingsPanelTest() {
        // The beeper goes in first. The destructor puts the fixture's own `Dialogs` back before
        // `Beeper` is destroyed.
        SetDialogs(&Beeper);
        MakeLogic();
        // The panel is built over the logic, and the widgets the tests look up by name come from
        // the `Prepare` calls below.
        Panel = std::make_unique<TCtlReadingsPanel>(*Logic);
        // Two distinct icons let the flash test see which action's image the warning button
        // carries.
        DiagnosticCodes.Action.setIcon(SolidIcon(Qt::red));
        DiagnosticCodesWarning.Action.setIcon(SolidIcon(Qt::yellow));
        Actions.Connect = &Connect.Action;
        Actions.OffLine = &OffLine.Action;
        Actions.CheckVersionUpdate = &VersionUpdate.Action;
        Actions.DeviceUpdate = &DeviceUpdate.Action;
        Actions.DeviceReset = &DeviceReset.Action;
        Actions.DeviceBootloader = &DeviceBootloader.Action;
        Actions.DeviceUnlock = &DeviceUnlock.Action;
        Actions.DiagnosticCodes = &DiagnosticCodes.Action;
        Actions.DiagnosticCodesWarning = &DiagnosticCodesWarning.Action;
        Actions.CalibrationMap = &Map.Action;
        Actions.CalibrationCorrections = &Corrections.Action;
        Actions.ConfigStrategies = &Strategies.Action;
        // The panel keeps only pointers to these actions. The actions are fixture members declared
        // after `Panel`, so they would die first; that is why the destructor resets the panel by
        // hand.
        Panel->SetActions(Actions);
        TReadingsPanelHooks Hooks;
        // The lambdas read `Clock` and `ActivePage` at each call, not when the hooks are set.
        Hooks.TickCount = [this] { return Clock; };
        Hooks.ActivePageName = [this] { return ActivePage; };
        Panel->SetHooks(Hooks);
        Panel->PrepareStandardFeaturesPanel();
        Panel->PrepareStandardReadingsPanel(true);
        Panel->PrepareDriverPanel();
        // 220 is also the width `ResizeReadingsPanel` is expected to give for a client width of
        // 1016 or less.
        Panel->resize(220, 700);
    }
    ~ReadingsPanelTest() override {
        // Destroys the panel while the actions it points to still exist. Member order alone would
        // destroy the actions first.
        Panel.reset();
        // Restored before `Beeper`, a member, goes away, so the logic never holds a dialogs object
        // that has already been destroyed.
        SetDialogs(&Dialogs);
    }

    // The values the panel binds to live in the logic's UI state, looked up by variable name.
    TVariable& UI(const char* Name) { return Logic->UIState().RequireVariable(Name); }
    // Chooses the setter by the variable's class name: a name containing "Double" or "Single"
    // takes the double, and anything else is truncated to int32. For example, `Set("RealLoadTb",
    // 41)` stores the integer 41, while 0.85 given to an integer variable would store 0.
    void Set(const char* Name, double Value) {
        TVariable& V = UI(Name);
        if (std::string(V.ClassName()).find("Double") != std::string::npos ||
            std::string(V.ClassName()).find("Single") != std::string::npos)
            V.SetDoubleValue(Value);
        else
            V.SetIntValue(static_cast<std::int32_t>(Value));
    }
    // Pushes every changed UI value through the bindings. The tests use `ForceBindingEvents` where
    // the change is in state no binding watches.
    void Refresh() { Logic->ProcessBindingEvents(std::string()); }

    // Searches the value rows in a straight line, matching the parent widget's object name. Row
    // names read "PnlR_<panel>_<variable>". The result is null when no row has that name, which
    // the tests check before they dereference it.
    const TValueReadingInfo* RowOf(const QString& RowName) const {
        for (const auto& Info : Panel->ValueReadings())
            if (Info.Parent && Info.Parent->objectName() == RowName) return &Info;
        return nullptr;
    }
    // Null when the variable has no feature button. The tests call `click()` on the result
    // directly, so they pass only names that have one.
    QPushButton* FeatureButton(const char* Name) {
        TFeatureButtonInfo* Info = Panel->FeatureButtonOf(UI(Name));
        return Info ? Info->Button() : nullptr;
    }
    // Takes the hooks by value and puts back only the fixture's clock and page hooks. Every other
    // hook the argument leaves empty is cleared. `ClearHooksBut({})` therefore removes the
    // service, dialog, firmware and application hooks that earlier steps set.
    void ClearHooksBut(TReadingsPanelHooks Hooks) {
        Hooks.TickCount = [this] { return Clock; };
        Hooks.ActivePageName = [this] { return ActivePage; };
        // Moved, because `Hooks` is this call's own copy.
        Panel->SetHooks(std::move(Hooks));
    }

    // Declared before `Panel`, so it outlives the panel even without the reset in the destructor.
    TBeepDialogs Beeper;
    std::unique_ptr<TCtlReadingsPanel> Panel;
    TReadingsPanelActions Actions;
    // The captions carry shortcut hints as the controller writes them. Only `OffLine` and
    // `VersionUpdate` are checkable, and the menu test needs `OffLine` to toggle.
    TCountedAction Connect{"Connect [Ctrl+R]"}, OffLine{"Off-line", true},
        VersionUpdate{"Version update reminder", true}, DeviceUpdate{"Update device"}, DeviceReset{"Reset device"},
        DeviceBootloader{"Go to Bootloader"}, DeviceUnlock{"Unlock device"}, DiagnosticCodes{"Diagnostic errors [F2]"},
        DiagnosticCodesWarning{"Show diagnostic errors (F2)"}, Map{"Map [F10]"}, Corrections{"Corrections [F11]"},
        Strategies{"Advanced [F8]"};
    // Advanced by the tests in steps of 350 and 700 to pace the warning button's flashing.
    std::uint64_t Clock = 10000;
    // Empty until a test names a page; the flash test switches it between "PageMap" and
    // "PageDiagnosticCodes".
    QString ActivePage;
};

// All values are set first, then one `Refresh` delivers them together, so each row must pick up
// its own variable from a single pass.
TEST_F(ReadingsPanelTest, BoundValuesReachTheRows) {
    Set("RealRPM", 2150);
    Set("RealPcol", 0.85);
    Set("RealPsys", 1.24);
    Set("RealTgas", 31.5);
    Set("RealTred", 58.2);
    Set("RealLoadTb", 41);
    Set("RealLoadTg", 44);
    Set("RealEngineLoad", 37);
    Set("RealSupplyVoltage", 13.8);
    Set("RealTimePetrol_1", 4.5);
    Set("RealTimeLPG_1", 5.2);
    // At the bar's tenths scale this would be 700, above its maximum; the last assertion expects
    // the bar to clamp there.
    Set("RealTimePetrol_3", 70);  // beyond the bar's scale
    Refresh();

    // Uses the variable's own formatting, so the test follows its precision rather than
    // hard-coding one, apart from the RPM check below.
    auto Text = [this](const char* Name) { return UI(Name).Formatted(); };
    QLabel* Rpm = Panel->findChild<QLabel*>("LblV_PanelMainReadingsRPM");
    ASSERT_NE(Rpm, nullptr);
    EXPECT_EQ(Rpm->text().toStdString(), Text("RealRPM"));
    // Pins one literal format as well: the integer 2150 prints without decimals.
    EXPECT_EQ(Rpm->text(), "2150");
    EXPECT_EQ(Panel->findChild<QLabel*>("LblV_PanelMainReadingsVolt")->text().toStdString(), Text("RealSupplyVoltage"));

    // The pressure row shows `RealPcol` and `RealPsys` side by side in `LblVal` and `LblVal2`.
    const TValueReadingInfo* Press = RowOf("PnlR_PanelMainKestroPress_RealPcol");
    ASSERT_NE(Press, nullptr);
    EXPECT_EQ(Press->LblVal->text().toStdString(), Text("RealPcol"));
    EXPECT_EQ(Press->LblVal2->text().toStdString(), Text("RealPsys"));
    EXPECT_TRUE(Press->LblDesc->isHidden());
    const TValueReadingInfo* Temp = RowOf("PnlR_PanelMainReadingsTemp_RealTgas");
    ASSERT_NE(Temp, nullptr);
    EXPECT_EQ(Temp->LblVal2->text().toStdString(), Text("RealTred"));

    // A compact pair shows its description; the odd one out has a row of its own.
    const TValueReadingInfo* Load = RowOf("PnlR_PanelMainReadingsLoad_RealLoadTb");
    ASSERT_NE(Load, nullptr);
    EXPECT_FALSE(Load->LblDesc->isHidden());
    EXPECT_EQ(Load->LblVal2->text().toStdString(), Text("RealLoadTg"));
    const TValueReadingInfo* Engine = RowOf("PnlR_PanelMainReadingsLoad_RealEngineLoad");
    ASSERT_NE(Engine, nullptr);
    EXPECT_EQ(Engine->LblVal->text().toStdString(), Text("RealEngineLoad"));
    EXPECT_EQ(Engine->LblDesc->text(), "Engine");

    // Index 0 is cylinder 1; its labels read "Tb1" and "Tg1".
    const TInjectorReadingInfo& Cyl1 = Panel->InjectorReadings()[0];
    EXPECT_EQ(Cyl1.LabelPetrol->text(), "Tb1");
    EXPECT_EQ(Cyl1.LabelGas->text(), "Tg1");
    // The bars count tenths: 4.5 gives 45 and 5.2 gives 52, and the text shows one decimal, "4.5".
    EXPECT_EQ(Cyl1.BarPetrol->value(), 45);
    EXPECT_EQ(Cyl1.BarPetrol->text(), "4.5");
    EXPECT_EQ(Cyl1.BarGas->value(), 52);
    // Index 2 is cylinder 3, set to 70 above, so its bar sits at its maximum.
    EXPECT_EQ(Panel->InjectorReadings()[2].BarPetrol->value(), Panel->InjectorReadings()[2].BarPetrol->maximum());
}

TEST_F(ReadingsPanelTest, ValueColoursFollowTheColourRules) {
    // Connected first, because the colour rules depend on the connection.
    ConnectGasEcu();
    Set("RealRPM", 0);  // a stopped engine reads red
    Set("RealPcol", 0.6);
    // The colour rules also depend on the connection, which no binding follows.
    Logic->ForceBindingEvents(std::string());
    QLabel* Rpm = Panel->findChild<QLabel*>("LblV_PanelMainReadingsRPM");
    // Compares with the variable's own `GetColor` result, so the test follows the RPM rule without
    // writing the colour down.
    EXPECT_EQ(ColorToRef(Rpm->palette().color(QPalette::WindowText)), UI("RealRPM").GetColor(0x123456));
    // Makes sure RPM did not get the same fixed value that the pressure row is expected to show
    // below.
    EXPECT_NE(ColorToRef(Rpm->palette().color(QPalette::WindowText)), 0x6E1500u);
    const TValueReadingInfo* Press = RowOf("PnlR_PanelMainKestroPress_RealPcol");
    EXPECT_EQ(ColorToRef(Press->LblVal->palette().color(QPalette::WindowText)), 0x6E1500u);
}

TEST_F(ReadingsPanelTest, CylinderCountChoosesTheInjectionRows) {
    // Collects the visibility of all eight injection rows, in cylinder order.
    auto Shown = [this] {
        std::vector<bool> Rows;
        for (const auto& R : Panel->InjectorReadings()) Rows.push_back(!R.Row->isHidden());
        return Rows;
    };
    Set("ConfigCylindersCount", 4);
    Refresh();
    // A count of 4 shows the first four rows and hides the other four.
    EXPECT_EQ(Shown(), (std::vector<bool>{true, true, true, true, false, false, false, false}));
    // Nothing read yet: the rows stay as they were.
    Set("ConfigCylindersCount", 0);
    Refresh();
    // A count of 0 means nothing has been read yet, so the layout stays as the count of 4 left it.
    EXPECT_EQ(Shown(), (std::vector<bool>{true, true, true, true, false, false, false, false}));
    Set("ConfigCylindersCount", 6);
    Refresh();
    // Six cylinders show the first six rows.
    EXPECT_EQ(Shown(), (std::vector<bool>{true, true, true, true, true, true, false, false}));
    EXPECT_EQ(Panel->ReadingsPanel("PanelMainInjectionTime")->property("Tag").toInt(), -1);
}

TEST_F(ReadingsPanelTest, InjectorCorrectionMarksTheGasLabel) {
    // Index 1 is cylinder 2's gas label.
    QLabel* Gas2 = Panel->InjectorReadings()[1].LabelGas;
    // A non-zero correction fills the label's background and sets a tooltip giving the percentage,
    // here "Tg2: -10%". The other cylinders keep their plain labels.
    Set("ConfigInjectorCorrection2", -10);
    Refresh();
    EXPECT_TRUE(Gas2->autoFillBackground());
    EXPECT_EQ(ColorToRef(Gas2->palette().color(QPalette::Window)), 0x00FFFFu);
    EXPECT_EQ(Gas2->toolTip(), "Tg2: -10%");
    EXPECT_FALSE(Panel->InjectorReadings()[0].LabelGas->autoFillBackground());

    // A correction of 0 drops both the fill and the tooltip.
    Set("ConfigInjectorCorrection2", 0);
    Refresh();
    EXPECT_FALSE(Gas2->autoFillBackground());
    EXPECT_TRUE(Gas2->toolTip().isEmpty());
}

// One row of the system-state table: the inputs that are set, then the expected label's object
// name and its text.
struct TStateCase {
    bool Compatible;
    int State, AutoVerify, IdleReady, Outputs, Malfunction;
    const char* Label;
    const char* Text;
};

TEST_F(ReadingsPanelTest, SystemStateShowsExactlyOneLabel) {
    // Among these cases, state 3 shows GAS only with auto-verify on, the idle point ready and
    // outputs 0x02. With outputs 0x01 or the idle point not ready it shows PETROL. State 5 with a
    // malfunction shows MALFUNCTION. An incompatible device shows OFF even in state 5, and an
    // unlisted state shows its number, as in "UNKNOWN : 7".
    const TStateCase Cases[] = {
        {false, 5, 0, 0, 0, 0, "LblStateOff", "OFF"},
        {true, 0, 0, 0, 0, 0, "LblStateOff", "OFF"},
        {true, 1, 0, 0, 0, 0, "LblStateIgnition", "IGNITION"},
        {true, 2, 0, 0, 0, 0, "LblStateMalfunction", "MALFUNCTION"},
        {true, 3, 0, 0, 0, 0, "LblStatePetrol", "PETROL"},
        {true, 3, 1, 1, 0x02, 0, "LblStateGas", "GAS"},
        {true, 3, 1, 1, 0x01, 0, "LblStatePetrol", "PETROL"},
        {true, 3, 1, 0, 0x02, 0, "LblStatePetrol", "PETROL"},
        {true, 4, 0, 0, 0, 0, "LblStateWait", "WAIT"},
        {true, 5, 0, 0, 0, 0, "LblStateGas", "GAS"},
        {true, 5, 0, 0, 0, 1, "LblStateMalfunction", "MALFUNCTION"},
        {true, 7, 0, 0, 0, 0, "LblStateUnknown", "UNKNOWN : 7"},
    };
    // Every case sets all five inputs and both compatibility flags, so nothing carries over from
    // the case before.
    for (const TStateCase& C : Cases) {
        SCOPED_TRACE(std::string(C.Label) + " state " + std::to_string(C.State));
        // Compatibility is set on both the manager and the module, as both are set here for each
        // case.
        Manager.SetDeviceCompatible(C.Compatible);
        Logic->ModuleKestro().SetInternalModuleCompatible(C.Compatible);
        Set("RealSystemState", C.State);
        Set("OptionAutoVerifyEnabled", C.AutoVerify);
        Set("IdlePointIsReady", C.IdleReady);
        Set("RealPanelOutputs", C.Outputs);
        Set("RealMalfunction", C.Malfunction);
        Logic->ForceBindingEvents(std::string());
        QLabel* Shown = Panel->CurrentSystemStateLabel();
        ASSERT_NE(Shown, nullptr);
        EXPECT_EQ(Shown->objectName().toStdString(), C.Label);
        EXPECT_EQ(Shown->text().toStdString(), C.Text);
        // Exactly one state label may be visible at a time.
        int Visible = 0;
        for (QLabel* L : Panel->SystemStateLabels()) Visible += !L->isHidden();
        EXPECT_EQ(Visible, 1);
    }
}

TEST_F(ReadingsPanelTest, StatusLabelFollowsTheConnection) {
    // Named by its path, as the status bar names it: numbers of paths are the program's own.
    const QString Port = QStringLiteral("(%1)").arg(QString::fromStdString(PortPathForNumber(Manager.DevicePortNumber())));
    struct TCase {
        const char* Name;
        std::function<void()> Arrange;
        const char* Label;
        QString Text;
    };
    // Each case arranges one condition, after `Reset` has cleared everything the other cases set.
    const std::vector<TCase> Cases = {
        {"nothing", [] {}, "LblStatusDeviceDisconnected", "Device disconnected"},
        {"compatible", [this] { ConnectGasEcu(); }, "LblStatusDeviceConnected", "Device connected"},
        {"locked",
         [this] {
             ConnectGasEcu();
             Set("RealDeviceIsLocked", 1);
         },
         "LblStatusDeviceLocked", "Device locked"},
        {"writing",
         [this] {
             ConnectGasEcu();
             Manager.SetWritingSettingsToDevice(true);
         },
         "LblStatusWritingSettings", "Writing settings..."},
        {"service",
         [this] {
             ConnectGasEcu();
             TReadingsPanelHooks H;
             H.ServiceMode = [] { return true; };
             ClearHooksBut(H);
         },
         "LblStatusServiceDevice", "Service device " + Port},
        {"old version",
         [this] {
             ConnectGasEcu();
             // The old-version state comes from the update action carrying a hint of its own, not
             // from a variable.
             DeviceUpdate.Action.setToolTip("Version 2.1 is available");
         },
         "LblStatusOldVersion", "Old version " + Port},
        {"search dialog",
         [this] {
             TReadingsPanelHooks H;
             H.ConnectionDialogOpen = [] { return true; };
             ClearHooksBut(H);
         },
         "LblStatusDeviceSearching", "Searching for device... " + Port},
        {"bootloader", [this] { Manager.SetBootloaderMode(true); }, "LblStatusBootloaderMode", "Bootloader mode"},
        {"bootloader updating",
         [this] {
             Manager.SetBootloaderMode(true);
             TReadingsPanelHooks H;
             H.FirmwareUpdating = [] { return true; };
             ClearHooksBut(H);
         },
         "LblStatusUpdatingFirmware", "Updating firmware..."},
        {"bootloader preparing application",
         [this] {
             Manager.SetBootloaderMode(true);
             TReadingsPanelHooks H;
             H.ApplicationPreparing = [] { return true; };
             ClearHooksBut(H);
         },
         "LblStatusPreparingApplication", "Preparing application..."},
        // Off-line wins over everything else.
        {"off-line",
         [this] {
             ConnectGasEcu();
             Set("RealDeviceIsLocked", 1);
             TReadingsPanelHooks H;
             H.ConnectionDialogOpen = [] { return true; };
             ClearHooksBut(H);
             Manager.SetOffLineMode(true);
         },
         "LblStatusOffLine", "OFF-LINE"},
    };
    // Undoes every condition the cases can set: the manager flags, the lock variable, the update
    // hint and the extra hooks.
    auto Reset = [this] {
        Manager.SetOffLineMode(false);
        Manager.SetBootloaderMode(false);
        Manager.SetDeviceCompatible(false);
        Manager.SetWritingSettingsToDevice(false);
        Set("RealDeviceIsLocked", 0);
        DeviceUpdate.Action.setToolTip({});
        // Keeps only the fixture's clock and page hooks, which drops the service, dialog and
        // firmware hooks set by a case.
        ClearHooksBut({});
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        Reset();
        C.Arrange();
        // Called directly, because the status line is not refreshed by binding events in this
        // test.
        Panel->ShowStatusLabel();
        QLabel* Shown = Panel->CurrentStatusLabel();
        ASSERT_NE(Shown, nullptr);
        EXPECT_EQ(Shown->objectName().toStdString(), C.Label);
        EXPECT_EQ(Shown->text(), C.Text);
        int Visible = 0;
        for (QLabel* L : Panel->StatusLabels()) Visible += !L->isHidden();
        EXPECT_EQ(Visible, 1);
    }
    // The old-version label carries the hint.
    Reset();
    ConnectGasEcu();
    DeviceUpdate.Action.setToolTip("Version 2.1 is available");
    Panel->ShowStatusLabel();
    // The hint is copied from the update action's tooltip onto the label.
    EXPECT_EQ(Panel->CurrentStatusLabel()->toolTip(), "Version 2.1 is available");

    // The main window names the port on the connected label; a change of language keeps it.
    Reset();
    ConnectGasEcu();
    // Sets the text with the port, as the main window does.
    Panel->LblStatusDeviceConnected()->setText("Device connected (COM3)");
    // Retranslating must keep both the chosen label and its port suffix.
    Panel->RetranslateUI();
    EXPECT_EQ(Panel->CurrentStatusLabel(), Panel->LblStatusDeviceConnected());
    EXPECT_EQ(Panel->LblStatusDeviceConnected()->text(), "Device connected (COM3)");
}

TEST_F(ReadingsPanelTest, StatusLabelsRunTheirActionsOnDoubleClick) {
    // Sends a synthetic double-click straight to the widget, so no window needs to be shown.
    auto DoubleClick = [](QWidget* W) {
        QMouseEvent E(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
        QApplication::sendEvent(W, &E);
    };
    DoubleClick(Panel->LblStatusDeviceConnected());
    DoubleClick(Panel->LblStatusDeviceLocked());
    // The connected label runs `Connect`, and the locked label runs `DeviceUnlock`.
    EXPECT_EQ(Connect.Runs, 1);
    EXPECT_EQ(DeviceUnlock.Runs, 1);
    // A disabled (not yet built) action is not run, a missing one is no fault.
    Connect.Action.setEnabled(false);
    DoubleClick(Panel->LblStatusDeviceConnected());
    EXPECT_EQ(Connect.Runs, 1);
    // With every action pointer cleared, the double-click must simply do nothing; the test passes
    // if it returns.
    Panel->SetActions({});
    DoubleClick(Panel->LblStatusDeviceConnected());
}

TEST_F(ReadingsPanelTest, DiagnosticWarningFlashesOnlyWhileErrorsAreActive) {
    ConnectGasEcu();
    QPushButton* Button = Panel->BtnDiagnosticCodesWarning();
    // The button's "Tag" property records which glyph it shows, `wgWarning` or `wgPage`.
    auto Glyph = [Button] { return Button->property("Tag").toInt(); };
    const qint64 WarningIcon = DiagnosticCodesWarning.Action.icon().cacheKey();
    const qint64 PageIcon = DiagnosticCodes.Action.icon().cacheKey();

    // With no errors at all the button stays hidden.
    Panel->CheckErrorsWarning();
    EXPECT_TRUE(Button->isHidden());

    // Stored errors, none active: visible, the warning glyph steadily.
    Set("RealEepromErrorsCount", 2);
    Set("RealActualErrorsCount", 0);
    Refresh();
    EXPECT_FALSE(Button->isHidden());
    ActivePage = "PageMap";
    // Steps of 700 on another page: with no active errors the warning glyph does not alternate.
    for (int Pass = 0; Pass < 3; ++Pass, Clock += 700) {
        Panel->CheckErrorsWarning();
        EXPECT_EQ(Glyph(), wgWarning);
        EXPECT_EQ(Button->icon().cacheKey(), WarningIcon);
    }

    // Active errors on another page: the glyph alternates on each pass, at most every 700 ms.
    Set("RealActualErrorsCount", 1);
    Refresh();
    EXPECT_TRUE(Panel->FlashingErrorsWarning());
    std::vector<int> Seen;
    // Measured from the first pass, passes at 0 and 350 show the page glyph, 700 and 1050 the
    // warning, 1400 and 1750 the page, and 2100 and 2450 the warning. Each glyph therefore holds
    // for two 350-ms passes.
    for (int Step = 0; Step < 8; ++Step, Clock += 350) {
        Panel->CheckErrorsWarning();
        Seen.push_back(Glyph());
    }
    EXPECT_EQ(Seen, (std::vector<int>{wgPage, wgPage, wgWarning, wgWarning, wgPage, wgPage, wgWarning, wgWarning}));
    // The loop left the clock 2800 past the first pass. Adding 700 gives 3500, which is 1400 after
    // the last switch at 2100, so the glyph switches back to the page.
    Clock += 700;
    Panel->CheckErrorsWarning();
    EXPECT_EQ(Glyph(), wgPage);
    // The icon follows the glyph: the page glyph shows `DiagnosticCodes`' image.
    EXPECT_EQ(Button->icon().cacheKey(), PageIcon);

    // On the diagnostic codes page: the page glyph, steadily.
    ActivePage = "PageDiagnosticCodes";
    for (int Pass = 0; Pass < 3; ++Pass, Clock += 700) {
        Panel->CheckErrorsWarning();
        EXPECT_EQ(Glyph(), wgPage);
    }

    // Off-line: the warning glyph again.
    ActivePage = "PageMap";
    // Off-line, active errors show the steady warning glyph.
    Manager.SetOffLineMode(true);
    for (int Pass = 0; Pass < 2; ++Pass, Clock += 700) {
        Panel->CheckErrorsWarning();
        EXPECT_EQ(Glyph(), wgWarning);
    }

    // Errors cleared: the button goes.
    Manager.SetOffLineMode(false);
    // With both counts at zero the button hides and the flashing stops.
    Set("RealEepromErrorsCount", 0);
    Set("RealActualErrorsCount", 0);
    Refresh();
    EXPECT_TRUE(Button->isHidden());
    EXPECT_FALSE(Panel->FlashingErrorsWarning());
}

TEST_F(ReadingsPanelTest, WarningButtonsWithoutImagesOrActions) {
    // With no actions there is no image to take; the button must still get an icon of its own.
    Panel->SetActions({});
    Set("RealEepromErrorsCount", 1);
    Refresh();
    Panel->CheckErrorsWarning();
    EXPECT_FALSE(Panel->BtnDiagnosticCodesWarning()->icon().isNull());
    int Clicks = 0;
    // Without an action, a click goes to this callback.
    Panel->OnDiagnosticCodesWarningClick = [&Clicks](QObject*) { ++Clicks; };
    Panel->BtnDiagnosticCodesWarning()->click();
    EXPECT_EQ(Clicks, 1);
    // No OBD function in this build: its button never shows.
    EXPECT_TRUE(Panel->BtnOBDTroubleCodesWarning()->isHidden());
}

TEST_F(ReadingsPanelTest, FeatureButtonsShowTheirFunctionsState) {
    // The vacuum correction switch, found through its variable; its caption is "VAC*".
    QPushButton* Vac = FeatureButton("OptionPcolCorrActive");
    ASSERT_NE(Vac, nullptr);
    TFeatureButtonInfo* Info = Panel->FeatureButtonOf(UI("OptionPcolCorrActive"));
    EXPECT_EQ(Vac->objectName(), "BtnFeature_OptionPcolCorrActive");
    EXPECT_EQ(Info->objectName(), "FeatureButton_OptionPcolCorrActive");
    EXPECT_EQ(Vac->text(), "VAC*");

    Set("OptionPcolCorrActive", 1);
    Refresh();
    // When checked, the button shows `ColorCheckedRef`. Unchecked, it goes back to its own
    // `Color()`. Disabled, it shows `ColorDisabledRef`, whatever the check state.
    EXPECT_TRUE(Info->Checked());
    EXPECT_EQ(Info->CurrentColor(), ColorFromRef(TFeatureButtonInfo::ColorCheckedRef));
    // The tooltip ends with the state of the function.
    EXPECT_TRUE(Vac->toolTip().endsWith(" - enabled"));
    Set("OptionPcolCorrActive", 0);
    Refresh();
    EXPECT_FALSE(Info->Checked());
    EXPECT_EQ(Info->CurrentColor(), Info->Color());
    EXPECT_TRUE(Vac->toolTip().endsWith(" - disabled"));
    Info->SetEnabled(false);
    EXPECT_EQ(Info->CurrentColor(), ColorFromRef(TFeatureButtonInfo::ColorDisabledRef));

    // Hiding a feature hides the panel that holds the button, not only the button.
    Panel->ShowFeatureButton(UI("OptionPcolCorrActive"), false);
    EXPECT_TRUE(Info->Panel()->isHidden());
    Panel->ShowFeatureButton(UI("OptionPcolCorrActive"), true);
    EXPECT_FALSE(Info->Panel()->isHidden());
}

TEST_F(ReadingsPanelTest, FeatureClicksOpenTheirPagesUnlessVetoed) {
    std::vector<std::string> Asked;
    // Records each variable it is asked about and vetoes every one.
    Panel->OnCheckFeatureClick = [&Asked](TVariable& V, bool& Allow) {
        Asked.push_back(V.Name());
        Allow = false;
    };
    // Five clicks open four pages in all: the map twice, the corrections once and the strategies
    // once. The veto is asked about none of them.
    FeatureButton("OptionPcolCorrActive")->click();
    FeatureButton("OptionMapAdaptationEnabled")->click();
    FeatureButton("OptionCorrsMapActive")->click();
    FeatureButton("LocalCutOffMechanismsActive")->click();
    FeatureButton("OptionPsysCorrActive")->click();
    EXPECT_EQ(Map.Runs, 2);
    EXPECT_EQ(Corrections.Runs, 1);
    EXPECT_EQ(Strategies.Runs, 1);
    // The gas temperature switch asks first, and opens the corrections whatever the answer.
    FeatureButton("OptionTgasCorrActive")->click();
    EXPECT_EQ(Asked, std::vector<std::string>{"OptionTgasCorrActive"});
    EXPECT_EQ(Corrections.Runs, 2);

    // During the injector efficiency test only a beep.
    ConnectGasEcu();
    // With a Gas ECU connected, work type 3 refuses clicks: one beep and no page.
    Set("RealSystemWorkType", 3);
    FeatureButton("OptionPcolCorrActive")->click();
    EXPECT_EQ(Map.Runs, 2);
    EXPECT_EQ(Beeper.Beeps, 1);
    // The same work type reports that feature clicks are not allowed.
    EXPECT_FALSE(Panel->CheckFeaturesClickAllow());
    // Off-line nothing runs, so nothing is in the way.
    Manager.SetOffLineMode(true);
    // Off-line the same work type does not block clicks.
    EXPECT_TRUE(Panel->CheckFeaturesClickAllow());
    Manager.SetOffLineMode(false);
    Set("RealSystemWorkType", 0);

    TReadingsPanelHooks H;
    // While the firmware is updating, one click adds two beeps and opens nothing.
    H.FirmwareUpdating = [] { return true; };
    ClearHooksBut(H);
    FeatureButton("OptionRpmCorrActive")->click();
    EXPECT_EQ(Map.Runs, 2);
    EXPECT_EQ(Beeper.Beeps, 3);

    // Hidden and missing actions.
    ClearHooksBut({});
    // A hidden, disabled map action is not run.
    Map.Action.setVisible(false);
    Map.Action.setEnabled(false);
    FeatureButton("OptionRpmCorrActive")->click();
    EXPECT_EQ(Map.Runs, 2);
    // With no actions the clicks must do nothing, even for a switch whose page action is not set.
    Panel->SetActions({});
    FeatureButton("OptionRpmCorrActive")->click();
    FeatureButton("LocalInjectorsCorrActive")->click();
}

TEST_F(ReadingsPanelTest, PanelsAreShownAndHiddenByName) {
    // Indexes follow the order the panels were built in; an unknown name gives -1.
    EXPECT_EQ(Panel->IndexOfReadingsPanel("PanelMainInjectionTime"), 0);
    EXPECT_EQ(Panel->IndexOfReadingsPanel("PanelMainVexaOutput"), 12);
    EXPECT_EQ(Panel->IndexOfReadingsPanel("PanelMainNothing"), -1);
    auto Hidden = [this](const char* Name) { return Panel->ReadingsPanel(Name)->isHidden(); };
    EXPECT_FALSE(Hidden("PanelMainReadingsLoad"));
    Panel->ShowReadingsPanel("PanelMainVexaInput", false);
    EXPECT_TRUE(Hidden("PanelMainVexaInput"));
    Panel->ShowReadingsPanel("PanelMainVexaInput", true);
    EXPECT_FALSE(Hidden("PanelMainVexaInput"));

    Panel->ShowReadingsPanel("PanelMainReadingsLoad", false);
    EXPECT_TRUE(Hidden("PanelMainReadingsLoad"));
    Panel->ShowReadingsPanel("PanelMainReadingsLoad", true);
    EXPECT_FALSE(Hidden("PanelMainReadingsLoad"));
    // An unknown name is ignored.
    Panel->ShowReadingsPanel("PanelMainNothing", true);

    // Hides the six reading panels listed below, the system state panel and the switch panel.
    Panel->HidePanelsStandaloneAtStart();
    for (const char* Name : {"PanelMainKestroPress", "PanelMainInjectionTime", "PanelMainReadingsTemp",
                             "PanelMainReadingsVolt", "PanelMainReadingsRPM", "PanelMainReadingsLoad"})
        EXPECT_TRUE(Hidden(Name)) << Name;
    EXPECT_TRUE(Panel->findChild<QWidget*>("PanelSystemState")->isHidden());
    EXPECT_TRUE(Panel->findChild<QWidget*>("PanelSwitch")->isHidden());
}

TEST_F(ReadingsPanelTest, PanelsCollapseAndExpand) {
    TReadingsGroupPanel* Load = Panel->ReadingsPanel("PanelMainReadingsLoad");
    // The expander collapses the panel and hides its group.
    Load->Expander()->click();
    EXPECT_FALSE(Load->Expanded());
    EXPECT_TRUE(Load->Group()->isHidden());
    // A press and release on the panel itself expands it again. The release carries no buttons,
    // because by then none is held.
    QMouseEvent Press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent Release(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(Load, &Press);
    QApplication::sendEvent(Load, &Release);
    EXPECT_TRUE(Load->Expanded());
}

TEST_F(ReadingsPanelTest, ColumnWidthFollowsTheWindow) {
    // The expected widths fit 220 × Client / 1016, rounded, but never below 220. For example, 1500
    // gives 324.8, which rounds to 325, and 2032 gives exactly 440.
    const std::pair<int, int> Cases[] = {{1016, 220}, {800, 220}, {1500, 325}, {2032, 440}};
    for (const auto& [Client, Width] : Cases) {
        EXPECT_EQ(Panel->ResizeReadingsPanel(Client), Width) << Client;
        EXPECT_EQ(Panel->width(), Width);
    }
    // Run for their side effects only; the test asserts nothing about them.
    Panel->ResizeStatusPanel();
    Panel->FixReadingsPanelSize();
}

TEST_F(ReadingsPanelTest, ConnectionMenuFollowsTheActions) {
    QMenu* Menu = Panel->ConnectionMenu();
    // Items are found by object name among the menu's children.
    auto Item = [Menu](const char* Name) { return Menu->findChild<QAction*>(Name); };
    // As the controller starts: the device commands are hidden and disabled.
    for (QAction* A : {&DeviceUpdate.Action, &DeviceReset.Action, &DeviceBootloader.Action}) {
        A->setVisible(false);
        A->setEnabled(false);
    }
    // The menu's off-line item mirrors the action's check state.
    OffLine.Action.setChecked(true);
    Panel->UpdateConnectionMenu();
    EXPECT_TRUE(Item("MnuConnect")->isVisible());
    EXPECT_TRUE(Item("MnuOffLine")->isChecked());
    EXPECT_FALSE(Item("MnuUpdateDevice")->isVisible());
    EXPECT_FALSE(Item("MnuResetDevice")->isVisible());
    EXPECT_FALSE(Item("MnuGoToBootloader")->isVisible());

    // Bootloader mode with the commands built.
    for (QAction* A : {&DeviceUpdate.Action, &DeviceReset.Action, &DeviceBootloader.Action}) {
        A->setVisible(true);
        A->setEnabled(true);
    }
    // In bootloader mode, update and reset are offered, but not "go to bootloader".
    Manager.SetBootloaderMode(true);
    Panel->UpdateConnectionMenu();
    EXPECT_TRUE(Item("MnuUpdateDevice")->isVisible());
    EXPECT_TRUE(Item("MnuResetDevice")->isVisible());
    EXPECT_FALSE(Item("MnuGoToBootloader")->isVisible());

    // A compatible device shows "Update device" only while the action has a hint of its own:
    // a QAction without one answers its caption.
    Manager.SetBootloaderMode(false);
    ConnectGasEcu();
    Panel->UpdateConnectionMenu();
    EXPECT_FALSE(Item("MnuUpdateDevice")->isVisible());
    EXPECT_FALSE(Item("MnuResetDevice")->isVisible());
    DeviceUpdate.Action.setToolTip("Version 2.1 is available");
    Panel->UpdateConnectionMenu();
    EXPECT_TRUE(Item("MnuUpdateDevice")->isVisible());

    // The items run the controller's actions.
    Item("MnuOffLine")->trigger();
    EXPECT_EQ(OffLine.Runs, 1);
    EXPECT_FALSE(OffLine.Action.isChecked());
    Item("MnuConnect")->trigger();
    EXPECT_EQ(Connect.Runs, 1);

    // Without actions every item hides and does nothing.
    Panel->SetActions({});
    Panel->UpdateConnectionMenu();
    for (QAction* A : Menu->actions())
        if (!A->isSeparator()) {
            EXPECT_FALSE(A->isVisible()) << A->objectName().toStdString();
        }
    Item("MnuConnect")->trigger();
    EXPECT_EQ(Connect.Runs, 1);
}

TEST_F(ReadingsPanelTest, SwitchClicksReachTheHandler) {
    std::vector<bool> Hard;
    // Records the flag each mouse press passes to the handler.
    Panel->OnSwitchMouseDown = [&Hard](bool H) { Hard.push_back(H); };
    QWidget* Switch = Panel->DriverPanelSwitch();
    ASSERT_NE(Switch, nullptr);
    // A left press passes false and a right press passes true.
    for (Qt::MouseButton B : {Qt::LeftButton, Qt::RightButton}) {
        QMouseEvent E(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), B, B, Qt::NoModifier);
        QApplication::sendEvent(Switch, &E);
    }
    QMouseEvent E(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::RightButton, Qt::RightButton,
                  Qt::NoModifier);
    // A right press on the current system state label also reaches the handler, with true.
    QApplication::sendEvent(Panel->CurrentSystemStateLabel(), &E);
    EXPECT_EQ(Hard, (std::vector<bool>{false, true, true}));
}

TEST_F(ReadingsPanelTest, SwitchFollowsTheSystemStateAndThePanelOutputs) {
    auto* Switch = qobject_cast<TDriverPanelSwitch*>(Panel->DriverPanelSwitch());
    ASSERT_NE(Switch, nullptr);
    struct TCase {
        const char* Name;
        double Value;
        int SystemState, PanelOutputs;
    };
    // Each variable moves its own part of the switch only.
    const TCase Cases[] = {
        {"RealSystemState", 5, 5, 0},
        {"RealPanelOutputs", 0x06, 5, 0x06},
        {"RealSystemState", 3, 3, 0x06},
        {"RealPanelOutputs", 0x1F, 3, 0x1F},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        // `Set` truncates the double to the integer variable, so 0x06 and 0x1F arrive unchanged.
        Set(C.Name, C.Value);
        Logic->ForceBindingEvents(std::string());
        EXPECT_EQ(Switch->SystemState(), C.SystemState);
        EXPECT_EQ(Switch->PanelOutputs(), C.PanelOutputs);
    }
}

// Writes pictures of the column and the dialog to KESTRO_RENDER_DIR, for a look at them.
TEST_F(ReadingsPanelTest, RenderForInspection) {
    // Runs only when the directory is given; otherwise the test is skipped.
    const QByteArray Dir = qgetenv("KESTRO_RENDER_DIR");
    if (Dir.isEmpty()) GTEST_SKIP() << "KESTRO_RENDER_DIR not set";
    ConnectGasEcu();
    // Readings for cylinders 1 to 4, with the count set to 4 below.
    const double Petrol[] = {4.2, 4.4, 4.1, 4.6}, Gas[] = {5.1, 5.4, 4.9, 5.6};
    for (int N = 1; N <= 4; ++N) {
        Set(("RealTimePetrol_" + std::to_string(N)).c_str(), Petrol[N - 1]);
        Set(("RealTimeLPG_" + std::to_string(N)).c_str(), Gas[N - 1]);
    }
    Set("ConfigCylindersCount", 4);
    // Gives cylinder 3 a correction, so its gas label is drawn marked.
    Set("ConfigInjectorCorrection3", 5);
    Set("RealRPM", 2480);
    Set("RealPcol", 0.42);
    Set("RealPsys", 1.18);
    Set("RealTgas", 31.5);
    Set("RealTred", 62.0);
    Set("RealLoadTb", 18);
    Set("RealLoadTg", 21);
    Set("RealEngineLoad", 34);
    Set("RealSupplyVoltage", 13.9);
    Set("RealSystemState", 5);
    Set("RealPanelOutputs", 0x0E);
    Set("OptionPcolCorrActive", 1);
    Set("OptionStrategiesActive", 1);
    Set("RealEepromErrorsCount", 2);
    Set("RealActualErrorsCount", 1);
    Refresh();
    // The dialog takes its readings from the device's side.
    for (const char* Name :
         {"RealTimePetrol_1", "RealTimePetrol_2", "RealTimePetrol_3", "RealTimePetrol_4", "RealTimeLPG_1",
          "RealTimeLPG_2", "RealTimeLPG_3", "RealTimeLPG_4", "RealRPM", "RealPcol", "RealPsys", "RealTgas", "RealTred",
          "RealLoadTb", "RealLoadTg", "RealEngineLoad", "RealSupplyVoltage", "RealSystemState", "RealPanelOutputs"}) {
        // Copies each UI value to the device state as raw data, where the dialog reads its
        // readings from.
        TVariable& Dev = Manager.InternalDevState().RequireVariable(Name);
        Dev.SetRawData(UI(Name).RawData(), false);
    }
    Set("RealTempPCB", 0);
    Panel->ShowStatusLabel();
    Panel->CheckErrorsWarning();
    Panel->resize(220, 640);
    Panel->show();
    // Sizing runs in this order, with events processed in between, before the height is fitted to
    // the contents, at least 600.
    Panel->ResizeReadingsPanel(1016);
    Panel->FixReadingsPanelSize();
    QApplication::processEvents();
    Panel->adjustSize();
    Panel->resize(220, std::max(Panel->sizeHint().height(), 600));
    QApplication::processEvents();
    // `QPixmap::save` returns false on failure, which fails the test.
    EXPECT_TRUE(Panel->grab().save(QDir(QString::fromLocal8Bit(Dir)).filePath("readings_panel.png")));

    // The dialog gets the off-line and connect actions and a switch handler before it is shown;
    // `ShowingNeedsTheOpenersSettings` shows that without them it will not show.
    TDlgReadings Dlg(*Logic);
    QAction Off("Off-line"), Conn("Connect [Ctrl+R]");
    Off.setCheckable(true);
    Dlg.SetActDeviceOffLine(&Off);
    Dlg.SetActDeviceConnect(&Conn);
    Dlg.SetPanelSwitchMouseDown([](bool) {});
    Dlg.resize(960, 600);
    Dlg.show();
    QApplication::processEvents();
    Dlg.UpdateCyclicValues();
    QApplication::processEvents();
    EXPECT_TRUE(Dlg.grab().save(QDir(QString::fromLocal8Bit(Dir)).filePath("readings_dialog.png")));
    Dlg.hide();
    Panel->hide();
}

// The same, with the readings of the simulated Gas ECU under load.
TEST_F(ReadingsPanelTest, RenderFromSimulator) {
    const QByteArray Dir = qgetenv("KESTRO_RENDER_DIR");
    if (Dir.isEmpty()) GTEST_SKIP() << "KESTRO_RENDER_DIR not set";
    // Starts the simulated Gas ECU with a fixed seed, so the readings come out the same on each
    // run.
    test::TSimProcess Sim{{"--persona", "gasecu", "--release", "I", "--scenario", "load", "--seed", "7"}};
    Manager.ComPort().SetDevicePath(Sim.Path());
    // Reconnects on the current port number, now pointing at the simulator's path.
    Manager.ChangePort(Manager.DevicePortNumber(), true);
    ASSERT_TRUE(Manager.DeviceCompatible());
    TModuleKestro& K = Logic->ModuleKestro();
    {
        // The manager lock is held for the configuration read and all 60 polls.
        TManagerLockGuard Lock(Manager.ManagerLock());
        ASSERT_TRUE(K.ReadConfiguration(KestroConfigSections()));
        for (int Poll = 0; Poll < 60; ++Poll) ASSERT_TRUE(K.GetReadings());
    }
    // Copies the device's readings into the UI state, then forces the bindings so the panel shows
    // them.
    Logic->CopyFromDevState(snAppBasic, {vcopyReadOnly, vcopyWriteOnly});
    Logic->ForceBindingEvents(std::string());
    Panel->ShowStatusLabel();
    Panel->CheckErrorsWarning();
    Panel->show();
    Panel->ResizeReadingsPanel(1016);
    Panel->FixReadingsPanelSize();
    Panel->resize(220, 600);
    QApplication::processEvents();
    EXPECT_TRUE(Panel->grab().save(QDir(QString::fromLocal8Bit(Dir)).filePath("readings_panel_sim.png")));
    Panel->hide();
    // Closes the port so the simulator's path is not left open.
    Manager.ComPort().Close();
}

// ---------------------------------------------------------------------------------------------
// The dialog

class ReadingsDialogTest : public test::LogicFixture {
protected:
    // `Off` is made checkable, so the dialog's off-line box has a state to mirror.
    ReadingsDialogTest() {
        MakeLogic();
        Off.setCheckable(true);
    }
    // Supplies the three settings that the dialog needs before it can be shown.
    void Arm(TDlgReadings& Dlg) {
        Dlg.SetActDeviceOffLine(&Off);
        Dlg.SetActDeviceConnect(&Conn);
        Dlg.SetPanelSwitchMouseDown([this](bool Hard) { Switches.push_back(Hard); });
    }
    // Readings are set where the device puts them: the dialog copies them from there.
    void Set(const char* Name, double Value, bool Device = false) {
        TVariable& V =
            Device ? Manager.InternalDevState().RequireVariable(Name) : Logic->UIState().RequireVariable(Name);
        if (std::string(V.ClassName()).find("Double") != std::string::npos)
            V.SetDoubleValue(Value);
        else
            V.SetIntValue(static_cast<std::int32_t>(Value));
    }

    QAction Off{"Off-line"}, Conn{"Connect [Ctrl+R]"};
    std::vector<bool> Switches;
};

TEST_F(ReadingsDialogTest, RowsShareTheColumnHeight) {
    struct TCase {
        int H, Count, Row, Top, Height;
    };
    // For 401 px and 4 rows, each row is 101 high, and row 4 starts at 300 and ends at 401. For
    // 400 px and 3 rows, each row is 134 high, starting at 0, 133 and 266, so neighbours overlap
    // by one pixel and the last ends at 400.
    const TCase Cases[] = {
        {401, 4, 1, 0, 101},   {401, 4, 4, 300, 101}, {400, 3, 1, 0, 134},
        {400, 3, 2, 133, 134}, {400, 3, 3, 266, 134}, {400, 8, 8, 349, 51},
    };
    for (const TCase& C : Cases) {
        const auto P = TDlgReadings::RowPlace(C.H, C.Count, C.Row);
        EXPECT_EQ(P.Top, C.Top) << C.H << "/" << C.Count << "/" << C.Row;
        EXPECT_EQ(P.Height, C.Height) << C.H << "/" << C.Count << "/" << C.Row;
    }
    // Rows meet without a gap and end at the bottom.
    for (int Count = 1; Count <= 8; ++Count) {
        int Bottom = 0;
        for (int Row = 1; Row <= Count; ++Row) {
            const auto P = TDlgReadings::RowPlace(333, Count, Row);
            EXPECT_EQ(P.Top, std::max(0, Bottom - 1));
            Bottom = P.Top + P.Height;
        }
        EXPECT_EQ(Bottom, 333);
    }
    // For 402 px and 4 rows, the expected size is (90 − 14) / 4 + 14 = 19 + 14 = 33.
    EXPECT_EQ(TDlgReadings::BarFontSize(402, 4), (90 - 14) / 4 + 14);
}

TEST_F(ReadingsDialogTest, ShowingNeedsTheOpenersSettings) {
    const char* Missing[] = {"TDlgReadings.ActDeviceOffLine cannot be nil",
                             "TDlgReadings.ActDeviceConnect cannot be nil",
                             "TDlgReadings.PanelSwitchMouseDown cannot be nil"};
    // Step 0 sets nothing and expects the off-line message. Step 1 sets the off-line action and
    // expects the connect message. Step 2 adds the connect action and expects the switch handler
    // message.
    for (int Step = 0; Step < 3; ++Step) {
        TDlgReadings Dlg(*Logic);
        if (Step > 0) Dlg.SetActDeviceOffLine(&Off);
        if (Step > 1) Dlg.SetActDeviceConnect(&Conn);
        try {
            Dlg.setVisible(true);
            // Reached only if showing did not throw.
            ADD_FAILURE() << "shown without " << Missing[Step];
        } catch (const Exception& E) {
            EXPECT_STREQ(E.what(), Missing[Step]);
        }
        // After the exception the dialog stays hidden.
        EXPECT_FALSE(Dlg.isVisible());
    }
}

TEST_F(ReadingsDialogTest, ShowsTheBoundReadings) {
    TDlgReadings Dlg(*Logic);
    Arm(Dlg);
    // These readings are set on the device side, and showing the dialog must bring them over.
    Set("RealTimePetrol_3", 7.5, true);
    Set("RealTimeLPG_3", 8.25, true);
    Set("RealTgas", 24.5, true);
    Set("ConfigCylindersCount", 3);
    Dlg.resize(900, 560);
    Dlg.show();
    // Showing makes the dialog the logic's active view.
    EXPECT_EQ(Logic->GetActiveView(), &Dlg);
    // 7.5 copied from the device gives 75 tenths on cylinder 3's bar.
    EXPECT_EQ(Dlg.PetrolBar(3)->value(), 75);
    // The text is the UI-state value to one decimal, which shows the value was copied into the UI
    // state.
    EXPECT_EQ(Dlg.GasBar(3)->text(),
              QString::number(Logic->UIState().RequireVariable("RealTimeLPG_3").DoubleValue(), 'f', 1));
    EXPECT_EQ(Dlg.Display("RealTgas")->text().toStdString(), Logic->UIState().RequireVariable("RealTgas").Formatted());
    // The count of 3 is set on the UI side; bar 3 shows, while bars 4 and 8 hide.
    EXPECT_EQ(Dlg.CylinderCount(), 3);
    EXPECT_FALSE(Dlg.PetrolBar(3)->isHidden());
    EXPECT_TRUE(Dlg.PetrolBar(4)->isHidden());
    EXPECT_TRUE(Dlg.GasBar(8)->isHidden());

    // The connection controls stand for the actions.
    EXPECT_EQ(Dlg.OffLineBox()->text(), "Off-line");
    // This first click comes before the counter is connected, so only the second one is counted.
    Dlg.ConnectButton()->click();
    int Runs = 0;
    QObject::connect(&Conn, &QAction::triggered, [&Runs] { ++Runs; });
    Dlg.ConnectButton()->click();
    EXPECT_EQ(Runs, 1);

    // The status line reads "OFF-LINE" off-line, and "Disconnected" without a device.
    Manager.SetOffLineMode(true);
    Dlg.UpdateCyclicValues();
    EXPECT_EQ(Dlg.StatusLabel()->text(), "OFF-LINE");
    Manager.SetOffLineMode(false);
    Dlg.UpdateCyclicValues();
    EXPECT_EQ(Dlg.StatusLabel()->text(), "Disconnected");

    QMouseEvent E(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::RightButton, Qt::RightButton,
                  Qt::NoModifier);
    // A right press on the dialog's switch passes true to the handler set in `Arm`.
    QApplication::sendEvent(Dlg.Switch(), &E);
    EXPECT_EQ(Switches, std::vector<bool>{true});

    // "CLOSE" drops the modified flag.
    Logic->UIState().SetModified(true);
    Dlg.reject();
    EXPECT_FALSE(Logic->UIState().Modified());
    EXPECT_FALSE(Dlg.isVisible());
}

}  // namespace
}  // namespace kestro
