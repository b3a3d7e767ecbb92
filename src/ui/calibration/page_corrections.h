#pragma once

// The corrections the controller applies on top of the model: the gas and reducer temperature
// tables with their presets, the corrections map of each injector bank (a shaded 12 x 12 grid
// edited by selection) and the map adaptation (MOSA) table the controller learns by itself.

#include <QPointer>
#include <QString>

#include <array>
#include <initializer_list>
#include <memory>
#include <string>

#include "app/base_page.h"
#include "core/gasecu/corrections_logic.h"
#include "core/model/section_names.h"

class QLineSeries;
class QTableWidget;
class QTableWidgetItem;
class QValueAxis;

namespace Ui {
class TabCorrections;
}

namespace kestro {

class TLogic;
class TVariable;

class TPageCorrections : public TBasePage {
    Q_OBJECT
public:
    explicit TPageCorrections(TLogic& Logic, QWidget* Parent = nullptr);
    ~TPageCorrections() override;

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

    // Shows the sheet of a correction table; false for a table this page does not show (the
    // feature clicks of the readings column ask for the gas and reducer temperature sheets).
    bool SelectSheet(TCorrectionTable Table);
    void SelectMapCorrsSheet();

    // The corrections-map edits, as the buttons and keys do them, on the shown bank's selection.
    // Each returns whether a value changed; without permission it beeps and changes nothing.
    bool MapCorrsAdd(int Delta);
    bool MapCorrsKeyAdd(int Delta);  // Ctrl+Up / Ctrl+Down, with smoothing when checked
    bool MapCorrsReset();
    // A correction table preset; without permission it beeps and changes nothing.
    bool ApplyPreset(TCorrectionTable Table, TCorrectionPreset Preset);
    // The configuration's choice of the corrections-map type (1..6); false when refused.
    bool ChooseType(int Type);

    // The MOSA commands: each asks, then clears in the controller and reads the table back.
    // Returns whether the controller took the clearing.
    bool MosaClearCorrections();
    bool MosaClearAdaptMaps();

    // The bank the map grid shows, 1 or 2.
    int ShownBank() const;
    void ShowBank(int Bank);
    bool BankChanged(int Bank) const { return FEditor->Changed(Bank); }

    static const char* PageName() { return "PageCorrections"; }
    // The sections the page shows and edits.
    static TSectionNames ShownSections();

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    TVariable& Var(std::string_view Name) const;
    void PrepareTableGrid(QTableWidget* Grid);
    void PrepareMapGrid();
    void PrepareMosaGrid();
    void PrepareChart(TCorrectionTable Table, QWidget* Place);
    void FillTypeItems();
    void BindOptions();
    void ConnectCommands();

    void ShowCorrectionTable(TCorrectionTable Table);
    void ShowMapCorrs();
    void ShowMosa();
    void ShowAll();
    void CorrectionItemChanged(TCorrectionTable Table, QTableWidgetItem* Item);
    void MapItemChanged(QTableWidgetItem* Item);
    TMapCorrsSelection Selection() const;
    QTableWidget* TableGrid(TCorrectionTable Table) const;
    bool MosaClear(std::initializer_list<int> Actions);

    std::unique_ptr<Ui::TabCorrections> ui;
    TLogic& FLogic;
    // The content panel, which the main window may take over and free first.
    QPointer<QWidget> FContents;
    std::unique_ptr<TMapCorrsBank> FBank1, FBank2;
    std::unique_ptr<TMapCorrsEditor> FEditor;
    // The curve of each temperature table (gas, reducer) and its axes.
    struct TCurve {
        QLineSeries* Series = nullptr;
        QValueAxis* X = nullptr;
        QValueAxis* Y = nullptr;
    };
    std::array<TCurve, 2> FCurves{};
};

}  // namespace kestro
