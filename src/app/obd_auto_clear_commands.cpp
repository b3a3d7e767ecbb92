/*
 * Gates the auto-clear dialog command on one test: the device is off-line or the OBD module
 * reports itself compatible. The command emits DialogRequested only when that test passes, and
 * each cyclic tick copies the same test into the action's enabled state.
 */
#include "app/obd_auto_clear_commands.h"

#include <QAction>

#include "app/device_link.h"
#include "app/dialogs.h"
#include "app/logic.h"
#include "core/obd/obd_module.h"

namespace kestro {

TOBDAutoClearCommands::TOBDAutoClearCommands(TController& Controller) : TControllerFeature(Controller) {
    Connect("ActOBDAutoClearErrors", [this] { ShowDialog(); });
    FController.AddCyclicTarget(this);
}

TOBDAutoClearCommands::~TOBDAutoClearCommands() { FController.RemoveCyclicTarget(this); }

TModuleOBD& TOBDAutoClearCommands::OBD() const { return FLogic.ModuleOBD(); }

bool TOBDAutoClearCommands::Available() const { return FLogic.Device().OffLine() || OBD().ModuleCompatible(); }

void TOBDAutoClearCommands::ShowDialog() {
    if (!Available()) return Beep();
    emit DialogRequested();
}

void TOBDAutoClearCommands::CyclicUpdate() {
    QAction* Act = Action("ActOBDAutoClearErrors");
    const bool Enabled = Available();
    // Setting the state only when it differs keeps each tick from touching an action that is
    // already right.
    if (Act->isEnabled() != Enabled) Act->setEnabled(Enabled);
}

}  // namespace kestro
