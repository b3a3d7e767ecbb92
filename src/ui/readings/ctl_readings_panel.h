#pragma once

// The live readings column of the main window: the features panel, the collapsible readings
// group, the state area (system state, connection status, warning buttons, driver-panel switch)
// and the connection pop-up menu. Every value comes from the user-interface state through
// read-only bindings; the panel never writes to a device.
//
// The panel knows the application logic only. What the controller owns (its actions, whether its
// port-search dialog is open, ...) is handed in through SetActions and SetHooks, so the panel does
// not depend on the controller class. GUI thread only.

#include <QColor>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/controller.h"
#include "core/gasecu/cylinders.h"
#include "core/gasecu/kestro_vars.h"
#include "widgets/readings_group_panel.h"

class QAction;
class QGridLayout;
class QHBoxLayout;
class QMenu;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace kestro {

class TDriverPanelSwitch;
class TLogic;
class TVariable;
struct TVariableChange;

// The controller's actions the panel runs or mirrors; any may be null (then that part does
// nothing) or hidden (then its menu item is hidden too). The pop-up menu and the status labels
// only trigger them; the warning buttons take their glyphs from the four image actions.
struct TReadingsPanelActions {
    QAction* Connect = nullptr;             // "Connect [Ctrl+R]"
    QAction* OffLine = nullptr;             // "Off-line" (checkable)
    QAction* CheckVersionUpdate = nullptr;  // "Version update reminder" (checkable)
    QAction* DeviceUpdate = nullptr;        // "Update device": its hint marks an old version
    QAction* DeviceBootloader = nullptr;    // "Go to Bootloader"
    QAction* DeviceReset = nullptr;         // "Reset device"
    QAction* UpdateDevice = nullptr;        // "Update firmware" (the firmware update page)
    QAction* DeviceUnlock = nullptr;        // unlocks a locked Gas ECU
    QAction* DiagnosticCodes = nullptr;     // page action: its image is the page glyph
    QAction* DiagnosticCodesWarning = nullptr;
    QAction* OBDTroubleCodes = nullptr;
    QAction* OBDTroubleCodesWarning = nullptr;
    // What the feature buttons open.
    QAction* CalibrationMap = nullptr;          // "Map [F10]"
    QAction* CalibrationCorrections = nullptr;  // "Corrections [F11]"
    QAction* ConfigStrategies = nullptr;        // "Advanced [F8]"
    QAction* OBDAdaptation = nullptr;           // "OSA Adaptation"
    QAction* InOutControl = nullptr;            // "In/Out Control"

    // The controller's actions of those names (any it lacks stays null).
    static TReadingsPanelActions FromController(const TController& Controller);
};

// What neither the logic nor the device manager can tell the panel. An empty hook answers false
// (or its documented default).
struct TReadingsPanelHooks {
    // The controller's port-search connection dialog exists.
    std::function<bool()> ConnectionDialogOpen;
    // The bootloader module prepares the bootloader / the application, or updates the firmware.
    std::function<bool()> BootloaderPreparing;
    std::function<bool()> ApplicationPreparing;
    std::function<bool()> FirmwareUpdating;
    // The Gas ECU or the adapter is in service mode.
    std::function<bool()> ServiceMode;
    // The OBD function: compatible (default: the OBD module's compatibility) and the car's OBD
    // system connected (default false).
    std::function<bool()> OBDCompatible;
    std::function<bool()> OBDSystemConnected;
    // The "Update device" action's hint; default: its tool tip when one was set (a QAction
    // answers its caption when none was).
    std::function<QString()> DeviceUpdateHint;
    // The name (caption) of the active page, empty for none; default: the logic's active page.
    std::function<QString()> ActivePageName;
    // The banks configuration dialog of the controller (feature "INJ*").
    std::function<void()> BanksConfiguration;
    // A 64-bit monotonic clock in ms for the warning pacing; default: std::chrono::steady_clock.
    std::function<std::uint64_t()> TickCount;

    // What the controller can answer already: its port search (the connection dialog).
    static TReadingsPanelHooks FromController(const TController& Controller);
};

// Marks Root and everything in it as translated by its owner, not by the program's translator.
void KeepOwnTexts(QObject* Root);

// Colours in the device texts' form 0xBBGGRR.
QColor ColorFromRef(std::uint32_t Ref);
std::uint32_t ColorToRef(const QColor& Color);

// One feature button: bound read-only to its boolean variable (named "FeatureButton_" + name).
class TFeatureButtonInfo : public QObject {
    Q_OBJECT
public:
    static constexpr std::uint32_t ColorCheckedRef = 0x00FFFF;   // yellow (0xBBGGRR)
    static constexpr std::uint32_t ColorDisabledRef = 0x808080;  // grey

