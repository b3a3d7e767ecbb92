/*
 * Binds the settings, file and lock actions by name to handlers, and hooks the logic's callbacks
 * for settings writes, action refresh and port changes. Device reads, writes, standard restores
 * and factory resets first check compatibility or authorization, then hold a TTimersStopped guard
 * and a wait cursor while the logic talks to the device. File loads and saves set a manager flag
 * around the work and clear it on return and on exception alike. FLastOpenSaveConfigPath and
 * FLastOpenSaveConfigFileName are shared by both file dialogs, resource loads, LastConfigFile and
 * BeforeChangePort. The lock commands go through SendLockCode and end with UpdateHardwareLock.
 */
#include "app/settings_commands.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include <chrono>

#include "app/common.h"
#include "app/config.h"
#include "app/controller.h"
#include "app/controls.h"
#include "app/dialogs.h"
#include "app/files.h"
#include "app/logic.h"
#include "app/translator.h"
#include "app/waiting.h"
#include "core/devices/manager.h"
#include "core/gasecu/kestro_module.h"
#include "core/vexa/vexa_module.h"

namespace kestro {

TSettingsCommands::TSettingsCommands(TController& Controller) : TControllerFeature(Controller) {
    // Both the menu and the file actions open the dialog at the last folder, because
    // WithoutQuestion is false.
    Connect("ActFileLoadConfig", [this] { FileLoadConfig(false); });
    Connect("ActFileSaveConfig", [this] { PerformSaveConfigFile(); });
    Connect("ActFileLoadConfigFile", [this] { FileLoadConfig(false); });
    Connect("ActFileSaveConfigFile", [this] { PerformSaveConfigFile(); });
    Connect("ActFactorySettings", [this] { FactorySettingsFirmwareUserExecute(); });
    Connect("ActFactorySettingsFirmware", [this] { FactorySettingsFirmwareUserExecute(); });
    Connect("ActDeviceLock", [this] { DeviceLock(); });
    Connect("ActDeviceUnlock", [this] { DeviceUnlock(); });
    Connect("ActSettingsRead", [this] { ActSettingsReadExecute(); });
    Connect("ActSettingsWrite", [this] { ActSettingsWriteExecute(true); });
    Connect("ActSettingsStandard", [this] { ActSettingsStandardExecute(); });
    Connect("ActViewSettingsRead", [this] { ActSettingsReadExecute(); });
    Connect("ActViewSettingsWrite", [this] { ActSettingsWriteExecute(true); });
    Connect("ActViewSettingsStandard", [this] { ActSettingsStandardExecute(); });
    Connect("ActSettingsAutoSave", [this] { ActSettingsAutoSaveExecute(); });
    // Called by the logic when it wants a write. It passes ByUser false, so the warranty question
    // is skipped, and it reports success as "nothing left modified".
    FLogic.SetOnSettingsWrite([this] {
        ActSettingsWriteExecute(false);
        return !FLogic.UIState().Modified();
    });
    FLogic.SetOnUpdateSettingsActions([this](bool CheckSupport) { UpdateSettingsActions(CheckSupport); });
    FLogic.SetOnBeforeChangePort([this] { BeforeChangePort(); });
}

// Only the name is cleared. After a port change, a save still opens in the last folder but
// proposes no file, and LastConfigFile returns empty.
void TSettingsCommands::BeforeChangePort() { FLastOpenSaveConfigFileName.clear(); }

// Both parts must be known. If either is empty the result is empty, never a bare folder or a bare
// name.
QString TSettingsCommands::LastConfigFile() const {
    if (FLastOpenSaveConfigPath.isEmpty() || FLastOpenSaveConfigFileName.isEmpty()) return {};
    return FLastOpenSaveConfigPath + "/" + FLastOpenSaveConfigFileName;
}

void TSettingsCommands::ActSettingsReadExecute() {
    if (!GasEcuCompatible()) return Beep();
    // An unsupported read disables the action, so it stays disabled until UpdateSettingsActions
    // enables it again.
    if (!FLogic.CheckSettingsAction(sbRead)) {
        Action("ActSettingsRead")->setEnabled(false);
        return;
    }
    // The guard lives until the method returns, so it covers the whole device exchange.
    TTimersStopped Stopped(FLogic, this);
    TWaitCursor Cursor;
    // Only a successful read clears the modified flag, because only then does the screen match the
    // device.
    if (FLogic.PerformSettingsAction(sbRead)) {
        FLogic.UIState().SetModified(false);
        FLogic.ForceBindingEvents("");
    }
}

void TSettingsCommands::ActSettingsStandardExecute() {
    // The standard restore uses its own authorization check, not AuthorizedAction. Its success is
    // not examined.
    if (!FLogic.AuthorizedStandardAction()) return Beep();
    if (!FLogic.CheckSettingsAction(sbStandard)) {
        Action("ActSettingsStandard")->setEnabled(false);
        return;
    }
    TTimersStopped Stopped(FLogic, this);
    TWaitCursor Cursor;
    FLogic.PerformSettingsAction(sbStandard);
}

// ByUser is true only from the two write actions. The logic callback and auto-save pass false,
// which skips the warranty question.
void TSettingsCommands::ActSettingsWriteExecute(bool ByUser) {
    if (!FLogic.AuthorizedAction()) return Beep();
    // The warranty question is asked only while WarrantyWarningShown is false.
    if (ByUser && !Common().WarrantyWarningShown()) {
        if (!Common().WarrantyYesNoQuestion(TrQ("Write settings to device?"))) {
            // Every page repaints its modified marks.
            const bool Modified = FLogic.UIState().Modified();
            // Setting the same value again would leave nothing changed. Flipping it first and then
            // restoring it makes two real changes and still ends on the old value.
            FLogic.UIState().SetModified(!Modified);
            FLogic.UIState().SetModified(Modified);
            return;
        }
    }
    // Unlike a read, an unsupported write leaves the action enabled and returns silently.
    if (!FLogic.CheckSettingsAction(sbWrite)) return;
    TTimersStopped Stopped(FLogic, this);
    TWaitCursor Cursor;
    if (FLogic.PerformSettingsAction(sbWrite)) {
        FLogic.ModuleKestro().SetWriteSettingsPerformed(true);
        // This guarantees a real change to false. For example, if Modified is already false, it
        // goes to true and then back to false, so listeners see the write complete.
        if (!FLogic.UIState().Modified()) FLogic.UIState().SetModified(true);
        FLogic.UIState().SetModified(false);
    }
}

void TSettingsCommands::UpdateSettingsActions(bool CheckSupport) {
    // There are three device-menu names, then three View-menu names, in the order Read, Write,
    // Standard. The loop below relies on that order.
    static const char* const Names[] = {"ActSettingsRead",     "ActSettingsWrite",     "ActSettingsStandard",
                                        "ActViewSettingsRead", "ActViewSettingsWrite", "ActViewSettingsStandard"};
    const bool Locked = FLogic.GasEcuLocked();
    // When support is not being checked, or the Gas ECU is locked, all six actions are disabled.
    if (!CheckSupport || Locked) {
        for (const char* N : Names) Action(N)->setEnabled(false);
        return;
    }
    const bool AutoSave = FLogic.GetAutoSaveChanges();
    const bool Read = FLogic.CheckSettingsAction(sbRead);
    // Write is disabled whenever auto-save changes are on, even if the device supports writing.
    const bool Write = FLogic.CheckSettingsAction(sbWrite) && !AutoSave;
    const bool Standard = FLogic.CheckSettingsAction(sbStandard);
    // Index 3*I+k picks Read, Write or Standard for each menu. For example, I = 1 gives Names[3],
    // Names[4] and Names[5], the View actions.
    for (int I = 0; I < 2; ++I) {
        Action(Names[3 * I])->setEnabled(Read);
        Action(Names[3 * I + 1])->setEnabled(Write);
        Action(Names[3 * I + 2])->setEnabled(Standard);
    }
}

void TSettingsCommands::ActSettingsAutoSaveExecute() {
    const bool Checked = Action("ActSettingsAutoSave")->isChecked();
    // Auto-save changes are switched off and the new state is set only around the write.
    // Afterwards the state returns to asUnchanged and the checked flag is applied.
    FLogic.SetAutoSaveChanges(false);
    FLogic.SetAutoSaveState(Checked ? asEnabled : asDisabled);
    // The write happens only when a compatible Gas ECU is present. Off-line, only the flags and
    // the config change.
    if (GasEcuCompatible()) ActSettingsWriteExecute(false);
    FLogic.SetAutoSaveState(asUnchanged);
    FLogic.SetAutoSaveChanges(Checked);
    UpdateSettingsActions(true);
    Config().SetAutoSave(Checked);
    // Only the three main settings actions are hidden while auto-save is checked. The View ones
    // keep their visibility.
    for (const char* N : {"ActSettingsRead", "ActSettingsWrite", "ActSettingsStandard"}) Action(N)->setVisible(!Checked);
    if (Form()) Form()->UpdateGUIToHardware();
}

bool TSettingsCommands::FactorySettingsFirmwareUserExecute() {
    if (!GasEcuCompatible()) {
        Beep();
        return false;
    }
    // The guard is taken before the question, so timers are already stopped while the user
    // decides.
    TTimersStopped Stopped(FLogic, this);
    if (!Common().YesNoQuestion(TrQ("Caution! Program will write default settings into device. Save?"))) return false;
    TManager& M = FLogic.Manager();
    TWaitCursor Cursor;
    M.SetResettingDeviceSettings(true);
    bool Done = false;
    try {
        if (Form()) Form()->ShowStatusLabel();
        // The result is the reset action's own result. The 100 ms pause and InitCommunication
        // still run when the reset failed.
        Done = FLogic.Commands().Run([&] {
            FLogic.SetNeutralDeviceState();
            const bool Reset = FLogic.ModuleKestro().DoAction(doACT_APP_resetEepromFirmware);
            TDeviceCommands::Pause(std::chrono::milliseconds(100));
            M.InitCommunication();
            return Reset;
        });
    } catch (...) {
        M.SetResettingDeviceSettings(false);
        throw;
    }
    M.SetResettingDeviceSettings(false);
    // A reset the controller did not confirm is no success.
    if (!Done) Common().ErrorMessage(TrQ("Factory settings could not be written to the device."));
    return Done;
}

TSectionNames TSettingsCommands::FileSections() const {
    // When a device is connected, the manager decides the sections. Otherwise the sections come
    // from both modules below.
    if (GasEcuCompatible()) return FLogic.Manager().PrepareFileSections();
    // Off-line: every section the Gas ECU's file can hold, and the input/output function's, whose
    // pages are offered off-line too: edits made there must reach the file.
    TSectionNames Sections;
    FLogic.ModuleKestro().PrepareFileSections(Sections);
    FLogic.ModuleVexa().PrepareFileSections(Sections);
    return Sections;
}

TAppRelease TSettingsCommands::AppRelease() const {
    // Off-line the Gas ECU release is empty, and the second field is always empty.
    return {GasEcuCompatible() ? FLogic.ModuleKestro().Release() : std::string(), std::string()};
}

bool TSettingsCommands::FileLoadConfig(bool WithoutQuestion, const QString& FileName) {
    TManager& M = FLogic.Manager();
    // Authorization is checked only with a compatible Gas ECU, so off-line loads always proceed to
    // the dialog.
    if (GasEcuCompatible() && !FLogic.AuthorizedAction()) {
        Beep();
        return false;
    }
    TTimersStopped Stopped(FLogic, this);
    QString File = FileName;
    if (File.isEmpty()) {
        const QString Start = FLastOpenSaveConfigPath.isEmpty() ? Config().DataDir() : FLastOpenSaveConfigPath;
        // With WithoutQuestion set, the dialog preselects the last file name inside the start
        // folder.
        File = QFileDialog::getOpenFileName(QApplication::activeWindow(), TrQ("Load settings"),
                                            WithoutQuestion ? Start + "/" + FLastOpenSaveConfigFileName : Start,
                                            SettingsFileFilter());
        // A cancelled dialog returns before any manager flag or stored path is touched.
        if (File.isEmpty()) return false;
    }
    M.SetReadingSettingsFromFile(true);
    bool Loaded = false;
    try {
        if (Form()) Form()->ShowStatusLabel();
        const QFileInfo Info(File);
        // The folder and name are stored before loading, so they are kept even when the load
        // fails.
        Config().SetDataDir(Info.absolutePath());
        FLastOpenSaveConfigPath = Info.absolutePath();
        FLastOpenSaveConfigFileName = Info.fileName();
        TWaitCursor Cursor;
        Loaded = FLogic.LoadConfig(File.toStdString(), FileSections(), false, WithoutQuestion, {}, AppRelease(),
                                   TDataTransferOptions{dtoAllOptions});
        // Communication is re-initialized only after a successful load on a compatible device.
        if (Loaded && GasEcuCompatible()) M.InitCommunication();
    } catch (...) {
        M.SetReadingSettingsFromFile(false);
        throw;
    }
    M.SetReadingSettingsFromFile(false);
    return Loaded;
}

bool TSettingsCommands::PerformSaveConfigFile(const QString& FileName) {
    TManager& M = FLogic.Manager();
    if (!FLogic.AuthorizedAction()) {
        Beep();
        return false;
    }
    TTimersStopped Stopped(FLogic, this);
    // Unsaved screen edits are written to the device first. If the flag is still set afterwards,
    // no file is saved.
    if (FLogic.UIState().Modified() && Form()) {
        Form()->WriteAllChangedSettingsToDevice();
        if (FLogic.UIState().Modified()) return false;
    }
    QString File = FileName;
    if (File.isEmpty()) {
        const QString Start = FLastOpenSaveConfigPath.isEmpty() ? Config().DataDir() : FLastOpenSaveConfigPath;
        QFileDialog Dlg(QApplication::activeWindow(), TrQ("Save settings"), Start, SettingsFileFilter());
        Dlg.setAcceptMode(QFileDialog::AcceptSave);
        // The suffix is appended when the user types a name without one.
        Dlg.setDefaultSuffix(SettingsFileSuffix());
        if (!FLastOpenSaveConfigFileName.isEmpty()) Dlg.selectFile(FLastOpenSaveConfigFileName);
        if (Dlg.exec() != QDialog::Accepted || Dlg.selectedFiles().isEmpty()) return false;
        File = Dlg.selectedFiles().first();
    }
    M.SetWritingSettingsToFile(true);
    bool Saved = false;
    try {
        if (Form()) Form()->ShowStatusLabel();
        const QFileInfo Info(File);
        Config().SetDataDir(Info.absolutePath());
        FLastOpenSaveConfigPath = Info.absolutePath();
        FLastOpenSaveConfigFileName = Info.fileName();
        TWaitCursor Cursor;
        // FileSections and AppRelease follow the current connection, just as in the load.
        Saved = FLogic.SaveConfig(File.toStdString(), FileSections(), AppRelease());
    } catch (...) {
        M.SetWritingSettingsToFile(false);
        throw;
    }
    M.SetWritingSettingsToFile(false);
    return Saved;
}

bool TSettingsCommands::FileLoadConfigResource(const QString& FileName, bool ResetFirmware, TDataTransferOption LoadOption) {
    if (FileName.isEmpty()) {
        Beep();
        return false;
    }
    // The name is resolved inside the default resource folder, not the user's data folder.
    const QString Path = QDir(Config().DefaultResourceDir()).filePath(FileName);
    if (!QFileInfo::exists(Path)) {
        Common().WarningMessage(TrQ("Error while reading configuration file.") + "\n\n" + FileName + " - " +
                                TrQ("file not found!"));
        return false;
    }
    if (ResetFirmware) {
        // A firmware reset replaces the authorization check. It has its own question and
        // compatibility test, and a refusal or failure stops the load.
        if (!FactorySettingsFirmwareUserExecute()) return false;
    } else if (!FLogic.AuthorizedAction()) {
        Beep();
        return false;
    }
    TManager& M = FLogic.Manager();
    TTimersStopped Stopped(FLogic, this);
    TWaitCursor Cursor;
    M.SetReadingSettingsFromFile(true);
    bool Loaded = false;
    try {
        // FromResource and Silent are both true, so the logic writes to the device without asking
        // the user.
        Loaded = FLogic.LoadConfig(Path.toStdString(), FileSections(), true, true, {}, AppRelease(),
                                   TDataTransferOptions{LoadOption});
    } catch (...) {
        M.SetReadingSettingsFromFile(false);
        throw;
    }
    M.SetReadingSettingsFromFile(false);
    // Only the name is stored; the folder stays the last one used. LastConfigFile then joins that
    // folder with this name.
    if (Loaded) FLastOpenSaveConfigFileName = QFileInfo(Path).fileName();
    return Loaded;
}

bool TSettingsCommands::ValidLockCode(const QString& Text) {
    // For example, "0042" passes as 42, while "0000" has four digits but gives 0 and is rejected.
    // "42" fails on its length.
    if (Text.size() != 4) return false;
    for (QChar C : Text)
        if (C < '0' || C > '9') return false;
    const int N = Text.toInt();
    return N >= 1 && N <= 9999;
}

std::optional<bool> TSettingsCommands::SendLockCode(const QString& Title, const QString& Prompt, int Act) {
    QString Code;
    // Returns an empty optional when the input box is cancelled. The validator is also given to
    // the box, and the code is checked again below.
    if (!Common().TextInputBox(QApplication::activeWindow(), Title, Prompt, Code, 4, ValidLockCode)) return {};
    if (!ValidLockCode(Code)) return false;
    TModuleKestro& K = FLogic.ModuleKestro();
    return FLogic.Commands().Run([&] {
        K.SetDeviceLockCode(static_cast<std::uint16_t>(Code.toInt()));
        // Both calls must succeed. Because && short-circuits, readings are not fetched after a
        // failed action.
        return K.DoAction(Act) && K.GetReadings();
    });
}

void TSettingsCommands::DeviceLock() {
    // Locking needs only authorization. Unlocking also needs a compatible device that reports
    // itself locked.
    if (!FLogic.AuthorizedAction()) return Beep();
    const auto Done = SendLockCode(TrQ("Protect modifications with password"),
                                   TrQ("Enter password (4 digits) to lock the device:"), doACT_APP_lockDevice);
    // A cancelled code entry leaves the actions untouched. After a sent code, they follow the lock
    // whatever the result.
    if (!Done) return;
    if (!*Done) Beep();
    UpdateHardwareLock();
}

void TSettingsCommands::DeviceUnlock() {
    if (!GasEcuCompatible() || !FLogic.GasEcuLocked()) return Beep();
    const auto Done = SendLockCode(TrQ("Remove modifications password"),
                                   TrQ("Enter password (4 digits) to unlock the device:"), doACT_APP_unLockDevice);
    if (!Done) return;
    if (*Done)
        FController.Checks().RemindIn(100);
    else
        Beep();
    UpdateHardwareLock();
}

void TSettingsCommands::CheckForUnlockDevice() {
    if (!FLogic.GasEcuLocked()) return;
    // The unlock runs through InvokeLater, not directly from inside this question.
    if (Common().YesNoQuestion(TrQ("Connected to a locked device.") + "\n\n" +
                               TrQ("Would you like to unlock the device now?")))
        InvokeLater(this, [this] { DeviceUnlock(); });
}

void TSettingsCommands::UpdateHardwareLock() {
    // Exactly one of the two actions is enabled at any time.
    const bool Locked = FLogic.GasEcuLocked();
    Action("ActDeviceLock")->setEnabled(!Locked);
    Action("ActDeviceUnlock")->setEnabled(Locked);
}

}  // namespace kestro
