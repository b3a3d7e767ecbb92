// The application controller: its commands, the main tick, connecting and port changes, settings
// and file commands.

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeySequence>
#include <QLabel>

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "app/config.h"
#include "app/controller.h"
#include "core/link/port_list.h"
#include "core/recorder/data_recorder.h"
#include "core/vexa/vexa_module.h"
#include "logic_fixture.h"
#include "support/case_name.h"
#include "support/sim_process.h"
#include "support/wait.h"

namespace kestro::test {
namespace {

// Linear search of a call log for an entry equal to Call as a whole; an empty log gives false, and
// a partial match such as "Perform(1" never counts.
bool Has(const TCallLog& Log, const std::string& Call) { return std::find(Log.begin(), Log.end(), Call) != Log.end(); }

// True when any text holds Part as a substring, so a check can find a question inside a longer box
// text such as one that adds detail around "Clear PETROL map?"; an empty list gives false.
bool Contains(const std::vector<std::string>& Texts, const std::string& Part) {
    return std::any_of(Texts.begin(), Texts.end(), [&](const std::string& T) { return T.find(Part) != std::string::npos; });
}

// Message boxes as the fixture scripts them, plus the text input box and the beep.
class TControllerDialogs : public TLogicDialogs {
public:
    // Records each box as "Title|Text", keeps its validator so the test can call it afterwards,
    // and hands out the queued inputs first in, first out; with the queue empty it reports a
    // cancelled box and leaves Value untouched.
    bool TextInput(QWidget*, const QString& Title, const QString& Text, QString& Value, int,
                   const std::function<bool(const QString&)>& Validate) override {
        Prompts.push_back(Title.toStdString() + "|" + Text.toStdString());
        LastValidate = Validate;
        if (Inputs.empty()) return false;
        Value = Inputs.front();
        Inputs.pop_front();
        return true;
    }
    // The beep count is how the tests see a refused command, as most refusals here show no box.
    void Beep(unsigned) override { ++Beeps; }

    // Consumed one per box by TextInput; a test that queues nothing simulates Cancel.
    std::deque<QString> Inputs;
    std::vector<std::string> Prompts;
    // Only the validator of the most recent box is kept; each later box replaces it.
    std::function<bool(const QString&)> LastValidate;
    int Beeps = 0;
};

// The main window as far as the controller talks to it.
class TFakeMainForm : public ITarvoMainForm {
public:
    void PrepareControls(QObject*) override {}
    void UpdateControlColors() override {}
    void UpdateControlSize(QWidget*) override {}
    // Only the calls the tests check are logged; the other overrides do nothing, so a log holds
    // just these names.
    void RetranslateUI() override { Log.push_back("RetranslateUI"); }
    void SetThreadOptions(bool) override {}
    void UpdateCyclicValues() override { Log.push_back("UpdateCyclicValues"); }
    bool SettingsAction(TSettingsButton, bool) override { return false; }
    void UpdateGUIToHardware() override { Log.push_back("UpdateGUIToHardware"); }
    void UpdateUI(bool) override {}
    void UIStateChange(const TUIStateChange&) override {}
    void ShowStatusLabel() override { Log.push_back("ShowStatusLabel"); }
    // The hook lets a test simulate a write that succeeds, by clearing the modified flag the way a
    // real write would; without it the edits stay pending.
    void WriteAllChangedSettingsToDevice() override {
        Log.push_back("WriteAllChangedSettingsToDevice");
        if (OnWriteAll) OnWriteAll();
    }
    void UpdateFormAfterRecorderBufferLoad() override {}
    void UpdateFormAfterShowWaitStatusPanel() override {}
    void ApplicationCloseQuery(QObject*, bool&) override {}
    // The action is kept so a test can check that the command which opened the page is the one
    // passed along.
    void ChangePage(const QString& PageName, QAction* Action, bool) override {
        Log.push_back("ChangePage(" + PageName.toStdString() + ")");
        PageAction = Action;
    }
    void DevicePortUpdatePerform() override { Log.push_back("DevicePortUpdatePerform"); }
    void DeviceListPorts(const QStringList&, const QStringList&) override {}
    QLabel* GetStatusLabelDeviceSearching() override { return nullptr; }

    // Counts exact matches only, so "ChangePage(PageA)" and "ChangePage" are different entries.
    int Count(const std::string& Call) const { return static_cast<int>(std::count(Log.begin(), Log.end(), Call)); }

    TCallLog Log;
    QAction* PageAction = nullptr;
    std::function<void()> OnWriteAll;
};

// Counts CyclicUpdate calls so the tick tests can see how many times the controller drove a
// target.
class TCountingTarget : public ICyclicTarget {
public:
    void CyclicUpdate() override { ++Calls; }
    int Calls = 0;
};

// Builds the logic, a controller on it and a scripted port list; tests fill Ports, D's answers and
// inputs, and SearchDialog before calling commands.
class ControllerTest : public LogicFixture {
protected:
    void SetUp() override {
        // The scripted dialogs are installed before the logic and controller are built, so every
        // box either of them shows goes through D.
        SetDialogs(&D);
        // Backups of the devices met go to the test's folder, not the user's.
        DataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", (Dir.path() + "/data").toLocal8Bit());
        // The logic is made only after XDG_DATA_HOME points into the test folder.
        MakeLogic();
        // No configured port that the system might really have.
        Config().SetComPortNumber(0);
        Config().SetOfflineMode(false);
        Config().SetDataDir(Dir.path());
        // The controller is created after the config changes above, so it starts from port 0, on
        // line, with the test folder as its data folder.
        C = std::make_unique<TController>(*Logic);
        // Replaces the system's port listing: each call is counted in Listings and returns Ports,
        // with one empty name per path so the two lists keep the same length.
        C->Connection().SetPortLister([this](QStringList& Paths, QStringList& Names) {
            ++Listings;
            Paths = Ports;
            for (int I = 0; I < Ports.size(); ++I) Names << QString();
        });
        // An empty SearchDialog falls back to WaitForSearch; a test sets its own to count searches
        // or to cancel one.
        C->Connection().SetSearchDialog([this] { return SearchDialog ? SearchDialog() : WaitForSearch(); });
    }
    // The device thread is stopped and waited on first, so no thread runs against objects that are
    // about to be destroyed.
    void TearDown() override {
        Manager.TimerThread().SetEnabled(false);
        Manager.TimerThread().WaitFor();
        // Whatever a command queued for later runs while everything still exists.
        QCoreApplication::processEvents();
        // The controller goes before the fixture's logic, which it was built on.
        C.reset();
        // A variable that was empty or unset before the test is removed rather than set back to an
        // empty value.
        if (DataHome.isEmpty())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", DataHome);
    }

    // The connection dialog: open until the search has ended, the GUI's events served meanwhile.
    bool WaitForSearch() {
        // A failed wait is recorded as a test failure, but the dialog still reports true, as one
        // left open until the search ended would.
        EXPECT_TRUE(WaitFor([this] {
            QCoreApplication::processEvents();
            return !C->Connection().SearchPortInProgress();
        }));
        return true;
    }

    // C->Action throws Exception for a name it does not know, so a mistyped name fails the test
    // rather than yielding a null action.
    QAction* Act(const char* Name) { return C->Action(Name); }
    // The device side's events reach the controller, which takes them on its next tick here: the
    // test's controller never started its timer.
    void Tick() {
        // Events are served first, so device events queued since the last tick reach the
        // controller before TimerMainTimer runs.
        QCoreApplication::processEvents();
        C->TimerMainTimer();
    }
    TModuleKestro& K() { return Logic->ModuleKestro(); }
    // On the screens and in the device's image, which a refresh copies to the screens.
    void SetEverywhere(const char* Name, int Value) {
        // Writes the same value into the four variable sets that can hold it; a set without a
        // variable of that name is skipped.
        for (TVariable* V : {K().UIState().VariableByName(Name), K().DevState().VariableByName(Name),
                             Manager.InternalDevState().VariableByName(Name), Logic->UIState().VariableByName(Name)})
            if (V) V->SetIntValue(Value);
    }
    // The bool goes in as 0 or 1.
    void SetLocked(bool Locked) { SetEverywhere("RealDeviceIsLocked", Locked); }
    // Adds the page and makes it active, returning the page the fixture keeps, so a test can
    // script it and read its log.
    TFakePage& ActivePage() {
        TFakePage& Page = AddPage("PageA");
        // Nothing to ask about before the page changes.
        Logic->UIState().SetModified(false);
        Logic->ChangePage("PageA", 0, nullptr);
        // The log is cleared so a test sees only calls made by the commands it runs afterwards.
        Page.Log.clear();
        return Page;
    }
    // A path where no device will ever answer.
    QString NoDevice(const char* Name) const { return Dir.path() + "/" + Name; }

