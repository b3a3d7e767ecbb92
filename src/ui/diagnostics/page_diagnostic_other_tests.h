#pragma once

// The installation tests: switching single cylinders between petrol and gas, opening and closing
// the gas valve, resetting the controller's counters and running the injector cleaning
// procedure. Nothing here is a setting: each command goes to the controller at once.

#include <QPointer>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "app/base_page.h"
#include "core/gasecu/injector_efficiency.h"
#include "core/gasecu/kestro_vars.h"
#include "core/model/section_names.h"

class QPushButton;
class QTimer;

namespace Ui {
class TabDiagnosticOtherTests;
}

namespace kestro {

class TLogic;
class TModuleKestro;
class TVariable;

class TPageDiagnosticOtherTests : public TBasePage {
    Q_OBJECT
public:
    enum TCounter { cntHighestTempPCB, cntEmergencyStarts, cntResets };

    explicit TPageDiagnosticOtherTests(TLogic& Logic, QWidget* Parent = nullptr);
    ~TPageDiagnosticOtherTests() override;

    // IBaseView
    void PrepareControls(QObject* Helper) override;
    void UpdateControlColors() override;
    void UpdateControlSize(QWidget* Control) override;
    void RetranslateUI() override;
    void SetThreadOptions(bool PageActive) override;
    void UpdateCyclicValues() override;
    bool SettingsAction(TSettingsButton Button, bool Perform) override;
    void UpdateGUIToHardware() override;
    void UpdateUI(bool PageActive) override;

    // The commands; each returns whether the controller took it.
    // Cylinder 1..8: puts it on the other fuel.
    bool ToggleCylinder(int Cylinder);
    bool SwitchAll(bool ToGas);
    bool ToggleValve();
    // Asks, then resets the counter.
    bool ResetCounter(TCounter Counter);
    // "Active" of the cleaning procedure, as the check box sets it.
    void SetCleaningActive(bool Active);
    // One step of the cleaning procedure (its timer's tick).
    void CleaningTick();

    const TInjectorCleaning& Cleaning() const { return FCleaning; }
    QTimer* CleaningTimer() const { return FCleaningTimer; }

    static const char* PageName() { return "PageDiagnosticOtherTests"; }

private:
    TVariable& Var(std::string_view Name) const;
    int IntValue(TVarName Name) const;
    int ConfiguredCylinders() const;
    // Runs Work on the controller: asks for permission (beeps without), stops the timers and
    // shows the busy cursor meanwhile.
    bool RunCommand(const std::function<bool(TModuleKestro&)>& Work);
    // Sends a new emulator mask; the change is no settings edit.
    bool SendEmulatorMask(std::uint8_t Mask);
    void SetReading(TVarName Name, int Value);
    void ShowIndicators();
    void NameResetButtons();

    std::unique_ptr<Ui::TabDiagnosticOtherTests> ui;
    TLogic& FLogic;
    QPointer<QWidget> FContents;
    std::array<QPushButton*, KestroMaxCylinders> FCylinders{};
    QTimer* FCleaningTimer = nullptr;
    TInjectorCleaning FCleaning;
};

}  // namespace kestro
