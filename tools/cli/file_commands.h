#pragma once

#include <string>
#include <vector>

namespace kestro::cli {

// The settings-file commands: save and load need a Gas ECU, diff compares two files. Each
// returns the exit code.
int CmdSave(const std::string& Port, bool Debug, const std::vector<std::string>& Args);
int CmdLoad(const std::string& Port, bool Debug, const std::vector<std::string>& Args);
int CmdDiff(const std::vector<std::string>& Args);

class TDeviceSession;
// Backs up the connected Gas ECU's settings (core/devices/settings_backup.h) into the user's data
// folder. Never fails: a backup that cannot be made is left out.
void BackupSettings(TDeviceSession& S);

}  // namespace kestro::cli
