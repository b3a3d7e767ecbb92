#pragma once

#include <csignal>
#include <string>
#include <vector>

namespace kestro::cli {

// The OBD commands of the command line: "obd info|get|watch ...". AdapterOnly: talk to an OBD
// Adapter alone, without a Gas ECU. Returns the exit code.
int CmdObd(const std::string& Port, bool Debug, bool AdapterOnly, const std::vector<std::string>& Args,
           const volatile std::sig_atomic_t& Stop);

}  // namespace kestro::cli
