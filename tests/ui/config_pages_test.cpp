// The Gas ECU configuration pages: the binder that ties their controls to the settings, the
// rows each page binds, their settings actions and release gating, and an edit that reaches the
// simulated controller.

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QCoreApplication>
#include <QFormLayout>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <string>

#include "../app/logic_fixture.h"
#include "support/sim_process.h"
#include "support/wait.h"
#include "core/common/lock_order.h"
#include "core/model/section_names.h"
#include "ui/config/config_binder.h"
#include "ui/config/page_config_basic.h"
#include "ui/config/page_config_strategies.h"

namespace kestro::test {
namespace {

// A control of a page's form by its name.
template <class T, class P>
T* Find(const P& Page, const char* Name) {
    // The template keyword is needed because Page's type is a template parameter. A missing
    // control is recorded as a non-fatal failure and null is returned, so the test goes on.
    T* Found = Page->template findChild<T*>(Name);
    if (!Found) ADD_FAILURE() << "no " << Name;
    return Found;
}

// Var reads the UI state and DevVar reads the manager's internal device state. Tests set device
// values through DevVar to tell them apart from user edits.
class ConfigFixture : public LogicFixture {
protected:
    void SetUp() override { MakeLogic(); }

    TVariable& Var(std::string_view Name) { return Logic->UIState().RequireVariable(Name); }
    TVariable& DevVar(std::string_view Name) { return Manager.InternalDevState().RequireVariable(Name); }
    void SetVar(std::string_view Name, double Value) {
        // Each access to a variable here is made under a TAtomicSectionGuard.
        TAtomicSectionGuard Guard;
        Var(Name).SetDoubleValue(Value);
    }
    void SetAllOnes(std::string_view Name) {
        TAtomicSectionGuard Guard;
        // Fills every raw byte with 0xFF. This is the all-ones pattern that the binder shows as
        // "Disabled".
        Var(Name).RawDataFillWith(0xFF);
    }
    bool AllOnes(std::string_view Name) {
        TAtomicSectionGuard Guard;
        return Var(Name).RawDataContainsOnly(0xFF);
    }
    // Forces the binding events of one category, so the controls bound under it re-read their
    // variables. An empty category is used by the page tests.
    void Refresh(const std::string& Category) { Logic->ForceBindingEvents(Category); }
};

// ---- The binder on a small form ----

const TConfigRow BinderRows[] = {
    {.Variable = kv::ConfigPetrolSeqReturnTime, .Min = 0, .Max = 10000, .Step = 100, .CanDisable = true},
    {.Variable = kv::ConfigCutOffEnrichTg, .Min = 0.1, .Max = 20, .Step = 0.1, .Decimals = 2, .CanDisable = true},
    {.Variable = kv::ConfigFuelOverlapCycles, .Min = 0, .Max = 254, .CanDisable = true},
    {.Variable = kv::ConfigInjectorsHeatingTemp, .Min = -20, .Max = 60, .CanDisable = true},
    {.Variable = kv::ConfigSwitchingRpm, .Min = 0, .Max = 5000, .Step = 50},
    {.Variable = kv::ConfigFuelType, .Kind = cckCombo, .Items = {{1, "LPG"}, {2, "CNG"}}},
    {.Variable = kv::OptionEngineTurbo, .Kind = cckCheck},
    {.Variable = kv::OptionEngineStartStop, .Kind = cckCheck},
};

// Builds a bare form with one control per BinderRows entry, each named by ControlName, and binds
// it under the category "PageBinder".
class ConfigBinderTest : public ConfigFixture {
protected:
    void SetUp() override {
        ConfigFixture::SetUp();
        for (const TConfigRow& Row : BinderRows) {
            const QString Name = TConfigBinder::ControlName(Row);
            // The widget class follows the row: cckCombo gets a combo box, cckCheck a check box,
            // Decimals > 0 a double spin box, and anything else an integer spin box.
            // ConfigCutOffEnrichTg has Decimals 2, so it gets a QDoubleSpinBox.
            QWidget* W = Row.Kind == cckCombo   ? static_cast<QWidget*>(new QComboBox(&Form))
                         : Row.Kind == cckCheck ? static_cast<QWidget*>(new QCheckBox(&Form))
                         : Row.Decimals > 0     ? static_cast<QWidget*>(new QDoubleSpinBox(&Form))
                                                : static_cast<QWidget*>(new QSpinBox(&Form));
            W->setObjectName(Name);
        }
        // The category "PageBinder" is the one Refresh must name for these controls to reload.
        Binder = std::make_unique<TConfigBinder>(*Logic, Form, "PageBinder");
        // Bind finds each control on Form by name. The form must therefore be complete before this
        // call.
        Binder->Bind(BinderRows);
    }
    // The binder is released in TearDown, before the fixture's own teardown, while the logic it is
    // bound to still exists.
    void TearDown() override { Binder.reset(); }

