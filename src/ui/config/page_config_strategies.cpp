/*
 * Builds the Gas ECU's strategies page from a static row table and binds it to three sections at
 * once: strategies, extended configuration and the calibration corrections map. It registers no
 * value checks and adds no cyclic work of its own. Reading, writing, resetting to standard and
 * refreshing therefore all run through the shared configuration page base. Even so, the controls
 * still follow the connected release through UpdateGUIToHardware.
 */
#include "ui/config/page_config_strategies.h"

#include "ui_page_config_strategies.h"

#include "app/logic.h"
#include "core/gasecu/kestro_vars.h"

namespace kestro {

namespace {

// Rows follow the form's groups: cut-off, petrol added at high load, automatic return to petrol,
// injection-time limits, acceleration, injection system, gas injection timed from the RPM, and
// corrections. Many value rows, mostly in the cut-off and return-to-petrol groups, carry
// CanDisable. Two check rows carry Since "C" for the binder's release handling. The check rows
// have no range. The value rows give their own minimum, maximum, step and decimals, which default
// where left out. As a worked range, the long cut-off time runs 0 to 60000 in steps of 500, which
// is 121 settings.
const TConfigRow StrategyRows[] = {
    // Cut-off.
    {.Variable = kv::ConfigCutOffPressLettingOff, .Min = 0.5, .Max = 4, .Step = 0.1, .Decimals = 2, .CanDisable = true},
    {.Variable = kv::ConfigCutOffEnrichTg, .Min = 0.1, .Max = 20, .Step = 0.1, .Decimals = 2, .CanDisable = true},
    {.Variable = kv::ConfigCutOffEnrichRpm, .Min = 0, .Max = 8000, .Step = 100},
    {.Variable = kv::ConfigAutoRetLongCutOffTime, .Min = 0, .Max = 60000, .Step = 500, .CanDisable = true},
    {.Variable = kv::ConfigAutoRetLongCutOffCylTime, .Min = 0, .Max = 5000, .Step = 50},
    // Petrol added at high load.
    {.Variable = kv::ConfigPetrolAddRpmMin, .Min = 500, .Max = 8000, .Step = 100, .CanDisable = true},
    {.Variable = kv::ConfigPetrolAddRpmMax, .Min = 500, .Max = 10000, .Step = 100},
    {.Variable = kv::ConfigPetrolAddTbMin, .Min = 0, .Max = 40, .Step = 0.5, .Decimals = 2},
    {.Variable = kv::ConfigPetrolAddTbValue, .Min = 0, .Max = 20, .Step = 0.1, .Decimals = 2},
    {.Variable = kv::ConfigPetrolAddPetrolTimeDiv, .Min = 0, .Max = 10},
    // Automatic return to petrol.
    {.Variable = kv::OptionStrategiesActive, .Kind = cckCheck},
    {.Variable = kv::ConfigAutoRetRpmMin, .Min = 0, .Max = 3000, .Step = 50, .CanDisable = true},
    {.Variable = kv::ConfigAutoRetRpmMax, .Min = 1000, .Max = 10000, .Step = 100, .CanDisable = true},
    {.Variable = kv::ConfigAutoRetTbMax, .Min = 1, .Max = 40, .Step = 0.5, .Decimals = 2, .CanDisable = true},
    {.Variable = kv::ConfigAutoRetLoadTbMax, .Min = 1, .Max = 100, .CanDisable = true},
    {.Variable = kv::ConfigAutoRetLoadEngineMax, .Min = 1, .Max = 100, .CanDisable = true},
    {.Variable = kv::ConfigAutoRetPcolMin, .Min = 0.05, .Max = 2.54, .Step = 0.05, .Decimals = 2, .CanDisable = true},
    {.Variable = kv::ConfigAutoRetTgasMin, .Min = -30, .Max = 60, .CanDisable = true},
    {.Variable = kv::ConfigAutoRetTredMin, .Min = -30, .Max = 80, .CanDisable = true},
    // Injection time limits.
    {.Variable = kv::ConfigMinInjectionTime, .Min = 0.5, .Max = 10, .Step = 0.1, .Decimals = 2, .CanDisable = true},
    {.Variable = kv::ConfigMaxInjectionTime, .Min = 5, .Max = 100, .Step = 0.5, .Decimals = 2, .CanDisable = true},
    // Acceleration.
    {.Variable = kv::ConfigAccelerationCorrect, .Min = -50, .Max = 50},
    {.Variable = kv::ConfigAccelerationAggressiveness, .Min = 0, .Max = 10},
    {.Variable = kv::OptionAccelTbRpmCorrectEnabled, .Kind = cckCheck},
    {.Variable = kv::AccelTbRpmCorrect, .Min = -50, .Max = 50},
    {.Variable = kv::AccelTbRpmAggressiv, .Min = 0, .Max = 100},
    {.Variable = kv::AccelTbRpmPeriod, .Min = 0, .Max = 100},
    // Injection system.
    {.Variable = kv::ConfigInjectionSystemCorr, .Min = -50, .Max = 50},
    {.Variable = kv::OptionAdvInjSysChangesSensing, .Kind = cckCheck, .Since = "C"},
    {.Variable = kv::OptionSemiSeqGasControl, .Kind = cckCheck},
    {.Variable = kv::ConfigNumberOfShiftedIgnitions, .Min = 0, .Max = 254, .CanDisable = true},
    {.Variable = kv::OptionPollPetrolReadingsEnabled, .Kind = cckCheck, .Since = "C"},
    {.Variable = kv::ConfigPollPetrolReadingsFilter, .Min = 0, .Max = 20},
    // Gas injection timed from the RPM rather than from the petrol injectors.
    {.Variable = kv::OptionDriveGasInjFromRpmEnabled, .Kind = cckCheck},
    {.Variable = kv::GasInjFromRpmInterval, .Min = 0, .Max = 100},
    {.Variable = kv::GasInjFromRpmHysteresis, .Min = 0, .Max = 100},
    {.Variable = kv::GasInjFromRpmMaxTime, .Min = 0, .Max = 255},
    {.Variable = kv::OptionDriveGasInjFromRpmLastTime, .Kind = cckCheck},
    {.Variable = kv::OptionDriveGasInjFromRpmMapCorrs, .Kind = cckCheck},
    {.Variable = kv::OptionAutoConfigDriveGasInjFromRpm, .Kind = cckCheck},
    // Corrections.
    {.Variable = kv::OptionPsysCorrActive, .Kind = cckCheck},
    {.Variable = kv::OptionTgasCorrActive, .Kind = cckCheck},
    {.Variable = kv::OptionTredCorrActive, .Kind = cckCheck},
    {.Variable = kv::OptionCorrsMapActive, .Kind = cckCheck},
};

}  // namespace

// Returns the whole static table as a span, without needing a page instance.
std::span<const TConfigRow> TPageConfigStrategies::Rows() { return StrategyRows; }

// The three sections travel together. Write sends all of them, and Standard resets all of them.
TPageConfigStrategies::TPageConfigStrategies(TLogic& Logic, QWidget* Parent)
    : TConfigPage(Logic, Parent, {snAppStrategies, snAppConfExtd, snAppCalibrCorrsMap}),
      ui(std::make_unique<Ui::TPageConfigStrategiesForm>()) {
    // setupUi must run before BindRows, because the rows are bound under ui->PnlPage and the
    // page's name.
    ui->setupUi(this);
    // No Prepare function is given, so the binder holds no value checks for this page.
    BindRows(*ui->PnlPage, StrategyRows);
}

TPageConfigStrategies::~TPageConfigStrategies() = default;

}  // namespace kestro
