#pragma once

#include <csignal>
#include <string>
#include <vector>

namespace kestro::cli {

// update --check FILE: the file's identity, without a device.
int CmdUpdateCheck(const std::vector<std::string>& Args);
// update FILE [--yes] [--restore-settings]: replaces the Gas ECU's firmware, also from a
// controller found in its bootloader. Interrupted cancels the stream.
int CmdUpdate(const std::string& Port, bool Debug, const std::vector<std::string>& Args,
              volatile std::sig_atomic_t& Interrupted);
// Whether the update's arguments ask for the check alone.
bool IsUpdateCheck(const std::vector<std::string>& Args);

}  // namespace kestro::cli