    // D lives as long as the fixture, as the dialogs are set to point at it for the whole test.
    TControllerDialogs D;
    QByteArray DataHome;
    std::unique_ptr<TController> C;
    QStringList Ports;
    // Counts port listings, which is how the tests see that a connect started or that the tick
    // listed ports.
    int Listings = 0;
    // When empty, the connection dialog waits for the search to end; otherwise its return value
    // decides whether the search goes on.
    std::function<bool()> SearchDialog;
};

// ---------------------------------------------------------------------------------------------
// Rules

TEST_F(ControllerTest, LockCodeIsFourDigitsFrom1To9999) {
    // A code is valid only as exactly four digits with a value from 1 to 9999: "0000" has four
    // digits but is 0, "123" and "12345" have the wrong length, and signs, spaces or letters are
    // refused.
    const struct {
        const char* Text;
        bool Valid;
    } Cases[] = {
        {"0001", true}, {"0042", true}, {"1234", true}, {"9999", true},  {"0000", false},
        {"123", false}, {"12345", false}, {"", false},  {"12a4", false}, {" 123", false},
        {"+123", false}, {"-123", false}, {"1e3 ", false}, {"١٢٣٤", false},
    };
    // The text is printed in quotes so a failing case with spaces or an empty text can be told
    // apart in the output.
    for (const auto& Case : Cases)
        EXPECT_EQ(TSettingsCommands::ValidLockCode(QString::fromUtf8(Case.Text)), Case.Valid) << '"' << Case.Text << '"';
}

TEST_F(ControllerTest, RpmIsAPositiveWholeNumberThatFitsTheRequest) {
    // A positive whole number up to 65535 is accepted, with surrounding spaces and leading zeros
    // allowed ("0800" gives 800); "0", 65536, signs, decimals and letters are refused.
    const struct {
        const char* Text;
        // 0 can mark a refusal because "0" itself is refused.
        int Rpm;  // 0: refused
    } Cases[] = {
        {"1", 1},     {"800", 800}, {" 2500 ", 2500}, {"65535", 65535}, {"0", 0},    {"65536", 0},
        {"-800", 0},  {"", 0},      {"  ", 0},        {"8OO", 0},       {"80.5", 0}, {"0800", 800},
        {"999999", 0}, {"+800", 0},
    };
    for (const auto& Case : Cases) {
        // -1 lies outside the accepted range, so it shows whether ValidRpm wrote the value; a
        // refused text must leave it at -1.
        int Rpm = -1;
        EXPECT_EQ(TCalibrationCommands::ValidRpm(QString::fromUtf8(Case.Text), Rpm), Case.Rpm != 0) << '"' << Case.Text << '"';
        EXPECT_EQ(Rpm, Case.Rpm != 0 ? Case.Rpm : -1) << "a refused text leaves the value alone: " << Case.Text;
    }
}

// FuelSwitchAction picks an action from the state, the release and the switch; the last argument
// chooses the immediate (hard) form over the softer one.
TEST_F(ControllerTest, FuelSwitchActionFollowsStateReleaseAndClick) {
    const int PetrolNow = doACT_APP_toPetrolImmediately, PetrolSeq = doACT_APP_toPetrolSequentially,
              GasNow = doACT_APP_toGasImmediately, GasCond = doACT_APP_toGasWithConditions;
    const struct {
        int State;
        const char* Release;
        bool SwitchOn;
        // Soft is expected with the last argument false, Hard with it true.
        int Soft, Hard;
    } Cases[] = {
        // State 1 below release "E": always straight to petrol.
        {1, "D", false, PetrolNow, PetrolNow},
        {1, "A", true, PetrolNow, PetrolNow},
        {1, "", false, PetrolNow, PetrolNow},
        {1, "E", true, PetrolSeq, PetrolNow},
        {1, "E", false, GasCond, GasNow},
        {1, "I", true, PetrolSeq, PetrolNow},
        {1, "I", false, GasCond, GasNow},
        {2, "I", false, GasNow, GasNow},
        {2, "A", true, GasNow, GasNow},
        {3, "I", true, GasCond, GasNow},
        {3, "A", false, GasCond, GasNow},
        {4, "I", false, PetrolSeq, PetrolNow},
        {5, "A", true, PetrolSeq, PetrolNow},
        {0, "I", true, PetrolNow, PetrolNow},
        {6, "I", false, PetrolNow, PetrolNow},
        {-1, "I", false, PetrolNow, PetrolNow},
        {255, "I", true, PetrolNow, PetrolNow},
    };
    // Example: state 1, release "I", switch off gives gas with conditions soft and gas immediately
    // hard; the same with release "D" gives petrol immediately for both.
    for (const auto& Case : Cases) {
        // The trace names state, release and switch, so a failing row is identified in the output.
        SCOPED_TRACE(std::to_string(Case.State) + " '" + Case.Release + "' " + std::to_string(Case.SwitchOn));
        EXPECT_EQ(TDiagnosticsCommands::FuelSwitchAction(Case.State, Case.Release, Case.SwitchOn, false), Case.Soft);
        EXPECT_EQ(TDiagnosticsCommands::FuelSwitchAction(Case.State, Case.Release, Case.SwitchOn, true), Case.Hard);
    }
}

// ---------------------------------------------------------------------------------------------
// Actions

TEST_F(ControllerTest, EveryCommandExistsWithItsShortcutAndCheckState) {
    // Hidden: also disabled, as its feature is not in this build or its page is not made yet.
    enum TShown { Shown, Hidden, Either };
    // Each row pins one command's name, shortcut, checkability and, unless it is Either, its
    // visibility.
    const struct {
        const char* Name;
        const char* Shortcut;
        bool Checkable;
        TShown State;
    } Cases[] = {
        {"ActViewSettingsRead", "", false, Either},
        {"ActViewSettingsStandard", "", false, Either},
        {"ActViewSettingsWrite", "", false, Either},
        {"ActFileLoadConfig", "Ctrl+O", false, Shown},
        {"ActFileSaveConfig", "Ctrl+S", false, Shown},
        {"ActFileLoadConfigFile", "", false, Either},
        {"ActFileSaveConfigFile", "", false, Either},
        {"ActFileExit", "", false, Shown},
        {"ActFactorySettings", "Ctrl+D", false, Shown},
        {"ActFactorySettingsFirmware", "", false, Either},
        {"ActDeviceLock", "", false, Shown},
        {"ActDeviceUnlock", "", false, Shown},
        {"ActDeviceStatus", "F1", true, Either},
        {"ActDevicePort", "", false, Shown},
        {"ActUpdateDevice", "Ctrl+F1", true, Hidden},
        {"ActUpdateAdapter", "", false, Hidden},
        {"ActUpdateCancel", "", false, Hidden},
        {"ActUpdateOpenFile", "", false, Hidden},
        {"ActCheckVersionUpdate", "", true, Shown},
        {"ActDeviceConnect", "Ctrl+R", false, Shown},
        {"ActDeviceOffLine", "Ctrl+E", true, Shown},
        {"ActDeviceUpdate", "Ctrl+U", false, Shown},
        {"ActDeviceReset", "", false, Shown},
        {"ActDeviceBootloader", "", false, Shown},
        {"ActInstallManual", "", false, Shown},
        {"ActInstallSchemas", "", false, Hidden},
        {"ActShowExtraHints", "", true, Shown},
        {"ActLanguageSelect", "", false, Either},
        {"ActLanguageEnglish", "", true, Shown},
        {"ActLanguagePolish", "", true, Either},
        {"ActLanguageGerman", "", true, Shown},
        {"ActLanguageRussian", "", true, Either},
        {"ActLanguageLithuanian", "", true, Either},
        {"ActLanguageItalian", "", true, Either},
        {"ActLanguageCzech", "", true, Either},
        {"ActLanguageGreek", "", true, Either},
        {"ActLanguageHungarian", "", true, Either},
        {"ActLanguageSpanish", "", true, Either},
        {"ActLanguageThai", "", true, Either},
        {"ActConfigAutoSetup", "F6", true, Hidden},
        {"ActConfigBasic", "F7", true, Hidden},
        {"ActConfigStrategies", "F8", true, Hidden},
        {"ActConfigExtended", "", true, Hidden},
        {"ActPagePanelSwitch", "", true, Hidden},
        {"ActPageFuelSwitching", "", true, Hidden},
        {"ActCalibrationAuto", "", false, Hidden},
        {"ActCalibrationModel", "F9", true, Hidden},
        {"ActCalibrationMap", "F10", true, Hidden},
        {"ActCalibrationCorrections", "F11", true, Hidden},
        {"ActCalibrationSetModel", "Alt+F10", false, Hidden},
        {"ActCalibrationClearMapPetrol", "", false, Hidden},
        {"ActCalibrationClearMapGas", "", false, Hidden},
        {"ActCalibrationAbortAutoVerify", "", false, Hidden},
        {"ActPageMultMap", "F10", true, Hidden},
        {"ActPageLinearCorrs", "", true, Hidden},
        {"ActPageCorrsMap", "F11", true, Hidden},
        {"ActPageAdaptation", "", true, Hidden},
        {"ActDiagnosticCodes", "F2", true, Hidden},
        {"ActDiagnosticReadErrors", "", false, Hidden},
        {"ActDiagnosticClearErrors", "Alt+F2", false, Hidden},
        {"ActDiagnosticErrorSettings", "", false, Hidden},
        {"ActDiagnosticInjectorsTest", "F4", true, Hidden},
        {"ActDiagnosticOtherTests", "F3", true, Hidden},
        {"ActDiagnosticWorkshop", "F5", true, Hidden},
        {"ActDiagnosticCodesWarning", "", false, Hidden},
        {"ActRecorder", "", true, Hidden},
        {"ActRecordStart", "", false, Hidden},
        {"ActRecordStop", "", false, Hidden},
        {"ActRecordSave", "", false, Hidden},
        {"ActRecordLoad", "", false, Hidden},
        {"ActRecordClear", "", false, Hidden},
        {"ActRecordPlay", "", false, Hidden},
        {"ActRecordPause", "", false, Hidden},
        {"ActRecordReset", "", false, Hidden},
        {"ActSettingsRead", "Ctrl+J", false, Either},
        {"ActSettingsStandard", "Ctrl+L", false, Either},
        {"ActSettingsWrite", "Ctrl+K", false, Either},
        {"ActSettingsAutoSave", "", true, Shown},
        {"ActViewDeviceStandard", "", true, Shown},
        {"ActViewDevicePlus", "", true, Shown},
        {"ActViewDevicePro", "", true, Shown},
        {"ActMenuViewSelect", "", false, Shown},
        {"ActQuickConfigAutoSetup", "", false, Hidden},
        {"ActQuickDiagnosticOtherTests", "", false, Hidden},
        {"ActQuickConfigBasic", "", false, Hidden},
        {"ActQuickCalibrationModel", "", false, Hidden},
        {"ActQuickOBDEstablishConnection", "", false, Hidden},
        {"ActQuickOBDLiveData", "", true, Hidden},
        {"ActQuickOBDTroubleCodes", "", true, Hidden},
        {"ActQuickRecorder", "", false, Hidden},
        {"ActQuickInstallManual", "", false, Hidden},
        {"ActQuickInstallSchemas", "", false, Hidden},
        {"ActMenuUpdateDevice", "", false, Hidden},
        {"ActMenuInstallDocumentation", "", false, Hidden},
        {"ActMenuLanguageSelect", "", false, Hidden},
        {"ActInOutControl", "", true, Hidden},
        {"ActInOutEmulation1", "", true, Hidden},
        {"ActInOutEmulation2", "", true, Hidden},
        {"ActOBDConnect", "", false, Hidden},
        {"ActOBDDisconnect", "", false, Hidden},
        {"ActOBDDetect", "", false, Hidden},
        {"ActOBDProtocol", "", false, Hidden},
        {"ActOBDAutoConnect", "", false, Hidden},
        {"ActOBDTroubleCodes", "Shift+F2", true, Hidden},
        {"ActOBDReadErrors", "", false, Hidden},
        {"ActOBDClearErrors", "", false, Hidden},
        {"ActOBDLiveData", "Shift+F1", true, Hidden},
        {"ActOBDAdaptation", "Shift+F3", true, Hidden},
        {"ActOBDAdaptReset", "", false, Hidden},
        {"ActOBDAdaptEnable", "", false, Hidden},
        {"ActOBDTroubleCodesWarning", "", false, Hidden},
        {"ActOBDAutoClearErrors", "", false, Hidden},
        {"ActPageLiveReadings", "Ctrl+F2", true, Hidden},
        {"ActHiddenModelManualRead", "", false, Hidden},
        {"ActHiddenModelManualWrite", "", false, Hidden},
        {"ActHiddenSwitchFuel", "", false, Hidden},
    };
    // The table's length is pinned, so adding or dropping a row means changing this count on
    // purpose.
    ASSERT_EQ(std::size(Cases), 116u);
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        QAction* A = nullptr;
        // A missing command throws here and stops this case before A is used.
        ASSERT_NO_THROW(A = Act(Case.Name));
        EXPECT_EQ(A->objectName(), Case.Name);
        // An empty string gives an empty key sequence, so a command that must have no shortcut is
        // checked too.
        EXPECT_EQ(A->shortcut(), QKeySequence(QString::fromLatin1(Case.Shortcut)));
        EXPECT_EQ(A->isCheckable(), Case.Checkable);
        // Either rows skip this check, as their visibility depends on what this build offers.
        if (Case.State == Shown) {
            EXPECT_TRUE(A->isVisible());
        }
        if (Case.State == Hidden) {
            EXPECT_FALSE(A->isVisible());
            EXPECT_FALSE(A->isEnabled());
        }
    }
    // Every action once, and a name not in the table is an error, not a null action.
    std::vector<QString> Names;
    // After sorting, equal names sit next to each other, so adjacent_find finding nothing means
    // every name occurs once.
    for (QAction* A : C->Actions()) Names.push_back(A->objectName());
    std::sort(Names.begin(), Names.end());
    EXPECT_EQ(std::adjacent_find(Names.begin(), Names.end()), Names.end());
    // The same Act helper as above, so an unknown name throws rather than giving null.
    EXPECT_THROW(Act("ActNoSuchCommand"), Exception);
}

// The texts are compared exactly, so any change to a caption, tooltip or status tip must change
// this table too.
TEST_F(ControllerTest, CaptionsAndHintsAreTheProgramsOwn) {
    const struct {
        const char* Name;
        const char* Caption;
        const char* ToolTip;
        const char* StatusTip;
    } Cases[] = {
        {"ActFileExit", "Exit program", "Exit program", "Quits the application"},
        {"ActDeviceConnect", "Connect [Ctrl+R]", "Auto connect", "Auto connect"},
        {"ActDeviceLock", "Lock device", "Protect modifications with password", "Protect modifications with password"},
        {"ActSettingsAutoSave", "Auto-Save", "Automatically write settings after change",
         "Automatically write settings after change"},
        {"ActFactorySettingsFirmware", "Reset firmware settings", "Reset default firmware settings",
         "Reset default firmware settings"},
        {"ActDeviceStatus", "Status [F1]", "Device status", "Device status"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        EXPECT_EQ(Act(Case.Name)->text(), Case.Caption);
        EXPECT_EQ(Act(Case.Name)->toolTip(), Case.ToolTip);
        EXPECT_EQ(Act(Case.Name)->statusTip(), Case.StatusTip);
    }
}

// Each command must call ChangePage once with its page's name and pass itself along; the two
// warning commands open the same pages as the codes commands.
TEST_F(ControllerTest, PageCommandsOpenTheirPages) {
    const struct {
        const char* Action;
        const char* Page;
    } Cases[] = {
        {"ActDeviceStatus", "PageStatus"},
        {"ActRecorder", "PageRecorder"},
        {"ActUpdateDevice", "PageDeviceUpdate"},
        {"ActConfigAutoSetup", "PageAutoSetup"},
        {"ActConfigBasic", "PageConfigBasic"},
        {"ActConfigStrategies", "PageConfigStrategies"},
        {"ActConfigExtended", "PageConfigExtended"},
        {"ActPagePanelSwitch", "PageConfigSwitch"},
        {"ActPageFuelSwitching", "PageConfigSwitching"},
        {"ActCalibrationModel", "PageModel"},
        {"ActCalibrationMap", "PageMap"},
        {"ActCalibrationCorrections", "PageCorrections"},
        {"ActPageMultMap", "PageMultMap"},
        {"ActPageLinearCorrs", "PageLinearCorrs"},
        {"ActPageCorrsMap", "PageCorrsMap"},
        {"ActPageAdaptation", "PageAdaptation"},
        {"ActDiagnosticCodes", "PageDiagnosticCodes"},
        {"ActDiagnosticInjectorsTest", "PageDiagnosticInjsTest"},
        {"ActDiagnosticOtherTests", "PageDiagnosticOtherTests"},
        {"ActDiagnosticWorkshop", "PageWorkshop"},
        {"ActPageLiveReadings", "PageReadings"},
        {"ActOBDTroubleCodes", "PageOBDTroubleCodes"},
        {"ActOBDLiveData", "PageOBDLiveData"},
        {"ActOBDAdaptation", "PageOBDAdaptation"},
        {"ActOBDAutoClearErrors", "PageOBDAutoClearErrors"},
        {"ActInOutControl", "PageInOut"},
        {"ActInOutEmulation1", "PageInOutEmulation1"},
        {"ActInOutEmulation2", "PageInOutEmulation2"},
        {"ActDiagnosticCodesWarning", "PageDiagnosticCodes"},
        {"ActOBDTroubleCodesWarning", "PageOBDTroubleCodes"},
    };
    TFakeMainForm Form;
    // The form is a local, so it is detached at the end and the controller does not keep its
    // pointer into TearDown.
    C->SetTarvoForm(&Form);
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Action);
        Form.Log.clear();
        Form.PageAction = nullptr;
        // Hidden ones too: their page is what they would open in a build that has it.
        Act(Case.Action)->setEnabled(true);
        Act(Case.Action)->trigger();
        // Exactly one logged call per trigger: the page change and nothing else.
        EXPECT_EQ(Form.Log, TCallLog{"ChangePage(" + std::string(Case.Page) + ")"});
        EXPECT_EQ(Form.PageAction, Act(Case.Action));
    }
    // A disabled command does nothing.
    Form.Log.clear();
    Act("ActConfigBasic")->setEnabled(false);
    // Qt does not fire triggered for a disabled action, so the form sees no call.
    Act("ActConfigBasic")->trigger();
    EXPECT_TRUE(Form.Log.empty());
    C->SetTarvoForm(nullptr);
}

