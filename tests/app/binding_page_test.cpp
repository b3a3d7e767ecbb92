// A small page with one control of each adapted kind, bound to Gas ECU settings the way pages
// bind them: device values reach the controls, user edits reach the device state.

#include "binding_fixture.h"

#include <QStackedWidget>

namespace kestro {
namespace {

// Builds one page with a control of each adapted kind, bound to Gas ECU config variables.
// FromDevice runs the copy from the device state and the page refresh in the order a page uses
// them.
class BindingPageTest : public test::TLogicFixture {
protected:
    BindingPageTest() {
        // Content is named "PageBasic" and sits in a stacked widget; the first test expects its
        // controls' bindings to take "PageBasic" as their category, not the outer page's
        // "PageTest".
        auto* Stack = new QStackedWidget(&Page);
        Content = new QWidget;
        Content->setObjectName("PageBasic");
        Stack->addWidget(Content);

        Cylinders = Add<QComboBox>("CmbCylinders");
        for (int N : {3, 4, 5, 6, 8}) Cylinders->addItem(QString::number(N));
        // Items 3, 4, 5, 6, 8 map item index to value through the array, with 4 as the default.
        // Device value 6 shows index 3, and a user choice of index 4 stores 8.
        Logic.Bind(Var("ConfigCylindersCount"), Cylinders, "", "OnChange", {boReadWrite, boIntArray}, "ItemIndex")
            .SetArray({3, 4, 5, 6, 8}, 4);
        // A second binding on the same control is accepted because it targets the hint, not the
        // value.
        Logic.Bind(Var("ConfigCylindersCount"), Cylinders, "", "", {boReadOnly, boVarHint}, "Hint");

        Systems = Add<QListWidget>("LbInjectionSystem");
        Systems->addItems({"0", "1", "2", "3"});
        Logic.Bind(Var("ConfigInjectionSystem"), Systems, "", "OnChange", {boReadWrite, boIntValue}, "ItemIndex");

        Rpm = Add<QSpinBox>("UdSwitchingRpm");
        Rpm->setRange(0, 10000);
        // The spin box uses the "OnClick" up/down event, which is accepted with boIntValue.
        Logic.Bind(Var("ConfigSwitchingRpm"), Rpm, "", "OnClick", {boReadWrite, boIntValue}, "Position");
        RpmUnit = Add<QLabel>("LblSwitchingRpmUnit");
        Logic.Bind(Var("ConfigSwitchingRpm"), RpmUnit, "", "", {boReadOnly, boVarUnit}, "Caption");

        Pressure = Add<QDoubleSpinBox>("EdWorkingPressure");
        Pressure->setRange(0, 10);
        Logic.Bind(Var("ConfigWorkingPressure"), Pressure, "", "OnChange", {boReadWrite, boDoubleValue}, "Value");

        Delay = Add<QSlider>("TbSwitchingDelay");
        Delay->setRange(0, 100);
        Logic.Bind(Var("ConfigSwitchingDelay"), Delay, "", "OnChange", {boReadWrite, boIntValue}, "Position");

        Valve = Add<QProgressBar>("PbValveOpenTime");
        Valve->setRange(0, 5000);
        // ConfigValveOpenTime gets three read-only bindings (progress bar, line edit, group box
        // title); the unbinding test counts exactly these three.
        Logic.Bind(Var("ConfigValveOpenTime"), Valve, "", "", {boReadOnly, boIntValue}, "Position");

        Formatted = Add<QLineEdit>("EdValveOpenTime");
        Logic.Bind(Var("ConfigValveOpenTime"), Formatted, "", "", {boReadOnly, boFormatted}, "Text");
        Caption = Add<QGroupBox>("GbValve");
        Logic.Bind(Var("ConfigValveOpenTime"), Caption, "", "", {boReadOnly, boFormatted}, "Caption");
        Button = Add<QPushButton>("BtnFuelType");
        Logic.Bind(Var("ConfigFuelType"), Button, "", "", {boReadOnly, boFormatted}, "Caption");

        Option = Add<QCheckBox>("ChkBasicOption");
        Logic.Bind(Var("ConfigBasicBitOptions"), Option, "", "OnClick", {boReadWrite, boBoolValue}, "Checked");
        Fuel = Add<QRadioButton>("RbFuelType");
        Logic.Bind(Var("ConfigFuelType"), Fuel, "", "OnClick", {boReadWrite, boIntValue}, "Checked");
        Tool = Add<QToolButton>("TbOverlap");
        // A tool button only holds a checked state when it is checkable.
        Tool->setCheckable(true);
        Logic.Bind(Var("ConfigFuelOverlapCycles"), Tool, "", "", {boReadOnly, boIntValue}, "Checked");
    }

    template <class W>
    W* Add(const char* Name) {
        // Controls are parented to Content, not Page, so they take its category and
        // UnbindControls(Content) reaches all of them.
        auto* Widget = new W(Content);
        Widget->setObjectName(Name);
        return Widget;
    }

    void FromDevice() {
        // Copies the basic section from device state into the UI state and marks its bindings; the
        // second step refreshes only the "PageBasic" category.
        Logic.CopyFromDevState(snAppBasic, {vcopyReadOnly, vcopyWriteOnly, vcopyRefreshBindings});
        Logic.ProcessBindingEvents("PageBasic");
    }

