#pragma once

// What a trouble-code report says about where it was read: the window and the command line
// fill it the same way.

#include <string>

#include "core/obd/obd_trouble_codes.h"

namespace kestro {

class TModuleOBD;
class TModuleKestro;
class TModuleAdapter;

// Now's local date and time, the carrier with its firmware version, the Gas ECU's serial number
// (when one is compatible) and ProgramVersion. Kestro or Adapter may be null.
TObdReportInfo ObdReportInfo(const TModuleOBD& Obd, TModuleKestro* Kestro, TModuleAdapter* Adapter,
                             const std::string& ProgramVersion);

}  // namespace kestro
