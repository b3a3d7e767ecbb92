// The In/Out page offscreen, the Vexa function's state set by hand: the readings' texts, colours
// and mixture labels by working mode, the lists and what they write, the temperature shown only
// for its rule, the rules a Gas ECU release refuses, the output states, and the long hints.

#include <QComboBox>
#include <QLabel>
#include <QRadioButton>

#include <gtest/gtest.h>

#include "app/config.h"
#include "core/vexa/vexa_module.h"
#include "core/vexa/vexa_vars.h"
#include "ui/inout/page_inout.h"
#include "ui/page_fixture.h"
#include "ui/readings/ctl_readings_panel.h"

namespace kestro::test {
namespace {

// Fixture for the In/Out page. ConnectVexa makes the function present on a Gas ECU of the given
// release, and the Vexa helpers read and write its UI-state variables under an atomic section
// guard.
class PageInOutTest : public TPageFixture<TPageInOut> {
protected:
    TModuleVexa& Vexa() { return Logic->ModuleVexa(); }
    // A Gas ECU of Release carrying the function.
    void ConnectVexa(char Release) {
        ConnectGasEcu(Release, 3, 3);
        Logic->ReconfigureModules("Kestro", false);
        Vexa().SetEnabled(true);
        Vexa().SetParent(&Logic->ModuleKestro());
        Vexa().SetInternalModuleCompatible(true);
        // Lets the page take in the device, which the output states and the accepted rules depend
        // on.
        Page().UpdateGUIToHardware();
    }
    void SetVexa(TVarName Name, double Value) {
        TAtomicSectionGuard Guard;
        Vexa().UIState().Var(Name).SetDoubleValue(Value);
    }
    int VexaInt(TVarName Name) {
        TAtomicSectionGuard Guard;
        return Vexa().UIState().Var(Name).IntValue();
    }
    // The user picks Index in Combo.
    static void Choose(QComboBox* Combo, int Index) {
        // Emitting activated stands in for a user's pick, since setCurrentIndex alone does not
        // emit it.
        Combo->setCurrentIndex(Index);
        emit Combo->activated(Index);
    }
    // A label's background as set in its palette's Window role, which the checks compare against
    // the reading and state colours.
    static QColor Back(const QLabel* L) { return L->palette().color(QPalette::Window); }
};

TEST_F(PageInOutTest, EachReadingShowsItsModesColourAndMixture) {
    struct TCase {
        int Input, Mode;
        double Volts;
        const char* Text;
        std::uint32_t Color;  // 0xBBGGRR
        const char* Mixture;  // empty: hidden
    };
    // In these cases red (0x0000FF) means rich and green means lean, and a rich or lean reading
    // shows its mixture label in the same colour; yellow comes with no label. Mode 3 at exactly
    // 2.5 V is lean but 2.51 V is rich. Modes 1, 6 and 7 show no mixture, and mode 1 shows dashes
    // instead of volts.
    const TCase Cases[] = {
        {1, 1, 2.4, "-----", 0x00FFFF, ""},     {1, 4, 2.4, "2.40", 0x0000FF, "RICH"},
        {1, 4, 2.6, "2.60", 0x00FF00, "LEAN"},  {2, 2, 0.6, "0.60", 0x0000FF, "RICH"},
        {2, 2, 0.5, "0.50", 0x00FF00, "LEAN"},  {3, 3, 2.51, "2.51", 0x0000FF, "RICH"},
        {3, 3, 2.5, "2.50", 0x00FF00, "LEAN"},  {4, 5, 1.3, "1.30", 0x0000FF, "RICH"},
        {4, 5, 1.1, "1.10", 0x00FF00, "LEAN"},  {3, 6, 3.2, "3.20", 0x00FFFF, ""},
        {4, 7, -0.2, "-0.20", 0x00FFFF, ""},    {4, 1, 1.0, "-----", 0x00FFFF, ""},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(testing::Message() << "input " << C.Input << " mode " << C.Mode << " at " << C.Volts);
        SetVexa(kv::AnalogInputType(C.Input), C.Mode);
        SetVexa(kv::RealAnalogInput(C.Input), C.Volts);
        Page().UpdateCyclicValues();
        EXPECT_EQ(Page().InputValue(C.Input)->text(), C.Text);
        EXPECT_EQ(Back(Page().InputValue(C.Input)), ColorFromRef(C.Color));
        // The marker carries the same colour as a name string, such as "#ff0000" for red.
        EXPECT_EQ(Page().InputMarker(C.Input)->property("markerColor").toString(), ColorFromRef(C.Color).name());
        QLabel* Mixture = Page().InputMixture(C.Input);
        EXPECT_EQ(!Mixture->isHidden(), *C.Mixture != 0);
        if (*C.Mixture) {
            EXPECT_EQ(Mixture->text(), C.Mixture);
            EXPECT_EQ(Back(Mixture), ColorFromRef(C.Color));
        }
    }
    // The outputs are not shown on this page.
    EXPECT_TRUE(Page().OutputsGroup()->isHidden());
}

TEST_F(PageInOutTest, AModeThatComesFromTheDeviceRedrawsTheReading) {
    SetVexa(kv::RealAnalogInput(2), 0.8);
    Page().UpdateCyclicValues();
    ASSERT_EQ(Page().InputValue(2)->text(), "-----");
    // The device's settings copied over: the reading itself did not change.
    {
        TAtomicSectionGuard Guard;
        // Only the device side gets mode 2. Copying the settings section then brings it to the UI
        // side, and the 0.8 V reading must redraw though its volts never changed.
        Vexa().DevState().Var(kv::AnalogInputType(2)).SetIntValue(2);
    }
    Logic->CopySectionsFromDevState({snVexaSettings}, {vcopyReadOnly, vcopyWriteOnly, vcopyRefreshBindings});
    Page().UpdateCyclicValues();
    EXPECT_EQ(Page().InputValue(2)->text(), "0.80");
    EXPECT_EQ(Page().InputMixture(2)->text(), "RICH");
    // Mode 2 sits at index 1, since the list runs in mode order from 1.
    EXPECT_EQ(Page().InputType(2)->currentIndex(), 1);
}

TEST_F(PageInOutTest, TheListsOfferTheirModesAndWriteTheirValues) {
    Page();
    const int Counts[] = {5, 5, 6, 7};
    for (int Input = 1; Input <= 4; ++Input) {
        QComboBox* Combo = Page().InputType(Input);
        // Inputs 1 - 4 offer 5, 5, 6 and 7 modes, and index 3 writes mode 4, one more than the
        // index.
        ASSERT_EQ(Combo->count(), Counts[Input - 1]) << Input;
        EXPECT_EQ(Combo->itemText(0), "Disabled");
        EXPECT_EQ(Combo->currentIndex(), 0);
        Choose(Combo, 3);
        EXPECT_EQ(VexaInt(kv::AnalogInputType(Input)), 4) << Input;
    }
    EXPECT_EQ(Page().InputType(3)->itemText(5), "PPO (Valvetronic)");
    EXPECT_EQ(Page().InputType(4)->itemText(5), "Tgas");
    EXPECT_EQ(Page().InputType(4)->itemText(6), "Tred");
    // A mode the list lacks shows no choice.
    SetVexa(kv::AnalogInputType(1), 7);
    Page().UpdateCyclicValues();
    // Mode 7 is beyond input 1's five entries, so the list shows no current item.
    EXPECT_EQ(Page().InputType(1)->currentIndex(), -1);

    ASSERT_EQ(Page().Out12vType()->count(), 6);
    EXPECT_EQ(Page().Out12vType()->itemText(1), "Simultaneously with gas valve");
    Choose(Page().Out12vType(), 3);
    EXPECT_EQ(VexaInt(kv::Out12vType), 4);

    // The driver's panel input, hidden but bound.
    EXPECT_TRUE(Page().PanelLambdaGroup()->isHidden());
    Find<QRadioButton>("RbPanelLambdaInput4")->click();
    EXPECT_EQ(VexaInt(kv::PanelLambdaInput), 4);
    SetVexa(kv::PanelLambdaInput, 1);
    Page().UpdateCyclicValues();
    // Binding goes both ways: the click wrote 4, and setting the variable to 1 ticks the first
    // radio.
    EXPECT_TRUE(Find<QRadioButton>("RbPanelLambdaInput1")->isChecked());
}

TEST_F(PageInOutTest, TheTemperatureShowsOnlyForItsRule) {
    Page();
    QComboBox* Param = Page().Out12vParam();
    // Nine temperatures from 30 to 70 make steps of 5, so index 6 writes 60.
    ASSERT_EQ(Param->count(), 9);
    EXPECT_EQ(Param->itemText(0), "30");
    EXPECT_EQ(Param->itemText(8), "70");
    EXPECT_EQ(Page().Out12vParamUnit()->text(), "[C.deg]");
    for (int Rule = 1; Rule <= 6; ++Rule) {
        SetVexa(kv::Out12vType, Rule);
        Page().UpdateCyclicValues();
        // Only rule 5 shows the temperature list and its unit, and the list shows 50 without any
        // choice made.
        EXPECT_EQ(!Param->isHidden(), Rule == 5) << Rule;
        EXPECT_EQ(!Page().Out12vParamUnit()->isHidden(), Rule == 5) << Rule;
    }
    EXPECT_EQ(Param->currentText(), "50");
    Choose(Param, 6);
    EXPECT_EQ(VexaInt(kv::Out12vParam(1)), 60);
}

TEST_F(PageInOutTest, ARuleTheGasEcuLacksIsRefusedAndTheOldOneKept) {
    struct TCase {
        char Release;  // 0: no device
        int Rule;
        const char* Needs;  // empty: accepted
    };
    const TCase Cases[] = {{'H', 6, " 4.0I"}, {'G', 5, " 4.0H"}, {'H', 5, ""}, {'I', 6, ""},
                           {'C', 4, ""},      {0, 6, ""}};
    for (const TCase& C : Cases) {
        SCOPED_TRACE(testing::Message() << (C.Release ? C.Release : '-') << " rule " << C.Rule);
        if (C.Release)
            ConnectVexa(C.Release);
        else {
            Vexa().SetInternalModuleCompatible(false);
            Page().UpdateGUIToHardware();
        }
        // Rule 2 is the value a refused choice must leave in place. The dialogs are cleared so
        // each case counts only its own.
        SetVexa(kv::Out12vType, 2);
        Page().UpdateCyclicValues();
        Dialogs.Texts.clear();
        Choose(Page().Out12vType(), C.Rule - 1);
        if (*C.Needs) {
            ASSERT_EQ(Dialogs.Texts.size(), 1u);
            EXPECT_EQ(Dialogs.Texts[0], Vexa12vRuleText(C.Rule) + "\r\n\r\nThis option is available from version:" + C.Needs);
            EXPECT_EQ(VexaInt(kv::Out12vType), 2);
            // A refusal also puts the list back on rule 2's index.
            EXPECT_EQ(Page().Out12vType()->currentIndex(), 1);
        } else {
            EXPECT_TRUE(Dialogs.Texts.empty());
            EXPECT_EQ(VexaInt(kv::Out12vType), C.Rule);
        }
    }
}

TEST_F(PageInOutTest, TheOutputStatesFollowThePinsWhileADeviceAnswers) {
    Page();
    Page().UpdateCyclicValues();
    const QColor Window = Page().Out12vState()->parentWidget()->palette().color(QPalette::Window);
    for (QLabel* L : {Page().Out12vState(), Page().RelayState(), Page().PullUpState()}) {
        // Before a device answers, each state shows a dash on its parent's background.
        EXPECT_EQ(L->text(), "-") << L->objectName().toStdString();
        EXPECT_EQ(Back(L), Window);
    }
    ConnectVexa('I');
    SetVexa(kv::Out12vPin, 1);
    SetVexa(kv::VexaRelayPin, 0);
    SetVexa(kv::AnalogInput4PullUpPin, 2);
    Page().UpdateCyclicValues();
    // Pin 1 reads "1" on red and pin 0 reads "0" on the plain background. The pull-up's pin value
    // 2 also shows as "1".
    EXPECT_EQ(Page().Out12vState()->text(), "1");
    EXPECT_EQ(Back(Page().Out12vState()), ColorFromRef(0x0000FF));
    EXPECT_EQ(Page().RelayState()->text(), "0");
    EXPECT_EQ(Back(Page().RelayState()), Window);
    EXPECT_EQ(Page().PullUpState()->text(), "1");
    // The hidden diagnostic panel says the same in words.
    EXPECT_TRUE(Page().DiagnosticPanel()->isHidden());
    EXPECT_EQ(Find<QLabel>("LblDiagOut12vPin")->text(), "Enabled");
    EXPECT_EQ(Find<QLabel>("LblDiagVexaRelayPin")->text(), "Disabled");
    // The device goes: no state is known.
    Vexa().SetInternalModuleCompatible(false);
    Page().UpdateCyclicValues();
    EXPECT_EQ(Page().Out12vState()->text(), "-");
    EXPECT_EQ(Back(Page().Out12vState()), Window);
    // Without the device the diagnostic label falls back to dashes.
    EXPECT_EQ(Find<QLabel>("LblDiagOut12vPin")->text(), "-----");
}

TEST_F(PageInOutTest, TheLongHintsReachTheListsAndTheOutputState) {
    Page();
    Config().SetShowExtraHints(true);
    // The three binding steps run after the option is switched on. The checks then read the
    // widgets' tooltips.
    Logic->PrepareBindingsForExtraHints();
    Logic->UpdateBindingsForExtraHints();
    Logic->ForceBindingEvents(std::string());
    for (int Input = 1; Input <= 4; ++Input) {
        const QString Hint = Page().InputType(Input)->toolTip();
        // The list's hint names its input and the general advice, while the reading's hint is
        // exactly its own sentence.
        EXPECT_TRUE(Hint.contains(QString("Analog input %1").arg(Input))) << Hint.toStdString();
        EXPECT_TRUE(Hint.contains("Choose analog input working mode.")) << Hint.toStdString();
        EXPECT_EQ(Page().InputValue(Input)->toolTip(), QString("Analog input %1 current reading").arg(Input));
    }
    EXPECT_TRUE(Page().Out12vType()->toolTip().contains("Choose 12V output working mode"));
    EXPECT_TRUE(Page().Out12vState()->toolTip().contains("12V output current state"));
}

TEST_F(PageInOutTest, SettingsActionsNeedTheFunctionExceptStandard) {
    Page();
    // With no device, Read and Write are refused, only Standard goes through, and no pending write
    // names a module.
    EXPECT_FALSE(Page().SettingsAction(sbRead, false));
    EXPECT_FALSE(Page().SettingsAction(sbWrite, false));
    EXPECT_TRUE(Page().SettingsAction(sbStandard, false));
    EXPECT_EQ(Page().SettingsWrite().Module, nullptr);
    // Standard brings the defaults back.
    SetVexa(kv::AnalogInputType(3), 4);
    SetVexa(kv::Out12vParam(1), 65);
    EXPECT_TRUE(Page().SettingsAction(sbStandard, true));
    // Standard puts input 3 back to mode 1 and the temperature back to 50.
    EXPECT_EQ(VexaInt(kv::AnalogInputType(3)), 1);
    EXPECT_EQ(VexaInt(kv::Out12vParam(1)), 50);
    ConnectVexa('I');
    EXPECT_TRUE(Page().SettingsAction(sbRead, false));
    const TPendingSettingsWrite W = Page().SettingsWrite();
    // Once connected, reading is allowed and the pending write targets the Vexa module's settings
    // section.
    EXPECT_EQ(W.Module, &Vexa());
    EXPECT_TRUE(W.Sections.Has(snVexaSettings));
}

}  // namespace
}  // namespace kestro::test
