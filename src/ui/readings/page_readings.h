#pragma once

// The live view of the running engine: system state, RPM, per-cylinder injection times,
// pressures, temperatures, loads, supply voltage, tank-level input and the controller's
// corrections, in figures large enough to read from a metre away. Every value comes from the
// user-interface state through read-only bindings; the page never writes to a device.

#include <QColor>
#include <QPointer>
#include <QString>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "app/base_page.h"
#include "core/gasecu/cylinders.h"
#include "core/gasecu/kestro_vars.h"

class QFrame;
class QGridLayout;
class QLabel;
class QProgressBar;

namespace Ui {
class TabReadings;
}

namespace kestro {

class TLogic;
class TVariable;

class TPageReadings2 : public TBasePage {
    Q_OBJECT
public:
    // The injection bars' full scale in ms, and their resolution (steps per ms).
    static constexpr int InjectionBarMaxMs = 25;
    static constexpr int InjectionBarSteps = 100;
    static constexpr int RpmBarMax = 8000;

    explicit TPageReadings2(TLogic& Logic, QWidget* Parent = nullptr);
    ~TPageReadings2() override;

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

    // The untranslated system-state text shown now ("GAS", "PETROL", ...; "UNKNOWN" for a state
    // the program does not know) and the state it was made from.
    const char* SystemStateText() const { return FStateText; }
    QLabel* SystemStateLabel() const;
    // The number of cylinder rows shown.
    int VisibleCylinders() const { return FVisibleCylinders; }
    static const char* PageName() { return "PageReadings"; }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    enum TFontRole { frDesc, frValue, frUnit, frBig, frHuge, frRowLabel, frCount };

    struct TTile {
        QPointer<QFrame> Frame;
        QPointer<QLabel> Value;
        TVariable* Variable = nullptr;
    };

    TVariable& Var(std::string_view Name) const;
    void BuildInjectionRows();
    void BuildTiles();
    QFrame* AddTile(QGridLayout* Layout, int Row, int Column, TVarName VarName);
    void BindValueLabel(QLabel* Label, TVariable& Variable, const QColor& Standard);
    void BindInjectionBar(QProgressBar* Bar, TVariable& Variable);
    void BindHeader();
    void BindSystemState();
    void UpdateSystemState();
    void ShowCylinderRows(int Count);
    void AddFont(QWidget* Widget, TFontRole Role);
    void ApplyFontScale();

    std::unique_ptr<Ui::TabReadings> ui;
    TLogic& FLogic;
    // The content panel, which the main window may take over and free first.
    QPointer<QWidget> FContents;
    std::vector<TTile> FTiles;
    std::vector<std::vector<QPointer<QWidget>>> FCylinderRows;
    std::array<QPointer<QFrame>, 5> FLevelLeds{};
    std::array<std::vector<QPointer<QWidget>>, frCount> FFontWidgets;
    int FVisibleCylinders = KestroMaxCylinders;
    double FFontScale = 0;
    const char* FStateText = "OFF";
};

}  // namespace kestro
