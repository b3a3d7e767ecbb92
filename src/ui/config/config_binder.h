#pragma once

// What the configuration pages share: a table of rows, each a Gas ECU setting shown by one
// control of the page's form, and the binder that sets those controls up from their variables
// and binds them both ways.

#include <QPointer>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/gasecu/kestro_vars.h"

class QComboBox;
class QLabel;
class QWidget;

namespace kestro {

class TLogic;
class TVariable;

enum TConfigControlKind { cckSpin, cckCombo, cckCheck };

// Where a combo box takes its items from.
enum TConfigItems { ciRow, ciInjectorTypes, ciReducerTempSensors, ciGasLevelSensors };

// A combo box item: the device value and its untranslated text (null: the value as a number).
struct TConfigItem {
    int Value;
    const char* Text = nullptr;
};

// One setting of a page. The control is found by name: "Ed", "Cb" or "Ch" (spin box, combo box,
// check box) followed by the variable's name.
struct TConfigRow {
    TVarName Variable;
    TConfigControlKind Kind = cckSpin;
    // Spin boxes: the range the technician may choose, the step and the decimals (above 0 the
    // control is a QDoubleSpinBox). A device value outside the range widens it when shown.
    double Min = 0;
    double Max = 0;
    double Step = 1;
    int Decimals = 0;
    // The controller reads the all-ones pattern as "off": one step below Min shows "Disabled"
    // and writes that pattern.
    bool CanDisable = false;
    std::vector<TConfigItem> Items;
    TConfigItems ItemsFrom = ciRow;
    // The release the control needs when it is later than its variable's own.
    const char* Since = "";
};

// Decides on a combo box choice before it is stored: false leaves the variable as it was (the
// check tells the user why). Value is the chosen device value, Text the chosen item's text.
using TConfigCheck = std::function<bool(int Value, const QString& Text)>;

// Sets up and binds the controls of a page's rows. Made and used on the GUI thread; the
// bindings go when the binder goes.
class TConfigBinder {
public:
    TConfigBinder(TLogic& Logic, QWidget& Root, std::string Category);
    ~TConfigBinder();
    TConfigBinder(const TConfigBinder&) = delete;
    TConfigBinder& operator=(const TConfigBinder&) = delete;

    // "EdConfigSwitchingRpm" and the like.
    static QString ControlName(const TConfigRow& Row);
    // The release a row needs: its own or its variable's, the later one.
    static std::string NeededRelease(const TConfigRow& Row, const TVariable& Variable);

    // Checks run on a user's choice in the combo box of Variable; set before Bind.
    void SetCheck(TVarName Variable, TConfigCheck Check);
    // Finds each row's control below Root, gives it the variable's range, unit and items and
    // binds it read-write under the binder's category. A row without its control, or with a
    // control of the wrong class, raises: the form and the table disagree.
    void Bind(std::span<const TConfigRow> Rows);

    // Rebuilds the texts made here (items, units, "Disabled") after a change of language.
    void Retranslate();
    // Enables each control whose release the connected controller has; Unrestricted (off-line,
    // or no release known) enables all. A disabled control says from which version it exists.
    void UpdateToRelease(const std::string& Release, bool Unrestricted);
    // Keeps only the items of Variable's combo box whose value Allowed accepts.
    void RestrictItems(TVarName Variable, const std::function<bool(int Value)>& Allowed);

    // The user's choice in a combo box, as its check and the binding handle it (tests and the
    // page's own buttons).
    void Choose(TVarName Variable, int Index);

    QWidget* Control(TVarName Variable) const;
    TVariable& Variable(TVarName Name) const;
    QLabel* Caption(TVarName Variable) const;
    const std::string& Category() const { return FCategory; }

private:
    struct TEntry {
        const TConfigRow* Row = nullptr;
        TVariable* Variable = nullptr;
        QPointer<QWidget> Control;
        QPointer<QLabel> Caption;
        QString ToolTip;  // the form's own, untranslated
        std::string Needed;  // release letter; empty: any
        bool ReleaseOk = true;
        bool Refilling = false;
        std::function<bool(int)> Allowed;
    };

    TEntry& Entry(TVarName Variable) const;
    void SetUpSpin(TEntry& E);
    void BindSpin(TEntry& E);
    void BindCombo(TEntry& E);
    void FillCombo(TEntry& E);
    void ApplyUnit(TEntry& E);
    void ShowSpin(TEntry& E);
    void ShowCombo(TEntry& E);
    void ReadSpin(TEntry& E);
    void ReadCombo(TEntry& E);
    void ApplyHint(TEntry& E);

    TLogic& FLogic;
    QPointer<QWidget> FRoot;
    std::string FCategory;
    std::map<std::string_view, TConfigCheck> FChecks;
    std::vector<std::unique_ptr<TEntry>> FEntries;
};

}  // namespace kestro
