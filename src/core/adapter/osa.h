#pragma once

// The adaptation's device work that needs both the OBD function (which keeps the settings) and
// the Gas ECU (which keeps the learned tables). Run on the device thread, with the work loop kept
// out (a device job, or the manager's lock).

#include "core/obd/obd_osa.h"

namespace kestro {

class TModuleKestro;
class TModuleOBD;

// Reads the OBD settings and, from the Gas ECU's release with the adaptation, both tables.
bool OsaReadSettings(TModuleOBD& Obd, TModuleKestro& Kestro);

struct TOsaWriteResult {
    bool Written = false;        // the carrier took the settings block
    bool TablesCleared = false;  // both clearing actions were sent and taken
    bool ClearRequired = false;  // the write changed what the tables were learned with
};
// Writes the OBD settings; when that changed "Inverted OBD corrections" or "Control LTFT" on the
// carrier, empties both of the Gas ECU's tables, whose corrections were learned the other way.
TOsaWriteResult OsaWriteSettings(TModuleOBD& Obd, TModuleKestro& Kestro);

// Empties bank 1's table, then bank 2's; false when either action was not taken.
bool OsaReset(TModuleKestro& Kestro);

}  // namespace kestro
