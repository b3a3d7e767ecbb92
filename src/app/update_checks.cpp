/*
 * Runs the checks that follow a connection from Step, one main tick at a time. A first-generation
 * adapter in standalone mode, or a Gas ECU or OBD Adapter whose product name or application type
 * the program cannot serve, ends the program through Refuse. Service devices and a
 * firmware/software mismatch are warned about once per connection. A timed reminder compares
 * releases and sets the "ActDeviceUpdate" tool tip, asking the user only while
 * "ActCheckVersionUpdate" is checked. The semaphore flags keep a check from running again while
 * its own modal question is open. Connected clears the once-per-connection flags and schedules the
 * reminder.
 */
#include "app/update_checks.h"

#include <QApplication>

#include "app/common.h"
#include "app/config.h"
#include "app/controller.h"
#include "app/dialogs.h"
#include "app/logic.h"
#include "app/translator.h"
#include "core/adapter/adapter_module.h"
#include "core/common/scope_exit.h"
#include "core/gasecu/kestro_module.h"
#include "core/gasecu/kestro_texts.h"

namespace kestro {

namespace {

// Gap between two reminders, in the same units as TickCount and RemindIn: each time Step fires the
// reminder, it puts the next one this far past Now.
constexpr std::uint64_t UpgradeReminderInterval = 50000;
// This program serves Gas ECU firmware up to release "I", OBD Adapter firmware up to "C".
const char* const GasEcuRelease = "I";
// Releases are compared as std::string against these letters. A Gas ECU at "H" sorts below "I" and
// gets the firmware upgrade offer. One at "K" sorts above and gets the newer-firmware notice. One
// at "I" gets neither.
const char* const AdapterRelease = "C";

}  // namespace

TUpdateChecks::TUpdateChecks(TController& Controller) : TControllerFeature(Controller) {
    // Toggling the check stores the choice and makes the reminder due at once. The tool tip is
    // emptied until the next reminder recomputes it, even when unchecked, since only the question
    // depends on the check.
    Connect("ActCheckVersionUpdate", [this] {
        Config().SetCheckVersionUpdate(Action("ActCheckVersionUpdate")->isChecked());
        RemindIn(0);
        Action("ActDeviceUpdate")->setToolTip({});
    });
}

void TUpdateChecks::Connected() {
    // The reminder comes 100 ms after connecting rather than on the same tick.
    RemindIn(100);
    Action("ActDeviceUpdate")->setToolTip({});
    FSemaphoreSessionWarning = false;
    FServiceModeWarningShown = false;
    FIncompatibleFirmSoftWarningShown = false;
}

// The reminder is due at the first Step whose Now reaches this value. Zero is the initial value,
// and Step treats it as "no reminder scheduled", so nothing fires before the first Connected or
// toggle.
void TUpdateChecks::RemindIn(std::uint64_t Ms) { FCheckUpgradeTickCount = TController::TickCount() + Ms; }

// Order matters: refusals come first, so no warning or reminder is shown for a device the program
// is about to leave.
bool TUpdateChecks::Step(std::uint64_t Now) {
    const bool Alone = FLogic.AdapterStandalone();
    const bool Compatible = GasEcuCompatible() && !Alone;
    const bool AdapterOk = FLogic.ModuleAdapter().ModuleCompatible();
    // CheckAdapterV1Connected returns true while its own message is open, so FSemaphoreAdapterV1
    // is also tested here to keep that tick from refusing. Refuse gets no text because the only
    // message for this case is the one that check shows.
    if (CheckAdapterV1Connected() && Alone && !FSemaphoreAdapterV1) {
        Refuse({});
        return false;
    }
    // The Gas ECU checks are skipped in standalone mode, where Compatible is always false. Once
    // Refuse has set FSemaphoreSessionWarning, these checks return true, so ticks until exit pass
    // quietly.
    if (Compatible && (!CheckGasEcuProductName() || !CheckGasEcuApplicationType())) return false;
    if (AdapterOk && (!CheckAdapterProductName() || !CheckAdapterApplicationType())) return false;
    // In standalone mode a compatible adapter is enough. Otherwise the Gas ECU must be compatible
    // and unlocked, whatever the adapter's state.
    const bool Normal = (Compatible || AdapterOk) && (Alone || (Compatible && !FLogic.GasEcuLocked()));
    if (Normal && !FSemaphoreUpdateMessage && FLogic.GetBaseViewsCount() == 0) {
        CheckGasEcuOrAdapterServiceMode();
        CheckIncompatibleFirmwareSoftware();
    }
    if (Normal && FCheckUpgradeTickCount != 0 && Now >= FCheckUpgradeTickCount && !FSemaphoreSessionWarning &&
        !FSemaphoreUpdateMessage && FLogic.GetBaseViewsCount() == 0) {
        // The next reminder is scheduled before any question is asked. Answering Cancel then calls
        // RemindIn(0), which makes the next tick refresh the tool tip without a dialog, because
        // the check is now off.
        FCheckUpgradeTickCount = Now + UpgradeReminderInterval;
        QString Text;
        CheckIfFirmwareUpgradePossible(Action("ActCheckVersionUpdate")->isChecked(), Text);
        // The newer-firmware notice is looked at only when no upgrade is due, so the tool tip
        // carries one of the two texts.
        if (Text.isEmpty()) CheckSoftwareCompatible(Action("ActCheckVersionUpdate")->isChecked(), Text);
        Action("ActDeviceUpdate")->setToolTip(Text);
    }
    return true;
}

void TUpdateChecks::Refuse(const QString& Text) {
    // The flag is set before the message, so checks reached while the error box is open return at
    // once rather than refusing again.
    FSemaphoreSessionWarning = true;
    FController.TimerThreadStop();
    FController.TimerMainStop();
    if (!Text.isEmpty()) Common().ErrorMessage(Text);
    // exit(1) only makes the event loop return with code 1, so control comes back here and to Step
    // first.
    QApplication::exit(1);
}

// Supported receives from the module what this software accepts; the message sets it beside the
// firmware's product code.
bool TUpdateChecks::CheckGasEcuProductName() {
    if (FSemaphoreSessionWarning) return true;
    std::string Supported;
    if (FLogic.ModuleKestro().CheckProductNameValid(Supported)) return true;
    Refuse(QString("%1\n\n(%2: %3 | %4: %5)")
               .arg(TrQ("Incorrect version of Gas ECU"), TrQ("Software"), QString::fromStdString(Supported),
                    TrQ("Firmware"), QString::number(FLogic.ModuleKestro().Identity().ProductCode)));
    return false;
}

bool TUpdateChecks::CheckGasEcuApplicationType() {
    if (FSemaphoreSessionWarning) return true;
    std::string Supported;
    if (FLogic.ModuleKestro().CheckApplicationTypeValid(Supported)) return true;
    const TKestroIdentity Id = FLogic.ModuleKestro().Identity();
    Refuse(QString("%1\n\n(%2: %3 | %4: %5)")
               .arg(TrQ("* Newer version of PC software is required for this Gas ECU type."), TrQ("Software"),
                    QString::fromStdString(Supported), TrQ("Firmware"),
                    QString::fromStdString(GetApplicationTypeString(Id.ApplicationType, false, Id.ProductCode))));
    return false;
}

bool TUpdateChecks::CheckAdapterProductName() {
    if (FSemaphoreSessionWarning) return true;
    std::string Supported;
    const TModuleAdapter& A = FLogic.ModuleAdapter();
    if (A.CheckProductNameValid(Supported)) return true;
    Refuse(QString("%1\n\n(%2: %3 | %4: %5)")
               .arg(TrQ("Incorrect version of OBD Adapter"), TrQ("Software"), QString::fromStdString(Supported),
                    TrQ("Firmware"), QString::number(A.Identity().ProductCode)));
    return false;
}

bool TUpdateChecks::CheckAdapterApplicationType() {
    if (FSemaphoreSessionWarning) return true;
    std::string Supported;
    const TModuleAdapter& A = FLogic.ModuleAdapter();
    if (A.CheckApplicationTypeValid(Supported)) return true;
    Refuse(QString("%1\n\n(%2: %3 | %4: %5)")
               .arg(TrQ("* Newer version of PC software is required for this Adapter type."), TrQ("Software"),
                    QString::fromStdString(Supported), TrQ("Firmware"),
                    QString::fromStdString(GetAdapterApplicationTypeString(A.Identity().ApplicationType, false))));
    return false;
}

// PresentInSession is cleared before the message, so it shows once per sighting. ScopedValue holds
// FSemaphoreAdapterV1 true only while the message is open.
bool TUpdateChecks::CheckAdapterV1Connected() {
    if (FSemaphoreAdapterV1) return true;
    TModuleAdapterV1& V1 = FLogic.ModuleAdapterV1();
    if (!V1.ModuleCompatible()) return false;
    if (V1.PresentInSession()) {
        V1.SetPresentInSession(false);
        const auto Showing = ScopedValue(FSemaphoreAdapterV1, true);
        Common().ErrorMessage(TrQ("Unsupported version of OBD Adapter.") + "\n\n" +
                                  TrQ("Disconnect this device or contact manufacturer for doing an upgrade."),
                              QString("%1 %2").arg(TrQ("Adapter"),
                                                   QString::fromStdString(TModuleAdapterV1::GetApplicationTypeString(false))));
    }
    return true;
}

void TUpdateChecks::CheckGasEcuOrAdapterServiceMode() {
    // At most one warning per connection, and none once the program is being refused.
    if (FServiceModeWarningShown || FSemaphoreSessionWarning) return;
    QStringList Lines;
    const TModuleKestro& K = FLogic.ModuleKestro();
    if (!FLogic.AdapterStandalone() && K.ModuleCompatible() && K.ServiceModeActive())
        Lines << TrQ("* Connected with service Gas ECU, which has some options limited.");
    if (FLogic.ModuleAdapter().ServiceModeActive())
        Lines << TrQ("* Connected with service OBD Adapter, which has some options limited.");
    if (Lines.isEmpty()) return;
    FServiceModeWarningShown = true;
    Common().WarningMessage(Lines.join("\n") + "\n\n" +
                            TrQ("It is a temporary substitute for customer, while original device is serviced or "
                                "repaired.") +
                            "\n\n" + TrQ("Remember to remove such device from customer's vehicle after repair!!!"));
}

void TUpdateChecks::CheckIncompatibleFirmwareSoftware() {
    // Shown at most once per connection, covering the Gas ECU (not in standalone mode) and the
    // adapter in one message.
    if (FIncompatibleFirmSoftWarningShown) return;
    QStringList Lines;
    std::string Firmware, Software;
    if (!FLogic.AdapterStandalone() && FLogic.ModuleKestro().IncompatibleFirmwareSoftware(Firmware, Software))
        Lines << TrQ("* This PC software does not support all the functionality for this gas ECU version.") + "\n" +
                     TrQ("Required version:") + " " + QString::fromStdString(Firmware);
    if (FLogic.ModuleAdapter().IncompatibleFirmwareSoftware(Firmware, Software))
        Lines << TrQ("* This PC software does not support all the functionality for this OBD adapter.") + "\n" +
                     TrQ("Required version:") + " " + QString::fromStdString(Firmware);
    if (Lines.isEmpty()) return;
    FIncompatibleFirmSoftWarningShown = true;
    Common().WarningMessage(Lines.join("\n") + "\n\n" + TrQ("It is recommended to download the new version."));
}

void TUpdateChecks::CheckIfFirmwareUpgradePossible(bool ShowMessage, QString& Result) {
    // Result stays empty when a question is already open or the update dialog is up, so the tool
    // tip is cleared meanwhile.
    Result.clear();
    if (FSemaphoreUpdateMessage || FController.Update().DialogOpen()) return;
    // An empty release stands for a device that is absent or not served, and is never counted as
    // old.
    const std::string GasEcu = FLogic.AdapterStandalone() || !GasEcuCompatible() ? std::string()
                                                                                   : FLogic.ModuleKestro().Release();
    const TModuleAdapter& A = FLogic.ModuleAdapter();
    const std::string Adapter = A.ModuleCompatible() ? A.Release() : std::string();
    const bool GasEcuOld = !GasEcu.empty() && GasEcu < GasEcuRelease;
    const bool AdapterOld = !Adapter.empty() && Adapter < AdapterRelease;
    if (!GasEcuOld && !AdapterOld) return;
    QStringList Lines;
    if (GasEcuOld) Lines << TrQ("* A new firmware version for gas ECU is available.");
    if (AdapterOld) Lines << TrQ("* A new firmware version for OBD adapter is available.");
    Result = Lines.join("\n");
    if (!ShowMessage) return;
    // When both devices are old, the question names the Gas ECU, and Select(GasEcuOld) picks it
    // for the update flow.
    const QString Question = GasEcuOld ? TrQ("It is recommended to update the firmware of gas ECU. Update?")
                                       : TrQ("It is recommended to update the firmware of OBD adapter. Update?");
    int Answer;
    {
        // The flag stays true only for the duration of the modal question, so ticks the dialog
        // lets through skip both the reminder and the warnings.
        const auto Asking = ScopedValue(FSemaphoreUpdateMessage, true);
        Answer = Common().YesNoCancelQuestion(Result + "\n\n" + Question + "\n" +
                                              TrQ("(press CANCEL to disable update reminder)"));
    }
    if (Answer == mrYes) {
        FController.Update().Flow().Select(GasEcuOld);
        FController.Update().ShowDeviceUpdateDialog();
    } else if (Answer == mrCancel) {
        Action("ActCheckVersionUpdate")->setChecked(false);
        Config().SetCheckVersionUpdate(false);
        RemindIn(0);
    }
}

void TUpdateChecks::CheckSoftwareCompatible(bool ShowMessage, QString& Result) {
    // The text is returned whether or not the question was shown, so the tool tip shows it either
    // way.
    Result.clear();
    if (FSemaphoreUpdateMessage) return;
    QStringList Lines;
    if (!FLogic.AdapterStandalone() && GasEcuCompatible() && FLogic.ModuleKestro().Release() > GasEcuRelease)
        Lines << TrQ("* This PC software does not support all the functionality for this gas ECU version.");
    const TModuleAdapter& A = FLogic.ModuleAdapter();
    if (A.ModuleCompatible() && A.Release() > AdapterRelease)
        Lines << TrQ("* This PC software does not support all the functionality for this OBD adapter.");
    if (Lines.isEmpty()) return;
    const QString Text = Lines.join("\n");
    if (ShowMessage) {
        int Answer;
        {
            const auto Asking = ScopedValue(FSemaphoreUpdateMessage, true);
            Answer = Common().OkCancelQuestion(Text + "\n\n" + TrQ("It is recommended to download the new version.") +
                                                   "\n" + TrQ("(press CANCEL not to show this message)"),
                                               TrQ("More recent PC software is available"));
        }
        if (Answer == mrCancel) {
            Action("ActCheckVersionUpdate")->setChecked(false);
            Config().SetCheckVersionUpdate(false);
            RemindIn(0);
        }
    }
    Result = Text;
}

}  // namespace kestro
