#pragma once

// "Auto clear errors": the carrier's own clearing of chosen trouble codes of the petrol
// controller. Its mode and the five codes of the user table are settings; its state, counters
// and the codes it has cleared come with the extended readings, polled while the dialog shows.

#include <QDialog>

#include <array>
#include <cstdint>
#include <memory>

#include "app/controller.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace Ui {
class DlgOBDAutoClearErrors;
}

namespace kestro {

class TLogic;
class TModuleOBD;

class TDlgOBDAutoClearErrors : public QDialog, public ICyclicTarget {
    Q_OBJECT
public:
    static constexpr int UserCodes = 5;
    static constexpr int SaveCodes = 7;

    explicit TDlgOBDAutoClearErrors(TController& Controller, QWidget* Parent = nullptr);
    ~TDlgOBDAutoClearErrors() override;

    // The buttons, as they run them; true when done.
    // The edits go to the user-interface state and on to the carrier. A text that is no code
    // is refused (marked, a beep) and nothing is written; a failed write keeps the edits.
    bool Write();
    bool Read();
    // Asks first.
    bool ClearCodesAndCounters();

    // The main timer's refresh: readings, gates, and the fields the user has not edited.
    void CyclicUpdate() override;

    QComboBox* ModeSelector() const;
    // N from 1.
    QLineEdit* CodeEdit(int N) const { return FCodeEdits[static_cast<std::size_t>(N - 1)]; }
    QLabel* CodeCount(int N) const { return FCodeCounts[static_cast<std::size_t>(N - 1)]; }
    QLabel* GateHint() const;
    QListWidget* SaveTable() const;
    // Whether field N shows a refused text.
    bool CodeMarked(int N) const;

protected:
    void showEvent(QShowEvent* Event) override;
    void hideEvent(QHideEvent* Event) override;

private:
    // What the dialog may show and change now.
    struct TGates {
        bool OffLine = false;
        bool Mode = false;      // the mode selector
        bool Table = false;     // the user table and the last save-table entries
        bool Readings = false;  // the carrier's state and counters arrive
        QString Hint;
    };
    TModuleOBD& OBD() const;
    TGates Gates() const;
    // Settings may be changed: off-line always, else as the live data page allows a tick.
    bool ChangeAllowed() const;
    void MakeCodeRows();
    void RetranslateNames();
    void CodeEdited(int Index);
    void MarkCode(int Index, bool Marked);
    // Shows the user-interface state in the fields not edited since (All: in every field).
    void FillEdits(bool All);
    void Poll(bool On);

    std::unique_ptr<Ui::DlgOBDAutoClearErrors> ui;
    TController& FController;
    TLogic& FLogic;
    std::array<QLineEdit*, UserCodes> FCodeEdits{};
    std::array<QLabel*, UserCodes> FCodeCounts{};
    std::array<bool, UserCodes> FCodeEdited{};
    bool FModeEdited = false;
    bool FPolling = false;     // the dialog's poll of the extended readings is on
    bool FOwnsOption = false;  // and was off before it
};

}  // namespace kestro