// In this mode the gas ECU's commands must be both hidden and disabled, so neither menus nor
// shortcuts reach them, while Connect stays usable.
TEST_F(ControllerTest, AdapterAloneHidesTheGasEcuCommands) {
    C->HideActionsStandaloneAtStart();
    for (const char* Name :
         {"ActConfigAutoSetup", "ActConfigBasic", "ActConfigStrategies", "ActConfigExtended", "ActCalibrationModel",
          "ActCalibrationMap", "ActCalibrationCorrections", "ActDiagnosticOtherTests", "ActDiagnosticInjectorsTest",
          "ActDiagnosticWorkshop", "ActInOutControl", "ActInOutEmulation1", "ActInOutEmulation2", "ActOBDAdaptation",
          "ActFileLoadConfig", "ActFileSaveConfig", "ActDeviceLock", "ActDeviceUnlock", "ActMenuViewSelect",
          "ActCalibrationSetModel", "ActDiagnosticClearErrors", "ActPageLiveReadings", "ActPagePanelSwitch",
          "ActPageFuelSwitching"}) {
        SCOPED_TRACE(Name);
        EXPECT_FALSE(Act(Name)->isVisible());
        EXPECT_FALSE(Act(Name)->isEnabled());
    }
    EXPECT_TRUE(Act("ActDeviceConnect")->isVisible());
    EXPECT_TRUE(Act("ActDeviceConnect")->isEnabled());
}

// ---------------------------------------------------------------------------------------------
// Connection

