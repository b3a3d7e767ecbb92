/*
 * Forwards a feature's access to actions, the main window, Gas ECU compatibility and command
 * wiring to the controller it was built with, and keeps the controller's logic from construction.
 */
#include "app/controller_feature.h"

#include "app/controller.h"

namespace kestro {

TControllerFeature::TControllerFeature(TController& Controller)
    : FController(Controller), FLogic(Controller.Logic()) {}

QAction* TControllerFeature::Action(const char* Name) const { return FController.Action(Name); }

ITarvoMainForm* TControllerFeature::Form() const { return FController.TarvoForm(); }

bool TControllerFeature::GasEcuCompatible() const { return FController.GasEcuCompatible(); }

void TControllerFeature::Connect(const char* Name, std::function<void()> Handler) {
    FController.Connect(Name, std::move(Handler));
}

}  // namespace kestro
