#include "core/devices/settings_backup.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <utility>
#include <vector>

#include "core/common/conversions.h"
#include "core/common/date_word.h"
#include "core/common/ini_file.h"
#include "core/common/translation.h"

namespace kestro {

namespace {

namespace fs = std::filesystem;

// "yyyy-mm-dd_hh.nn.ss": names of this form sort by time.
constexpr std::size_t StampLength = 19;

bool IsBackupName(const std::string& Name) {
    static const char Form[] = "0000-00-00_00.00.00";
    if (Name.size() < StampLength + 4 || Name.compare(Name.size() - 4, 4, ".ddf") != 0) return false;
    for (std::size_t I = 0; I < StampLength; ++I) {
        const bool Digit = std::isdigit(static_cast<unsigned char>(Name[I])) != 0;
        if (Form[I] == '0' ? !Digit : Name[I] != Form[I]) return false;
    }
    return true;
}

// The backups in Dir, oldest first; other files there are the user's own and stay out of it.
std::vector<fs::path> Backups(const fs::path& Dir) {
    std::vector<fs::path> Files;
    std::error_code Ec;
    for (const auto& E : fs::directory_iterator(Dir, Ec))
        if (IsBackupName(E.path().filename().string()) && E.is_regular_file(Ec)) Files.push_back(E.path());
    std::sort(Files.begin(), Files.end());
    return Files;
}

// The serial number comes from the controller: it names one folder below the root and nothing
// else, so no separator and no leading dot ("..") survive.
std::string FolderName(std::string Text) {
    for (char& C : Text)
        if (!std::isalnum(static_cast<unsigned char>(C)) && C != '-' && C != '_' && C != '.') C = '_';
    if (!Text.empty() && Text[0] == '.') Text[0] = '_';
    return Text;
}

// Everything but the Info section, which changes with every save.
bool SameSettings(const TIniFile& A, const TIniFile& B) {
    auto Settings = [](const TIniFile& F) {
        std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> Out;
        for (const auto& S : F.Sections())
            if (UpperCase(S) != "INFO") Out.emplace_back(S, F.Entries(S));
        return Out;
    };
    return Settings(A) == Settings(B);
}

// An unreadable latest backup counts as different: the new one is then worth keeping.
bool SameAsLatest(const fs::path& Latest, const fs::path& New) {
    try {
        return SameSettings(TIniFile::Load(Latest.string()), TIniFile::Load(New.string()));
    } catch (const EIniFileError&) {
        return false;
    }
}

std::string Stamp(std::chrono::system_clock::time_point Time) {
    const TDateTimeParts T = LocalDateTimeParts(Time);
    char Text[48];
    std::snprintf(Text, sizeof Text, "%04d-%02d-%02d_%02d.%02d.%02d", T.Year, T.Month, T.Day, T.Hour, T.Minute,
                  T.Second);
    return Text;
}

// The name for a new backup that no file has yet.
fs::path FreeName(const fs::path& Dir, const std::string& Base) {
    fs::path Name = Dir / (Base + ".ddf");
    for (int I = 2; fs::exists(Name); ++I) {
        char Suffix[16];
        std::snprintf(Suffix, sizeof Suffix, "_%02d", I);
        Name = Dir / (Base + Suffix + ".ddf");
    }
    return Name;
}

TBackupResult Failed(std::string Error) {
    TBackupResult R;
    R.Error = std::move(Error);
    return R;
}

void Prune(const fs::path& Dir, std::size_t Keep) {
    const auto All = Backups(Dir);
    for (std::size_t I = 0; I + Keep < All.size(); ++I) {
        std::error_code Ec;
        fs::remove(All[I], Ec);
    }
}

}  // namespace

std::string SettingsBackupRoot() {
    const char* Data = std::getenv("XDG_DATA_HOME");
    const char* Home = std::getenv("HOME");
    fs::path Root;
    if (Data && *Data)
        Root = Data;
    else if (Home && *Home)
        Root = fs::path(Home) / ".local" / "share";
    else
        return {};
    return (Root / "Lumra" / "backups").string();
}

TBackupResult BackupSettings(const std::string& Serial, const TSaveSettingsFile& Save, const TBackupOptions& Options) {
    fs::path Temp;
    try {
        const std::string Root = Options.Root.empty() ? SettingsBackupRoot() : Options.Root;
        if (Root.empty()) return Failed(Tr("No folder for backups: neither XDG_DATA_HOME nor HOME is set"));
        if (Serial.empty()) return Failed(Tr("The controller reported no serial number"));
        if (!Save) return Failed(Tr("Nothing to save"));
        const fs::path Dir = fs::path(Root) / FolderName(Serial);
        fs::create_directories(Dir);

        // Written aside first: a backup that equals the latest one never shows up, even for a
        // moment, and a failed one leaves nothing.
        static std::atomic<unsigned> Count{0};
        Temp = Dir / (".new-" + std::to_string(::getpid()) + "-" + std::to_string(++Count) + ".tmp");
        Save(Temp.string());

        const std::size_t Keep = std::max<std::size_t>(Options.Keep, 1);
        const auto Before = Backups(Dir);
        TBackupResult R;
        if (!Before.empty() && SameAsLatest(Before.back(), Temp)) {
            fs::remove(Temp);
            R.Status = TBackupStatus::Unchanged;
            R.FileName = Before.back().string();
        } else {
            const fs::path Name = FreeName(Dir, Stamp(Options.Time.value_or(std::chrono::system_clock::now())));
            fs::rename(Temp, Name);
            R.Status = TBackupStatus::Saved;
            R.FileName = Name.string();
        }
        Temp.clear();
        Prune(Dir, Keep);
        return R;
    } catch (const std::exception& E) {
        std::error_code Ec;
        if (!Temp.empty()) fs::remove(Temp, Ec);
        return Failed(E.what());
    } catch (...) {
        std::error_code Ec;
        if (!Temp.empty()) fs::remove(Temp, Ec);
        return Failed(Tr("Unknown error"));
    }
}

}  // namespace kestro