TEST_F(ControllerTest, ConnectWithoutPortsGoesOffLineAndRetryConnectsOnceMore) {
    // Counts how often the search dialog opens; with no ports it must not open at all.
    int Searches = 0;
    SearchDialog = [&] {
        ++Searches;
        return true;
    };
    // One Retry only; the box shown by the second connect finds no answer left, and the listing
    // count afterwards shows it does not retry again.
    D.Answers = {mrRetry};
    C->Connection().ActDeviceConnectExecute();
    EXPECT_EQ(Searches, 0);
    EXPECT_TRUE(Logic->SearchPortNoComPorts());
    EXPECT_TRUE(Manager.OffLineMode());
    EXPECT_TRUE(Act("ActDeviceOffLine")->isChecked());
    ASSERT_EQ(D.Texts.size(), 1u);
    EXPECT_EQ(D.Texts[0], "No COM ports found. Switching to OFF-LINE mode.\n\nPress Retry to reconnect.");
    // The main timer runs again; the device thread stays off.
    EXPECT_TRUE(C->TimerMain().isActive());
    EXPECT_FALSE(Manager.TimerThread().Enabled());

    // Retry connects again after this event, once; its Cancel then leaves it off-line.
    EXPECT_EQ(Listings, 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(Listings, 2);
    EXPECT_EQ(D.Texts.size(), 2u);
    QCoreApplication::processEvents();
    EXPECT_EQ(Listings, 2);
    EXPECT_TRUE(Manager.OffLineMode());
}

TEST_F(ControllerTest, ConnectFindsTheDeviceAmongOtherPorts) {
    // A simulated gas ECU reporting release "I"; its path is put third of four ports.
    TSimProcess Sim{{"--persona", "gasecu", "--release", "I"}};
    Ports = {NoDevice("ttyNone1"), NoDevice("ttyNone2"), QString::fromStdString(Sim.Path()), NoDevice("ttyNone3")};
    const int SimPort = PortNumberForName(Sim.Path());
    // Going off line first means this connect must clear both the off-line state and the checked
    // Off-line command.
    C->Connection().MarkDeviceOffline(true, false);
    C->Connection().ActDeviceConnectExecute();
    EXPECT_TRUE(Manager.DeviceCompatible());
    EXPECT_FALSE(Manager.OffLineMode());
    EXPECT_FALSE(Act("ActDeviceOffLine")->isChecked());
    EXPECT_EQ(Manager.DevicePortNumber(), SimPort);
    EXPECT_EQ(Config().ComPortNumber(), SimPort);
    EXPECT_FALSE(Config().OfflineMode());
    // The search stops at the first port that answers: step 3 of 4 means the fourth port was never
    // tried.
    const TPortSearchProgress P = C->Connection().SearchProgress();
    EXPECT_TRUE(P.Found);
    EXPECT_EQ(P.Step, 3);
    EXPECT_EQ(P.Max, 4);
    // A successful connect shows no box at all.
    EXPECT_TRUE(D.Texts.empty());
    EXPECT_TRUE(C->TimerMain().isActive());
    EXPECT_TRUE(Manager.TimerThread().Enabled());
    // The device thread is stopped and waited on, so the next connect starts without one running.
    Manager.TimerThread().SetEnabled(false);
    Manager.TimerThread().WaitFor();

    // The port in use is tried first.
    Ports = {NoDevice("ttyNone1"), NoDevice("ttyNone2"), QString::fromStdString(Sim.Path())};
    C->Connection().ActDeviceConnectExecute();
    EXPECT_TRUE(Manager.DeviceCompatible());
    // Step 1 shows that the port already in use was tried first, even though it is listed third.
    EXPECT_EQ(C->Connection().SearchProgress().Step, 1);
}

TEST_F(ControllerTest, SearchWithoutAnswerRestoresThePortAndCancelStopsIt) {
    Ports.clear();
    // Twelve ports with nothing behind them, so the search must try every one.
    for (int I = 0; I < 12; ++I) Ports << NoDevice(("ttyNone" + std::to_string(I)).c_str());
    // The manager starts on the sixth port, so the test can see it put back after the search moves
    // through all ports.
    const int Orig = PortNumberForName(Ports[5].toStdString());
    Manager.ChangePort(Orig, false);

    C->Connection().ActDeviceConnectExecute();
    // All 12 ports tried, and none answered.
    EXPECT_EQ(C->Connection().SearchProgress().Step, 12);
    EXPECT_EQ(Manager.DevicePortNumber(), Orig);
    EXPECT_EQ(Config().ComPortNumber(), Orig);
    EXPECT_TRUE(Manager.OffLineMode());
    ASSERT_EQ(D.Texts.size(), 1u);
    // What kept the last port shut is said, not only that nothing answered.
    EXPECT_EQ(D.Texts[0], "Program is unable to connect with device. Switching to OFF-LINE mode.\n\nno such port: " +
                              Ports[11].toStdString() + "\n\nPress Retry to reconnect.");

    // Cancel in the dialog: the search stops at the next port, and the port is put back.
    D.Texts.clear();
    // Cancels once the search has reached at least the first port; returning false is the dialog's
    // Cancel.
    SearchDialog = [this] {
        EXPECT_TRUE(WaitFor([this] { return C->Connection().SearchProgress().Step >= 1; }));
        return false;
    };
    C->Connection().ActDeviceConnectExecute();
    EXPECT_FALSE(C->Connection().SearchPortInProgress());
    // Fewer than 12 steps shows the search stopped early rather than running to the end.
    EXPECT_LT(C->Connection().SearchProgress().Step, 12);
    EXPECT_EQ(Manager.DevicePortNumber(), Orig);
    EXPECT_TRUE(Manager.OffLineMode());
    EXPECT_EQ(D.Texts.size(), 1u);
}

TEST_F(ControllerTest, PortChangeConnectsOnTheChosenPort) {
    TSimProcess Sim{{"--persona", "gasecu", "--release", "I"}};
    TFakeMainForm Form;
    C->SetTarvoForm(&Form);
    // Stands in for a port menu entry, which carries the port's number in its data.
    QAction Choice;
    Choice.setData(PortNumberForName(NoDevice("ttyNone").toStdString()));
    C->Connection().ActDeviceChangePortExecute(&Choice);
    EXPECT_TRUE(Manager.OffLineMode());
    ASSERT_EQ(D.Texts.size(), 1u);
    // Unlike the connect command's boxes, this one offers no Retry.
    EXPECT_EQ(D.Texts[0], "Program is unable to connect with device. Switching to OFF-LINE mode.");
    EXPECT_FALSE(Manager.TimerThread().Enabled());

    D.Texts.clear();
    Choice.setData(PortNumberForName(Sim.Path()));
    C->Connection().ActDeviceChangePortExecute(&Choice);
    EXPECT_TRUE(Manager.DeviceCompatible());
    EXPECT_FALSE(Manager.OffLineMode());
    EXPECT_EQ(Config().ComPortNumber(), PortNumberForName(Sim.Path()));
    EXPECT_TRUE(D.Texts.empty());
    EXPECT_TRUE(Manager.TimerThread().Enabled());
    // A port that answers also makes the form update its port display at least once.
    EXPECT_GE(Form.Count("DevicePortUpdatePerform"), 1);

    // Not from a port list entry: nothing happens.
    C->Connection().ActDeviceChangePortExecute(nullptr);
    EXPECT_TRUE(Manager.DeviceCompatible());
    C->SetTarvoForm(nullptr);
}

TEST_F(ControllerTest, MarkDeviceOfflineAndBackOnline) {
    ConnectGasEcu();
    TFakePage& Page = ActivePage();
    Logic->UIState().SetModified(true);
    // The thread is started so the test can see going off line stop it.
    Manager.TimerThread().SetEnabled(true);

    // The second argument also stops the device thread; the modified flag is cleared and the page
    // is told to update.
    C->Connection().MarkDeviceOffline(true, true);
    EXPECT_TRUE(Manager.OffLineMode());
    EXPECT_FALSE(Manager.DeviceCompatible());
    EXPECT_TRUE(Act("ActDeviceOffLine")->isChecked());
    EXPECT_FALSE(Logic->UIState().Modified());
    EXPECT_FALSE(Manager.TimerThread().Enabled());
    EXPECT_TRUE(Has(Page.Log, "UpdateUI(1)"));

    // Back on line without touching the thread: no connection is started.
    C->Connection().MarkDeviceOffline(false, false);
    EXPECT_FALSE(Manager.OffLineMode());
    EXPECT_FALSE(Act("ActDeviceOffLine")->isChecked());
    // Going on line clears the count of failed starts, so earlier failures do not send it off line
    // again.
    EXPECT_EQ(Manager.InitCommunicationErrorCount(), 0u);
    QCoreApplication::processEvents();
    // With the second argument false no connect follows, even after the events are served.
    EXPECT_EQ(Listings, 0);

    // With it, "Connect" follows after this event.
    C->Connection().MarkDeviceOffline(false, true);
    // The connect is queued: no listing until the events run, and with Ports empty it ends in the
    // no-ports box.
    EXPECT_EQ(Listings, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(Listings, 1);
    EXPECT_TRUE(Contains(D.Texts, "No COM ports found."));

    // The "Off-line" command stores its state and goes off line.
    Config().SetOfflineMode(false);
    // Unchecked first so the trigger, which toggles a checkable action, leaves it checked and the
    // command sees off-line requested.
    Act("ActDeviceOffLine")->setChecked(false);
    Act("ActDeviceOffLine")->trigger();
    EXPECT_TRUE(Config().OfflineMode());
    EXPECT_TRUE(Manager.OffLineMode());
}

// ---------------------------------------------------------------------------------------------
// Settings

TEST_F(ControllerTest, ReadAndStandardReachTheActivePage) {
    TFakePage& Page = ActivePage();
    // Without a device "Read" only beeps.
    C->Settings().ActSettingsReadExecute();
    // Without a device the read is refused with one beep, and the page is not asked to perform.
    EXPECT_EQ(D.Beeps, 1);
    EXPECT_FALSE(Has(Page.Log, "Perform(0)"));

    ConnectGasEcu();
    Logic->UIState().SetModified(true);
    // Through the action this time: the read reaches the page as Perform(0) and clears the
    // modified flag.
    Act("ActSettingsRead")->trigger();
    EXPECT_TRUE(Has(Page.Log, "Perform(0)"));
    EXPECT_FALSE(Logic->UIState().Modified());
    Act("ActViewSettingsStandard")->trigger();
    // The view dialog's Standard button reaches the same page as Perform(2).
    EXPECT_TRUE(Has(Page.Log, "Perform(2)"));

    // A page that cannot read disables the command instead.
    Page.Log.clear();
    // The page now reports that it cannot read, so the command is disabled rather than run.
    Page.Supports[sbRead] = false;
    C->Settings().ActSettingsReadExecute();
    EXPECT_FALSE(Has(Page.Log, "Perform(0)"));
    EXPECT_FALSE(Act("ActSettingsRead")->isEnabled());

    // The timers are back as they were.
    C->TimerMainStart();
    C->Settings().ActSettingsStandardExecute();
    EXPECT_TRUE(C->TimerMain().isActive());
}

TEST_F(ControllerTest, FirstWriteAsksTheWarrantyQuestion) {
    TFakePage& Page = ActivePage();
    ConnectGasEcu();
    // The question comes only while this flag is false; answering Yes sets it for the rest of the
    // session.
    Common.SetWarrantyWarningShown(false);
    Logic->UIState().SetModified(true);
    int Changes = 0;
    // Counts every change of UI state reported to the pages, so the test can compare against one
    // flag change.
    Logic->SetOnUIStateChange([&](const TUIStateChange&) { ++Changes; });
    // What one change of the modified flag tells the pages.
    Changes = 0;
    Logic->UIState().SetModified(false);
    // The number of reports one change of the modified flag produces; the No answer below is
    // measured in units of this.
    const int PerChange = Changes;
    ASSERT_GT(PerChange, 0);
    Logic->UIState().SetModified(true);
    Changes = 0;

    D.Answers = {mrNo};
    Act("ActSettingsWrite")->trigger();
    ASSERT_EQ(D.Texts.size(), 1u);
    EXPECT_FALSE(Has(Page.Log, "Perform(1)"));
    EXPECT_TRUE(Logic->UIState().Modified());
    EXPECT_FALSE(K().WriteSettingsPerformed());
    // The pages were told twice so that they repaint their marks.
    EXPECT_EQ(Changes, 2 * PerChange);

    D.Answers = {mrYes};
    Act("ActViewSettingsWrite")->trigger();
    EXPECT_TRUE(Has(Page.Log, "Perform(1)"));
    EXPECT_FALSE(Logic->UIState().Modified());
    // A Yes writes through the page, clears the flag and records that settings were written.
    EXPECT_TRUE(K().WriteSettingsPerformed());

    // Answered once: no more questions this session.
    Page.Log.clear();
    D.Texts.clear();
    Act("ActSettingsWrite")->trigger();
    EXPECT_TRUE(D.Texts.empty());
    EXPECT_TRUE(Has(Page.Log, "Perform(1)"));

    // A failed write leaves the edits marked.
    Page.Log.clear();
    Logic->UIState().SetModified(true);
    // The page now reports a failed write, which must leave the edits marked as modified.
    Page.OnPerform = [](TSettingsButton) { return false; };
    Act("ActSettingsWrite")->trigger();
    EXPECT_TRUE(Has(Page.Log, "Perform(1)"));
    EXPECT_TRUE(Logic->UIState().Modified());

    // A locked device is not written.
    Page.Log.clear();
    SetLocked(true);
    // The beep count is taken now so the locked write can be seen adding exactly one.
    const int Beeps = D.Beeps;
    Act("ActSettingsWrite")->trigger();
    EXPECT_EQ(D.Beeps, Beeps + 1);
    EXPECT_TRUE(Page.Log.empty());
    // The hook captures a local, so it is removed before the test returns.
    Logic->SetOnUIStateChange({});
}

TEST_F(ControllerTest, AutoSaveSwitchesWritingAndTheSettingsCommands) {
    TFakePage& Page = ActivePage();
    ConnectGasEcu();
    Common.SetWarrantyWarningShown(false);
    TAutoSaveState During = asUnchanged;
    // Records the auto-save state while the page writes, to show which state the write happened
    // under.
    Page.OnPerform = [&](TSettingsButton) {
        During = Logic->AutoSaveState();
        return true;
    };

    Act("ActSettingsAutoSave")->trigger();  // on
    EXPECT_TRUE(Act("ActSettingsAutoSave")->isChecked());
    // The pending edits are written at once, without the warranty question.
    EXPECT_TRUE(Has(Page.Log, "Perform(1)"));
    EXPECT_TRUE(D.Texts.empty());
    // The write ran while the state read asEnabled and afterwards returns to asUnchanged.
    EXPECT_EQ(During, asEnabled);
    EXPECT_EQ(Logic->AutoSaveState(), asUnchanged);
    EXPECT_TRUE(Logic->GetAutoSaveChanges());
    EXPECT_TRUE(Config().AutoSave());
    // The dialogs' buttons stay for reading, not for writing.
    EXPECT_FALSE(Act("ActViewSettingsWrite")->isEnabled());
    EXPECT_TRUE(Act("ActViewSettingsRead")->isEnabled());
    // With auto-save on the three settings commands are hidden, not just disabled.
    for (const char* N : {"ActSettingsRead", "ActSettingsWrite", "ActSettingsStandard"}) EXPECT_FALSE(Act(N)->isVisible()) << N;

    Page.Log.clear();
    Act("ActSettingsAutoSave")->trigger();  // off
    EXPECT_TRUE(Has(Page.Log, "Perform(1)"));
    // Turning auto-save off also writes the pending edits, this time under asDisabled.
    EXPECT_EQ(During, asDisabled);
    EXPECT_FALSE(Logic->GetAutoSaveChanges());
    EXPECT_FALSE(Config().AutoSave());
    EXPECT_TRUE(Act("ActSettingsWrite")->isEnabled());
    EXPECT_TRUE(Act("ActViewSettingsWrite")->isEnabled());
    for (const char* N : {"ActSettingsRead", "ActSettingsWrite", "ActSettingsStandard"}) EXPECT_TRUE(Act(N)->isVisible()) << N;

    // Without a device nothing is written.
    Manager.SetDeviceCompatible(false);
    Page.Log.clear();
    Act("ActSettingsAutoSave")->trigger();
    EXPECT_FALSE(Has(Page.Log, "Perform(1)"));
    EXPECT_TRUE(Logic->GetAutoSaveChanges());
}

TEST_F(ControllerTest, SettingsCommandsFollowThePageAndTheLock) {
    TFakePage& Page = ActivePage();
    ConnectGasEcu();
    const char* const Names[] = {"ActSettingsRead", "ActSettingsWrite", "ActSettingsStandard"};
    // The page has no Standard, so only the Standard commands, main and view, must be disabled.
    Page.Supports[sbStandard] = false;
    C->Settings().UpdateSettingsActions(true);
    EXPECT_TRUE(Act("ActSettingsRead")->isEnabled());
    EXPECT_TRUE(Act("ActSettingsWrite")->isEnabled());
    EXPECT_FALSE(Act("ActSettingsStandard")->isEnabled());
    EXPECT_TRUE(Act("ActViewSettingsRead")->isEnabled());
    EXPECT_FALSE(Act("ActViewSettingsStandard")->isEnabled());

    // False disables all three regardless of the page.
    C->Settings().UpdateSettingsActions(false);
    for (const char* N : Names) EXPECT_FALSE(Act(N)->isEnabled()) << N;

    // A locked device disables all three even with true.
    SetLocked(true);
    C->Settings().UpdateSettingsActions(true);
    for (const char* N : Names) EXPECT_FALSE(Act(N)->isEnabled()) << N;
}

TEST_F(ControllerTest, FactorySettingsAskAndReportAFailedReset) {
    // Without a device: a beep and no question.
    EXPECT_FALSE(C->Settings().FactorySettingsFirmwareUserExecute());
    EXPECT_EQ(D.Beeps, 1);
    EXPECT_TRUE(D.Texts.empty());

    ConnectGasEcu();
    D.Answers = {mrNo};
    EXPECT_FALSE(C->Settings().FactorySettingsFirmwareUserExecute());
    ASSERT_EQ(D.Texts.size(), 1u);
    // No keeps the device as it is after the one question.
    EXPECT_EQ(D.Texts[0], "Caution! Program will write default settings into device. Save?");

    // Yes, but the device does not take the reset (there is no line to it): that is said, not
    // passed off as done.
    D.Texts.clear();
    D.Answers = {mrYes};
    // The timer is started so the test can check that the failed reset leaves it running.
    C->TimerMainStart();
    EXPECT_FALSE(C->Settings().FactorySettingsFirmwareUserExecute());
    ASSERT_EQ(D.Texts.size(), 2u);
    // The second text is the failure report, after the question.
    EXPECT_EQ(D.Texts[1], "Factory settings could not be written to the device.");
    // The resetting flag is cleared again even though the reset failed.
    EXPECT_FALSE(Manager.ResettingDeviceSettings());
    EXPECT_TRUE(C->TimerMain().isActive());
}

TEST_F(ControllerTest, MapClearingAsksAndOnlyThenNotifiesTheMapPage) {
    int Cleared = 0;
    // Both callbacks count into one number, so any notice of a cleared map shows up.
    C->Calibration().SetOnPageMapAfterClearGasMap([&] { ++Cleared; });
    C->Calibration().SetOnPageMapAfterClearPetrolMap([&] { ++Cleared; });
    // Without a device: a beep and no question.
    EXPECT_FALSE(C->Calibration().ClearMap(true));
    EXPECT_EQ(D.Beeps, 1);
    EXPECT_TRUE(D.Texts.empty());

    ConnectGasEcu();
    D.Answers = {mrNo};
    // False selects the petrol map, as its question shows.
    EXPECT_FALSE(C->Calibration().ClearMap(false));
    ASSERT_EQ(D.Texts.size(), 1u);
    EXPECT_NE(D.Texts[0].find("Clear PETROL map?"), std::string::npos);
    // Yes, but the device does not take it (no line): said so, and the page keeps its map.
    D.Texts.clear();
    D.Answers = {mrYes};
    EXPECT_FALSE(C->Calibration().ClearMap(true));
    ASSERT_EQ(D.Texts.size(), 2u);
    EXPECT_EQ(D.Texts[1], "Error while clearing the map.");
    // The failed clear calls neither callback, so the map page keeps showing its map.
    EXPECT_EQ(Cleared, 0);
}

TEST_F(ControllerTest, SetModelNeedsTheModelPageAndAYes) {
    int Set = 0;
    ConnectGasEcu();
    C->Calibration().ActCalibrationSetModelExecute();
    // Connected but no model callback set, so the command only beeps.
    EXPECT_EQ(D.Beeps, 1);  // no model page
    // The callback counts its calls and returns true.
    C->Calibration().SetOnPageModelDoSetModel([&] { return ++Set > 0; });
    D.Answers = {mrNo};
    C->Calibration().ActCalibrationSetModelExecute();
    EXPECT_EQ(Set, 0);
    // Only after Yes is the model set, once.
    D.Answers = {mrYes};
    C->Calibration().ActCalibrationSetModelExecute();
    EXPECT_EQ(Set, 1);
    EXPECT_NE(D.Texts.back().find("Set model and clear GAS map?"), std::string::npos);

    // The commands show once their pages exist.
    for (const char* N : {"ActCalibrationModel", "ActCalibrationSetModel", "ActCalibrationClearMapGas"})
        EXPECT_FALSE(C->Action(N)->isVisible()) << N;
    // Enabling both pages shows the three commands; Corrections stays hidden, as its page is not
    // enabled.
    C->EnablePage("PageModel");
    C->EnablePage("PageMap");
    for (const char* N : {"ActCalibrationModel", "ActCalibrationSetModel", "ActCalibrationClearMapGas"})
        EXPECT_TRUE(C->Action(N)->isVisible()) << N;
    EXPECT_FALSE(C->Action("ActCalibrationCorrections")->isVisible());
}

TEST_F(ControllerTest, DiagnosticCommandsAskAndAreRefusedDuringTheInjectorTest) {
    int SettingsShown = 0, Aborted = 0;
    // Without a device, or without the pages that own them: beeps only.
    EXPECT_FALSE(C->Diagnostics().ActDiagnosticClearErrorsExecute());
    C->Diagnostics().ActDiagnosticErrorSettingsExecute();
    C->Calibration().ActCalibrationAbortAutoVerifyExecute();
    EXPECT_EQ(D.Beeps, 3);
    EXPECT_TRUE(D.Texts.empty());

    ConnectGasEcu();
    // The settings and abort commands run these callbacks, which stand in for the pages that own
    // them.
    C->Diagnostics().SetOnShowDiagnosticSettings([&] { ++SettingsShown; });
    C->Calibration().SetOnAbortAutoVerification([&] { ++Aborted; });
    D.Answers = {mrNo};
    EXPECT_FALSE(C->Diagnostics().ActDiagnosticClearErrorsExecute());
    ASSERT_EQ(D.Texts.size(), 1u);
    EXPECT_NE(D.Texts[0].find("Clear diagnostic codes?"), std::string::npos);
    // Yes, but no line takes the action: a failure, said so.
    D.Answers = {mrYes};
    EXPECT_FALSE(C->Diagnostics().ActDiagnosticClearErrorsExecute());
    // The last text is the failure report that follows the Yes.
    EXPECT_EQ(D.Texts.back(), "Error while clearing diagnostic codes.");
    C->Diagnostics().ActDiagnosticErrorSettingsExecute();
    C->Calibration().ActCalibrationAbortAutoVerifyExecute();
    EXPECT_EQ(SettingsShown, 1);
    EXPECT_EQ(Aborted, 1);

    // The running injector test refuses the error commands without asking.
    SetEverywhere("RealSystemWorkType", kwtGasInjsEfficiencyTest);
    const auto Texts = D.Texts.size();
    const int Beeps = D.Beeps;
    EXPECT_FALSE(C->Diagnostics().ActDiagnosticClearErrorsExecute());
    C->Diagnostics().ActDiagnosticErrorSettingsExecute();
    EXPECT_EQ(D.Texts.size(), Texts);
    // Both error commands beep without asking, and the settings callback stays at one call.
    EXPECT_EQ(D.Beeps, Beeps + 2);
    EXPECT_EQ(SettingsShown, 1);
}

TEST_F(ControllerTest, RunningProceduresRaiseTheirWindowFlags) {
    bool DialogOpen = false;
    // Tells the controller whether the auto-setup dialog is open; the table switches it per case.
    C->SetOnAutoSetupShowing([&] { return DialogOpen; });
    ConnectGasEcu();
    struct TCase {
        int WorkType;
        bool Dialog, AutoSetup, InjsTest;
    } Cases[] = {
        {kwtNormal, false, false, false},
        {kwtCalibration, false, true, false},
        {kwtAutoSetup, false, true, false},
        {kwtAutoSetupWithCalibration, false, true, false},
        {kwtAutoSetup, true, false, false},  // the open dialog follows it itself
        {kwtGasInjsEfficiencyTest, false, false, true},
    };
    for (const auto& Case : Cases) {
        SetEverywhere("RealSystemWorkType", Case.WorkType);
        DialogOpen = Case.Dialog;
        TUIActiveFlags Flags;
        // Fresh flags each case, so only this update's result is checked.
        C->UpdateUIToHardware(Flags);
        EXPECT_EQ(Flags[uiAutoSetup], Case.AutoSetup) << Case.WorkType << " " << Case.Dialog;
        EXPECT_EQ(Flags[uiInjsTest], Case.InjsTest) << Case.WorkType;
    }
    // The page commands show once their pages exist.
    EXPECT_FALSE(C->Action("ActDiagnosticCodes")->isVisible());
    // Once its page exists the codes command shows, and Clear errors is enabled on a connected
    // device.
    C->EnablePage("PageDiagnosticCodes");
    EXPECT_TRUE(C->Action("ActDiagnosticCodes")->isVisible());
    EXPECT_TRUE(C->Action("ActDiagnosticClearErrors")->isEnabled());
}

// ---------------------------------------------------------------------------------------------
// Device lock

TEST_F(ControllerTest, LockAndUnlockTakeOnlyValidCodes) {
    // Not authorized: a beep and no box.
    C->Settings().DeviceLock();
    EXPECT_EQ(D.Beeps, 1);
    EXPECT_TRUE(D.Prompts.empty());

    ConnectGasEcu();
    // Starts from code 0 so the test can see whether a new code reaches the device.
    K().SetDeviceLockCode(0);
    D.Inputs = {"0000"};
    C->Settings().DeviceLock();
    ASSERT_EQ(D.Prompts.size(), 1u);
    EXPECT_EQ(D.Prompts[0], "Protect modifications with password|Enter password (4 digits) to lock the device:");
    ASSERT_TRUE(D.LastValidate);
    // The box's own validator refuses "0000" and "123" and takes "0001", the same rule as
    // ValidLockCode.
    EXPECT_FALSE(D.LastValidate("0000"));
    EXPECT_FALSE(D.LastValidate("123"));
    EXPECT_TRUE(D.LastValidate("0001"));
    // A code the box should not have let through is refused before it reaches the device.
    EXPECT_EQ(K().DeviceLockCode(), 0);
    EXPECT_EQ(D.Beeps, 2);

    // A good code is used (the device is not there to take it, hence the beep).
    D.Inputs = {"0042"};
    C->Settings().DeviceLock();
    EXPECT_EQ(K().DeviceLockCode(), 42);
    EXPECT_EQ(D.Beeps, 3);

    // Cancelled: nothing.
    K().SetDeviceLockCode(0);
    // The input queue is empty, so the box is cancelled and neither the code nor the beep count
    // changes.
    C->Settings().DeviceLock();
    EXPECT_EQ(K().DeviceLockCode(), 0);
    EXPECT_EQ(D.Beeps, 3);

    // Unlock needs a locked device.
    D.Prompts.clear();
    // Not locked, so the command beeps and shows no box.
    C->Settings().DeviceUnlock();
    EXPECT_EQ(D.Beeps, 4);
    EXPECT_TRUE(D.Prompts.empty());
    SetLocked(true);
    // Five digits fail the four-digit rule: the code stays 0 and the refusal beeps.
    D.Inputs = {"12345"};
    C->Settings().DeviceUnlock();
    ASSERT_EQ(D.Prompts.size(), 1u);
    EXPECT_EQ(D.Prompts[0], "Remove modifications password|Enter password (4 digits) to unlock the device:");
    EXPECT_EQ(K().DeviceLockCode(), 0);
    EXPECT_EQ(D.Beeps, 5);
}

TEST_F(ControllerTest, RpmDividerNeedsAValidActualRpm) {
    // The actual RPM is typed into this string variable, which the command reads.
    auto* Rpm = dynamic_cast<TStringVariable*>(Logic->UIState().VariableByName("LocalCamshaftRpmValue"));
    ASSERT_NE(Rpm, nullptr);
    // Not authorized: a beep and no question.
    C->Calibration().DetermineCamshaftDivider();
    EXPECT_EQ(D.Beeps, 1);
    EXPECT_TRUE(D.Texts.empty());

    ConnectGasEcu();
    const struct {
        const char* Typed;
        int Answer;
        bool Warned;
    } Cases[] = {{"800", mrNo, false}, {"0", mrYes, true}, {"8O0", mrYes, true}, {"", mrYes, true}, {"800", mrYes, false}};
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Typed);
        Rpm->SetStringValue(Case.Typed);
        D.Texts.clear();
        D.Answers = {Case.Answer};
        // The question always comes first; the warning follows only after Yes with a text that
        // fails ValidRpm, such as "0", "8O0" or an empty one.
        C->Calibration().DetermineCamshaftDivider();
        ASSERT_FALSE(D.Texts.empty());
        EXPECT_EQ(D.Texts[0], "Determine RPM divider?");
        EXPECT_EQ(Contains(D.Texts, "Incorrect actual RPM value"), Case.Warned);
    }
}

