#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/common/ini_file.h"
#include "core/devices/settings_backup.h"
#include "core/devices/settings_file.h"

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

// What the settings-file commands share, whichever device they address.
TProgramIdentity Program();
// --yes answers every question; without it the first question refuses the file and is kept to
// be reported.
class TCliQuestions : public ISettingsFileQuestions {
public:
    explicit TCliQuestions(bool Yes);
    bool UnknownProduct(const std::string& Text) override { return Answer(Text); }
    bool DifferentProduct(const std::string& Text) override { return Answer(Text); }
    bool NewerDevice(const std::string& Text) override { return Answer(Text); }
    bool NewerProgram(const std::string& Text) override { return Answer(Text); }
    bool UnknownKeys(const std::vector<std::string>&, const std::string& Text) override { return Answer(Text); }
    const std::string& Refused() const { return FRefused; }

private:
    bool Answer(const std::string& Text);
    bool FYes;
    std::string FRefused;
};
// The values the file sets, as the file would hold them: "Section/Name" to text.
std::map<std::string, std::string> FileValues(const TVariableList& UI, const TSectionNames& Sections);
bool IsSettingsFile(const TIniFile& Ini);
// Whether the device's value is the written one: a number the file gave with N decimals is held
// as the nearest value the device can store, which may print with more.
bool HoldsWhatWasWritten(const std::string& Written, const std::string& Held);
// "FILE.ddf [--yes]", the file readable and a settings file; else the exit code (2), said.
int CheckLoadArguments(const std::vector<std::string>& Args, std::string& File, bool& Yes);
// The exit code of a load that was not accepted (said on stderr); 0 for an accepted one.
int LoadResultCode(const TLoadResult& R, const TCliQuestions& Questions, const std::string& File);
// Each value the device does not hold as written, said on stderr; 1 when there is one.
int CompareReadBack(const std::map<std::string, std::string>& Wanted, const std::map<std::string, std::string>& Now,
                    const std::string& Device);

}  // namespace kestro::cli
