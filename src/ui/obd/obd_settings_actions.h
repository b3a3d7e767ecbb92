#pragma once

// The settings actions of a page that edits the OBD function's settings block: Read and Write of
// its sections as device jobs, Standard from the logic, and the sections an auto-saved edit writes.

#include "app/base_page.h"

namespace kestro {

class TLogic;
class TModuleOBD;

bool ObdSettingsAction(TLogic& Logic, TModuleOBD& Obd, const TSectionNames& Sections, TSettingsButton Button,
                       bool Perform);
TPendingSettingsWrite ObdSettingsWrite(TModuleOBD& Obd, const TSectionNames& Sections);
// Sets a flag that the caller writes to the carrier at once: nothing is left for auto-save to queue.
void SetFlagWrittenAtOnce(TLogic& Logic, TVariable& Flag, bool On);

}  // namespace kestro
