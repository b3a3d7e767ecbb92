#include "ui/config/page_config_strategies.h"

#include "ui_page_config_strategies.h"

#include "app/logic.h"

namespace kestro {

namespace {

const TConfigRow StrategyRows[] = {
    // Cut-off.
    {.Variable = "ConfigCutOffPressLettingOff", .Min = 0.5, .Max = 4, .Step = 0.1, .Decimals = 2, .CanDisable = true},
    {.Variable = "ConfigCutOffEnrichTg", .Min = 0.1, .Max = 20, .Step = 0.1, .Decimals = 2, .CanDisable = true},
    {.Variable = "ConfigCutOffEnrichRpm", .Min = 0, .Max = 8000, .Step = 100},
    {.Variable = "ConfigAutoRetLongCutOffTime", .Min = 0, .Max = 60000, .Step = 500, .CanDisable = true},
    {.Variable = "ConfigAutoRetLongCutOffCylTime", .Min = 0, .Max = 5000, .Step = 50},
    // Petrol added at high load.
    {.Variable = "ConfigPetrolAddRpmMin", .Min = 500, .Max = 8000, .Step = 100, .CanDisable = true},
    {.Variable = "ConfigPetrolAddRpmMax", .Min = 500, .Max = 10000, .Step = 100},
    {.Variable = "ConfigPetrolAddTbMin", .Min = 0, .Max = 40, .Step = 0.5, .Decimals = 2},
    {.Variable = "ConfigPetrolAddTbValue", .Min = 0, .Max = 20, .Step = 0.1, .Decimals = 2},
    {.Variable = "ConfigPetrolAddPetrolTimeDiv", .Min = 0, .Max = 10},
    // Automatic return to petrol.
    {.Variable = "OptionStrategiesActive", .Kind = cckCheck},
    {.Variable = "ConfigAutoRetRpmMin", .Min = 0, .Max = 3000, .Step = 50, .CanDisable = true},
    {.Variable = "ConfigAutoRetRpmMax", .Min = 1000, .Max = 10000, .Step = 100, .CanDisable = true},
    {.Variable = "ConfigAutoRetTbMax", .Min = 1, .Max = 40, .Step = 0.5, .Decimals = 2, .CanDisable = true},
    {.Variable = "ConfigAutoRetLoadTbMax", .Min = 1, .Max = 100, .CanDisable = true},
    {.Variable = "ConfigAutoRetLoadEngineMax", .Min = 1, .Max = 100, .CanDisable = true},
    {.Variable = "ConfigAutoRetPcolMin", .Min = 0.05, .Max = 2.54, .Step = 0.05, .Decimals = 2, .CanDisable = true},
    {.Variable = "ConfigAutoRetTgasMin", .Min = -30, .Max = 60, .CanDisable = true},
    {.Variable = "ConfigAutoRetTredMin", .Min = -30, .Max = 80, .CanDisable = true},
    // Injection time limits.
    {.Variable = "ConfigMinInjectionTime", .Min = 0.5, .Max = 10, .Step = 0.1, .Decimals = 2, .CanDisable = true},
    {.Variable = "ConfigMaxInjectionTime", .Min = 5, .Max = 100, .Step = 0.5, .Decimals = 2, .CanDisable = true},
    // Acceleration.
    {.Variable = "ConfigAccelerationCorrect", .Min = -50, .Max = 50},
    {.Variable = "ConfigAccelerationAggressiveness", .Min = 0, .Max = 10},
    {.Variable = "OptionAccelTbRpmCorrectEnabled", .Kind = cckCheck},
    {.Variable = "AccelTbRpmCorrect", .Min = -50, .Max = 50},
    {.Variable = "AccelTbRpmAggressiv", .Min = 0, .Max = 100},
    {.Variable = "AccelTbRpmPeriod", .Min = 0, .Max = 100},
    // Injection system.
    {.Variable = "ConfigInjectionSystemCorr", .Min = -50, .Max = 50},
    {.Variable = "OptionAdvInjSysChangesSensing", .Kind = cckCheck, .Since = "C"},
    {.Variable = "OptionSemiSeqGasControl", .Kind = cckCheck},
    {.Variable = "ConfigNumberOfShiftedIgnitions", .Min = 0, .Max = 254, .CanDisable = true},
    {.Variable = "OptionPollPetrolReadingsEnabled", .Kind = cckCheck, .Since = "C"},
    {.Variable = "ConfigPollPetrolReadingsFilter", .Min = 0, .Max = 20},
    // Gas injection timed from the RPM rather than from the petrol injectors.
    {.Variable = "OptionDriveGasInjFromRpmEnabled", .Kind = cckCheck},
    {.Variable = "GasInjFromRpmInterval", .Min = 0, .Max = 100},
    {.Variable = "GasInjFromRpmHysteresis", .Min = 0, .Max = 100},
    {.Variable = "GasInjFromRpmMaxTime", .Min = 0, .Max = 255},
    {.Variable = "OptionDriveGasInjFromRpmLastTime", .Kind = cckCheck},
    {.Variable = "OptionDriveGasInjFromRpmMapCorrs", .Kind = cckCheck},
    {.Variable = "OptionAutoConfigDriveGasInjFromRpm", .Kind = cckCheck},
    // Corrections.
    {.Variable = "OptionPsysCorrActive", .Kind = cckCheck},
    {.Variable = "OptionTgasCorrActive", .Kind = cckCheck},
    {.Variable = "OptionTredCorrActive", .Kind = cckCheck},
    {.Variable = "OptionCorrsMapActive", .Kind = cckCheck},
};

}  // namespace

std::span<const TConfigRow> TPageConfigStrategies::Rows() { return StrategyRows; }

TPageConfigStrategies::TPageConfigStrategies(TLogic& Logic, QWidget* Parent)
    : TConfigPage(Logic, Parent, {snAppStrategies, snAppConfExtd, snAppCalibrCorrsMap}),
      ui(std::make_unique<Ui::TPageConfigStrategiesForm>()) {
    ui->setupUi(this);
    BindRows(*ui->PnlPage, StrategyRows);
}

TPageConfigStrategies::~TPageConfigStrategies() = default;

}  // namespace kestro
