/*
 * Carries out the window's diagnostic commands: reading and clearing the gas ECU's trouble codes
 * and freeze frames, opening the diagnostic settings, and the hidden fuel switch. Each device
 * exchange goes through the command service's Run, which waits for the result while the window
 * keeps painting. The timers stay stopped and a wait cursor shows for that time. After a read or a
 * clear, a ValuesChanged event is raised so the views show the new codes.
 */
#include "app/diagnostics_commands.h"

#include <chrono>

#include "app/common.h"
#include "app/controller.h"
#include "app/controls.h"
#include "app/dialogs.h"
#include "app/logic.h"
#include "app/translator.h"
#include "app/waiting.h"
#include "core/devices/manager.h"
#include "core/gasecu/kestro_module.h"
#include "core/gasecu/kestro_vars.h"

namespace kestro {

TDiagnosticsCommands::TDiagnosticsCommands(TController& Controller) : TControllerFeature(Controller) {
    Connect("ActDiagnosticReadErrors", [this] { ActDiagnosticReadErrorsExecute(); });
    Connect("ActDiagnosticClearErrors", [this] { ActDiagnosticClearErrorsExecute(); });
    Connect("ActDiagnosticErrorSettings", [this] { ActDiagnosticErrorSettingsExecute(); });
    Connect("ActHiddenSwitchFuel", [this] { PanelSwitchMouseDown(true); });
}

// Picks the action from the module's system state; Hard picks the immediate variant. In state 1,
// an empty release or one that sorts below "E" as a string (so "D9") always goes to petrol at
// once. Otherwise SwitchOn sets the direction: release "E1" with SwitchOn false and Hard false
// gives toGasWithConditions. Unknown states go to petrol at once.
int TDiagnosticsCommands::FuelSwitchAction(int SystemState, const std::string& Release, bool SwitchOn, bool Hard) {
    switch (SystemState) {
        case 1:
            if (Release.empty() || Release < "E") return doACT_APP_toPetrolImmediately;
            if (SwitchOn) return Hard ? doACT_APP_toPetrolImmediately : doACT_APP_toPetrolSequentially;
            return Hard ? doACT_APP_toGasImmediately : doACT_APP_toGasWithConditions;
        case 2: return doACT_APP_toGasImmediately;
        case 3: return Hard ? doACT_APP_toGasImmediately : doACT_APP_toGasWithConditions;
        case 4:
        case 5: return Hard ? doACT_APP_toPetrolImmediately : doACT_APP_toPetrolSequentially;
        default: return doACT_APP_toPetrolImmediately;
    }
}

void TDiagnosticsCommands::PanelSwitchMouseDown(bool Hard) {
    if (!GasEcuCompatible()) return Beep();
    TModuleKestro& K = FLogic.ModuleKestro();
    int State = 0;
    bool SwitchOn = false;
    {
        // Both values are read under one guard so they agree with each other; a missing variable
        // leaves state 0, which maps to petrol immediately.
        TAtomicSectionGuard Guard;
        if (TVariable* V = K.UIState().VariableByName(kv::RealSystemState)) State = V->IntValue();
        if (TVariable* V = K.UIState().VariableByName(kv::RealSwitchOn)) SwitchOn = V->IntValue() != 0;
    }
    const int Act = FuelSwitchAction(State, K.Release(), SwitchOn, Hard);
    if (!FLogic.Commands().Run([&] { return K.DoAction(Act); })) Beep();
}

void TDiagnosticsCommands::ActDiagnosticReadErrorsExecute() {
    if (!GasEcuCompatible() || !FLogic.AuthorizedAction()) return Beep();
    {
        TTimersStopped Stopped(FLogic, this);
        TWaitCursor Cursor;
        FLogic.Commands().Run([this] {
            FLogic.ModuleKestro().ReadActualEepromErrors();
            FLogic.ModuleKestro().GetFreezeFrames();
        });
    }
    FLogic.Manager().RaiseEvent(TDeviceEvent::ValuesChanged);
    if (Form()) Form()->ChangePage("PageDiagnosticCodes", Action("ActDiagnosticCodes"), true);
}

bool TDiagnosticsCommands::ActDiagnosticClearErrorsExecute() {
    TModuleKestro& K = FLogic.ModuleKestro();
    if (!GasEcuCompatible() || !FLogic.AuthorizedAction() || K.WorkTypeGasInjsEfficiencyTestActive()) {
        Beep();
        return false;
    }
    if (!Common().WarrantyYesNoQuestion(TrQ("Clear diagnostic codes?"))) return false;
    bool Done;
    {
        TTimersStopped Stopped(FLogic, this);
        TWaitCursor Cursor;
        Done = FLogic.Commands().Run([&] {
            if (!K.DoAction(doACT_APP_clearAllErrors)) return false;
            // A failed clear returns false before any read-back; otherwise the codes are read 100
            // ms after the clear.
            TDeviceCommands::Pause(std::chrono::milliseconds(100));
            K.ReadActualEepromErrors();
            K.GetFreezeFrames();
            return true;
        });
    }
    FLogic.Manager().RaiseEvent(TDeviceEvent::ValuesChanged);
    if (!Done) Common().ErrorMessage(TrQ("Error while clearing diagnostic codes."));
    return Done;
}

void TDiagnosticsCommands::ActDiagnosticErrorSettingsExecute() {
    if (!FOnShowDiagnosticSettings || FLogic.ModuleKestro().WorkTypeGasInjsEfficiencyTestActive()) return Beep();
    FOnShowDiagnosticSettings();
}

}  // namespace kestro