    TFeatureButtonInfo(QWidget* Panel, QPushButton* Button, TVariable& Variable, const QColor& Color, QObject* Parent);

    QWidget* Panel() const { return FPanel; }
    QPushButton* Button() const { return FButton; }
    TVariable& Variable() const { return *FVariable; }
    QColor Color() const { return FColor; }
    QColor ColorChecked() const;
    QColor ColorDisabled() const;
    bool Checked() const { return FChecked; }
    void SetChecked(bool Value);
    bool Enabled() const;
    void SetEnabled(bool Value);
    // ColorDisabled while disabled, else ColorChecked while checked, else Color.
    QColor CurrentColor() const;
    // Writes the current colour to the button.
    void ApplyColor();

private:
    QPointer<QWidget> FPanel;
    QPointer<QPushButton> FButton;
    TVariable* FVariable;
    QColor FColor;
    bool FChecked = false;
};

// Binds Switch to the Gas ECU's panel outputs and system state (variables that do not exist are
// skipped).
void BindDriverPanelSwitch(TDriverPanelSwitch& Switch, TLogic& Logic);

struct TReadingsPanelGroupInfo {
    QPointer<TReadingsGroupPanel> BackPanel;
    int BackPanelWidth = 0;
    int BackPanelHeight = 0;
    QPointer<QWidget> Group;
    int GroupWidth = 0;
};

// One row of values, kept for the rescaling of its fonts.
struct TValueReadingInfo {
    QPointer<QWidget> Parent;
    QPointer<QLabel> LblDesc;
    QPointer<QLabel> LblVal;
    QPointer<QWidget> PnlVal2;
    QPointer<QLabel> LblVal2;
    QPointer<QLabel> LblSep;
    QPointer<QLabel> LblUnit;
    bool Fixed = false;
};

struct TInjectorReadingInfo {
    QPointer<QWidget> Row;
    QPointer<QLabel> LabelPetrol, LabelGas;
    QPointer<QProgressBar> BarPetrol, BarGas;
};

enum TLabelType { ltLabelVarDesc, ltLabelDblDesc, ltLabelValue, ltLabelVarUnit, ltLabelDblUnit };

// The glyph a warning button shows (its "Tag" property).
enum TWarningGlyph { wgNone = -1, wgWarning = 0, wgPage = 1 };

class TCtlReadingsPanel : public QWidget, public ITarvoReadingsPanel {
    Q_OBJECT
public:
    // Click handlers of the feature buttons, one per variable.
    using TFeatureClick = std::function<void()>;
    using TCheckFeatureClickEvent = std::function<void(TVariable& Variable, bool& Allow)>;
    using TWarningClickEvent = std::function<void(QObject* Sender)>;
    using TSwitchMouseDownEvent = std::function<void(bool Hard)>;

    static constexpr std::uint64_t WarningPeriodMs = 700;
    static constexpr int DesignWidth = 220;
    static constexpr int DesignMainWidth = 1016;

    explicit TCtlReadingsPanel(TLogic& Logic, QWidget* Parent = nullptr);
    ~TCtlReadingsPanel() override;

    void SetActions(const TReadingsPanelActions& Actions);
    const TReadingsPanelActions& Actions() const { return FActions; }
    void SetHooks(TReadingsPanelHooks Hooks) { FHooks = std::move(Hooks); }
    const TReadingsPanelHooks& Hooks() const { return FHooks; }

    // Events the main window (or the controller) answers.
    TCheckFeatureClickEvent OnCheckFeatureClick;
    TWarningClickEvent OnDiagnosticCodesWarningClick;
    TWarningClickEvent OnOBDTroubleCodesWarningClick;
    // Left button: soft switch; right button: hard switch.
    TSwitchMouseDownEvent OnSwitchMouseDown;

    // Building: once each, in this order.
    void PrepareFeaturesPanel(const std::vector<TVariable*>& Variables, const std::vector<TFeatureClick>& Clicks);
    void PrepareStandardFeaturesPanel();
    void PrepareStandardReadingsPanel(bool AllReadings);
    void PrepareDriverPanel();

    // Features.
    void ShowFeatureButton(TVariable& Variable, bool Visible);
    void UpdateFeaturesPanel();
    void UpdateFeaturesPanelStrings();
    // True when off-line, or when neither the gas-injector efficiency test nor a firmware update
    // runs; otherwise the simple beep and false.
    bool CheckFeaturesClickAllow();

    // Readings group.
    int IndexOfReadingsPanel(const QString& PanelName) const;
    void ShowReadingsPanel(const QString& PanelName, bool Visible);
    void FixReadingsPanelSize();
    // The column width for the main window's client width (× 220 / 1016, rounded, never below
    // 220); the panel takes it as its width.
    int ResizeReadingsPanel(int MainClientWidth);
    void ResizeStatusPanel();
    void HidePanelsStandaloneAtStart();

