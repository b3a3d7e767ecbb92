#pragma once

// Settings files (".ddf"): the persistable variables of the user-interface state as an INI file,
// one section per variable section, preceded by an "Info" section that tells what wrote it.

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "core/common/exception.h"
#include "core/devices/base_module.h"
#include "core/model/dev_state.h"
#include "core/model/section_names.h"

namespace kestro {

class ESettingsFileError : public Exception {
public:
    using Exception::Exception;
};

// The release letters (upper case, "" when unknown) of the Gas ECU and of the OBD adapter.
using TAppRelease = std::array<std::string, 2>;

// Which device the OBD module works with; it decides which half of an "X/Y" minimum release
// counts.
enum class TObdModuleUse { None, WithGasEcu, WithAdapter };

// The texts of the "Info" section, each under its own key.
struct TSettingsFileInfo {
    std::string SaveDate, Device, Version, CompileDate, CompileTime, Product, SoftVersion;
    std::string VersionSoftware, VersionFirmware, FirmwareInfo, VersionAdapter, AdapterInfo;
};

// What the program tells about itself for the checks of a loaded file.
struct TProgramIdentity {
    std::string FileDescription;  // also the first words of "Device"
    std::string ProductVersion;   // cut before its second "." for the release words
    std::string FirmwareRelease = "I";
    std::string FileVersion;
    std::string InternalName;
};

// The questions a load may ask; each returns true for "yes". Text is the full question.
class ISettingsFileQuestions {
public:
    virtual ~ISettingsFileQuestions() = default;
    virtual bool UnknownProduct(const std::string& Text) = 0;
    virtual bool DifferentProduct(const std::string& Text) = 0;
    virtual bool NewerDevice(const std::string& Text) = 0;
    virtual bool NewerProgram(const std::string& Text) = 0;
    virtual bool UnknownKeys(const std::vector<std::string>& Keys, const std::string& Text) = 0;
};

enum class TLoadStatus {
    Accepted,
    Refused,  // a question was answered no
    Invalid,  // the file is no settings file (missing, unreadable, broken Info)
    BadValue  // a value the variable cannot take; Section and Key name it
};

struct TLoadResult {
    TLoadStatus Status = TLoadStatus::Invalid;
    std::string Message;  // translated, for the user
    std::string Section, Key;
    // Invalid for a missing or broken "Info" section, with Message its own warning; otherwise
    // the file could not be read at all.
    bool BadInfo = false;
    bool Accepted() const { return Status == TLoadStatus::Accepted; }
};

// The value as the file holds it, a floating one in its exact text (SaveConfig may write two
// decimals instead). Raises ESettingsFileError for a class the file cannot hold.
std::string SettingsValueText(const TVariable& Variable);

// Whether the minimum-release rule leaves Variable out of a file for these releases.
bool SkipVariableWhileSaving(const TAppRelease& AppRelease, const TVariable& Variable,
                             TObdModuleUse ObdUse = TObdModuleUse::None);

// Compares two version texts part by part: digit runs as numbers, other runs as upper-case
// text. Negative, zero or positive.
int CompareVersionText(const std::string& A, const std::string& B);

// Writes the whole file in one piece (a failure leaves an old file as it was). A floating value
// is written with the fewest decimals, two at least, that give the same raw bytes, else with the
// shortest text that reads back to the value exactly; finding out sets the variable for a
// moment, without events, and puts it back. Raises
// ESettingsFileError for a fault of the variable set and EIniFileError when it cannot write.
void SaveConfig(const std::string& FileName, TVariableList& UIState, const TSectionNames& Sections,
                const TAppRelease& AppRelease, const TSettingsFileInfo& Info,
                TObdModuleUse ObdUse = TObdModuleUse::None);

struct TLoadConfigParams {
    TSectionNames Sections;
    TDataTransferOptions LoadOptions{dtoAllOptions};
    TProgramIdentity Program;
    ISettingsFileQuestions* Questions = nullptr;  // null: every question refuses
    // Puts the given sections back to their standard values before a whole-file load, so that
    // what the file lacks takes its default; may be empty.
    std::function<void(const TSectionNames&)> SetStandardSettings;
};

// Reads the file into UIState when it is accepted: all values are checked first, so a refused
// file leaves UIState as it was. Writing to the device is the caller's part.
TLoadResult LoadConfig(const std::string& FileName, TVariableList& UIState, const TLoadConfigParams& Params);
// True on the thread that is setting a file's values: a file holds values that already belong
// together, so a reaction that would reshape an edit (a curve reset, an ordering) leaves them.
bool ApplyingSettingsFile();

// The question texts, as the desktop program shows them (translated; English unless a language
// has been set).
std::string UnknownKeysQuestion(const std::vector<std::string>& Keys);

}  // namespace kestro
