/*
 * Checks a firmware update file and installs it on the Gas ECU. ParseArgs and ReadFile judge the
 * arguments and the file before any port is opened, and CmdUpdateCheck stops there and prints the
 * file's identity. CmdUpdate then connects to a running Gas ECU or to one waiting in its
 * bootloader, and checks the file again against that device. It asks for --yes and saves the
 * settings when the firmware runs. It streams the records through TModuleBootloader while Stream
 * reports progress, then restarts and reconnects, and loads the saved settings back when the same
 * serial answers.
 */
#include "update_commands.h"

#include <iostream>
#include <thread>

#include "core/boot/firmware_updater.h"
#include "device_session.h"
#include "file_commands.h"

namespace kestro::cli {

namespace {

using namespace std::chrono_literals;

constexpr int ExitOk = 0, ExitFailed = 1, ExitUsage = 2;

struct TUpdateArgs {
    std::string File;
    bool Check = false, Yes = false, Restore = false;
};

bool ParseArgs(const std::vector<std::string>& Args, TUpdateArgs& Out, std::string& Problem) {
    // Flags may stand anywhere around the single FILE; each comma expression below stores the
    // message in Problem and returns false.
    for (const auto& A : Args) {
        if (A == "--check")
            Out.Check = true;
        else if (A == "--yes")
            Out.Yes = true;
        else if (A == "--restore-settings")
            Out.Restore = true;
        else if (A.rfind("--", 0) == 0 || !Out.File.empty())
            return Problem = "update takes FILE [--yes] [--restore-settings] or --check FILE, not " + A, false;
        else
            Out.File = A;
    }
    if (Out.File.empty()) return Problem = "update needs an update FILE", false;
    // --check stands alone: "f --check" is accepted, "--check f --yes" is refused.
    if (Out.Check && (Out.Yes || Out.Restore)) return Problem = "update --check takes only FILE", false;
    return true;
}

// The file alone, as the format judges it; nothing of a device.
bool ReadFile(TUpdateFile& File, std::string& Error) {
    // Exists is set only once the file was loaded; ParseUpdateFile returns an error text, empty
    // when the format accepts the file.
    if (!LoadUpdateFile(File)) return Error = "cannot read the file", false;
    File.Exists = true;
    Error = ParseUpdateFile(*File.Content, File);
    return Error.empty();
}

std::string FamilyText(std::uint32_t Family) {
    return TDeviceInfo::GetProductFamilyString(static_cast<int>(Family)) + " (" + std::to_string(Family) + ")";
}

std::string Firmware(TDeviceSession& S) {
    TAtomicSectionGuard Guard;
    return S.Module->GetAppFirmwareVersion(foFull);
}

// Streams, telling the progress at every tenth; Ctrl+C cancels.
void Stream(TModuleBootloader& Boot, volatile std::sig_atomic_t& Interrupted) {
    // -1 matches no tenth, so the first call always prints.
    int Told = -1;
    // Tells the progress when it reached another tenth.
    const auto Tell = [&] {
        const std::uint32_t Max = Boot.UpdateMax();
        const int Step = Boot.UpdateStep();
        // For Max 250 and Step 75 this gives tenth 3 and 30%; Max 0 counts as done, tenth 10 and
        // 100%. The 10LL and 100LL keep the products in long long.
        const int Tenth = Max ? static_cast<int>(Step * 10LL / Max) : 10;
        if (Tenth == Told) return;
        std::cerr << "kestro-cli: sending the firmware: " << Step << "/" << Max << " records ("
                  << (Max ? Step * 100LL / Max : 100) << "%)\n";
        Told = Tenth;
    };
    while (!Boot.UpdateFinished()) {
        // The cancel is asked on every pass while Interrupted is set; the loop still waits for the
        // bootloader to report the update finished.
        if (Interrupted) Boot.CancelUpdate();
        Tell();
        std::this_thread::sleep_for(50ms);
    }
    // The closing line, at full progress when the stream completed, is printed only when it ended
    // without an error.
    if (Boot.UpdateError().empty()) Tell();
}

}  // namespace

bool IsUpdateCheck(const std::vector<std::string>& Args) {
    // Looks only for --check anywhere among the arguments; all other rules are left to ParseArgs.
    for (const auto& A : Args)
        if (A == "--check") return true;
    return false;
}

int CmdUpdateCheck(const std::vector<std::string>& Args) {
    TUpdateArgs U;
    std::string Problem;
    if (!ParseArgs(Args, U, Problem)) return Fail(Problem, ExitUsage);
    TUpdateFile File(U.File);
    // An unreadable or malformed file gives the usage code, 2.
    if (!ReadFile(File, Problem)) return Fail(U.File + ": " + OneLine(Problem), ExitUsage);
    std::cout << "Device: " << FamilyText(File.Device) << "\n"
              << "Firmware: " << File.Firmware << "\n"
              << "Bootloader: " << File.Bootloader << "\n"
              << "Release date: " << File.ReleaseDate << "\n"
              << "Records: " << File.RecordCount() << "\n";
    return ExitOk;
}

int CmdUpdate(const std::string& Port, bool Debug, const std::vector<std::string>& Args,
              volatile std::sig_atomic_t& Interrupted) {
    TUpdateArgs U;
    std::string Problem;
    if (!ParseArgs(Args, U, Problem)) return Fail(Problem, ExitUsage);
    // A file that cannot be used costs no connection.
    TUpdateFile Read(U.File);
    if (!ReadFile(Read, Problem)) return Fail(U.File + ": " + OneLine(Problem), ExitUsage);

    TDeviceSession S(Port, Debug, true);
    // The answer tells which kind of device was found: a running Gas ECU, its bootloader, or none.
    const auto Found = S.ConnectAny(ConnectLimit);
    if (Found == TDeviceSession::TAnswer::None) {
        // A port problem takes its own exit code; otherwise nothing answered in time.
        if (const std::string P = S.PortProblem(); !P.empty()) return Fail(P, ExitPortProblem);
        return Fail("no Gas ECU or bootloader answered on " + S.PortText() + " within 10 s", ExitFailed);
    }
    // In recovery no firmware runs, so there is no version, serial or settings to read.
    const bool Recovery = Found == TDeviceSession::TAnswer::Bootloader;
    TModuleBootloader& Boot = *S.Boot;
    TFirmwareUpdater Updater(Boot);
    // Judged again against the device that answered, and these bytes, still the ones read
    // first, are the ones sent.
    const TFirmwareUpdater::TCheck Checked = Updater.Check(U.File, &Read);
    if (!Checked.Valid()) return Fail(U.File + ": " + OneLine(Checked.Error), ExitUsage);
    const TUpdateFile& File = *Checked.File;

    // Kept for the restore step, where it must match the controller that answers after the
    // restart.
    const std::string Serial = Recovery ? std::string() : S.Exclusive([&] { return S.Module->GetFullSN(true); });
    const std::string From = Recovery ? "its bootloader" : "firmware " + Firmware(S) + ", serial " + Serial;
    // Without --yes the plan is printed and the command ends with code 1, before the restore check
    // below is reached.
    if (!U.Yes) {
        std::cerr << "kestro-cli: would update the Gas ECU on " << S.PortText() << " (" << From << ") with "
                  << File.GetName() << " (firmware " << File.Firmware << ", " << File.RecordCount()
                  << " records)" << (U.Restore && !Recovery ? " and restore its settings afterwards" : "")
                  << "; --yes updates\n";
        return ExitFailed;
    }
    if (U.Restore && Recovery) return Fail("a controller in its bootloader has no settings to restore", ExitUsage);

    std::string Saved;
    if (!Recovery) {
        // The update leaves the controller with its default settings: never without a copy.
        const TBackupResult B = BackupSettings(S);
        // Only a Failed backup stops the update; any other status goes on with B.FileName as the
        // copy to restore.
        if (B.Status == TBackupStatus::Failed)
            return Fail("the settings could not be saved before the update: " + OneLine(B.Error), ExitFailed);
        Saved = B.FileName;
        std::cerr << "kestro-cli: settings saved to " << Saved << "\n";
    }

    std::cerr << "kestro-cli: entering the bootloader and erasing the flash\n";
    std::string Error;
    const bool Begun = S.Exclusive([&] { return Updater.Begin(File, Error); });
    // A file the updater refuses gives the usage code; any other failure to begin gives code 1.
    if (!Begun) return Fail(OneLine(Error), Updater.FileRefused() ? ExitUsage : ExitFailed);
    Stream(Boot, Interrupted);
    // An error left by the stream ends the command before the restart.
    if (Error = Boot.UpdateError(); !Error.empty()) return Fail(OneLine(Error), ExitFailed);

    std::cerr << "kestro-cli: restarting the Gas ECU\n";
    if (!S.Exclusive([&] { return Updater.Finish(Error); })) return Fail(OneLine(Error), ExitFailed);
    // A connection of its own, so that the new firmware's identity and settings are read.
    S.Manager.SetDeviceCompatible(false);
    // Reconnecting after the restart is what reads the new firmware version printed below.
    if (!S.Connect(ConnectLimit)) return Fail("ECU does not respond after reset.", ExitFailed);
    std::cout << Firmware(S) << std::endl;

    if (!U.Restore) return ExitOk;
    const std::string Now = S.Exclusive([&] { return S.Module->GetFullSN(true); });
    // Serial is empty only in recovery, and restoring in recovery was refused earlier, so this
    // compares two serials read from running firmware.
    if (Now != Serial)
        return Fail("settings not restored: another controller answered (serial " + Now + ")", ExitFailed);
    std::cerr << "kestro-cli: restoring the settings from " << Saved << "\n";
    // The result of loading the saved settings becomes the exit code.
    return LoadSettings(S, Saved, true);
}

}  // namespace kestro::cli