    // State area.
    void ShowStatusLabel();
    // Acts at most every 700 ms of TickCount (the hook, or the given time).
    void CheckErrorsWarning() override;
    void CheckErrorsWarning(std::uint64_t NowMs);
    // Texts built in code, after a change of language.
    void RetranslateUI();

    // The driver-panel switch place ("PnlBSwitch"); a real driver-panel switch may replace the
    // built-in one (the panel takes it over).
    QWidget* SwitchPlace() const { return FPnlBSwitch; }
    QWidget* DriverPanelSwitch() const { return FSwitch; }
    void SetDriverPanelSwitch(QWidget* Switch);

    // Parts, for the main window and tests.
    QLabel* LblStatusDeviceSearching() const { return FLblStatusDeviceSearching; }
    QLabel* LblStatusDeviceConnected() const { return FLblStatusDeviceConnected; }
    QLabel* LblStatusDeviceLocked() const { return FLblStatusDeviceLocked; }
    // The status label shown now (exactly one is), and every status label.
    QLabel* CurrentStatusLabel() const;
    const std::vector<QLabel*>& StatusLabels() const { return FStatusLabels; }
    // The system-state label shown now (exactly one is), and every one.
    QLabel* CurrentSystemStateLabel() const;
    const std::vector<QLabel*>& SystemStateLabels() const { return FSystemStateLabels; }
    QPushButton* BtnDiagnosticCodesWarning() const { return FBtnDiagnosticCodesWarning; }
    QPushButton* BtnOBDTroubleCodesWarning() const { return FBtnOBDTroubleCodesWarning; }
    bool FlashingErrorsWarning() const { return FFlashingErrorsWarning; }
    bool FlashingOBDTroublesWarning() const { return FFlashingOBDTroublesWarning; }
    QMenu* ConnectionMenu() const { return FConnectionMenu; }
    // Prepares the pop-up menu's items as when it opens.
    void UpdateConnectionMenu();
    const std::vector<std::unique_ptr<TFeatureButtonInfo>>& FeatureButtons() const { return FFeatureButtons; }
    TFeatureButtonInfo* FeatureButtonOf(const TVariable& Variable) const;
    const std::vector<TReadingsPanelGroupInfo>& ReadingsPanelGroups() const { return FReadingsPanelGroups; }
    TReadingsGroupPanel* ReadingsPanel(const QString& PanelName) const;
    const std::array<TInjectorReadingInfo, KestroMaxCylinders>& InjectorReadings() const { return FInjectorReadings; }
    const std::vector<TValueReadingInfo>& ValueReadings() const { return FValueReadingsInfos; }
    QWidget* FeaturesPanel() const { return FFeaturesPanel; }
    QWidget* StateArea() const { return FStateArea; }
    // The glyphs the warning buttons show when the actions have no image.
    static QIcon StandardWarningGlyph(TWarningGlyph Glyph);

private:
    enum TRowKind { rkInjection, rkFixedSingle, rkWidePair, rkCompactPair };
    struct TPanelDef;

    TVariable* Var(std::string_view Name) const;
    void AddFeatureClick(std::vector<TVariable*>& Vars, std::vector<TFeatureClick>& Clicks, TVarName Name,
                         TFeatureClick Click);
    bool AskCheckFeatureClick(TVariable& Variable);
    void RunAction(QAction* Action);

    TReadingsGroupPanel* AddReadingsPanel(const TPanelDef& Def);
    QWidget* AddRow(TReadingsGroupPanel& Panel, const std::string& VarName);
    void PrepareOneReadingPanel(TReadingsGroupPanel& Panel, TVariable& Variable, bool UseDblDesc, bool InPairPanel);
    void PreparePairReadingPanel(TReadingsGroupPanel& Panel, TVariable& First, TVariable& Second, bool Compact);
    void PrepareFixedReadingPanel(TReadingsGroupPanel& Panel, TVariable& Variable);
    void PrepareOneInjectionPanel(TReadingsGroupPanel& Panel, TVariable& Petrol, TVariable& Gas, int Cylinder);
    QLabel* MakeLabel(QWidget* Parent, const QString& Name, int PointSize, bool Bold);
    QLabel* MakeValueLabel(QWidget* Parent, const QString& Name);
    void BindLabel(QLabel* Label, TVariable& Variable, TLabelType Type, const QString& AccessiblePrefix = {});
    void CheckSpecialBinding(QLabel* Label, TVariable& Variable, TLabelType Type);
    void BindCylindersCount(TReadingsGroupPanel& Panel);
    void ShowCylinderRows(int Count);
    void RescaleFonts(double Ratio);

