#pragma once

#include <string>

#include "app/controller.h"
#include "app/controller_feature.h"

namespace kestro {

class TLogic;

// The Gas ECU's application release letter, upper-cased, as its identity told it; empty without
// a compatible Gas ECU. What the adaptation's page and commands are gated by.
std::string OsaGasEcuRelease(TLogic& Logic);

// The adaptation's commands: "Enable" (its box is bound to the setting; the command itself only
// follows what may be done) and "Reset", which empties the Gas ECU's two adaptation tables. The
// page itself opens through its record.
class TOBDOsaCommands : public TControllerFeature, public ICyclicTarget {
public:
    explicit TOBDOsaCommands(TController& Controller);
    ~TOBDOsaCommands() override;

    void ActOBDAdaptResetExecute();
    // "Enable" and "Reset" follow the OBD function and the Gas ECU's release; run on every tick.
    void UpdateOsaActions();
    void CyclicUpdate() override { UpdateOsaActions(); }
};

}  // namespace kestro