TEST_F(ControllerTest, CloseIsRefusedWhileSettingsWaitToBeWritten) {
    bool CanClose = false;
    // Off line the program always closes.
    C->Connection().MarkDeviceOffline(true, false);
    // A pending write to the basic section, which would normally hold the program open.
    Manager.AddPendingSettingsWrite(K(), {snAppBasic});
    C->FormCloseQuery(nullptr, CanClose);
    EXPECT_TRUE(CanClose);

    C->Connection().MarkDeviceOffline(false, false);
    // CanClose was set true by the first call; on line the same pending write sets it false, with
    // one beep.
    C->FormCloseQuery(nullptr, CanClose);
    EXPECT_FALSE(CanClose);
    EXPECT_EQ(D.Beeps, 1);
}

// ---------------------------------------------------------------------------------------------
// Files

TEST_F(ControllerTest, SavedSettingsFileLoadsBack) {
    // A real setting from the UI state, changed and restored to show what the file carries.
    TVariable& Setting = *Logic->UIState().VariableByName("PanelLedThreshold0");
    const int Before = Setting.IntValue();
    const QString File = Dir.path() + "/files/saved.ddf";
    // The folder is made so the save has somewhere to go and the data folder can be compared with
    // it.
    QDir().mkpath(Dir.path() + "/files");

    // Not authorized: nothing is written.
    EXPECT_FALSE(C->Settings().PerformSaveConfigFile(File));
    EXPECT_EQ(D.Beeps, 1);
    EXPECT_FALSE(QFileInfo::exists(File));

    ConnectGasEcu();
    Setting.SetIntValue(Before + 3);
    // The setting is three above its start when saved, which is how the load below is recognised.
    ASSERT_TRUE(C->Settings().PerformSaveConfigFile(File));
    EXPECT_TRUE(QFileInfo::exists(File));
    // Saving makes the file's folder the new data folder.
    EXPECT_EQ(Config().DataDir(), Dir.path() + "/files");
    EXPECT_FALSE(Manager.WritingSettingsToFile());

    // Off line the file comes back onto the screens, without the off-line notice when asked so.
    Manager.SetDeviceCompatible(false);
    Setting.SetIntValue(Before);
    // The data folder is reset so the load can be seen to change it again.
    Config().SetDataDir(Dir.path());
    D.Texts.clear();
    // True asks for no off-line notice, so no box appears.
    ASSERT_TRUE(C->Settings().FileLoadConfig(true, File));
    EXPECT_EQ(Setting.IntValue(), Before + 3);
    EXPECT_TRUE(D.Texts.empty());
    EXPECT_EQ(Config().DataDir(), Dir.path() + "/files");
    EXPECT_FALSE(Manager.ReadingSettingsFromFile());

    // A file that is not there loads nothing and leaves no flag behind.
    EXPECT_FALSE(C->Settings().FileLoadConfig(true, Dir.path() + "/files/missing.ddf"));
    EXPECT_FALSE(Manager.ReadingSettingsFromFile());
}

