/*
 * Shows one action selector per error setting, with the petrol-injector errors and the
 * gas-injector errors grouped into one row each, and keeps the selectors in step with the UI
 * state's action variables. FillSelectors copies the variables into the combo boxes,
 * SelectorChosen writes a choice back to every error of its row and refills, and RunCommand
 * carries out Read, Write and Standard through the logic before refilling. The dialog is
 * registered as a view with the logic for its whole lifetime, which is how RetranslateUI, UpdateUI
 * and SettingsAction reach it.
 */
#include "ui/diagnostics/dlg_error_settings.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>

#include <algorithm>

#include "app/common.h"
#include "app/dialogs.h"
#include "app/logic.h"
#include "app/translator.h"
#include "app/waiting.h"
#include "core/gasecu/cylinders.h"
#include "core/gasecu/diagnostics.h"
#include "core/gasecu/diagnostics_tables.h"
#include "core/gasecu/kestro_module.h"
#include "ui/diagnostics/diagnostic_errors.h"
#include "ui_dlg_error_settings.h"
#include "core/gasecu/kestro_vars.h"

namespace kestro {

namespace {

QString Q(const std::string& S) { return QString::fromStdString(S); }


// E001..E008 and E009..E016 are one setting each: the cylinders' injectors alike.
constexpr int PetrolInjectorsFirst = 0;
// Each injector group has one error per cylinder, so the gas group starts right where the petrol
// group ends.
constexpr int InjectorGroupSize = KestroMaxCylinders;
constexpr int GasInjectorsFirst = PetrolInjectorsFirst + InjectorGroupSize;

}  // namespace

TDlgErrorSettings::TDlgErrorSettings(TLogic& Logic, QWidget* Parent)
    : QDialog(Parent), ui(std::make_unique<Ui::DlgErrorSettings>()), FLogic(Logic) {
    ui->setupUi(this);
    // Rows must exist before the translator runs: they are marked noTranslate so it skips them,
    // and RetranslateRows then sets their texts itself.
    BuildRows();
    connect(ui->BtnRead, &QPushButton::clicked, this, [this] { RunCommand(sbRead); });
    connect(ui->BtnWrite, &QPushButton::clicked, this, [this] { RunCommand(sbWrite); });
    connect(ui->BtnStandard, &QPushButton::clicked, this, [this] { RunCommand(sbStandard); });
    connect(ui->BtnClose, &QPushButton::clicked, this, &QDialog::accept);
    TComponentTranslator::Instance().Translate(this);
    RetranslateRows();
    FillSelectors();
    // Registered last, once the selectors are filled; the destructor unregisters, so the logic
    // never calls a destroyed dialog.
    FLogic.RegisterView(this);
}

TDlgErrorSettings::~TDlgErrorSettings() { FLogic.UnregisterView(this); }

void TDlgErrorSettings::BuildRows() {
    const std::string Release = FLogic.ModuleKestro().Release();
    // Off-line or before a connection every error can be set.
    const int Known = Release.empty() ? EepromErrorCount : EepromErrorsKnown(Release);
    auto* Grid = static_cast<QGridLayout*>(ui->PnlErrors->layout());
    for (int I = 0; I < Known;) {
        TRow Row;
        // Only the first index of each injector group opens a group row; with all errors known the
        // loop makes one petrol-injector row, one gas-injector row and then one row per remaining
        // error.
        const int Size = I == PetrolInjectorsFirst || I == GasInjectorsFirst ? InjectorGroupSize : 1;
        for (int E = I; E < I + Size; ++E) Row.Errors.push_back(E);
        const int R = int(FRows.size());
        Row.Code = new QLabel(ui->PnlErrors);
        Row.Code->setObjectName(QString("LblErrorCode%1").arg(I));
        Row.Description = new QLabel(ui->PnlErrors);
        Row.Description->setObjectName(QString("LblErrorDescription%1").arg(I));
        Row.Description->setWordWrap(true);
        Row.Selector = new QComboBox(ui->PnlErrors);
        Row.Selector->setObjectName(QString("CbErrorAction%1").arg(I));
        Row.Selector->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        // Kept from the translator because their texts come from RetranslateRows.
        for (QWidget* W : std::initializer_list<QWidget*>{Row.Code, Row.Description, Row.Selector})
            W->setProperty("noTranslate", true);
        Row.Description->setBuddy(Row.Selector);
        Grid->addWidget(Row.Code, R, 0);
        Grid->addWidget(Row.Description, R, 1);
        Grid->addWidget(Row.Selector, R, 2);
        FRows.push_back(Row);
        // The slot captures the row's position, not a reference to Row, which is a local copy, and
        // FRows may reallocate as later rows are pushed.
        const std::size_t Index = FRows.size() - 1;
        connect(Row.Selector, &QComboBox::activated, this,
                [this, Index](int Item) { SelectorChosen(FRows[Index], Item); });
        I += Size;
    }
    // A stretch row below the last one keeps the rows packed at the top when the panel is taller
    // than they need.
    Grid->setRowStretch(int(FRows.size()), 1);
}

void TDlgErrorSettings::RetranslateRows() {
    for (const TRow& Row : FRows) {
        const int First = Row.Errors.front();
        const int Last = Row.Errors.back();
        QString Code = Q(EepromErrorCode(First));
        // Group rows show the range of their first and last codes joined by " - ".
        if (Last != First) Code += " - " + Q(EepromErrorCode(Last));
        Row.Code->setText(Code);
        QString Text;
        // Group rows get their own texts, since ErrorDescription names a single cylinder.
        if (First == PetrolInjectorsFirst)
            Text = TrQ("No signal from a petrol injector (cylinders 1-8)");
        else if (First == GasInjectorsFirst)
            Text = TrQ("Gas injector malfunction (cylinders 1-8)");
        else
            Text = ErrorDescription(First);
        Row.Description->setText(Text);
        // Gives screen readers the code and description together with the combo box.
        Row.Selector->setAccessibleName(Code + " " + Text);
    }
}

// Linear search over the rows; any index of an injector group returns the group's one selector,
// e.g. error 5 gives the petrol row's.
QComboBox* TDlgErrorSettings::Selector(int Index) const {
    for (const TRow& Row : FRows)
        if (std::find(Row.Errors.begin(), Row.Errors.end(), Index) != Row.Errors.end()) return Row.Selector;
    return nullptr;
}

void TDlgErrorSettings::ScrollToError(int Index) {
    if (QComboBox* S = Selector(Index)) {
        ui->ScrErrors->ensureWidgetVisible(S);
        S->setFocus();
    }
}

void TDlgErrorSettings::FillSelectors() {
    std::vector<int> Values;
    bool Hemi;
    {
        // All rows' values and the HEMI option are read under one guard, so they form one
        // consistent snapshot; widgets are touched only after it ends.
        TAtomicSectionGuard Guard;
        for (const TRow& Row : FRows)
            Values.push_back(FLogic.UIState().RequireVariable(kv::EepromErrorAction(Row.Errors.front())).IntValue());
        Hemi = FLogic.UIState().RequireVariable(kv::OptionEngineHemi).IntValue() != 0;
    }
    for (std::size_t R = 0; R < FRows.size(); ++R) {
        const TRow& Row = FRows[R];
        QComboBox* Cb = Row.Selector;
        // Clearing and refilling would otherwise emit currentIndexChanged at each step.
        const QSignalBlocker Blocker(Cb);
        Cb->clear();
        const int First = Row.Errors.front();
        if (First == PetrolInjectorsFirst && Hemi) {
            // Such engines switch cylinders off on their own: no action may follow from it.
            Common().EnableControls(Cb, false, false,
                                    TrQ("Action disabled, HEMI-type engines may normally turn off some cylinders"));
            continue;
        }
        // Re-enabled here in case the engine was set as HEMI at an earlier fill and is not now.
        if (First == PetrolInjectorsFirst) Common().EnableControls(Cb, true, false, QString());
        // Each item's data is its action value, which SelectorChosen reads back.
        for (int A : ErrorActionChoices(First)) Cb->addItem(ErrorSettingsActionText(A), A);
        // A value the list lacks (from a settings file) shows as it is, not as another choice.
        int Item = Cb->findData(Values[R]);
        if (Item < 0) {
            Cb->addItem(ErrorSettingsActionText(Values[R]), Values[R]);
            Item = Cb->count() - 1;
        }
        Cb->setCurrentIndex(Item);
    }
}

void TDlgErrorSettings::SelectorChosen(const TRow& Row, int Item) {
    const QVariant Data = Row.Selector->itemData(Item);
    // An item without data changes nothing.
    if (!Data.isValid()) return;
    const int Value = Data.toInt();
    {
        TAtomicSectionGuard Guard;
        for (int E : Row.Errors) {
            TVariable& V = FLogic.UIState().RequireVariable(kv::EepromErrorAction(E));
            // Only variables that differ are written, so choosing the value already held marks
            // nothing changed.
            if (V.IntValue() != Value) V.SetIntValue(Value);
        }
    }
    // Refilling also drops an out-of-list item added for an earlier value once a listed choice is
    // made.
    FillSelectors();
}

bool TDlgErrorSettings::RunCommand(TSettingsButton Button) {
    TModuleKestro& K = FLogic.ModuleKestro();
    // ErrorCommandAllowed beeps on its own refusal.
    if (!ErrorCommandAllowed(FLogic)) return false;
    const bool Connected = FLogic.Device().Connected() && K.ModuleCompatible();
    // Read and Write need a connected, compatible controller; Standard needs only the
    // standard-action authorization.
    if ((Button != sbStandard && !Connected) || (Button == sbStandard && !FLogic.AuthorizedStandardAction())) {
        Beep();
        return false;
    }
    // The warranty question is asked only for Write and only until the warning has been shown;
    // answering no cancels.
    if (Button == sbWrite && !Common().WarrantyWarningShown() &&
        !Common().WarrantyYesNoQuestion(TrQ("Write settings to device?")))
        return false;
    bool Done;
    {
        // Timers stay stopped and the wait cursor shows only while the action runs; both end at
        // the block's close, before any message box.
        TTimersStopped Stopped(FLogic, this);
        TWaitCursor Cursor;
        Done = FLogic.PerformSettingsAction(Button);
    }
    if (Done && Button == sbWrite) K.SetWriteSettingsPerformed(true);
    // After Read or Write the UI state matches the controller, so it is no longer modified;
    // Standard changes only the UI state, so that stays marked.
    if (Done && Button != sbStandard) FLogic.UIState().SetModified(false);
    // Refilled whatever the outcome, so the selectors show what the UI state now holds.
    FillSelectors();
    if (!Done && Button == sbWrite) Common().ErrorMessage(TrQ("Error while writing the diagnostic codes' actions."));
    return Done;
}

// ---------------------------------------------------------------------------------------------
// IBaseView

void TDlgErrorSettings::RetranslateUI() {
    RetranslateRows();
    FillSelectors();
}

bool TDlgErrorSettings::SettingsAction(TSettingsButton Button, bool Perform) {
    // Asked without Perform, the dialog answers that it handles the button.
    if (!Perform) return true;
    // The dialog never reads freeze frames, unlike the list page.
    return ErrorSettingsAction(FLogic, Button, false);
}

void TDlgErrorSettings::UpdateUI(bool Active) {
    // Refills only while active.
    if (Active) FillSelectors();
}

TPendingSettingsWrite TDlgErrorSettings::SettingsWrite() {
    // The pending write covers only the error settings section.
    return {&FLogic.ModuleKestro(), TSectionNames{snAppErrors}};
}

void ShowDiagnosticSettingsDialog(TLogic& Logic, QWidget* Parent) {
    if (Logic.ModuleKestro().WorkTypeGasInjsEfficiencyTestActive()) {
        Beep();
        return;
    }
    int Index;
    {
        TAtomicSectionGuard Guard;
        // The bookmark the list page sets before opening the dialog.
        Index = Logic.UIState().RequireVariable(kv::LocalEditErrorAction).IntValue();
    }
    TDlgErrorSettings Dialog(Logic, Parent);
    // Once laid out, so the scroll area knows where the row is.
    QTimer::singleShot(0, &Dialog, [&Dialog, Index] { Dialog.ScrollToError(Index); });
    Dialog.exec();
}

}  // namespace kestro