    QWidget* Content;
    QComboBox* Cylinders;
    QListWidget* Systems;
    QSpinBox* Rpm;
    QLabel* RpmUnit;
    QDoubleSpinBox* Pressure;
    QSlider* Delay;
    QProgressBar* Valve;
    QLineEdit* Formatted;
    QGroupBox* Caption;
    QPushButton* Button;
    QCheckBox* Option;
    QRadioButton* Fuel;
    QToolButton* Tool;
};

TEST_F(BindingPageTest, DeviceValuesReachEveryControl) {
    for (const auto& B : Logic.BindingsOfControl(Rpm)) EXPECT_EQ(B->Category(), "PageBasic");
    // Device values only reach the controls after FromDevice; setting them alone changes nothing
    // on the page.
    DevVar("ConfigCylindersCount").SetIntValue(6);
    DevVar("ConfigInjectionSystem").SetIntValue(2);
    DevVar("ConfigSwitchingRpm").SetIntValue(1500);
    DevVar("ConfigWorkingPressure").SetDoubleValue(1.25);
    DevVar("ConfigSwitchingDelay").SetIntValue(30);
    DevVar("ConfigValveOpenTime").SetIntValue(2100);
    DevVar("ConfigFuelType").SetIntValue(1);
    DevVar("ConfigBasicBitOptions").SetIntValue(1);
    DevVar("ConfigFuelOverlapCycles").SetIntValue(0);
    FromDevice();

    // 6 is at index 3 of {3, 4, 5, 6, 8}.
    EXPECT_EQ(Cylinders->currentIndex(), 3);
    EXPECT_EQ(Systems->currentRow(), 2);
    EXPECT_EQ(Rpm->value(), 1500);
    EXPECT_EQ(RpmUnit->text(), "[r/min]");
    // Compared with the UI variable's value rather than the literal written to the device.
    EXPECT_DOUBLE_EQ(Pressure->value(), Var("ConfigWorkingPressure").DoubleValue());
    EXPECT_EQ(Delay->value(), 30);
    EXPECT_EQ(Valve->value(), 2100);
    EXPECT_EQ(Formatted->text().toStdString(), Var("ConfigValveOpenTime").Formatted());
    EXPECT_EQ(Caption->title(), Formatted->text());
    EXPECT_EQ(Button->text().toStdString(), Var("ConfigFuelType").Formatted());
    EXPECT_TRUE(Option->isChecked());
    EXPECT_TRUE(Fuel->isChecked());
    EXPECT_FALSE(Tool->isChecked());
    // A refresh from the device must not mark the UI state as modified.
    EXPECT_FALSE(Logic.UIState().Modified());
}

TEST_F(BindingPageTest, UserEditsReachTheDeviceState) {
    FromDevice();
    // setCurrentIndex does not emit activated, so the user's signal is emitted by hand.
    Cylinders->setCurrentIndex(4);
    emit Cylinders->activated(4);
    Systems->setCurrentRow(3);
    Rpm->setValue(2200);
    Pressure->setValue(1.5);
    Delay->setValue(12);
    // The starting checked state comes from whatever the device state held, so the stored value is
    // compared with isChecked.
    Option->click();
    EXPECT_TRUE(Logic.UIState().Modified());

    // Copies the edited UI values back into the device state for the basic section.
    Logic.UIState().CopyToDevState(SectionText(snAppBasic), {vcopyReadOnly, vcopyWriteOnly});
    // Index 4 of the cylinder table is 8.
    EXPECT_EQ(DevVar("ConfigCylindersCount").IntValue(), 8);
    EXPECT_EQ(DevVar("ConfigInjectionSystem").IntValue(), 3);
    EXPECT_EQ(DevVar("ConfigSwitchingRpm").IntValue(), 2200);
    EXPECT_DOUBLE_EQ(DevVar("ConfigWorkingPressure").DoubleValue(), Var("ConfigWorkingPressure").DoubleValue());
    EXPECT_EQ(DevVar("ConfigSwitchingDelay").IntValue(), 12);
    EXPECT_EQ(DevVar("ConfigBasicBitOptions").IntValue() != 0, Option->isChecked());

    // The other controls of an edited variable follow at the next refresh.
    Logic.ProcessBindingEvents(std::string());
    // Value 8 maps back to index 4, so the refresh leaves the edited combo where the user put it.
    EXPECT_EQ(Cylinders->currentIndex(), 4);
}

TEST_F(BindingPageTest, ClosingThePageUnbindsIt) {
    const int Before = static_cast<int>(Logic.BindingsOf(Var("ConfigValveOpenTime")).size());
    // The progress bar, line edit and group box bindings.
    ASSERT_EQ(Before, 3);
    Logic.UnbindControls(Content);
    EXPECT_TRUE(Logic.BindingsOf(Var("ConfigValveOpenTime")).empty());
    Rpm->setValue(4000);
    // After unbinding, a change on the spin box neither writes the variable nor marks the UI
    // state.
    EXPECT_NE(Var("ConfigSwitchingRpm").IntValue(), 4000);
    EXPECT_FALSE(Logic.UIState().Modified());
}

}  // namespace
}  // namespace kestro
