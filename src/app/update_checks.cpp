#include "app/update_checks.h"

#include <QApplication>

#include "app/common.h"
#include "app/config.h"
#include "app/controller.h"
#include "app/dialogs.h"
#include "app/logic.h"
#include "app/translator.h"
#include "core/common/scope_exit.h"
#include "core/gasecu/kestro_module.h"
#include "core/gasecu/kestro_texts.h"

namespace kestro {

namespace {

constexpr std::uint64_t UpgradeReminderInterval = 50000;
// This program serves Gas ECU firmware up to release "I".
const char* const GasEcuRelease = "I";

}  // namespace

TUpdateChecks::TUpdateChecks(TController& Controller) : TControllerFeature(Controller) {
    Connect("ActCheckVersionUpdate", [this] {
        Config().SetCheckVersionUpdate(Action("ActCheckVersionUpdate")->isChecked());
        RemindIn(0);
        Action("ActDeviceUpdate")->setToolTip({});
    });
}

void TUpdateChecks::Connected() {
    RemindIn(100);
    Action("ActDeviceUpdate")->setToolTip({});
    FSemaphoreSessionWarning = false;
    FServiceModeWarningShown = false;
    FIncompatibleFirmSoftWarningShown = false;
}

void TUpdateChecks::RemindIn(std::uint64_t Ms) { FCheckUpgradeTickCount = TController::TickCount() + Ms; }

bool TUpdateChecks::Step(std::uint64_t Now) {
    const bool Compatible = GasEcuCompatible();
    if (Compatible && (!CheckGasEcuProductName() || !CheckGasEcuApplicationType())) return false;
    const bool Normal = Compatible && !FLogic.GasEcuLocked();
    if (Normal && !FSemaphoreUpdateMessage && FLogic.GetBaseViewsCount() == 0) CheckIncompatibleFirmwareSoftware();
    if (Normal && FCheckUpgradeTickCount != 0 && Now >= FCheckUpgradeTickCount && !FSemaphoreSessionWarning &&
        !FSemaphoreUpdateMessage && FLogic.GetBaseViewsCount() == 0) {
        FCheckUpgradeTickCount = Now + UpgradeReminderInterval;
        QString Text;
        CheckIfFirmwareUpgradePossible(Action("ActCheckVersionUpdate")->isChecked(), Text);
        if (Text.isEmpty()) CheckSoftwareCompatible(Action("ActCheckVersionUpdate")->isChecked(), Text);
        Action("ActDeviceUpdate")->setToolTip(Text);
    }
    return true;
}

bool TUpdateChecks::CheckGasEcuProductName() {
    if (FSemaphoreSessionWarning) return true;
    std::string Supported;
    if (FLogic.ModuleKestro().CheckProductNameValid(Supported)) return true;
    FSemaphoreSessionWarning = true;
    FController.TimerThreadStop();
    FController.TimerMainStop();
    Common().ErrorMessage(QString("%1\n\n(%2: %3 | %4: %5)")
                              .arg(TrQ("Incorrect version of Gas ECU"), TrQ("Software"),
                                   QString::fromStdString(Supported), TrQ("Firmware"),
                                   QString::number(FLogic.ModuleKestro().Identity().ProductCode)));
    QApplication::exit(1);
    return false;
}

bool TUpdateChecks::CheckGasEcuApplicationType() {
    if (FSemaphoreSessionWarning) return true;
    std::string Supported;
    if (FLogic.ModuleKestro().CheckApplicationTypeValid(Supported)) return true;
    FSemaphoreSessionWarning = true;
    FController.TimerThreadStop();
    FController.TimerMainStop();
    const TKestroIdentity Id = FLogic.ModuleKestro().Identity();
    Common().ErrorMessage(
        QString("%1\n\n(%2: %3 | %4: %5)")
            .arg(TrQ("* Newer version of PC software is required for this Gas ECU type."), TrQ("Software"),
                 QString::fromStdString(Supported), TrQ("Firmware"),
                 QString::fromStdString(GetApplicationTypeString(Id.ApplicationType, false, Id.ProductCode))));
    QApplication::exit(1);
    return false;
}

void TUpdateChecks::CheckIncompatibleFirmwareSoftware() {
    if (FIncompatibleFirmSoftWarningShown) return;
    std::string Firmware, Software;
    if (!FLogic.ModuleKestro().IncompatibleFirmwareSoftware(Firmware, Software)) return;
    FIncompatibleFirmSoftWarningShown = true;
    Common().WarningMessage(TrQ("* This PC software does not support all the functionality for this gas ECU version.") +
                            "\n" + TrQ("Required version:") + " " + QString::fromStdString(Software) + "\n\n" +
                            TrQ("It is recommended to download the new version."));
}

void TUpdateChecks::CheckIfFirmwareUpgradePossible(bool ShowMessage, QString& Result) {
    Result.clear();
    if (FSemaphoreUpdateMessage || FController.Update().DialogOpen()) return;
    const std::string Release = FLogic.ModuleKestro().Release();
    if (!GasEcuCompatible() || Release.empty() || !(Release < GasEcuRelease)) return;
    const QString Text = TrQ("* A new firmware version for gas ECU is available.");
    Result = Text;
    if (!ShowMessage) return;
    int Answer;
    {
        const auto Asking = ScopedValue(FSemaphoreUpdateMessage, true);
        Answer = Common().YesNoCancelQuestion(Text + "\n\n" +
                                              TrQ("It is recommended to update the firmware of gas ECU. Update?") +
                                              "\n" + TrQ("(press CANCEL to disable update reminder)"));
    }
    if (Answer == mrYes) {
        FController.Update().Flow().Select(true);
        FController.Update().ShowDeviceUpdateDialog();
    } else if (Answer == mrCancel) {
        Action("ActCheckVersionUpdate")->setChecked(false);
        Config().SetCheckVersionUpdate(false);
        RemindIn(0);
    }
}

void TUpdateChecks::CheckSoftwareCompatible(bool ShowMessage, QString& Result) {
    Result.clear();
    if (FSemaphoreUpdateMessage) return;
    const std::string Release = FLogic.ModuleKestro().Release();
    if (!GasEcuCompatible() || !(Release > GasEcuRelease)) return;
    const QString Text = TrQ("* This PC software does not support all the functionality for this gas ECU version.");
    if (ShowMessage) {
        int Answer;
        {
            const auto Asking = ScopedValue(FSemaphoreUpdateMessage, true);
            Answer = Common().OkCancelQuestion(Text + "\n\n" + TrQ("It is recommended to download the new version.") + "\n" +
                                                   TrQ("(press CANCEL not to show this message)"),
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
