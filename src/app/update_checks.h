#pragma once

#include <QString>

#include <cstdint>

#include "app/controller_feature.h"

namespace kestro {

// The checks and reminders that follow a connection: a Gas ECU or an OBD Adapter this program
// cannot serve, a service device, a firmware newer or older than the program knows, and the
// version reminder on "Update device".
class TUpdateChecks : public TControllerFeature {
public:
    explicit TUpdateChecks(TController& Controller);

    // A new connection: every check runs again, the reminder soon.
    void Connected();
    // The reminder comes after Ms.
    void RemindIn(std::uint64_t Ms);
    // The main tick's share. False when the device cannot be served (the program ends).
    bool Step(std::uint64_t Now);

private:
    bool CheckGasEcuProductName();
    bool CheckGasEcuApplicationType();
    bool CheckAdapterProductName();
    bool CheckAdapterApplicationType();
    // Shows, once per sighting, why a first-generation adapter is refused; true while one answers.
    bool CheckAdapterV1Connected();
    void CheckGasEcuOrAdapterServiceMode();
    void CheckIncompatibleFirmwareSoftware();
    // Stops the device work and ends the program after Text.
    void Refuse(const QString& Text);
    void CheckIfFirmwareUpgradePossible(bool ShowMessage, QString& Result);
    void CheckSoftwareCompatible(bool ShowMessage, QString& Result);

    std::uint64_t FCheckUpgradeTickCount = 0;
    bool FSemaphoreUpdateMessage = false;
    bool FSemaphoreSessionWarning = false;
    bool FSemaphoreAdapterV1 = false;
    bool FServiceModeWarningShown = false;
    bool FIncompatibleFirmSoftWarningShown = false;
};

}  // namespace kestro
