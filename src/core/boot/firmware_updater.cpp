/*
 * Judges an update file before any device work, then drives the start of an update through
 * TModuleBootloader. Check reads the file once and reports the first refusal it finds: missing
 * file, changed bytes, another device family, or unsuitable content. Begin must enter the
 * bootloader first and compare the file with what the bootloader reports; only then does it erase
 * and start streaming.
 */
#include "core/boot/firmware_updater.h"

#include "core/common/format.h"
#include "core/common/translation.h"

namespace kestro {

TFirmwareUpdater::TCheck TFirmwareUpdater::Check(const std::string& Path, const TUpdateFile* Listed) const {
    TCheck C;
    C.File = std::make_unique<TUpdateFile>(Path);
    // Refresh is true, so the file is read again even if unchanged; Valid is read from the file
    // afterwards.
    FBoot.CheckUpdateFile(*C.File, C.Error, true);
    // A missing file replaces whatever error CheckUpdateFile set.
    if (!C.File->Exists) {
        C.Error = Format("%s: %s", {Tr("Update file error"), Tr("file not found")});
        return C;
    }
    if (!C.Error.empty()) return C;
    // A side without bytes counts as changed, so an unreadable listed file never passes.
    if (Listed && (!Listed->Content || !C.File->Content || *Listed->Content != *C.File->Content)) {
        C.Error = Tr("Update file error: the file has changed since it was listed");
        return C;
    }
    // With no device attached, the family check is skipped and only Valid decides.
    if (TDeviceInfo* Served = FBoot.DeviceInfo()) {
        C.Error = DeviceMismatch(*C.File, *Served);
        if (!C.Error.empty()) return C;
    }
    if (!C.File->Valid)
        C.Error = Format("%s (%s %s, %s)", {Tr("Update file error: the file does not suit this device"),
                                            Tr("Firmware"), C.File->Firmware, C.File->Info});
    return C;
}

std::string TFirmwareUpdater::DeviceMismatch(const TUpdateFile& File, TDeviceInfo& Served) {
    std::string Family;
    int Have;
    {
        // Value and text come from one atomic section, so the message names the family that was
        // compared.
        TAtomicSectionGuard Guard;
        Have = Served.BootCompatAppFamily().IntValue();
        Family = Served.BootCompatAppFamily().Formatted();
    }
    if (static_cast<int>(File.Device) == Have) return {};
    return Tr("Selected device:") + "\r\n" + " * " + Family + "\r\n\r\n" +
           Tr("This update file is for different device:") + "\r\n" + " * " +
           TDeviceInfo::GetProductFamilyString(static_cast<int>(File.Device));
}

bool TFirmwareUpdater::Begin(const TUpdateFile& File, std::string& Error) {
    FEraseStarted = FFileRefused = false;
    // Checked before PrepareBootloader, so an empty file never takes the device out of its
    // application.
    if (!File.Content || File.RecordCount() == 0) {
        Error = Tr("Update file error: the file holds no firmware");
        return false;
    }
    if (!FBoot.PrepareBootloader(Error)) return false;
    // The bootloader's own word, not what the application said of it.
    const int Family = FBoot.TestCompatibleApplicationFamily(), Main = FBoot.TestBootMainVersion();
    if (static_cast<int>(File.Device) != Family || static_cast<int>(File.Bootloader) != Main) {
        FFileRefused = true;
        Error = Format("%s\r\n\r\n%s %s, %s %d\r\n%s %s, %s %d",
                       {Tr("The update file does not suit the bootloader; nothing was erased."),
                        Tr("File:"), TDeviceInfo::GetProductFamilyString(static_cast<int>(File.Device)),
                        Tr("Bootloader:"), static_cast<int>(File.Bootloader), Tr("Device:"),
                        TDeviceInfo::GetProductFamilyString(Family), Tr("Bootloader:"), Main});
        std::string Restart;
        // A failed restart is appended; the refusal stays the main message.
        if (!FBoot.PrepareApplication(Restart)) Error += "\r\n" + Restart;
        return false;
    }
    // Set before the erase call, so a failed erase still reports the flash as possibly touched.
    FEraseStarted = true;
    if (!FBoot.FlashMassErase()) {
        Error = Tr("FlashMassErase error.");
        return false;
    }
    if (!FBoot.EepromSetFirstTimeFlag()) {
        Error = Tr("EepromSetFirstTimeFlag error.");
        return false;
    }
    FBoot.StartUpdate(File);
    return true;
}

}  // namespace kestro