TEST_F(ControllerTest, SaveFirstWritesPendingEditsAndStopsIfTheyStay) {
    ConnectGasEcu();
    TFakeMainForm Form;
    C->SetTarvoForm(&Form);
    const QString File = Dir.path() + "/pending.ddf";
    Logic->UIState().SetModified(true);
    // The edits are pending, so the save first asks the form to write them and, while they remain
    // modified, writes no file.
    EXPECT_FALSE(C->Settings().PerformSaveConfigFile(File));
    EXPECT_EQ(Form.Count("WriteAllChangedSettingsToDevice"), 1);
    EXPECT_FALSE(QFileInfo::exists(File));

    // Now the form's write clears the flag, so the save goes on and the file appears.
    Form.OnWriteAll = [this] { Logic->UIState().SetModified(false); };
    EXPECT_TRUE(C->Settings().PerformSaveConfigFile(File));
    EXPECT_TRUE(QFileInfo::exists(File));
    C->SetTarvoForm(nullptr);
}

TEST_F(ControllerTest, DefaultSettingsFileMustExist) {
    ConnectGasEcu();
    // An empty resource name is refused with a beep and no box.
    EXPECT_FALSE(C->Settings().FileLoadConfigResource("", false, dtoAllOptions));
    EXPECT_EQ(D.Beeps, 1);
    // A name that cannot be found gives one error box naming it.
    EXPECT_FALSE(C->Settings().FileLoadConfigResource("no-such-default.ddf", false, dtoAllOptions));
    ASSERT_EQ(D.Texts.size(), 1u);
    EXPECT_EQ(D.Texts[0], "Error while reading configuration file.\n\nno-such-default.ddf - file not found!");
}

