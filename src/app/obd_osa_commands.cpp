/*
 * Gates the OSA adaptation commands on the Gas ECU's release letter. OsaGasEcuRelease reads it
 * from the Kestro module's state, and OsaAvailable decides from it. Reset asks for confirmation
 * and runs OsaReset as a device command. UpdateOsaActions runs on each cyclic tick and sets the
 * Enable and Reset actions.
 */
#include "app/obd_osa_commands.h"

#include <QAction>

#include "app/common.h"
#include "app/controls.h"
#include "app/dialogs.h"
#include "app/logic.h"
#include "app/translator.h"
#include "app/waiting.h"
#include "core/adapter/adapter_module.h"
#include "core/adapter/osa.h"
#include "core/devices/manager.h"
#include "core/gasecu/kestro_module.h"
#include "core/gasecu/kestro_vars.h"
#include "core/model/block_codec.h"
#include "core/obd/obd_module.h"

namespace kestro {

// Returns empty when the device or the Kestro module is incompatible or the release variable is
// absent; the variable is read under the atomic section guard.
std::string OsaGasEcuRelease(TLogic& Logic) {
    TModuleKestro& K = Logic.ModuleKestro();
    if (!Logic.Manager().DeviceCompatible() || !K.ModuleCompatible()) return {};
    TAtomicSectionGuard Guard;
    const TVariable* V = K.UIState().VariableByName(kv::TestAppReleaseVersion);
    return V ? ReleaseLetter(V->Formatted()) : std::string();
}

TOBDOsaCommands::TOBDOsaCommands(TController& Controller) : TControllerFeature(Controller) {
    Connect("ActOBDAdaptReset", [this] { ActOBDAdaptResetExecute(); });
    FController.AddCyclicTarget(this);
}

TOBDOsaCommands::~TOBDOsaCommands() { FController.RemoveCyclicTarget(this); }

void TOBDOsaCommands::ActOBDAdaptResetExecute() {
    // Reset needs an authorized action as well as an available adaptation; either failing beeps.
    if (!FLogic.AuthorizedAction() || !OsaAvailable(OsaGasEcuRelease(FLogic))) return Beep();
    if (!Common().WarrantyYesNoQuestion(TrQ("Reset OSA adaptation?"))) return;
    TTimersStopped Stopped(FLogic, this);
    TWaitCursor Cursor;
    TModuleKestro& K = FLogic.ModuleKestro();
    if (!FLogic.Commands().Run([&K] { return OsaReset(K); })) Beep();
}

void TOBDOsaCommands::UpdateOsaActions() {
    const bool OffLine = FLogic.Manager().OffLineMode();
    // Off-line mode enables both commands without any device checks.
    bool Enabled = OffLine;
    if (!OffLine) {
        const TWindowViewType View = FController.GetWindowView();
        // The Pro window views count as having the function without a compatible adapter.
        const bool Pro = View == wvDevicePro_G || View == wvDevicePro_XDG;
        const bool Function =
            FLogic.ModuleOBD().Enabled() && (Pro || FLogic.ModuleAdapter().ModuleCompatible());
        Enabled = Function && OsaAvailable(OsaGasEcuRelease(FLogic));
    }
    // Hidden actions keep whatever enabled state they had.
    for (const char* Name : {"ActOBDAdaptEnable", "ActOBDAdaptReset"}) {
        QAction* A = Action(Name);
        // Hidden: the page is missing, or the adapter alone serves no Gas ECU.
        if (A->isVisible() && A->isEnabled() != Enabled) A->setEnabled(Enabled);
    }
}

}  // namespace kestro