    template <class W>
    W* Ctl(TVarName Variable) {
        return qobject_cast<W*>(Binder->Control(Variable));
    }

    QWidget Form;
    std::unique_ptr<TConfigBinder> Binder;
};

// Shown is an in-range value to edit to. Below is a device value under the offered range.
struct TDisableCase {
    TVarName Variable;
    double Shown;  // a value in range, to edit to
    double Below;  // a device value below the offered range; NaN: the variable has none
};
class ConfigBinderDisableTest : public ConfigBinderTest, public ::testing::WithParamInterface<TDisableCase> {};

// The all-ones pattern shows "Disabled" one step below the range, and choosing that step writes
// the pattern back; any other value is written as itself.
TEST_P(ConfigBinderDisableTest, AllOnesIsDisabledBothWays) {
    const TDisableCase& C = GetParam();
    // QAbstractSpinBox covers both spin box classes. The lambdas below dispatch to the int or
    // double API.
    QAbstractSpinBox* Box = Ctl<QAbstractSpinBox>(C.Variable);
    ASSERT_NE(Box, nullptr);
    auto Value = [&] {
        if (auto* D = qobject_cast<QDoubleSpinBox*>(Box)) return D->value();
        return double(qobject_cast<QSpinBox*>(Box)->value());
    };
    auto Min = [&] {
        if (auto* D = qobject_cast<QDoubleSpinBox*>(Box)) return D->minimum();
        return double(qobject_cast<QSpinBox*>(Box)->minimum());
    };
    auto Set = [&](double V) {
        if (auto* D = qobject_cast<QDoubleSpinBox*>(Box))
            D->setValue(V);
        else
            qobject_cast<QSpinBox*>(Box)->setValue(static_cast<int>(V));
    };
    // Qt shows specialValueText when the box sits at its minimum. That minimum is the step the
    // binder reserves for the all-ones pattern.
    EXPECT_EQ(Box->specialValueText(), "Disabled");

    SetAllOnes(C.Variable);
    Refresh("PageBinder");
    // After the variable is filled with all ones, the box rests on its minimum, which is the
    // "Disabled" step.
    EXPECT_EQ(Value(), Min());

    // An in-range edit replaces the pattern with the value itself and marks the UI state modified.
    Set(C.Shown);
    EXPECT_FALSE(AllOnes(C.Variable));
    EXPECT_NEAR(Var(C.Variable).DoubleValue(), C.Shown, 0.01);
    EXPECT_TRUE(Logic->UIState().Modified());

    // Going back to the minimum writes the all-ones pattern again, not the numeric value of that
    // step.
    Set(Min());
    EXPECT_TRUE(AllOnes(C.Variable));

    // A device value below the offered range, even on the step that means "Disabled", is shown
    // as it is.
    if (std::isnan(C.Below)) return;
    // For ConfigInjectorsHeatingTemp, -21 lies under the range minimum of -20. For
    // ConfigCutOffEnrichTg, 0.0 lies under 0.1, exactly one Step down, where "Disabled" would sit.
    SetVar(C.Variable, C.Below);
    Refresh("PageBinder");
    EXPECT_NEAR(Value(), C.Below, 0.001);
    // The box minimum moves below the device value. The value is then shown as a number, not as
    // "Disabled", and the variable keeps it.
    EXPECT_GT(Value(), Min());
    EXPECT_FALSE(AllOnes(C.Variable));
}

// Each instance is named after its variable, for example
// Rows/ConfigBinderDisableTest.AllOnesIsDisabledBothWays/ConfigCutOffEnrichTg.
INSTANTIATE_TEST_SUITE_P(Rows, ConfigBinderDisableTest,
                         ::testing::Values(TDisableCase{kv::ConfigPetrolSeqReturnTime, 1500, NAN},
                                           TDisableCase{kv::ConfigCutOffEnrichTg, 2.5, 0.0},
                                           TDisableCase{kv::ConfigFuelOverlapCycles, 3, NAN},
                                           TDisableCase{kv::ConfigInjectorsHeatingTemp, -5, -21}),
                         [](const auto& Info) { return std::string(Info.param.Variable); });

TEST_F(ConfigBinderTest, ValuesOutsideTheRangeAndTheListAreNotFalsified) {
    // 7000 is above the row's Max of 5000, and 7 is no item's data in the fuel type list.
    SetVar("ConfigSwitchingRpm", 7000);
    SetVar("ConfigFuelType", 7);
    Refresh("PageBinder");
    // Clamping would show 5000 and write it with the next edit of anything.
    EXPECT_EQ(Ctl<QSpinBox>(kv::ConfigSwitchingRpm)->value(), 7000);
    // A value missing from the list leaves the combo with no current item (-1), not with the
    // nearest item.
    EXPECT_EQ(Ctl<QComboBox>(kv::ConfigFuelType)->currentIndex(), -1);
    // Showing the value did not write it back: the variable still holds 7000.
    EXPECT_EQ(Var("ConfigSwitchingRpm").IntValue(), 7000);

    SetVar("ConfigFuelType", 2);
    Refresh("PageBinder");
    EXPECT_EQ(Ctl<QComboBox>(kv::ConfigFuelType)->currentText(), "CNG");
    // Choose works by item index. Index 0 is {1, "LPG"}, so the variable becomes 1.
    Binder->Choose(kv::ConfigFuelType, 0);
    EXPECT_EQ(Var("ConfigFuelType").IntValue(), 1);
}

TEST_F(ConfigBinderTest, CheckBoxesSetTheirBitsOnly) {
    // 0x80 is the start-stop bit and the turbo bit is 0x08, as the sums below show. Each click
    // flips one bit and keeps the others: 0x80 -> 0x88 -> 0x08.
    SetVar("ConfigBasicBitOptions", 0x80);
    Refresh("PageBinder");
    EXPECT_TRUE(Ctl<QCheckBox>(kv::OptionEngineStartStop)->isChecked());
    EXPECT_FALSE(Ctl<QCheckBox>(kv::OptionEngineTurbo)->isChecked());
    Ctl<QCheckBox>(kv::OptionEngineTurbo)->click();
    EXPECT_EQ(Var("ConfigBasicBitOptions").IntValue(), 0x88);
    Ctl<QCheckBox>(kv::OptionEngineStartStop)->click();
    EXPECT_EQ(Var("ConfigBasicBitOptions").IntValue(), 0x08);
}

// A check installed with SetCheck before Bind sees each choice as its index and item text.
// Returning false refuses the choice.
TEST_F(ConfigBinderTest, ChecksDecideOnChoices) {
    // A second form holding only the fuel type combo, bound under its own category so it leaves
    // the fixture's binder alone.
    QWidget Other;
    auto* Combo = new QComboBox(&Other);
    Combo->setObjectName("CbConfigFuelType");
    TConfigBinder OnOther(*Logic, Other, "PageOther");
    bool Allow = false;
    QString Seen;
    OnOther.SetCheck(kv::ConfigFuelType, [&](int, const QString& Text) {
        Seen = Text;
        return Allow;
    });
    // BinderRows[5] is the fuel type combo row.
    const TConfigRow Rows[] = {BinderRows[5]};
    OnOther.Bind(Rows);
    SetVar("ConfigFuelType", 1);
    Refresh("PageOther");
    // Index 1 is "CNG". With Allow still false the check refuses it.
    OnOther.Choose(kv::ConfigFuelType, 1);
    EXPECT_EQ(Seen, "CNG");
    EXPECT_EQ(Var("ConfigFuelType").IntValue(), 1);
    // After a refusal the combo goes back to the item that holds the variable's value, 1, at index
    // 0.
    EXPECT_EQ(Combo->currentIndex(), 0);  // back to what the variable holds
    Allow = true;
    OnOther.Choose(kv::ConfigFuelType, 1);
    EXPECT_EQ(Var("ConfigFuelType").IntValue(), 2);
}

TEST_F(ConfigBinderTest, FormAndTableMustAgree) {
    QWidget Other;
    (new QComboBox(&Other))->setObjectName("EdConfigSwitchingRpm");
    TConfigBinder B(*Logic, Other, "PageOther");
    const TConfigRow WrongClass[] = {BinderRows[4]};
    // Bind throws Exception when the control found has the wrong class.
    EXPECT_THROW(B.Bind(WrongClass), Exception);
    const TConfigRow Missing[] = {BinderRows[0]};
    // It also throws when the row's control is not on the form, and when the variable does not
    // exist (next case).
    EXPECT_THROW(B.Bind(Missing), Exception);
    const TConfigRow NoVariable[] = {{.Variable = TVarName("ConfigNoSuchThing")}};
    EXPECT_THROW(B.Bind(NoVariable), Exception);
}

TEST_F(ConfigBinderTest, ReleaseGatingDisablesAndSaysFromWhen) {
    // NeededRelease returns the release letter a row needs, or an empty string when it needs none.
    EXPECT_EQ(TConfigBinder::NeededRelease(BinderRows[7], Var("OptionEngineStartStop")), "F");
    EXPECT_EQ(TConfigBinder::NeededRelease(BinderRows[6], Var("OptionEngineTurbo")), "");
    // Below the needed release the control is disabled, and its tooltip names the first version
    // that has it.
    Binder->UpdateToRelease("C", false);
    QWidget* StartStop = Binder->Control(kv::OptionEngineStartStop);
    EXPECT_FALSE(StartStop->isEnabled());
    EXPECT_EQ(StartStop->toolTip(), "Available from version: 4.0F");
    EXPECT_TRUE(Binder->Control(kv::OptionEngineTurbo)->isEnabled());
    // At release F the control is enabled and the tooltip cleared.
    Binder->UpdateToRelease("F", false);
    EXPECT_TRUE(StartStop->isEnabled());
    EXPECT_TRUE(StartStop->toolTip().isEmpty());
    // With true as the second argument the control is enabled even though no release is given.
    Binder->UpdateToRelease("", true);
    EXPECT_TRUE(StartStop->isEnabled());
}

// ---- The pages ----

class ConfigPagesTest : public ConfigFixture {
protected:
    // Both pages are released before the fixture's teardown, while the logic they bind to still
    // exists.
    void TearDown() override {
        Basic.reset();
        Strategies.reset();
    }
    void MakePages() {
        Basic = std::make_unique<TPageConfigBasic>(*Logic);
        Strategies = std::make_unique<TPageConfigStrategies>(*Logic);
    }
    std::unique_ptr<TPageConfigBasic> Basic;
    std::unique_ptr<TPageConfigStrategies> Strategies;
};

// For each row this checks four things: the control sits in the page's content panel, it is bound
// to the row's variable under the page's name, and the variable's section is one the page writes.
// It then checks every Ed, Cb or Ch control in the panel has a row.
void ExpectEveryRowBound(TLogic& Logic, TConfigPage& Page, std::span<const TConfigRow> Rows, const char* Component) {
    SCOPED_TRACE(Page.PageName());
    EXPECT_EQ(Page.objectName(), Component);
    // The page form as the logic expects it: the content panel is the first child's first child.
    auto* Area = Page.findChild<QWidget*>("PnlBasePage", Qt::FindDirectChildrenOnly);
    ASSERT_NE(Area, nullptr);
    auto* Contents = Area->findChild<QWidget*>("PnlPage", Qt::FindDirectChildrenOnly);
    ASSERT_NE(Contents, nullptr);

    std::set<QString> Named;
    for (const TConfigRow& Row : Rows) {
        const QString Name = TConfigBinder::ControlName(Row);
        Named.insert(Name);
        QWidget* W = Contents->findChild<QWidget*>(Name);
        ASSERT_NE(W, nullptr) << Name.toStdString();
        TVariable& V = Logic.UIState().RequireVariable(Row.Variable);
        bool Bound = false;
        // A binding counts only when both its control and its category match. A binding of the
        // same variable on the other page does not count.
        for (const auto& B : Logic.BindingsOf(V)) Bound = Bound || (B->Control() == W && B->Category() == Page.PageName());
        EXPECT_TRUE(Bound) << Name.toStdString();
        // An edit of a section the page does not write would never reach the controller.
        EXPECT_TRUE(Page.Sections().Has(SectionFromText(V.Section()))) << Row.Variable.Name << " in " << V.Section();
    }
    // No control on the form that nothing drives.
    for (QWidget* W : Contents->findChildren<QWidget*>()) {
        const QString N = W->objectName();
        // Only names with the Ed, Cb or Ch prefix count as setting controls. Labels and panels are
        // not checked.
        if (N.startsWith("Ed") || N.startsWith("Cb") || N.startsWith("Ch")) {
            EXPECT_TRUE(Named.count(N)) << N.toStdString() << " has no row";
        }
    }
}

TEST_F(ConfigPagesTest, EachPageBindsEveryRowToItsVariable) {
    MakePages();
    ExpectEveryRowBound(*Logic, *Basic, TPageConfigBasic::Rows(), "TabConfigBasic");
    ExpectEveryRowBound(*Logic, *Strategies, TPageConfigStrategies::Rows(), "TabConfigStrategies");
    EXPECT_EQ(Basic->windowTitle(), "PageConfigBasic");
    EXPECT_EQ(Strategies->windowTitle(), "PageConfigStrategies");
    // Both pages show the settings of their own sections: Standard on one leaves the other alone.
    EXPECT_TRUE((Basic->Sections() & Strategies->Sections()).Empty());
}

TEST_F(ConfigPagesTest, WhileAPageShowsTheReadingsColumnStaysPolled) {
    MakePages();
    // Other options are set first, so the assertion below proves the page replaced them rather
    // than found them already set.
    Manager.SetThreadOptions({optMapPetrol});
    for (TConfigPage* Page : {static_cast<TConfigPage*>(Basic.get()), static_cast<TConfigPage*>(Strategies.get())}) {
        // Each page in turn must switch the manager to exactly the live readings options.
        Page->SetThreadOptions(true);
        EXPECT_EQ(Manager.ThreadOptions(), LiveReadingsOptions()) << Page->PageName();
    }
}

TEST_F(ConfigPagesTest, DeviceValuesShowAndEditsAreUserChanges) {
    MakePages();
    // Values set in the device state, as a read from the controller would leave them.
    DevVar("ConfigSwitchingRpm").SetIntValue(1750);
    DevVar("ConfigCutOffEnrichRpm").SetIntValue(2300);
    Basic->UpdateUI(true);
    Strategies->UpdateUI(true);
    EXPECT_EQ(Find<QSpinBox>(Basic, "EdConfigSwitchingRpm")->value(), 1750);
    EXPECT_EQ(Find<QSpinBox>(Strategies, "EdConfigCutOffEnrichRpm")->value(), 2300);
    // Device values shown through UpdateUI are not user changes, so the UI state stays unmodified.
    EXPECT_FALSE(Logic->UIState().Modified());

    // An edit on the form goes through the binding into the UI state and marks it modified.
    Find<QSpinBox>(Basic, "EdConfigSwitchingRpm")->setValue(1800);
    EXPECT_EQ(Var("ConfigSwitchingRpm").IntValue(), 1800);
    EXPECT_TRUE(Logic->UIState().Modified());

    // The injector type brings its opening time along; the page shows it at the next refresh.
    Basic->Binder().Choose(kv::ConfigGasInjectors, Find<QComboBox>(Basic, "CbConfigGasInjectors")->findData(3));
    EXPECT_EQ(Var("ConfigGasInjectors").IntValue(), 3);
    Basic->UpdateCyclicValues();
    // The opening time changes only after UpdateCyclicValues. Injector type 3 brings 4.40.
    EXPECT_DOUBLE_EQ(Find<QDoubleSpinBox>(Basic, "EdConfigGasInjFullOpenTime")->value(), 4.40);
}

// Retranslation refills the lists: the refill must show the settings, never change them.
TEST_F(ConfigPagesTest, RetranslationKeepsTheSettings) {
    MakePages();
    SetVar("ConfigGasInjectors", 5);
    SetVar("ConfigReducerTempSensor", 3);
    // The test later expects this variable to hold the all-ones pattern, shown as "Disabled".
    SetVar("ConfigFuelOverlapCycles", 255);
    Refresh("");
    // Modified is cleared after the refresh, so any write caused by the list refill would show up
    // below.
    Logic->UIState().SetModified(false);
    Basic->RetranslateUI();
    EXPECT_EQ(Var("ConfigGasInjectors").IntValue(), 5);
    EXPECT_EQ(Var("ConfigReducerTempSensor").IntValue(), 3);
    EXPECT_TRUE(AllOnes("ConfigFuelOverlapCycles"));
    EXPECT_FALSE(Logic->UIState().Modified());
    EXPECT_EQ(Find<QComboBox>(Basic, "CbConfigGasInjectors")->currentData().toInt(), 5);
    EXPECT_EQ(Find<QComboBox>(Basic, "CbConfigReducerTempSensor")->currentData().toInt(), 3);
    // The all-ones value is still shown as the "Disabled" step after the refill.
    EXPECT_EQ(Find<QSpinBox>(Basic, "EdConfigFuelOverlapCycles")->text(), "Disabled");
}

TEST_F(ConfigPagesTest, WriteWithoutAControllerIsNoSuccess) {
    MakePages();
    for (TConfigPage* Page : {static_cast<TConfigPage*>(Basic.get()), static_cast<TConfigPage*>(Strategies.get())}) {
        // With false as the second argument every action reports success.
        for (int B : {sbRead, sbWrite, sbStandard}) EXPECT_TRUE(Page->SettingsAction(TSettingsButton(B), false));
        // With true, a write or a read without a connected controller reports failure.
        EXPECT_FALSE(Page->SettingsAction(sbWrite, true));
        EXPECT_FALSE(Page->SettingsAction(sbRead, true));
    }
}

TEST_F(ConfigPagesTest, StandardResetsOnlyThePagesSettings) {
    MakePages();
    SetVar("ConfigSwitchingTemp", 40);
    SetVar("ConfigCutOffEnrichRpm", 2500);
    Refresh("");
    EXPECT_EQ(Find<QSpinBox>(Basic, "EdConfigSwitchingTemp")->value(), 40);
    // Standard on Basic resets ConfigSwitchingTemp from 40 to 25 and updates its control. The
    // Strategies variable keeps 2500 until Standard runs on that page.
    ASSERT_TRUE(Basic->SettingsAction(sbStandard, true));
    EXPECT_DOUBLE_EQ(Var("ConfigSwitchingTemp").DoubleValue(), 25);
    EXPECT_EQ(Find<QSpinBox>(Basic, "EdConfigSwitchingTemp")->value(), 25);
    EXPECT_EQ(Var("ConfigCutOffEnrichRpm").IntValue(), 2500);
    ASSERT_TRUE(Strategies->SettingsAction(sbStandard, true));
    EXPECT_EQ(Var("ConfigCutOffEnrichRpm").IntValue(), 1000);
    EXPECT_EQ(Find<QSpinBox>(Strategies, "EdConfigCutOffEnrichRpm")->value(), 1000);
}

TEST_F(ConfigPagesTest, ReleaseGatesControlsOnlyWithAController) {
    MakePages();
    // A Gas ECU of release C. Controls that need a later release are disabled, and their tooltips
    // name that release, for example 4.0D for master mode.
    ConnectGasEcu('C');
    Basic->UpdateGUIToHardware();
    Strategies->UpdateGUIToHardware();
    EXPECT_EQ(Basic->ConnectedRelease(), "C");
    EXPECT_FALSE(Find<QCheckBox>(Basic, "ChOptionEngineStartStop")->isEnabled());
    EXPECT_FALSE(Find<QSpinBox>(Basic, "EdCamshaftRpmDivider")->isEnabled());
    EXPECT_FALSE(Find<QCheckBox>(Basic, "ChOptionMasterMode")->isEnabled());
    EXPECT_EQ(Find<QCheckBox>(Basic, "ChOptionMasterMode")->toolTip(), "Available from version: 4.0D");
    EXPECT_TRUE(Find<QCheckBox>(Basic, "ChOptionHotEngineStartOnGas")->isEnabled());
    EXPECT_FALSE(Find<QSpinBox>(Strategies, "EdAccelTbRpmPeriod")->isEnabled());
    EXPECT_TRUE(Find<QCheckBox>(Strategies, "ChOptionPollPetrolReadingsEnabled")->isEnabled());

    // In off-line mode there is no controller to gate on, so the same controls are enabled and
    // their tooltips cleared.
    Manager.SetOffLineMode(true);
    Basic->UpdateGUIToHardware();
    EXPECT_TRUE(Find<QCheckBox>(Basic, "ChOptionEngineStartStop")->isEnabled());
    EXPECT_TRUE(Find<QCheckBox>(Basic, "ChOptionMasterMode")->toolTip().isEmpty());
}

struct TChoiceCase {
    TVarName Variable;
    // Release 0 runs the case off-line, with no controller connected.
    char Release;  // 0: off-line
    int Value;
    bool Written;
};
class ConfigChoiceTest : public ConfigPagesTest, public ::testing::WithParamInterface<TChoiceCase> {};

TEST_P(ConfigChoiceTest, ChoicesTheControllerLacksAreRefused) {
    const TChoiceCase& C = GetParam();
    MakePages();
    if (C.Release)
        ConnectGasEcu(C.Release);
    else
        Manager.SetOffLineMode(true);
    // The starting value is 4 for the cylinder count and 1 for the others, so each chosen Value
    // differs from Before.
    SetVar(C.Variable, C.Variable == kv::ConfigCylindersCount ? 4 : 1);
    Refresh("");
    const int Before = Var(C.Variable).IntValue();
    auto* Combo = qobject_cast<QComboBox*>(Basic->Binder().Control(C.Variable));
    Basic->Binder().Choose(C.Variable, Combo->findData(C.Value));
    EXPECT_EQ(Var(C.Variable).IntValue(), C.Written ? C.Value : Before);
    // In either outcome the combo shows what the variable holds.
    EXPECT_EQ(Combo->currentData().toInt(), Var(C.Variable).IntValue());
    // A refusal shows exactly one message, naming the version the option needs. An accepted choice
    // shows none.
    EXPECT_EQ(Dialogs.Texts.size(), C.Written ? 0u : 1u);
    if (!C.Written && !Dialogs.Texts.empty()) {
        EXPECT_NE(Dialogs.Texts[0].find("This option is available from version:"), std::string::npos);
    }
}

// From the table: two cylinders are refused at release F but taken from G on, three are taken at
// C, and off-line anything is taken. Rpm source 4 needs release D, while 3 is taken at C.
INSTANTIATE_TEST_SUITE_P(Rules, ConfigChoiceTest,
                         ::testing::Values(TChoiceCase{kv::ConfigCylindersCount, 'F', 2, false},
                                           TChoiceCase{kv::ConfigCylindersCount, 'G', 2, true},
                                           TChoiceCase{kv::ConfigCylindersCount, 'C', 3, true},
                                           TChoiceCase{kv::ConfigCylindersCount, 0, 1, true},
                                           TChoiceCase{kv::ConfigRpmSource, 'C', 4, false},
                                           TChoiceCase{kv::ConfigRpmSource, 'C', 3, true},
                                           TChoiceCase{kv::ConfigRpmSource, 'D', 4, true}),
                         [](const auto& Info) {
                             // Names such as ConfigCylindersCount_F_2, or
                             // ConfigCylindersCount_Offline_1 when the case is off-line.
                             return std::string(Info.param.Variable) + "_" +
                                    (Info.param.Release ? std::string(1, Info.param.Release) : "Offline") + "_" +
                                    std::to_string(Info.param.Value);
                         });

TEST_F(ConfigPagesTest, CylinderChoicesFollowTheHardware) {
    MakePages();
    // The item data is read afresh on each call, because UpdateCyclicValues rebuilds the list.
    auto Counts = [&] {
        std::vector<int> V;
        for (int I = 0; I < Find<QComboBox>(Basic, "CbConfigCylindersCount")->count(); ++I)
            V.push_back(Find<QComboBox>(Basic, "CbConfigCylindersCount")->itemData(I).toInt());
        return V;
    };
    EXPECT_EQ(Counts(), (std::vector<int>{1, 2, 3, 4, 5, 6, 8}));
    // With 4 injectors reported by the hardware the list stops at 4, and the current value 4 stays
    // selected.
    SetVar("SessionInjectorsCountHW", 4);
    Basic->UpdateCyclicValues();
    EXPECT_EQ(Counts(), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(Find<QComboBox>(Basic, "CbConfigCylindersCount")->currentData().toInt(), 4);
}

TEST_F(ConfigPagesTest, RpmSourceShowsItsOwnSettings) {
    MakePages();
    auto Shown = [&](QWidget* W) { return Find<QFormLayout>(Basic, "LayGrpRpm")->isRowVisible(W); };
    // Source 2 shows the ignition system row, source 4 the camshaft divider row, and source 1
    // neither.
    for (int Source : {1, 2, 4}) {
        SetVar("ConfigRpmSource", Source);
        Basic->UpdateCyclicValues();
        EXPECT_EQ(Shown(Find<QComboBox>(Basic, "CbConfigIgnitionSystem")), Source == 2) << Source;
        EXPECT_EQ(Shown(Find<QSpinBox>(Basic, "EdCamshaftRpmDivider")), Source == 4) << Source;
    }
}

// Renders the pages for a look at them: KESTRO_PAGE_SHOTS names the folder.
TEST_F(ConfigPagesTest, Screenshots) {
    // Without the folder the test is skipped, so it never fails on its own.
    const QString Dir = qEnvironmentVariable("KESTRO_PAGE_SHOTS");
    if (Dir.isEmpty()) GTEST_SKIP() << "KESTRO_PAGE_SHOTS not set";
    MakePages();
    for (auto [Page, Name] : {std::pair<QWidget*, const char*>{Basic.get(), "basic"},
                              std::pair<QWidget*, const char*>{Strategies.get(), "strategies"}}) {
        // Three sizes per page, saved as for example basic-780.png and strategies-1280.png.
        for (QSize Size : {QSize(780, 400), QSize(800, 450), QSize(1280, 600)}) {
            Page->resize(Size);
            Page->show();
            QWidget* Contents = Page->findChild<QWidget*>("PnlPage");
            // Processing events lets the resized layout settle before the content panel is
            // grabbed.
            QCoreApplication::processEvents();
            Contents->grab().save(QDir(Dir).filePath(QString("%1-%2.png").arg(Name).arg(Size.width())));
        }
    }
}

// ---- End to end ----

class ConfigPagesSimTest : public ConfigFixture {
protected:
    void SetUp() override {
        ConfigFixture::SetUp();
        // The com port points at the simulator, which the Sim member has already started before
        // SetUp runs.
        Manager.ComPort().SetDevicePath(Sim.Path());
    }
    void TearDown() override {
        // The timer thread is stopped and awaited before the page is destroyed, so it is not still
        // running while the page goes away.
        Manager.TimerThread().SetEnabled(false);
        Manager.TimerThread().WaitFor();
        Page.reset();
    }
    TSimProcess Sim{{"--persona", "gasecu", "--release", "I"}};
    std::unique_ptr<TPageConfigStrategies> Page;
};

TEST_F(ConfigPagesSimTest, AnEditOnThePageReachesTheController) {
    // Connects on the current port. The assertion that follows requires the simulated Gas ECU to
    // be accepted as compatible.
    Manager.ChangePort(Manager.DevicePortNumber(), true);
    ASSERT_TRUE(Manager.DeviceCompatible());
    Page = std::make_unique<TPageConfigStrategies>(*Logic);
    // The read fills the page with the controller's values before anything is edited.
    ASSERT_TRUE(Page->SettingsAction(sbRead, true));
    QSpinBox* Rpm = Find<QSpinBox>(Page, "EdConfigCutOffEnrichRpm");
    const int Shown = Rpm->value();
    EXPECT_EQ(Shown, Var("ConfigCutOffEnrichRpm").IntValue());
    // The edit always changes the value: 1800, or 2000 if 1800 is already set.
    const int Edited = Shown == 1800 ? 2000 : 1800;
    Rpm->setValue(Edited);
    // The minimum is the "Disabled" step, so the write sends the all-ones pattern for this
    // variable.
    Find<QDoubleSpinBox>(Page, "EdConfigMinInjectionTime")->setValue(Find<QDoubleSpinBox>(Page, "EdConfigMinInjectionTime")->minimum());
    ASSERT_TRUE(Page->SettingsAction(sbWrite, true));

    // Something else in the UI state; a fresh read brings the controller's values back.
    SetVar("ConfigCutOffEnrichRpm", Shown);
    SetVar("ConfigMinInjectionTime", 2.0);
    ASSERT_TRUE(Page->SettingsAction(sbRead, true));
    // The device state holds the edited value, showing that the write reached the simulated
    // controller.
    EXPECT_EQ(DevVar("ConfigCutOffEnrichRpm").IntValue(), Edited);
    EXPECT_EQ(Rpm->value(), Edited);
    EXPECT_TRUE(AllOnes("ConfigMinInjectionTime"));
    EXPECT_EQ(Find<QDoubleSpinBox>(Page, "EdConfigMinInjectionTime")->text(), "Disabled");
}

}  // namespace
}  // namespace kestro::test
