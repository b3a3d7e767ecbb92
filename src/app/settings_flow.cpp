// The application's side of settings files: the questions as message boxes, the device write
// after an accepted load, and the backup of a connected controller.

#include <QString>

#include <exception>

#include "app/common.h"
#include "app/logic.h"
#include "core/adapter/adapter_module.h"
#include "core/obd/obd_module.h"
#include "core/devices/manager.h"
#include "app/translator.h"
#include "app/waiting.h"
#include "core/common/ini_file.h"
#include "core/common/product_info.h"
#include "core/common/translation.h"
#include "core/devices/settings_backup.h"
#include "core/gasecu/kestro_module.h"
#include "core/gasecu/kestro_settings_file.h"

namespace kestro {

namespace {

// Converts the core's std::string messages for the Qt message boxes.
QString Q(const std::string& Text) { return QString::fromStdString(Text); }

// Every question of a load as a yes/no box; "different product" carries the warning icon.
class TDialogQuestions : public ISettingsFileQuestions {
public:
    bool UnknownProduct(const std::string& Text) override { return Common().YesNoQuestion(Q(Text)); }
    bool DifferentProduct(const std::string& Text) override {
        return Common().YesNoQuestion(Q(Text), {}, true, true);
    }
    bool NewerDevice(const std::string& Text) override { return Common().YesNoQuestion(Q(Text)); }
    bool NewerProgram(const std::string& Text) override { return Common().YesNoQuestion(Q(Text)); }
    // The list of keys is not shown; only the prepared text is asked.
    bool UnknownKeys(const std::vector<std::string>&, const std::string& Text) override {
        return Common().YesNoQuestion(Q(Text));
    }
};

// UI-state change notices stay with the logic while a file is read, so that pages do not
// react to each value.
class TNoUIStateChange {
public:
    // The previous setting is saved and restored in the destructor, so a nested guard restores the
    // outer value, not true.
    explicit TNoUIStateChange(TBaseLogic& Logic) : FLogic(Logic), FWas(Logic.SendUIStateChange()) {
        FLogic.SetSendUIStateChange(false);
    }
    ~TNoUIStateChange() { FLogic.SetSendUIStateChange(FWas); }

private:
    TBaseLogic& FLogic;
    bool FWas;
};

TObdModuleUse ObdUse(const TModuleOBD& Obd) {
    // A disabled OBD module counts as unused, whichever mode it is configured for.
    if (!Obd.Enabled()) return TObdModuleUse::None;
    return Obd.UsedOBDwithKestro() ? TObdModuleUse::WithGasEcu : TObdModuleUse::WithAdapter;
}

}  // namespace

TProgramIdentity TLogic::ProgramIdentity() const {
    // An empty file description falls back to the fixed program name.
    const QString Name = FFileDescription.isEmpty() ? QStringLiteral("Lumra") : FFileDescription;
    return KestroProgramIdentity(Name.toStdString(), Common().CurrentVersion().toStdString());
}

TSettingsFileInfo TLogic::ConnectedSettingsFileInfo() {
    const TProgramIdentity Program = ProgramIdentity();
    const std::string Product = Common().DefaultProductName().toStdString();
    // The Gas ECU's data is read inside Commands().Run. The adapter texts then replace the version
    // and info the Gas ECU part filled in.
    return Commands().Run([&] {
        TSettingsFileInfo Info = KestroSettingsFileInfo(*FModuleKestro, Program, Product);
        // The Gas ECU knows nothing of the adapter beside it: the file says what the window says.
        const TAdapterProductTexts A = AdapterProductTexts(*FModuleAdapter, FModuleAdapter->ModuleCompatible(), false,
                                                           FModuleAdapterV1->ModuleCompatible());
        Info.VersionAdapter = A.Version;
        Info.AdapterInfo = A.Info;
        return Info;
    });
}

bool TLogic::SaveConfig(const std::string& FileName, const TSectionNames& Sections, const TAppRelease& AppRelease) {
    const TWaitCursor Cursor;
    // BeforeSaveConfig runs before the file info is read from the device.
    BeforeSaveConfig();
    try {
        const TSettingsFileInfo Info = ConnectedSettingsFileInfo();
        kestro::SaveConfig(FileName, UIState(), Sections, AppRelease, Info, ObdUse(*FModuleOBD));
        return true;
    } catch (const EIniFileError& E) {
        // The old file, if any, is untouched: the file is written aside and renamed over it.
        Common().ErrorMessage(TrQ("Error while saving configuration file.") + "\n\n" + Q(E.what()));
        return false;
    }
}

bool TLogic::LoadConfig(const std::string& FileName, const TSectionNames& Sections, bool FromResource, bool Silent,
                        const QString& Question, const TAppRelease& AppRelease, TDataTransferOptions LoadOptions) {
    (void)AppRelease;  // a file's minimum releases do not restrict loading
    const TWaitCursor Cursor;
    const TNoUIStateChange Quiet(*this);
    TDialogQuestions Questions;
    TLoadConfigParams P;
    P.Sections = Sections;
    P.LoadOptions = LoadOptions;
    P.Program = ProgramIdentity();
    P.Questions = &Questions;
    // The loader calls this back to reset the sections it names to their standard values.
    P.SetStandardSettings = [this](const TSectionNames& Reset) { SetStandardSettings(Reset); };

    const TLoadResult R = kestro::LoadConfig(FileName, UIState(), P);
    bool Accepted = R.Accepted();
    // A refusal during loading already reached the user through a question, so it must not also
    // produce the error warning below.
    bool Asked = R.Status == TLoadStatus::Refused;
    if (Accepted) {
        // Connected means a compatible Gas ECU and the manager not in off-line mode.
        const bool Connected = FModuleKestro->ModuleCompatible() && !Manager().OffLineMode();
        if (!Connected) {
            // Off-line, the loaded values go only into the device state. Nothing is sent, and the
            // load still counts as accepted.
            Commands().Exclusive([this] { UIState().CopyToDevState(TVariableCopyOptions{vcopyWriteOnly}); });
            if (FOnLoadConfig) FOnLoadConfig(this);
            if (!FromResource && !Silent)
                Common().ErrorMessage(TrQ("Off-line mode") + "\n\n" + TrQ("Configuration WILL NOT be loaded into device!"));
        } else {
            // OnLoadConfig runs before the question, so pages show the file's values even if the
            // user then declines the write.
            if (FOnLoadConfig) FOnLoadConfig(this);
            const QString Text = Question.isEmpty() ? TrQ("Load configuration into device?") : Question;
            if (FromResource || Silent || Common().WarrantyYesNoQuestion(Text)) {
                Commands().Exclusive([this] {
                    UIState().SetModified(false);
                    UIState().CopyToDevState(TVariableCopyOptions{vcopyWriteOnly});
                });
                WriteLoadedConfig(LoadOptions);
            } else {
                // Declining the write makes the load not accepted, but counts as asked, so only
                // the refresh below runs.
                Accepted = false;
                Asked = true;
            }
        }
    }
    if (!Accepted) {
        // Every unaccepted load refreshes the pages, including a declined or refused one.
        ForceRefreshUI();
        if (!Asked) {
            // A broken Info section has its own warning first; any other failure names its cause.
            if (R.BadInfo) Common().WarningMessage(Q(R.Message));
            QString Text = TrQ("Error while reading configuration file.");
            if (!R.BadInfo && !R.Message.empty()) Text += "\n\n" + Q(R.Message);
            Common().WarningMessage(Text);
        }
    }
    return Accepted;
}

void TLogic::WriteLoadedConfig(TDataTransferOptions LoadOptions) {
    const TWaitCursor Cursor;
    TManager& M = Manager();
    // The flag is set for the whole write and the refresh, and cleared on both paths.
    M.SetWritingSettingsToDevice(true);
    try {
        if (FOnShowStatusLabels) FOnShowStatusLabels(this);
        Commands().Run([&] {
            SetNeutralDeviceState();
            M.WriteAllParameters(LoadOptions);
        });
        ForceRefreshUI();
        // The refresh and page update follow only a write that did not throw.
        UpdateActivePage(true);
    } catch (...) {
        M.SetWritingSettingsToDevice(false);
        throw;
    }
    M.SetWritingSettingsToDevice(false);
}

std::string TLogic::BackupConnectedSettings() {
    try {
        TModuleKestro& K = *FModuleKestro;
        // Returns an empty string without a backup when no compatible Gas ECU is connected. An
        // empty result also means success.
        if (!K.ModuleCompatible()) return {};
        const std::string Serial = Commands().Run([&K] { return K.GetFullSN(true); });
        TSectionNames Sections;
        K.PrepareFileSections(Sections);
        // The sections and release come from the Gas ECU alone; the connection-dependent choice of
        // TSettingsCommands is not used here.
        const TAppRelease Release{K.Release(), ""};
        const TBackupResult R = BackupSettings(Serial, [&](const std::string& FileName) {
            const TSettingsFileInfo Info = ConnectedSettingsFileInfo();
            // The device's own values, not edits on screen that were never written.
            Commands().Run(
                [&] { kestro::SaveConfig(FileName, K.DevState(), Sections, Release, Info, ObdUse(*FModuleOBD)); });
        });
        // Only the Failed status produces text. Any other status returns empty.
        return R.Status == TBackupStatus::Failed ? Tr("Settings backup failed:") + " " + R.Error : std::string();
    } catch (const std::exception& E) {
        // Exceptions from reading the serial or saving become the same prefixed text rather than
        // propagating.
        return Tr("Settings backup failed:") + " " + E.what();
    }
}

}  // namespace kestro
