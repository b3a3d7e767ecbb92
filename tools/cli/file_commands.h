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
// Saves the connected Gas ECU's settings to the user's data folder
// (backups/SERIAL/yyyy-mm-dd_hh.nn.ss.ddf) unless they equal its latest backup; keeps the newest
// 50 per controller. Never fails: a backup that cannot be made is left out.
void BackupSettings(TDeviceSession& S);

}  // namespace kestro::cli
