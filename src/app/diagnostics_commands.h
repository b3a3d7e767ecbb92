#pragma once

#include <functional>
#include <string>

#include "app/controller_feature.h"

namespace kestro {

// Diagnostics: the error codes and their settings, and the fuel switch. The error settings
// dialog comes from the page that owns it; without it the command only beeps.
class TDiagnosticsCommands : public TControllerFeature {
public:
    explicit TDiagnosticsCommands(TController& Controller);

    void SetOnShowDiagnosticSettings(std::function<void()> Value) { FOnShowDiagnosticSettings = std::move(Value); }
    // Reads the errors and freeze frames, then shows the error page.
    void ActDiagnosticReadErrorsExecute();
    // Whether the errors were cleared (false also when the user said no).
    bool ActDiagnosticClearErrorsExecute();
    void ActDiagnosticErrorSettingsExecute();
    // The fuel switch: a left (soft) or right (hard) click on the driver-panel switch.
    void PanelSwitchMouseDown(bool Hard);
    // The action the switch sends for the Gas ECU's state (0 when there is none to send).
    static int FuelSwitchAction(int SystemState, const std::string& Release, bool SwitchOn, bool Hard);

private:
    std::function<void()> FOnShowDiagnosticSettings;
};

}  // namespace kestro
