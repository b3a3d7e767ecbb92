#pragma once

#include <string>
#include <vector>

namespace kestro::cli {

// The commands of the Gas ECU's Vexa function (--device vexa): info, get, set, save, load. Returns
// the exit code.
int CmdVexa(const std::string& Port, bool Debug, const std::string& Command, const std::vector<std::string>& Args);

}  // namespace kestro::cli