TEST_F(ControllerTest, WaitPanelShowsWhileADeviceJobLasts) {
    QWidget Main;
    Main.resize(800, 600);
    // Parented to Main, which deletes it when the test ends.
    auto* Panel = new QLabel(&Main);
    C->SetWaitStatusPanel(Panel);
    // A device job starting shows the panel with the general wait text.
    emit Logic->Commands().BusyChanged(true);
    EXPECT_EQ(Panel->text(), "Please wait...");
    EXPECT_FALSE(Panel->isHidden());
    // The job ending hides it again.
    emit Logic->Commands().BusyChanged(false);
    EXPECT_TRUE(Panel->isHidden());
    C->SetWaitStatusPanel(nullptr);
}

TEST_F(ControllerTest, WaitPanelShowsTheRunningOperationAndNeverShrinks) {
    QWidget Main;
    Main.resize(800, 600);
    auto* Panel = new QLabel(&Main);
    // Started tiny so the test can see it grow to fit the text.
    Panel->resize(10, 10);
    C->SetWaitStatusPanel(Panel);

    Manager.SetReadingSettingsFromFile(true);
    Manager.SetResettingDeviceSettings(true);
    // Both operations are marked running; the panel shows the reading text and grows beyond 128
    // pixels.
    C->ShowWaitStatusPanel(true);
    // Of two operations the later named one wins.
    EXPECT_EQ(Panel->text(), "Reading settings from file...");
    EXPECT_FALSE(Panel->isHidden());
    const QSize Wide = Panel->size();
    EXPECT_GT(Wide.width(), 128);

    Manager.SetReadingSettingsFromFile(false);
    C->ShowWaitStatusPanel(true);
    // The reset text replaces it, and the panel keeps its wider size rather than shrinking to fit.
    EXPECT_EQ(Panel->text(), "Factory settings...");
    EXPECT_EQ(Panel->size(), Wide);

    // An explicit message, or nothing running, hides it.
    C->ShowWaitStatusPanel(true, "Other");
    EXPECT_TRUE(Panel->isHidden());
    // With no operation running, another call hides the panel.
    Manager.SetResettingDeviceSettings(false);
    C->ShowWaitStatusPanel(true);
    EXPECT_TRUE(Panel->isHidden());
    C->SetWaitStatusPanel(nullptr);
}

// ---------------------------------------------------------------------------------------------
// The main tick

TEST_F(ControllerTest, TickListsPortsEveryTwoSeconds) {
    TFakeMainForm Form;
    C->SetTarvoForm(&Form);
    // One port with nothing behind it, enough to tell "no ports" from "some ports".
    Ports = {NoDevice("ttyNone1")};
    Tick();
    // Two ticks close together list the ports once but update the cyclic values on both.
    Tick();
    EXPECT_EQ(Listings, 1);
    EXPECT_EQ(C->Connection().CommPaths(), Ports);
    EXPECT_FALSE(Logic->SearchPortNoComPorts());
    // The form is told of the new port list once, after the listing.
    EXPECT_EQ(Form.Count("DevicePortUpdatePerform"), 1);
    EXPECT_EQ(Form.Count("UpdateCyclicValues"), 2);
    C->SetTarvoForm(nullptr);
}

TEST_F(ControllerTest, TickDrivesEachCyclicTargetOnce) {
    TCountingTarget A, B;
    C->AddCyclicTarget(&A);
    // Adding the same target twice still drives it once per tick.
    C->AddCyclicTarget(&A);
    C->AddCyclicTarget(&B);
    Tick();
    EXPECT_EQ(A.Calls, 1);
    EXPECT_EQ(B.Calls, 1);
    // After removal only B is driven; B is removed at the end so the controller keeps no pointer
    // to a local.
    C->RemoveCyclicTarget(&A);
    Tick();
    EXPECT_EQ(A.Calls, 1);
    EXPECT_EQ(B.Calls, 2);
    C->RemoveCyclicTarget(&B);
}

TEST_F(ControllerTest, ConnectionStateWatchesChangesOnlyOnAnUnlockedDevice) {
    const struct {
        // Each row: whether a device is connected, whether it is locked, and the expected
        // monitoring and modified flag after one tick.
        bool Compatible, Locked, Monitor, KeepsModified;
    } Cases[] = {
        {false, false, false, false},
        {true, false, true, true},
        {true, true, false, true},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(std::to_string(Case.Compatible) + std::to_string(Case.Locked));
        // Rows run in order, so the last row connects again on top of the second's connection.
        if (Case.Compatible) ConnectGasEcu();
        SetLocked(Case.Locked);
        Logic->UIState().SetModified(true);
        // The event is raised before the tick so the controller takes it on that tick.
        Manager.RaiseEvent(TDeviceEvent::HardwareLockChanged);
        Tick();
        EXPECT_EQ(Logic->UIState().MonitorChanges(), Case.Monitor);
        // Not connected: the edits are dropped; connected, locked or not: they stay marked.
        EXPECT_EQ(Logic->UIState().Modified(), Case.KeepsModified);
        D.Texts.clear();
    }
}

// The input/output pages are offered off-line: a file loaded there brings their settings too.
TEST_F(ControllerTest, AFileLoadedOffLineBringsTheInputOutputSettings) {
    Manager.SetOffLineMode(true);
    // Each write goes through the guard, which the module's UI state is accessed under here.
    auto Set = [&](TVarName Name, int Value) {
        TAtomicSectionGuard Guard;
        Logic->ModuleVexa().UIState().Var(Name).SetIntValue(Value);
    };
    // Values that differ from those set after the save, so the load can be seen to restore them.
    Set(kv::VexaConfigs1, 0x21);
    Set(kv::Out12vType, 6);
    const QString File = Dir.path() + "/offline.ddf";
    // The sections of both modules go into the file, so it carries the input/output settings too.
    TSectionNames Sections;
    Logic->ModuleKestro().PrepareFileSections(Sections);
    Logic->ModuleVexa().PrepareFileSections(Sections);
    ASSERT_TRUE(Logic->SaveConfig(File.toStdString(), Sections, {}));
    Set(kv::VexaConfigs1, 0);
    Set(kv::Out12vType, 1);
    ASSERT_TRUE(C->Settings().FileLoadConfig(true, File));
    // The guard is held for the reads until the test ends.
    TAtomicSectionGuard Guard;
    EXPECT_EQ(Logic->ModuleVexa().UIState().Var(kv::VexaConfigs1).IntValue(), 0x21);
    EXPECT_EQ(Logic->ModuleVexa().UIState().Var(kv::Out12vType).IntValue(), 6);
}

TEST_F(ControllerTest, GoingOffLineStopsTheDeviceThread) {
    Manager.TimerThread().SetEnabled(true);
    // Off line with the thread still running; the next tick must stop it.
    Manager.SetOffLineMode(true);
    Tick();
    EXPECT_FALSE(Manager.TimerThread().Enabled());
}

TEST_F(ControllerTest, GoesOffLineOnceAfterRepeatedFailedStarts) {
    // Six starts with no device raise the failure count past five.
    for (int I = 0; I < 6; ++I) Manager.InitCommunication();
    ASSERT_GT(Manager.InitCommunicationErrorCount(), 5u);
    Tick();
    EXPECT_TRUE(Manager.OffLineMode());
    ASSERT_EQ(D.Texts.size(), 1u);
    EXPECT_EQ(D.Texts[0],
              "Program is unable to connect with device. Switching to OFF-LINE mode.\n\nPress Retry to reconnect.");
    // A second tick must not repeat the box.
    Tick();
    EXPECT_EQ(D.Texts.size(), 1u);
    // Going on line starts the count afresh.
    C->Connection().MarkDeviceOffline(false, false);
    EXPECT_EQ(Manager.InitCommunicationErrorCount(), 0u);
    Tick();
    EXPECT_EQ(D.Texts.size(), 1u);
}

TEST_F(ControllerTest, SessionErrorsAreAskedAboutAndABusyQuestionComesBack) {
    const char* const Question = "This device responds incorrectly. Do you want to update the device?";
    // Registers a command error and raises the flag that a tick reacts to with the update
    // question.
    auto Raise = [this] {
        Manager.RegisterSessionCommandError("Command 7: no answer");
        Manager.SetSessionCommunicationErrorsFound(true);
    };

    // Another box is open: the question comes a moment later.
    Raise();
    // Runs a tick while the unrelated box is open, so the question meets a box already showing.
    D.WhileOpen = [this] { Tick(); };
    Common.InformationMessage("Something else");
    // Only the unrelated box so far; the flag stays set for the question shown later.
    EXPECT_EQ(D.Texts.size(), 1u);
    EXPECT_TRUE(Manager.SessionCommunicationErrorsFound());
    // The device thread was not running, and the question did not start it.
    EXPECT_FALSE(Manager.TimerThread().Enabled());
    // The deferred question arrives once the events are served; showing it clears the flag.
    ASSERT_TRUE(WaitFor([this] {
        QCoreApplication::processEvents();
        return D.Texts.size() == 2u;
    }));
    EXPECT_TRUE(Contains(D.Texts, Question));
    EXPECT_FALSE(Manager.SessionCommunicationErrorsFound());

    // Cancel: off line.
    D.Texts.clear();
    Raise();
    // Cancel goes off line, and no new connect follows after the events.
    D.Answers = {mrCancel};
    Tick();
    EXPECT_TRUE(Contains(D.Texts, Question));
    EXPECT_TRUE(Manager.OffLineMode());
    QCoreApplication::processEvents();
    EXPECT_FALSE(Contains(D.Texts, "No COM ports found."));

    // No: off line, then a new connection.
    D.Texts.clear();
    Raise();
    // No also goes off line, but a connect follows after the events and with no ports it ends in
    // the no-ports box.
    D.Answers = {mrNo};
    Tick();
    EXPECT_TRUE(Manager.OffLineMode());
    EXPECT_FALSE(Contains(D.Texts, "No COM ports found."));
    QCoreApplication::processEvents();
    EXPECT_TRUE(Contains(D.Texts, "No COM ports found."));
}

