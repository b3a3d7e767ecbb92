#pragma once

#include <QString>

#include <functional>

#include "app/controller_feature.h"

namespace kestro {

// Calibration: "Set model", clearing the maps, the camshaft divider and the end of an automatic
// verification. The model and map pages say what follows "Set model" and the map clearing;
// without a model page "Set model" does nothing.
class TCalibrationCommands : public TControllerFeature {
public:
    explicit TCalibrationCommands(TController& Controller);

    void SetOnPageModelDoSetModel(std::function<bool()> Value) { FOnPageModelDoSetModel = std::move(Value); }
    void SetOnPageMapAfterClearGasMap(std::function<void()> Value) { FOnPageMapAfterClearGasMap = std::move(Value); }
    void SetOnPageMapAfterClearPetrolMap(std::function<void()> Value) {
        FOnPageMapAfterClearPetrolMap = std::move(Value);
    }
    void SetOnAbortAutoVerification(std::function<void()> Value) { FOnAbortAutoVerification = std::move(Value); }
    void ActCalibrationSetModelExecute();
    // Whether the controller took the command (false also when the user said no).
    bool ClearMap(bool Gas);
    void ActCalibrationAbortAutoVerifyExecute();
    void DetermineCamshaftDivider();
    // Actual engine RPM for the divider: a whole number 1 to 65535.
    static bool ValidRpm(const QString& Text, int& Rpm);

private:
    std::function<bool()> FOnPageModelDoSetModel;
    std::function<void()> FOnPageMapAfterClearGasMap;
    std::function<void()> FOnPageMapAfterClearPetrolMap;
    std::function<void()> FOnAbortAutoVerification;
};

}  // namespace kestro
