#pragma once

#include <QString>

#include <cstdint>

#include "app/controller_feature.h"

namespace kestro {

// The checks and reminders that follow a connection: a Gas ECU this program cannot serve, a
// firmware newer or older than the program knows, and the version reminder on "Update device".
class TUpdateChecks : public TControllerFeature {
public:
    explicit TUpdateChecks(TController& Controller);

    // A new connection: every check runs again, the reminder soon.
    void Connected();
    // The reminder comes after Ms.
    void RemindIn(std::uint64_t Ms);
    // The main tick's share. False when the Gas ECU cannot be served (the program ends).
    bool Step(std::uint64_t Now);

private:
    bool CheckGasEcuProductName();
    bool CheckGasEcuApplicationType();
    void CheckIncompatibleFirmwareSoftware();
    void CheckIfFirmwareUpgradePossible(bool ShowMessage, QString& Result);
    void CheckSoftwareCompatible(bool ShowMessage, QString& Result);

    std::uint64_t FCheckUpgradeTickCount = 0;
    bool FSemaphoreUpdateMessage = false;
    bool FSemaphoreSessionWarning = false;
    bool FServiceModeWarningShown = false;
    bool FIncompatibleFirmSoftWarningShown = false;
};

}  // namespace kestro
