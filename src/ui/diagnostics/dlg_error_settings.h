#pragma once

// "Diagnostic codes - action settings": what the controller does when each error occurs.

#include <QDialog>

#include <memory>
#include <vector>

#include "app/base_page.h"

class QComboBox;
class QLabel;

namespace Ui {
class DlgErrorSettings;
}

namespace kestro {

class TLogic;

class TDlgErrorSettings : public QDialog, public IBaseView {
    Q_OBJECT
public:
    explicit TDlgErrorSettings(TLogic& Logic, QWidget* Parent = nullptr);
    ~TDlgErrorSettings() override;

    // The selector of error Index (E001..E008 share one, E009..E016 another); null when the
    // connected controller does not record the error.
    QComboBox* Selector(int Index) const;
    // Brings the selector of error Index into view.
    void ScrollToError(int Index);
    // "Read", "Write" and "Standard", as the buttons run them: asked for permission, refused
    // while the injector test runs; true when done.
    bool RunCommand(TSettingsButton Button);
    // Shows the UI state's actions again.
    void FillSelectors();

    // IBaseView
    void RetranslateUI() override;
    bool SettingsAction(TSettingsButton Button, bool Perform) override;
    void UpdateUI(bool PageActive) override;
    TPendingSettingsWrite SettingsWrite() override;

private:
    // One selector: the errors it sets.
    struct TRow {
        std::vector<int> Errors;
        QLabel* Code = nullptr;
        QLabel* Description = nullptr;
        QComboBox* Selector = nullptr;
    };
    void BuildRows();
    void RetranslateRows();
    void SelectorChosen(const TRow& Row, int Item);

    std::unique_ptr<Ui::DlgErrorSettings> ui;
    TLogic& FLogic;
    std::vector<TRow> FRows;
};

// Opens the dialog modally, scrolled to the error LocalEditErrorAction names. Refused with a
// beep while the injector test runs.
void ShowDiagnosticSettingsDialog(TLogic& Logic, QWidget* Parent);

}  // namespace kestro
