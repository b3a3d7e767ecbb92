#pragma once

#include <string>
#include <vector>

#include "core/devices/settings_backup.h"

namespace kestro::cli {

// The settings-file commands: save and load need a Gas ECU, diff compares two files. Each
// returns the exit code.
int CmdSave(const std::string& Port, bool Debug, const std::vector<std::string>& Args);
int CmdLoad(const std::string& Port, bool Debug, const std::vector<std::string>& Args);
int CmdDiff(const std::vector<std::string>& Args);

class TDeviceSession;
// Backs up the connected Gas ECU's settings (core/devices/settings_backup.h) into the user's data
// folder. Never throws: a backup that cannot be made is left out, and the result says so.
TBackupResult BackupSettings(TDeviceSession& S);
// Loads File into the connected Gas ECU and reads it back, as the load command does; Yes answers
// the file's questions. Returns the exit code.
int LoadSettings(TDeviceSession& S, const std::string& File, bool Yes);

}  // namespace kestro::cli
