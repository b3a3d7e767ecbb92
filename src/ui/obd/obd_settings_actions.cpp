/*
 * Shared settings-button and auto-save helpers for the OBD pages. Each does nothing unless the OBD
 * module is compatible. Read and Write of the given sections run as commands. A flag is set with
 * change monitoring switched off.
 */
#include "ui/obd/obd_settings_actions.h"

#include "app/logic.h"
#include "core/common/scope_exit.h"
#include "core/obd/obd_module.h"

namespace kestro {

bool ObdSettingsAction(TLogic& Logic, TModuleOBD& Obd, const TSectionNames& Sections, TSettingsButton Button,
                       bool Perform) {
    if (!Obd.ModuleCompatible()) return false;
    // Perform false only asks whether the button is available, and compatibility alone decides
    // that.
    if (!Perform) return true;
    switch (Button) {
        case sbRead: return Logic.Commands().Run([&Obd, Sections] { return Obd.ReadConfig(Sections); });
        case sbWrite: return Logic.Commands().Run([&Obd, Sections] { return Obd.WriteConfig(Sections); });
        case sbStandard: Logic.SetStandardSettings(Sections); return true;
    }
    return false;
}

void SetFlagWrittenAtOnce(TLogic& Logic, TVariable& Flag, bool On) {
    // The monitoring state is captured before it is switched off, and the scope guard puts it back
    // on every exit path.
    TScopeExit Restore(
        [&Logic, Monitor = Logic.UIState().MonitorChanges()] { Logic.UIState().SetMonitorChanges(Monitor); });
    Logic.UIState().SetMonitorChanges(false);
    TAtomicSectionGuard Guard;
    Flag.SetIntValue(On ? 1 : 0);
}

TPendingSettingsWrite ObdSettingsWrite(TModuleOBD& Obd, const TSectionNames& Sections) {
    if (!Obd.ModuleCompatible()) return {};
    return {&Obd, Sections};
}

}  // namespace kestro
