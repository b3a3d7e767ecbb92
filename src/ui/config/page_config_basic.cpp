/*
 * Builds the Gas ECU's basic configuration page from a static row table, bound to the basic and
 * panel sections. Two checks registered on the binder guard particular choices. A cylinder count
 * of one or two, or RPM source 4, is refused with a warning unless no release is known or
 * ReleaseKnows accepts the connected release for G or D respectively. Each cycle, the hook shows
 * the ignition-system row and the camshaft-divider row only for the RPM source that uses each of
 * them. It also narrows the cylinder counts offered to the hardware's injector outputs whenever
 * that count changes.
 */
#include "ui/config/page_config_basic.h"

#include "ui_page_config_basic.h"

#include <QComboBox>
#include <QFormLayout>

#include "app/common.h"
#include "app/logic.h"
#include "app/translator.h"
#include "core/common/translation.h"
#include "core/model/block_codec.h"
#include "core/gasecu/kestro_vars.h"

namespace kestro {

namespace {

// Rows are grouped as on the form: the car, injectors, sensors, switching to gas, and back to
// petrol. A combo row takes fixed value/text pairs, or a named item list through ItemsFrom. A
// value row gives a range, with a step and decimals where it is not whole. Some rows are flagged
// CanDisable, and one carries a Since release letter for the binder. N_ marks the item texts for
// translation. As a worked range, the pressure delay runs 0 to 25500 in steps of 100, which is 256
// settings.
const TConfigRow BasicRows[] = {
    // The car.
    {.Variable = kv::ConfigFuelType, .Kind = cckCombo, .Items = {{1, N_("LPG")}, {2, N_("CNG")}}},
    {.Variable = kv::ConfigCylindersCount, .Kind = cckCombo, .Items = {{1}, {2}, {3}, {4}, {5}, {6}, {8}}},
    {.Variable = kv::OptionEngineTurbo, .Kind = cckCheck},
    {.Variable = kv::OptionEngineValvetronic, .Kind = cckCheck},
    {.Variable = kv::OptionEngineHemi, .Kind = cckCheck},
    {.Variable = kv::OptionEngineStartStop, .Kind = cckCheck},
    {.Variable = kv::ConfigRpmSource,
     .Kind = cckCombo,
     .Items = {{1, N_("Petrol injectors")}, {2, N_("Ignition")}, {3, N_("Weak signal")}, {4, N_("Camshaft sensor")}}},
    {.Variable = kv::ConfigIgnitionSystem,
     .Kind = cckCombo,
     .Items = {{1, N_("Coil per cylinder")}, {2, N_("DIS")}, {3, N_("Rev counter")}, {4, N_("Rev counter 2")}}},
    {.Variable = kv::CamshaftRpmDivider, .Min = 1, .Max = 16},
    // Injectors.
    {.Variable = kv::ConfigGasInjectors, .Kind = cckCombo, .ItemsFrom = ciInjectorTypes},
    {.Variable = kv::ConfigGasInjFullOpenTime, .Min = 0.5, .Max = 20, .Step = 0.05, .Decimals = 2},
    {.Variable = kv::ConfigInjectionSystem,
     .Kind = cckCombo,
     .Items = {{1, N_("Sequential")}, {2, N_("Semi-sequential")}, {3, N_("Full group")}, {4, N_("Other")}}},
    {.Variable = kv::OptionPetrolInjPlusControl, .Kind = cckCheck},
    {.Variable = kv::OptionMasterMode, .Kind = cckCheck, .Since = "D"},
    // Sensors.
    {.Variable = kv::ConfigPressureSensor, .Kind = cckCombo, .Items = {{1}, {2}, {3}, {4}}},
    {.Variable = kv::ConfigWorkingPressure, .Min = 0.5, .Max = 4, .Step = 0.05, .Decimals = 2},
    {.Variable = kv::ConfigMinimalPressure, .Min = 0, .Max = 3, .Step = 0.05, .Decimals = 2},
    {.Variable = kv::ConfigMinimalPressureDelay, .Min = 0, .Max = 25500, .Step = 100},
    {.Variable = kv::ConfigReducerTempSensor, .Kind = cckCombo, .ItemsFrom = ciReducerTempSensors},
    {.Variable = kv::ConfigGasLevelSensor, .Kind = cckCombo, .ItemsFrom = ciGasLevelSensors},
    {.Variable = kv::TankLevelInputType, .Kind = cckCombo, .Items = {{1}, {2}, {3}, {4}, {5}}},
    {.Variable = kv::PanelLowGasLevelIndicMethod, .Kind = cckCombo, .Items = {{1}, {2}, {3}}},
    // Switching to gas.
    {.Variable = kv::ConfigSwitchingTemp, .Min = 10, .Max = 70},
    {.Variable = kv::ConfigSwitchingRpm, .Min = 0, .Max = 5000, .Step = 50},
    {.Variable = kv::ConfigSwitchingDelay, .Min = 0, .Max = 600},
    {.Variable = kv::ConfigValveOpenTime, .Min = 0, .Max = 10000, .Step = 100},
    {.Variable = kv::ConfigCylinderSwitchTime, .Min = 0, .Max = 5000, .Step = 50},
    {.Variable = kv::ConfigFuelOverlapCycles, .Min = 0, .Max = 254, .CanDisable = true},
    {.Variable = kv::ConfigFuelOverlapTime, .Min = 0, .Max = 20, .Step = 0.1, .Decimals = 2},
    {.Variable = kv::OptionHotEngineStartOnGas, .Kind = cckCheck},
    // Back to petrol, and a cold engine.
    {.Variable = kv::ConfigPetrolSeqReturnTime, .Min = 0, .Max = 10000, .Step = 100, .CanDisable = true},
    {.Variable = kv::ConfigInjectorsHeatingTemp, .Min = -20, .Max = 60, .CanDisable = true},
    {.Variable = kv::ConfigMicroInjectionTime, .Min = 0.1, .Max = 5, .Step = 0.1, .Decimals = 2, .CanDisable = true},
};

// The controller's releases as the program names them to the user.
QString FromVersion(const char* Release) { return TrQ("This option is available from version:") + " 4.0" + Release; }

}  // namespace

// Gives the static table without an instance. The span covers every row.
std::span<const TConfigRow> TPageConfigBasic::Rows() { return BasicRows; }

// The page acts on two sections, basic and panel. Read, Write and Standard always affect both
// together.
TPageConfigBasic::TPageConfigBasic(TLogic& Logic, QWidget* Parent)
    : TConfigPage(Logic, Parent, {snAppBasic, snAppPanel}), ui(std::make_unique<Ui::TPageConfigBasicForm>()) {
    // setupUi must come first, because BindRows binds under ui->PnlPage and names the bindings
    // after the page.
    ui->setupUi(this);
    // Both checks capture this. The binder that holds them is owned by this page through its base.
    BindRows(*ui->PnlPage, BasicRows, [this](TConfigBinder& B) {
        B.SetCheck(kv::ConfigCylindersCount,
                   [this](int Count, const QString& Text) { return CheckCylinders(Count, Text); });
        B.SetCheck(kv::ConfigRpmSource,
                   [this](int Source, const QString& Text) { return CheckRpmSource(Source, Text); });
    });
    // Sets the two rows' visibility from the stored source before the first cyclic refresh runs.
    ShowRpmSourceRows();
}

TPageConfigBasic::~TPageConfigBasic() = default;

bool TPageConfigBasic::CheckCylinders(int Count, const QString& Text) {
    const std::string Rel = ConnectedRelease();
    // A count of three or more always passes. For example, a count of 2 with release "D" passes
    // only if ReleaseKnows("D", "G") is true; otherwise the user is warned and false is returned.
    if (Count > 2 || Rel.empty() || ReleaseKnows(Rel, "G")) return true;
    // Text is the chosen item's shown text, quoted in the warning together with the release it
    // needs.
    Common().WarningMessage(TrQ("Number of cylinders") + ": " + Text + "\n\n" + FromVersion("G"));
    return false;
}

bool TPageConfigBasic::CheckRpmSource(int Source, const QString& Text) {
    const std::string Rel = ConnectedRelease();
    // Sources 1 to 3 pass on any release; source 4 needs ReleaseKnows to accept D.
    if (Source < 4 || Rel.empty() || ReleaseKnows(Rel, "D")) return true;
    Common().WarningMessage(Text + "\n\n" + FromVersion("D"));
    return false;
}

// The ignition system matters only for the ignition signal, the divider only for the camshaft.
void TPageConfigBasic::ShowRpmSourceRows() {
    // The source numbers are the RpmSource combo values. Value 2 shows the ignition-system row and
    // value 4 shows the divider row, while 1 and 3 hide both.
    const int Source = FLogic.UIState().RequireVariable(kv::ConfigRpmSource).IntValue();
    ui->LayGrpRpm->setRowVisible(ui->CbConfigIgnitionSystem, Source == 2);
    ui->LayGrpRpm->setRowVisible(ui->EdCamshaftRpmDivider, Source == 4);
}

void TPageConfigBasic::PageCyclicValues() {
    // Visibility is redone every cycle, since a read, a standard reset or the user can change the
    // source.
    ShowRpmSourceRows();
    // The hardware's injector outputs bound the cylinder counts offered.
    TVariable* HW = FLogic.UIState().VariableByName(kv::SessionInjectorsCountHW);
    // A missing variable counts as 0, which lifts the restriction.
    const int Count = HW ? HW->IntValue() : 0;
    // The filter is rebuilt only when the count differs from the last one seen. The -1 start makes
    // the first cycle differ from the 0 that a missing variable gives.
    if (Count == FInjectorsCountHW) return;
    FInjectorsCountHW = Count;
    // For example, with 4 outputs the values 1 to 4 stay and 5, 6 and 8 drop out. A count of 0 or
    // below keeps all seven items.
    Binder().RestrictItems(kv::ConfigCylindersCount, [Count](int Value) { return Count <= 0 || Value <= Count; });
}

}  // namespace kestro
