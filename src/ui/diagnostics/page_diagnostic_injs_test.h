#pragma once

// The gas injector efficiency test: which cylinders to test, starting and stopping the
// controller's test, its progress, the stop on a change of load, the judgement of the cycle
// counts it measured and the per-injector corrections the device keeps.

#include <QPointer>
#include <QString>

#include <array>
#include <chrono>
#include <memory>
#include <string>

#include "app/base_page.h"
#include "core/gasecu/injector_efficiency.h"
#include "core/gasecu/kestro_vars.h"
#include "core/model/section_names.h"

class QCheckBox;
class QLabel;
class QSpinBox;

namespace Ui {
class TabDiagnosticInjsTest;
}

namespace kestro {

class TLogic;
class TModuleKestro;
class TVariable;
class TInjectorChart;

class TPageDiagnosticInjsTest : public TBasePage {
    Q_OBJECT
public:
    static constexpr const char* TestRelease = "B";
    static constexpr double MinTred = 50;  // C.deg the reducer needs before a test
    static constexpr int BlinkMs = 400;

    explicit TPageDiagnosticInjsTest(TLogic& Logic, QWidget* Parent = nullptr);
    ~TPageDiagnosticInjsTest() override;

    // IBaseView
    void PrepareControls(QObject* Helper) override;
    void UpdateControlColors() override;
    void UpdateControlSize(QWidget* Control) override;
    void RetranslateUI() override;
    void SetThreadOptions(bool PageActive) override;
    void UpdateCyclicValues() override;
    bool SettingsAction(TSettingsButton Button, bool Perform) override;
    TPendingSettingsWrite SettingsWrite() override;
    void UpdateGUIToHardware() override;
    void UpdateUI(bool PageActive) override;

    // Whether the controller runs the injector test now.
    bool TestRunning() const;

    // The start/stop button: starts a test, or asks and stops the running one. Returns whether
    // the controller took the command.
    bool StartStop();
    bool StartTest();
    // Without Ask the running test stops without the question (a change of load).
    bool StopTest(bool Ask);
    // The selection: one cylinder (1..8), or all configured ones.
    void SelectCylinder(int Cylinder, bool Selected);
    void SelectAll(bool Selected);
    // The corrections editors: adds the calculated ones, or clears all eight.
    bool CopyCorrections();
    bool ClearCorrections();

    // What the page shows, for its tests.
    bool LoadAborted() const { return FLoadAborted; }
    const TInjTestLoadWatch& LoadWatch() const { return FLoadWatch; }
    // The judgement shown, if a finished test is shown.
    const TInjectorEvaluation* Evaluation() const { return FHasEvaluation ? &FEvaluation : nullptr; }
    const std::array<double, KestroMaxCylinders>& ChartValues() const { return FChartValues; }

    static const char* PageName() { return "PageDiagnosticInjsTest"; }
    static TSectionNames ShownSections();

private:
    TVariable& Var(std::string_view Name) const;
    int IntValue(TVarName Name) const;
    int ConfiguredCylinders() const;
    bool ReleaseAllows() const;
    void MakeCylinderControls();
    void ShowSelection();
    void ShowCylinderCount();
    void ShowTestState();
    void ShowEvaluation();
    void ApplySelectionToModule();

    std::unique_ptr<Ui::TabDiagnosticInjsTest> ui;
    TLogic& FLogic;
    QPointer<QWidget> FContents;
    std::array<QCheckBox*, KestroMaxCylinders> FSelect{};
    std::array<QLabel*, KestroMaxCylinders> FIndicators{};
    std::array<QLabel*, KestroMaxCylinders> FCalcCorrections{};
    std::array<QSpinBox*, KestroMaxCylinders> FDeviceCorrections{};
    std::array<QLabel*, KestroMaxCylinders> FCorrectionCaptions{};
    TInjectorChart* FChart = nullptr;
    int FShownCylinders = -1;
    bool FRunningShown = false;
    bool FStarted = false;  // a test this page started, until it has ended
    bool FSeenRunning = false;
    bool FShowingTestState = false;
    bool FLoadAborted = false;
    std::chrono::steady_clock::time_point FStartTime{};
    TInjTestLoadWatch FLoadWatch;
    TInjectorEvaluation FEvaluation;
    bool FHasEvaluation = false;
    std::array<double, KestroMaxCylinders> FChartValues{};
};

}  // namespace kestro
