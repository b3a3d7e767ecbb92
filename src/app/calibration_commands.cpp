/*
 * Runs the calibration commands against the gas controller. The constructor ties four named
 * actions to handlers. Most handlers check device compatibility, and all of them check
 * authorization, beeping when a check fails; most then ask the user before anything is sent.
 * Device work runs through the logic's command runner while a TTimersStopped guard is held. What a
 * page must do afterwards comes from callbacks set on the object, and a missing model or abort
 * callback makes that command beep.
 */
#include "app/calibration_commands.h"

#include <chrono>

#include "app/common.h"
#include "app/controller.h"
#include "app/controls.h"
#include "app/dialogs.h"
#include "app/logic.h"
#include "app/translator.h"
#include "app/waiting.h"
#include "core/gasecu/kestro_module.h"
#include "core/gasecu/kestro_settings_file.h"
#include "core/gasecu/kestro_vars.h"

namespace kestro {

TCalibrationCommands::TCalibrationCommands(TController& Controller) : TControllerFeature(Controller) {
    // Only these four actions are connected here; DetermineCamshaftDivider is called directly.
    Connect("ActCalibrationSetModel", [this] { ActCalibrationSetModelExecute(); });
    Connect("ActCalibrationClearMapPetrol", [this] { ClearMap(false); });
    Connect("ActCalibrationClearMapGas", [this] { ClearMap(true); });
    Connect("ActCalibrationAbortAutoVerify", [this] { ActCalibrationAbortAutoVerifyExecute(); });
}

// After trimming, only 1 to 5 digits are accepted, so a sign, inner space or decimal point fails.
// For example, " 0800 " gives 800, while "0" and "70000" are refused. Rpm is written only on
// success.
bool TCalibrationCommands::ValidRpm(const QString& Text, int& Rpm) {
    const QString T = Text.trimmed();
    if (T.isEmpty() || T.size() > 5) return false;
    for (QChar C : T)
        if (C < '0' || C > '9') return false;
    const int N = T.toInt();
    if (N < 1 || N > 65535) return false;
    Rpm = N;
    return true;
}

void TCalibrationCommands::DetermineCamshaftDivider() {
    if (!FLogic.AuthorizedAction()) return Beep();
    if (!Common().YesNoQuestion(TrQ("Determine RPM divider?"))) return;
    auto* Value = dynamic_cast<TStringVariable*>(FLogic.UIState().VariableByName(kv::LocalCamshaftRpmValue));
    int Rpm = 0;
    // A missing or non-string variable is reported with the same warning as text that does not
    // parse.
    if (!Value || !ValidRpm(QString::fromStdString(Value->StringValue()), Rpm)) {
        Common().WarningMessage(TrQ("Incorrect actual RPM value"));
        return;
    }
    TTimersStopped Stopped(FLogic, this);
    TModuleKestro& K = FLogic.ModuleKestro();
    // The configuration is written first, then the RPM, then the divider action is started. Run's
    // false result only beeps; there is no message box.
    const bool Done = FLogic.Commands().Run([&] {
        K.WriteConfiguration(KestroConfigSections());
        K.SetRpmFromCamshaft(static_cast<std::uint16_t>(Rpm));
        return K.DoAction(doACT_APP_determineCamshaftRpmDivider);
    });
    if (!Done) Beep();
}

void TCalibrationCommands::ActCalibrationSetModelExecute() {
    // The page callback's bool result is ignored here.
    if (!GasEcuCompatible() || !FLogic.AuthorizedAction() || !FOnPageModelDoSetModel) return Beep();
    if (!Common().WarrantyYesNoQuestion(TrQ("Set model and clear GAS map?"))) return;
    TTimersStopped Stopped(FLogic, this);
    TWaitCursor Cursor;
    FOnPageModelDoSetModel();
}

bool TCalibrationCommands::ClearMap(bool Gas) {
    if (!GasEcuCompatible() || !FLogic.AuthorizedAction()) {
        Beep();
        return false;
    }
    if (!Common().WarrantyYesNoQuestion(Gas ? TrQ("Clear GAS map?") : TrQ("Clear PETROL map?"))) return false;
    bool Done;
    {
        // The guard and the wait cursor live only in this block, so the error box and the page's
        // callback run after both have ended.
        TTimersStopped Stopped(FLogic, this);
        TWaitCursor Cursor;
        Done = FLogic.Commands().Run(
            [&] { return FLogic.ModuleKestro().DoAction(Gas ? doACT_APP_clearMapGas : doACT_APP_clearMapPetrol); });
    }
    if (!Done) {
        Common().ErrorMessage(TrQ("Error while clearing the map."));
        return false;
    }
    // An unset callback is simply skipped, and the clearing still counts as done.
    const auto& After = Gas ? FOnPageMapAfterClearGasMap : FOnPageMapAfterClearPetrolMap;
    if (After) After();
    return true;
}

void TCalibrationCommands::ActCalibrationAbortAutoVerifyExecute() {
    if (!GasEcuCompatible() || !FLogic.AuthorizedAction() || !FOnAbortAutoVerification) return Beep();
    FOnAbortAutoVerification();
}

}  // namespace kestro