    void BuildStateArea();
    QLabel* AddStateLabel(std::vector<QLabel*>& List, QWidget* Parent, const char* Name, const char* Text,
                          const char* Hint, const QColor& Color, const QColor& TextColor);
    void BindSystemState();
    void UpdateSystemState();
    void ShowOnly(const std::vector<QLabel*>& List, QLabel* Shown);
    void BindWarnings();
    void UpdateWarningButtons(bool AskHooks);
    void SetWarningGlyph(QPushButton* Button, TWarningGlyph Glyph, QAction* WarningAction, QAction* PageAction);
    void StepWarningGlyph(QPushButton* Button, bool Flashing, QAction* WarningAction, QAction* PageAction,
                          const char* PageName);
    void BuildConnectionMenu();
    void ApplyStatusTexts();
    QString DeviceUpdateHint() const;
    bool Hook(const std::function<bool()>& F) const { return F && F(); }
    std::uint64_t Now() const;
    double WidthRatio() const;
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;

    TLogic& FLogic;
    TReadingsPanelActions FActions;
    TReadingsPanelHooks FHooks;

    QVBoxLayout* FMainLayout = nullptr;
    QWidget* FFeaturesPanel = nullptr;
    QGridLayout* FFeaturesLayout = nullptr;
    QScrollArea* FReadingsScroll = nullptr;
    QWidget* FReadingsGroup = nullptr;
    QVBoxLayout* FReadingsLayout = nullptr;
    QWidget* FStateArea = nullptr;
    QWidget* FSystemStatePanel = nullptr;
    QWidget* FStatusPanel = nullptr;
    QWidget* FSwitchArea = nullptr;
    QWidget* FPnlBSwitch = nullptr;
    QPointer<QWidget> FSwitch;

    int FDescLabelWidthDelta = 0;
    double FFontRatio = 1.0;
    // The column's width: the design width until the main window sizes the column.
    int FColumnWidth = DesignWidth;
    std::vector<TReadingsPanelGroupInfo> FReadingsPanelGroups;
    std::array<TInjectorReadingInfo, KestroMaxCylinders> FInjectorReadings{};
    std::vector<TValueReadingInfo> FValueReadingsInfos;
    std::vector<std::unique_ptr<TFeatureButtonInfo>> FFeatureButtons;
    std::vector<TFeatureClick> FFeatureClicks;
    int FShownCylinders = KestroMaxCylinders;

    std::vector<QLabel*> FSystemStateLabels;
    QLabel* FLblStateOff = nullptr;
    QLabel* FLblStateIgnition = nullptr;
    QLabel* FLblStateMalfunction = nullptr;
    QLabel* FLblStatePetrol = nullptr;
    QLabel* FLblStateWait = nullptr;
    QLabel* FLblStateGas = nullptr;
    QLabel* FLblStateUnknown = nullptr;
    int FUnknownState = 0;

    std::vector<QLabel*> FStatusLabels;
    QLabel* FLblStatusOffLine = nullptr;
    QLabel* FLblStatusDeviceSearching = nullptr;
    QLabel* FLblStatusReadingSettings = nullptr;
    QLabel* FLblStatusPreparingBootloader = nullptr;
    QLabel* FLblStatusPreparingApplication = nullptr;
    QLabel* FLblStatusUpdatingFirmware = nullptr;
    QLabel* FLblStatusBootloaderMode = nullptr;
    QLabel* FLblStatusDeviceLocked = nullptr;
    QLabel* FLblStatusWritingSettings = nullptr;
    QLabel* FLblStatusServiceDevice = nullptr;
    QLabel* FLblStatusOldVersion = nullptr;
    QLabel* FLblStatusDeviceConnected = nullptr;
    QLabel* FLblStatusConnecting = nullptr;
    QLabel* FLblStatusDeviceDisconnected = nullptr;

    QPushButton* FBtnDiagnosticCodesWarning = nullptr;
    QPushButton* FBtnOBDTroubleCodesWarning = nullptr;
    bool FFlashingErrorsWarning = false;
    bool FFlashingOBDTroublesWarning = false;
    std::uint64_t FNextTimeErrorsWarning = 0;
    bool FWarningStarted = false;
    bool FOBDReady = false;      // OBD compatible and its system connected, at the last pass
    bool FOBDConnected = false;  // the OBD system connected, at the last pass

    QMenu* FConnectionMenu = nullptr;
    QAction* FMnuConnect = nullptr;
    QAction* FMnuOffLine = nullptr;
    QAction* FMnuSeparator1 = nullptr;
    QAction* FMnuVersionUpdate = nullptr;
    QAction* FMnuUpdateDevice = nullptr;
    QAction* FMnuSeparator2 = nullptr;
    QAction* FMnuGoToBootloader = nullptr;
    QAction* FMnuResetDevice = nullptr;
};

}  // namespace kestro