TEST_F(ControllerTest, LockCommandsFollowTheDevicesLock) {
    ConnectGasEcu();
    // Both directions in turn: the two commands must swap each time.
    for (bool Locked : {true, false}) {
        SCOPED_TRACE(Locked);
        SetLocked(Locked);
        // The lock event and a tick are needed; the commands follow the device's lock only when
        // the controller takes the event.
        Manager.RaiseEvent(TDeviceEvent::HardwareLockChanged);
        Tick();
        EXPECT_EQ(Act("ActDeviceLock")->isEnabled(), !Locked);
        EXPECT_EQ(Act("ActDeviceUnlock")->isEnabled(), Locked);
    }
}

// The reminder needs a release the device itself reported.
class ControllerReleaseTest : public ControllerTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ControllerReleaseTest, VersionReminderFollowsTheRelease) {
    const std::string Release = GetParam();
    // A simulated device reporting the release under test, on the only listed port.
    TSimProcess Sim{{"--persona", "gasecu", "--release", Release}};
    Ports = {QString::fromStdString(Sim.Path())};
    C->Connection().ActDeviceConnectExecute();
    ASSERT_TRUE(Manager.DeviceCompatible());
    Manager.TimerThread().SetEnabled(false);
    Manager.TimerThread().WaitFor();
    // The release must come from the device itself, not from a default.
    ASSERT_EQ(K().Release(), Release);
    // The tick after a connection arms the reminder; the command makes it due now.
    Tick();
    const QString NewFirmware = "* A new firmware version for gas ECU is available.";
    // A plain string comparison: "A" and "H" sort before "I", so only those count as older.
    const bool Older = Release < "I";
    for (bool Reminder : {false, true}) {
        SCOPED_TRACE(Reminder);
        // Unchecked or checked first, so the trigger toggles the action to Reminder and the config
        // follows it.
        Act("ActCheckVersionUpdate")->setChecked(!Reminder);
        Act("ActCheckVersionUpdate")->trigger();
        EXPECT_EQ(Config().CheckVersionUpdate(), Reminder);
        // A stale tooltip shows whether the next tick rewrites it; it must be rewritten in every
        // case.
        Act("ActDeviceUpdate")->setToolTip("stale");
        Tick();
        // The new-firmware tooltip depends only on the release, with the reminder on or off.
        EXPECT_EQ(Act("ActDeviceUpdate")->toolTip() == NewFirmware, Older) << Act("ActDeviceUpdate")->toolTip().toStdString();
        EXPECT_NE(Act("ActDeviceUpdate")->toolTip(), "stale");
    }
    // No box about newer PC software may appear in any of these cases.
    EXPECT_FALSE(Contains(D.Texts, "More recent PC software is available"));
}

// Runs the test once per release, with CaseName naming the cases.
INSTANTIATE_TEST_SUITE_P(Controller, ControllerReleaseTest, ::testing::Values("A", "H", "I"), CaseName);

}  // namespace
}  // namespace kestro::test

// ---------------------------------------------------------------------------------------------
// Recorder commands

namespace kestro::test {
namespace {

// A recorder view that only keeps the slot order.
class TOrderView : public IRecorderView {
public:
    // Counts refreshes; the order array is the only state the view keeps.
    void RefreshView(bool, bool) override { ++Refreshes; }
    void RefreshValues() override {}
    void RequireRefresh() override {}
    // The controller reads the slot order here before a save and writes it back after a load.
    void GetVariablesOrder(TOrderArray& Value) override { Value = Order; }
    void SetVariablesOrder(const TOrderArray& Value) override { Order = Value; }
    TOrderArray Order;
    int Refreshes = 0;
};

// Adds a real recorder on the fixture's manager, with its view and the controller's load callback.
class ControllerRecorderTest : public ControllerTest {
protected:
    void SetUp() override {
        ControllerTest::SetUp();
        Recorder = std::make_unique<TDataRecorder>(&Manager);
        // Settings first, then an empty buffer, so each test starts recording from nothing.
        Recorder->PrepareSettings();
        Recorder->ClearBuffer(true);
        Recorder->RegisterView(&View);
        C->Recorder().SetRecorder(Recorder.get());
        // Counts completed loads, including failed ones, as the faulty file test shows.
        C->Recorder().SetOnRecorderLoaded([this] { ++Loads; });
        // As the program shows them once the recorder page exists.
        C->EnablePage("PageRecorder");
        // Stop starts disabled, as it is before any recording.
        Act("ActRecordStop")->setEnabled(false);
    }
    void TearDown() override {
        // The view and the recorder are detached first; the recorder is destroyed only after the
        // base TearDown has reset the controller.
        Recorder->UnregisterView(&View);
        C->Recorder().SetRecorder(nullptr);
        ControllerTest::TearDown();
        Recorder.reset();
    }
    // The name of the I-th channel of the current list.
    std::string Channel(int I) const { return Recorder->CurrentVariables()[I].Source->Name(); }

    std::unique_ptr<TDataRecorder> Recorder;
    TOrderView View;
    int Loads = 0;
};

TEST_F(ControllerRecorderTest, StartAndStopFollowEachOther) {
    Act("ActRecordStart")->trigger();
    EXPECT_TRUE(Recorder->Recording());
    EXPECT_TRUE(Act("ActRecordStart")->isChecked());
    EXPECT_TRUE(Act("ActRecordStop")->isEnabled());
    // A second click on the checked Start changes nothing.
    Act("ActRecordStart")->trigger();
    EXPECT_TRUE(Recorder->Recording());
    EXPECT_TRUE(Act("ActRecordStart")->isChecked());
    Act("ActRecordStop")->trigger();
    EXPECT_FALSE(Recorder->Recording());
    EXPECT_FALSE(Act("ActRecordStart")->isChecked());
    // Stop unchecks Start and disables itself.
    EXPECT_FALSE(Act("ActRecordStop")->isEnabled());
}

TEST_F(ControllerRecorderTest, SaveKeepsRecordingAndLoadStopsItAndRestoresTheSlots) {
    ASSERT_GE(Recorder->CurrentVariables().Count(), 3);
    // Three slots, the middle one empty, so the test can see both the order and the gap come back.
    View.Order = TOrderArray{Channel(2), "", Channel(1)};
    C->Recorder().ActRecordStartExecute();
    for (int I = 0; I < 5; ++I) Recorder->AddSample();
    const QString Path = Dir.path() + "/buffer.rec";
    ASSERT_TRUE(C->Recorder().ActRecordSaveExecute(Path));
    EXPECT_TRUE(QFileInfo::exists(Path));
    // Saving does not stop recording, and with the file in the data folder the folder stays the
    // same.
    EXPECT_TRUE(Recorder->Recording());
    EXPECT_EQ(Config().DataDir(), Dir.path());

    // The order is emptied so that after the load it can only have come from the file.
    View.Order = {};
    ASSERT_TRUE(C->Recorder().ActRecordLoadExecute(Path));
    EXPECT_FALSE(Recorder->Recording());
    EXPECT_FALSE(Act("ActRecordStart")->isChecked());
    EXPECT_FALSE(Act("ActRecordStop")->isEnabled());
    EXPECT_EQ(Recorder->DataCount(), 5);
    // Five samples and the saved slot order come back; the load callback runs once.
    EXPECT_EQ(View.Order, (TOrderArray{Channel(2), "", Channel(1)}));
    EXPECT_EQ(Loads, 1);
}

TEST_F(ControllerRecorderTest, AFaultyFileIsReportedAndWhatWasReadStays) {
    const QString Path = Dir.path() + "/bad.rec";
    {
        QFile F(Path);
        ASSERT_TRUE(F.open(QIODevice::WriteOnly));
        F.write("NOTREC\r\n");
    }
    EXPECT_FALSE(C->Recorder().ActRecordLoadExecute(Path));
    ASSERT_FALSE(D.Texts.empty());
    EXPECT_TRUE(Contains(D.Texts, "[A1] - Unrecognized file header"));
    // The load callback runs even though the load failed.
    EXPECT_EQ(Loads, 1);
    // A file that cannot be written is a warning too, not a failure that passes for success.
    C->Recorder().ActRecordStartExecute();
    // The folder does not exist, so the save fails, warns with a box and leaves recording on.
    EXPECT_FALSE(C->Recorder().ActRecordSaveExecute(Dir.path() + "/no/such/folder/x.rec"));
    EXPECT_GE(D.Texts.size(), 2u);
    EXPECT_TRUE(Recorder->Recording());
}

TEST_F(ControllerRecorderTest, ClearAndResetAskFirst) {
    C->Recorder().ActRecordStartExecute();
    for (int I = 0; I < 3; ++I) Recorder->AddSample();
    D.Answers = {mrNo};
    // No leaves all three samples in place.
    EXPECT_FALSE(C->Recorder().ActRecordClearExecute());
    EXPECT_EQ(Recorder->DataCount(), 3);
    EXPECT_TRUE(Contains(D.Texts, "Clear recorder buffer?"));
    D.Answers = {mrYes};
    EXPECT_TRUE(C->Recorder().ActRecordClearExecute());
    EXPECT_EQ(Recorder->DataCount(), 0);
    // A clear empties the buffer without stopping recording.
    EXPECT_TRUE(Recorder->Recording()) << "recording goes on after a clear";

    D.Answers = {mrNo};
    EXPECT_FALSE(C->Recorder().ActRecordResetExecute());
    EXPECT_TRUE(Recorder->Recording());
    D.Answers = {mrYes};
    // A reset, after its own question, stops recording and returns Start and Stop to their idle
    // states.
    EXPECT_TRUE(C->Recorder().ActRecordResetExecute());
    EXPECT_TRUE(Contains(D.Texts, "Reset default recorder settings?"));
    EXPECT_FALSE(Recorder->Recording());
    EXPECT_FALSE(Act("ActRecordStart")->isChecked());
    EXPECT_FALSE(Act("ActRecordStop")->isEnabled());
}

}  // namespace
}  // namespace kestro::test
