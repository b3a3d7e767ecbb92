#pragma once

// Backups of a controller's settings: a folder per controller, a settings file per change, so
// that what a controller held before someone changed it can always be loaded back.

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace kestro {

enum class TBackupStatus {
    Saved,      // a new backup was written
    Unchanged,  // the settings equal the latest backup: none was written
    Failed      // nothing was written; Error tells why
};

struct TBackupResult {
    TBackupStatus Status = TBackupStatus::Failed;
    std::string FileName;  // the new backup, or for Unchanged the latest one
    std::string Error;     // translated
};

struct TBackupOptions {
    std::string Root;       // the folder of the controllers' folders; empty: SettingsBackupRoot()
    std::size_t Keep = 50;  // backups kept per controller, the newest
    std::optional<std::chrono::system_clock::time_point> Time;  // the backup's time; none: now
};

// ${XDG_DATA_HOME:-~/.local/share}/Lumra/backups; empty when neither variable is set.
std::string SettingsBackupRoot();

// Writes a whole settings file (SaveConfig with its Info section) to FileName; may throw.
using TSaveSettingsFile = std::function<void(const std::string& FileName)>;

// Saves the settings of the controller with serial number Serial into
// ROOT/SERIAL/yyyy-mm-dd_hh.nn.ss.ddf unless they equal its latest backup (the Info section
// aside, which changes with every save), then keeps the newest Keep backups of it. A second
// backup within the same second gets "_02" and so on before ".ddf", so no backup is ever written
// over. Never throws and never leaves a partial file behind: whatever goes wrong only costs this
// backup.
TBackupResult BackupSettings(const std::string& Serial, const TSaveSettingsFile& Save,
                             const TBackupOptions& Options = {});

}  // namespace kestro
