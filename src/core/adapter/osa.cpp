/*
 * Links the OBD settings to the Gas ECU's learned adaptation tables. Reading fetches the settings
 * block and, on a release with the adaptation, both tables. Writing compares the two correction
 * flags before and after the write and clears both tables through the Gas ECU when
 * OsaTablesMustBeCleared says so.
 */
#include "core/adapter/osa.h"

#include "core/gasecu/kestro_module.h"
#include "core/obd/obd_module.h"
#include "core/obd/obd_vars.h"

namespace kestro {

namespace {

TOsaFlags UIFlags(TModuleOBD& Obd) {
    TUIStateOBD& S = Obd.UIState();
    TAtomicSectionGuard Guard;
    return {S.Var(kv::OBDConfig_1_EE_isCorrectionsInverted.Name).IntValue() != 0,
            S.Var(kv::OBDConfig_1_EE_isAdaptControlLtFt.Name).IntValue() != 0};
}

}  // namespace

bool OsaReadSettings(TModuleOBD& Obd, TModuleKestro& Kestro) {
    bool Ok = Obd.ReadConfig(TSectionNames{snOBDSettings});
    if (OsaAvailable(Kestro.Release())) {
        // The call comes before "&& Ok", so the second table is still read after an earlier
        // failure.
        Ok = Kestro.ReadOBDAdaptTable(1) && Ok;
        Ok = Kestro.ReadOBDAdaptTable(2) && Ok;
    }
    return Ok;
}

TOsaWriteResult OsaWriteSettings(TModuleOBD& Obd, TModuleKestro& Kestro) {
    TOsaWriteResult R;
    // Flags and carrier are captured before the write so they can be compared with the flags read
    // after it.
    const TOsaFlags Before = UIFlags(Obd);
    const int Carrier = Obd.GetDevStateValue_Config1EE();
    R.Written = Obd.WriteConfig(TSectionNames{snOBDSettings});
    R.ClearRequired = OsaTablesMustBeCleared(Before, Carrier, R.Written, UIFlags(Obd));
    if (R.ClearRequired) R.TablesCleared = OsaReset(Kestro);
    return R;
}

bool OsaReset(TModuleKestro& Kestro) {
    // Both actions are sent even when the first one fails.
    const bool B1 = Kestro.DoAction(doACT_APP_clearOBDAdaptTableB1);
    const bool B2 = Kestro.DoAction(doACT_APP_clearOBDAdaptTableB2);
    return B1 && B2;
}

}  // namespace kestro
