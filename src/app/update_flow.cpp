/*
 * Hands the firmware update's long device steps to the logic's command service and reads, on the
 * caller's thread, the facts the update page shows. Begin, Finish and Reconnect each submit one
 * job through FLogic.Commands().Submit, and the job's result is passed to the continuation given
 * with Context. DeviceRow, ServedFamily, ServedProduct and Progress read the bootloader module
 * that Boot() returns, which is also the module the updater is built on. The Running flag is kept
 * here but set from outside, and RunningChanged reports it.
 */
#include "app/update_flow.h"

#include <chrono>

#include "app/device_commands.h"
#include "app/logic.h"
#include "core/adapter/adapter_module.h"
#include "core/boot/bootloader_module.h"
#include "core/devices/manager.h"
#include "core/gasecu/kestro_module.h"

namespace kestro {

namespace {

using namespace std::chrono_literals;

// The restarted application needs a moment before it answers its first test.
constexpr auto RestartSettle = 1000ms;

}  // namespace

// The updater is built on the logic's bootloader module, so its steps and the reads through Boot()
// act on one and the same module.
TUpdateFlow::TUpdateFlow(TLogic& Logic, QObject* Parent)
    : QObject(Parent), FLogic(Logic), FUpdater(std::make_unique<TFirmwareUpdater>(Logic.ModuleBootloader())) {}

TUpdateFlow::~TUpdateFlow() = default;

TModuleBootloader& TUpdateFlow::Boot() const { return FLogic.ModuleBootloader(); }

bool TUpdateFlow::Connected() const { return FLogic.Manager().DeviceCompatible(); }
bool TUpdateFlow::BootloaderMode() const { return FLogic.Manager().BootloaderMode(); }
bool TUpdateFlow::OffLine() const { return FLogic.Manager().OffLineMode(); }

// Emits only on a real change, so setting the same value again sends no second RunningChanged.
void TUpdateFlow::SetRunning(bool Value) {
    if (FRunning == Value) return;
    FRunning = Value;
    emit RunningChanged(Value);
}

// Compared by address: the Gas ECU is served only when the bootloader's device info is the Kestro
// module's own object; any other info, or none, counts as the adapter.
bool TUpdateFlow::ServesGasEcu() const { return Boot().DeviceInfo() == &FLogic.ModuleKestro().DeviceInfo(); }

// With no device info yet the pattern is empty rather than a guess.
std::string TUpdateFlow::ServedPattern() const {
    const TDeviceInfo* I = Boot().DeviceInfo();
    return I ? I->UpgraderFileExtension() : std::string();
}

// Only the chosen device's module name differs between the two cases; both pass true to
// ReconfigureModules.
void TUpdateFlow::Select(bool GasEcu) {
    FLogic.ReconfigureModules(GasEcu ? FLogic.ModuleKestro().ModuleName() : FLogic.ModuleAdapter().ModuleName(), true);
}

// No device info gives an all-empty row. Otherwise Device is built as "<family> - <product>
// <type>" and Release as "<date> <time>", read under a TAtomicSectionGuard as in ServedFamily and
// ServedProduct.
TUpdateFlow::TDeviceRow TUpdateFlow::DeviceRow(bool BootloaderShown) const {
    TDeviceInfo* I = Boot().DeviceInfo();
    if (!I) return {};
    TDeviceRow Row;
    TAtomicSectionGuard Guard;
    Row.Device = I->BootCompatAppFamily().Formatted() + " - " + I->TesterProductName().Formatted() + " " +
                 I->TesterApplicationType().Formatted();
    Row.Release = I->AppDateCompilation().Formatted() + " " + I->AppTimeCompilation().Formatted();
    Row.Firmware = I->GetAppFirmwareVersion(foFull);
    Row.Bootloader = I->GetBootFirmwareVersion(bfoFull);
    // An application that never finished its flashing has no release to show.
    if (BootloaderShown && Boot().UIState().EmergencyActive->Enabled()) Row.Release = Row.Firmware = "*";
    return Row;
}

// For the Gas ECU the Kestro module must also be compatible; for the adapter the service-mode flag
// alone decides.
bool TUpdateFlow::ServiceMode(bool GasEcu) const {
    if (GasEcu) {
        const TModuleKestro& K = FLogic.ModuleKestro();
        return K.ModuleCompatible() && K.ServiceModeActive();
    }
    return FLogic.ModuleAdapter().ServiceModeActive();
}

// Answered is the selected module's compatibility and nothing more.
bool TUpdateFlow::Answered(bool GasEcu) const {
    return GasEcu ? FLogic.ModuleKestro().ModuleCompatible() : FLogic.ModuleAdapter().ModuleCompatible();
}

std::string TUpdateFlow::ServedFamily() const {
    TDeviceInfo* I = Boot().DeviceInfo();
    if (!I) return {};
    TAtomicSectionGuard Guard;
    return I->BootCompatAppFamily().Formatted();
}

std::string TUpdateFlow::ServedProduct() const {
    TDeviceInfo* I = Boot().DeviceInfo();
    if (!I) return {};
    TAtomicSectionGuard Guard;
    return I->TesterProductName().Formatted() + " " + I->TesterApplicationType().Formatted();
}

bool TUpdateFlow::CheckListed(TUpdateFile& File, std::string& Error, bool Refresh) const {
    return Boot().CheckUpdateFile(File, Error, Refresh);
}

TFirmwareUpdater::TCheck TUpdateFlow::Check(const std::string& Path, const TUpdateFile* Listed) const {
    return FUpdater->Check(Path, Listed);
}

// With no device info no mismatch text is produced, so the result is empty.
std::string TUpdateFlow::DeviceMismatch(const TUpdateFile& File) const {
    TDeviceInfo* I = Boot().DeviceInfo();
    return I ? TFirmwareUpdater::DeviceMismatch(File, *I) : std::string();
}

void TUpdateFlow::StopPolling(bool& WasRunning) { FLogic.StopTimerThread(WasRunning, this); }

void TUpdateFlow::RestorePolling(bool Run) { FLogic.RestoreTimerThread(Run, this); }

// The job captures the shared file, so the file stays alive until the job has run even if the
// caller lets go of it. The devices are made neutral before the updater begins. Erased is read
// whether or not Begin succeeded, so a failed start still tells whether the settings were already
// erased.
void TUpdateFlow::Begin(std::shared_ptr<const TUpdateFile> File, bool Neutral, QObject* Context,
                        std::function<void(TUpdateBegin)> Then) {
    FLogic.Commands().Submit(
        [this, File = std::move(File), Neutral] {
            if (Neutral) FLogic.SetNeutralDeviceState();
            TUpdateBegin R;
            R.Ok = FUpdater->Begin(*File, R.Error);
            R.Erased = FUpdater->EraseStarted();
            return R;
        },
        Context, std::move(Then));
}

// A snapshot of the bootloader module's counters, copied field by field with no conversion.
TUpdateProgress TUpdateFlow::Progress() const {
    const TModuleBootloader& B = Boot();
    TUpdateProgress P;
    P.Max = B.UpdateMax();
    P.Step = B.UpdateStep();
    P.Finished = B.UpdateFinished();
    P.Error = B.UpdateError();
    P.Act = B.UpdateActErrRepeatCnt();
    P.Prev = B.UpdatePrevErrRepeatCnt();
    P.Sum = B.UpdateSumErrRepeatCnt();
    P.ExternalBlocked = B.ExternalBlocked();
    return P;
}

// On the GUI thread, not as a job: a job holds the manager's lock that the record on its way
// needs, and cancelling waits for that record.
void TUpdateFlow::Cancel() { Boot().CancelUpdate(); }

// The module is marked externally blocked before the cancel, so a Progress read after this reports
// ExternalBlocked.
void TUpdateFlow::Abandon() {
    Boot().SetExternalBlocked(true);
    Boot().CancelUpdate();
}

// The module name is chosen here, before the job runs. In the job, a failed Finish returns its
// error at once, with no pause and no reconnection. On success the job waits RestartSettle (1000
// ms), drops only the received bytes, makes that module the default and connects again, returning
// an empty error.
void TUpdateFlow::Finish(bool GasEcu, QObject* Context, std::function<void(std::string)> Then) {
    const std::string Module = GasEcu ? FLogic.ModuleKestro().ModuleName() : FLogic.ModuleAdapter().ModuleName();
    FLogic.Commands().Submit(
        [this, Module] {
            std::string Error;
            if (!FUpdater->Finish(Error)) return Error;
            TDeviceCommands::Pause(RestartSettle);
            TManager& M = FLogic.Manager();
            M.ComPort().ClearBuffer(cbRxOnly);
            M.SetDefaultModuleName(Module);
            M.InitCommunication();
            return std::string();
        },
        Context, std::move(Then));
}

// The job's bool result is thrown away. The wrapper calls Then only when it is set, so an empty
// Then is allowed.
void TUpdateFlow::Reconnect(QObject* Context, std::function<void()> Then) {
    FLogic.Commands().Submit(
        [this] {
            FLogic.Manager().InitCommunication();
            return true;
        },
        Context,
        [Then = std::move(Then)](bool) {
            if (Then) Then();
        });
}

}  // namespace kestro
