#pragma once

// The petrol controller's trouble codes and its first freeze frame, as the carrier last read
// them for this program, or the result of its last clear; the indicators the carrier reports all
// the time (check engine lamp, count of stored codes, freeze frame present, the jobs' states);
// and a report of a read to hand to the customer.

#include <QColor>
#include <QPointer>
#include <QString>

#include <memory>

#include "app/base_page.h"
#include "core/model/section_names.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace Ui {
class TabOBDTroubleCodes;
}

namespace kestro {

class TLogic;
class TModuleOBD;

class TPageOBDTroubleCodes : public TBasePage {
    Q_OBJECT
public:
    explicit TPageOBDTroubleCodes(TLogic& Logic, QWidget* Parent = nullptr);
    ~TPageOBDTroubleCodes() override;

    // IBaseView
    void RetranslateUI() override;
    void SetThreadOptions(bool PageActive) override;
    void UpdateCyclicValues() override;
    bool SettingsAction(TSettingsButton Button, bool Perform) override;
    TPendingSettingsWrite SettingsWrite() override;
    void UpdateUI(bool PageActive) override;

    static const char* PageName() { return "PageOBDTroubleCodes"; }
    static TSectionNames SettingsSections();

    // The texts of the last read or clear, from the user-interface state.
    void DisplayOBDTroubleCodesTable();
    void DisplayOBDFreezeFrameTable();
    void DisplayOBDClearErrorsInfo();
    // Writes the report of the codes on show; Path empty: the user chooses it (".html" or
    // ".htm" gives HTML, anything else text). False when nothing was written.
    bool SaveReport(QString Path = {});

    QPlainTextEdit* CodesArea() const;
    QPlainTextEdit* FreezeFrameArea() const;
    QLineEdit* NumberOfTroubleCodes() const;
    QLineEdit* FreezeFramePresent() const;
    QLineEdit* StateBox(int Index) const;  // trouble codes, pending codes, freeze frame, clear
    QLabel* CheckEngineLamp() const;
    bool CheckEngineLit() const { return FLampLit; }
    QWidget* MILDistance() const;
    QLabel* MILDistanceValue() const;
    QPushButton* BtnSaveReport() const;
    QWidget* StatusPanel() const;
    QLabel* StatusText() const;

private:
    TModuleOBD& OBD() const;
    void SetAreasColor(const QColor& Color);
    void RefreshIndicators();
    void RefreshStatusPanel();

    std::unique_ptr<Ui::TabOBDTroubleCodes> ui;
    TLogic& FLogic;
    QPointer<QWidget> FContents;
    bool FLampLit = false;
    bool FLampShown = false;
    bool FShown = false;  // UpdateUI has run since the page was last left
};

}  // namespace kestro
