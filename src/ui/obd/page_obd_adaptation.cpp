/*
 * Builds and drives the OSA adaptation page. The constructor lays out the two bank grids at a
 * fixed size with a caption in their corner, then binds the settings, the two lists, the table
 * flags, the band labels, the applied corrections, the bank captions, every table cell and the
 * diagnostic boxes. Cell bindings only set FTablesChanged. UpdateCyclicValues processes binding
 * events, rewrites the grids when that flag is set and moves the highlighted working cell.
 * RefreshAvailability reads the Gas ECU release and enables controls by it; an incompatible module
 * counts as off-line editing, where everything is enabled. A table flag clicked under auto-save is
 * written at once through the OSA write.
 */
#include "ui/obd/page_obd_adaptation.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTableWidget>

#include <cmath>

#include "app/common.h"
#include "app/controller.h"
#include "app/dialogs.h"
#include "app/logic.h"
#include "app/obd_osa_commands.h"
#include "app/translator.h"
#include "app/waiting.h"
#include "core/adapter/osa.h"
#include "core/common/translation.h"
#include "core/gasecu/kestro_module.h"
#include "core/gasecu/kestro_vars.h"
#include "core/gasecu/model_tables.h"
#include "core/obd/obd_module.h"
#include "core/obd/obd_vars.h"
#include "ui/config/config_binder.h"
#include "ui/ctl_buttons.h"
#include "ui/obd/obd_settings_actions.h"
#include "ui/readings/ctl_readings_panel.h"
#include "ui_page_obd_adaptation.h"

namespace kestro {

namespace {

QString Q(const std::string& S) { return QString::fromStdString(S); }

// Skips the write when the label already shows the text, so repeated refreshes leave an unchanged
// label alone.
void SetText(QLabel* Label, const QString& Text) {
    if (Label->text() != Text) Label->setText(Text);
}

// The release suffix is appended to " 4.0" after the translated prefix; a suffix S gives
// "Available from version: 4.0S".
QString FromVersionHint(const char* Release) { return TrQ("Available from version:") + " 4.0" + Release; }

// Rows the config binder binds generically: three check boxes, and six numeric fields limited to
// their Min and Max. The two lists and the two table flags are bound by hand in BindSettings.
const TConfigRow SettingsRows[] = {
    {.Variable = kv::OBDConfig_1_EE_isAdaptationEnabled, .Kind = cckCheck},
    {.Variable = kv::OBDConfig_1_EE_isAdaptUseMinRPM, .Kind = cckCheck},
    {.Variable = kv::OBDConfig_1_EE_isNotUseDivCorrs, .Kind = cckCheck},
    {.Variable = kv::OBDAdaptStFtBase_EE, .Min = -20, .Max = 20},
    {.Variable = kv::OBDAdaptStFtRange_EE, .Min = 0, .Max = 10},
    {.Variable = kv::OBDAdaptLtFtBaseB1_EE, .Min = -20, .Max = 20},
    {.Variable = kv::OBDAdaptLtFtBaseB2_EE, .Min = -20, .Max = 20},
    {.Variable = kv::OBDAdaptLtFtRange_EE, .Min = 0, .Max = 10},
    {.Variable = kv::OBDAdaptMaxCorr_EE, .Min = 2, .Max = 30},
};

// The sections copied from the device state when the page is active: both learned tables and the
// OBD settings block. Built once, on the first call.
const TSectionNames& ShownSections() {
    static const TSectionNames S{snAppOBDAdaptTableB1, snAppOBDAdaptTableB2, snOBDSettings};
    return S;
}

}  // namespace

TPageOBDAdaptation::TPageOBDAdaptation(TLogic& Logic, QWidget* Parent)
    : TBasePage(Parent), ui(std::make_unique<Ui::TabOBDAdaptation>()), FLogic(Logic) {
    ui->setupUi(this);
    FContents = ui->PnlPage;
    KeepOwnTexts(ui->PnlOSADiagnostic);
    ui->ImgOSAWarning->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
    ui->LblOSAWarningCaption->setStyleSheet("font-weight: bold;");
    for (QLabel* L : {ui->LblOSABandStFt, ui->LblOSABandLtFtB1, ui->LblOSABandLtFtB2})
        L->setStyleSheet("font-weight: bold;");

    // Each grid is OsaTableSize by OsaTableSize, pre-filled with centred "0" items so that
    // refreshes only change item text and never create items.
    for (QTableWidget* G : {ui->GrdOSATableB1, ui->GrdOSATableB2}) {
        G->setSelectionMode(QAbstractItemView::SingleSelection);
        G->setFocusPolicy(Qt::NoFocus);
        G->setCornerButtonEnabled(false);
        G->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
        G->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        G->verticalHeader()->setDefaultSectionSize(G->fontMetrics().height() + 6);
        G->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        G->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        for (int I = 0; I < OsaTableSize; ++I) {
            G->setHorizontalHeaderItem(I, new QTableWidgetItem(QString::fromLatin1(OsaColumnCaptions[I])));
            G->setVerticalHeaderItem(I, new QTableWidgetItem(QString::fromLatin1(OsaRowCaptions[I])));
            for (int J = 0; J < OsaTableSize; ++J) {
                auto* Item = new QTableWidgetItem(QStringLiteral("0"));
                Item->setTextAlignment(Qt::AlignCenter);
                G->setItem(I, J, Item);
            }
        }
        G->setProperty("noTranslate", true);
        // The height fits the header, every row and both frame edges, so with scroll bars off all
        // rows show. With a 24 px header, 5 rows of 20 px and a 1 px frame, this gives 24 + 100 +
        // 2 = 126, set as 128.
        const int H = G->horizontalHeader()->height() + OsaTableSize * G->verticalHeader()->defaultSectionSize() +
                      2 * G->frameWidth();
        G->setFixedHeight(H + 2);
    }
    // The corner names both axes.
    for (QTableWidget* G : {ui->GrdOSATableB1, ui->GrdOSATableB2}) {
        // The corner label is a child of the grid and is not in a layout. It is placed by hand
        // over the corner button, which is disabled above.
        auto* Corner = new QLabel(QString::fromLatin1(OsaCornerCaption), G);
        Corner->setObjectName(G->objectName() + "Corner");
        Corner->setAlignment(Qt::AlignCenter);
        // The row captions are short: the header must still be wide enough for the corner's.
        const int Width = Corner->sizeHint().width() + 6;
        G->verticalHeader()->setMinimumWidth(Width);
        // Placed inside the frame at the horizontal header's height, and as wide as the vertical
        // header was just made.
        Corner->setGeometry(G->frameWidth(), G->frameWidth(), Width, G->horizontalHeader()->sizeHint().height());
        Corner->setProperty("noTranslate", true);
    }
    // The tables start hidden; toggling the check box shows or hides them through
    // ShowTablesChanged.
    ui->PnlOSATables->setVisible(false);
    connect(ui->ChShowOSATables, &QCheckBox::toggled, this, [this] { ShowTablesChanged(); });

    // The bank dialog is not in this build.
    ui->BtnBanks->setEnabled(false);
    // Without a controller instance there is no action to attach, so the reset button is hidden
    // instead of left without effect.
    if (TController* C = TController::Instance())
        AttachButtonToAction(ui->BtnOSAReset, C->Action("ActOBDAdaptReset"));
    else
        ui->BtnOSAReset->hide();

    // The bindings must exist before RetranslateUI, which calls FBinder and refreshes the labels,
    // and before the forced binding events push the current values into the new controls.
    BindSettings();
    BindDiagnostics();
    RetranslateUI();
    FLogic.ForceBindingEvents(PageName());
}

// The binder is released before the page's controls are unbound. FContents is a QPointer, so the
// unbind is skipped if the panel is already gone.
TPageOBDAdaptation::~TPageOBDAdaptation() {
    FBinder.reset();
    if (FContents) FLogic.UnbindControls(FContents);
}

TModuleOBD& TPageOBDAdaptation::OBD() const { return FLogic.ModuleOBD(); }

// Any bank other than 2 gives the bank 1 grid; Actual and BankCaption below map banks the same
// way.
QTableWidget* TPageOBDAdaptation::Grid(int Bank) const { return Bank == 2 ? ui->GrdOSATableB2 : ui->GrdOSATableB1; }
QWidget* TPageOBDAdaptation::TablesPanel() const { return ui->PnlOSATables; }
QCheckBox* TPageOBDAdaptation::ShowTables() const { return ui->ChShowOSATables; }
QWidget* TPageOBDAdaptation::WarningPanel() const { return ui->PnlOSAWarning; }
QLabel* TPageOBDAdaptation::WarningText() const { return ui->LblOSAWarningText; }
// Any index other than 0 or 1 gives the LTFT B2 label.
QLabel* TPageOBDAdaptation::Band(int Index) const {
    return Index == 0 ? ui->LblOSABandStFt : Index == 1 ? ui->LblOSABandLtFtB1 : ui->LblOSABandLtFtB2;
}
QLabel* TPageOBDAdaptation::Actual(int Bank) const { return Bank == 2 ? ui->LblOSAActualB2 : ui->LblOSAActualB1; }
QLabel* TPageOBDAdaptation::BankCaption(int Bank) const { return Bank == 2 ? ui->LblOSABank2 : ui->LblOSABank1; }
QWidget* TPageOBDAdaptation::SettingsGroup() const { return ui->GrpOSASettings; }
QWidget* TPageOBDAdaptation::DiagnosticPanel() const { return ui->PnlOSADiagnostic; }
QPushButton* TPageOBDAdaptation::BtnBanks() const { return ui->BtnBanks; }

// ---------------------------------------------------------------------------------------------
// Bindings

void TPageOBDAdaptation::BindSettings() {
    TUIStateOBD& S = OBD().UIState();
    FBinder = std::make_unique<TConfigBinder>(FLogic, *ui->PnlPage, PageName());
    FBinder->Bind(SettingsRows);

    // The two lists map their items to values by the adaptation's own rules.
    TVariable& Type = S.Var(kv::OBDAdaptType.Name);
    QComboBox* CbType = ui->CbOBDAdaptType;
    for (const char* Item : OsaAdaptTypeItems) CbType->addItem(TrQ(QString::fromUtf8(Item)));
    // The write side turns the list index into the stored value and the read side turns it back,
    // so the list order need not follow the values. The guard makes the write one atomic step.
    FLogic.BindReadWrite(
        Type, CbType, PageName(), "OnChange",
        [&Type, CbType](const TVariableChange&) {
            TAtomicSectionGuard Guard;
            Type.SetIntValue(OsaAdaptTypeValue(CbType->currentIndex()));
        },
        [&Type, CbType](const TVariableChange&) { CbType->setCurrentIndex(OsaAdaptTypeIndex(Type.IntValue())); });
    TVariable& MinRpm = S.Var(kv::OBDAdaptMinRPM_EE.Name);
    QComboBox* CbRpm = ui->CbOBDAdaptMinRPM_EE;
    CbRpm->setProperty("noTranslate", true);
    for (int Rpm : OsaMinRpmValues()) CbRpm->addItem(QString::number(Rpm));
    FLogic.BindReadWrite(
        MinRpm, CbRpm, PageName(), "OnChange",
        [&MinRpm, CbRpm](const TVariableChange&) {
            // An index that OsaMinRpmValue maps to 0 is not written, and the variable keeps its
            // value.
            const int Value = OsaMinRpmValue(CbRpm->currentIndex());
            if (Value == 0) return;
            TAtomicSectionGuard Guard;
            MinRpm.SetIntValue(Value);
        },
        [&MinRpm, CbRpm](const TVariableChange&) { CbRpm->setCurrentIndex(OsaMinRpmIndex(MinRpm.Formatted())); });

    // These two flags are not plain read-write bindings: under auto-save a click is written at
    // once by TableFlagClicked.
    BindTableFlag(ui->ChOBDConfig_1_EE_isCorrectionsInverted, S.Var(kv::OBDConfig_1_EE_isCorrectionsInverted.Name));
    BindTableFlag(ui->ChOBDConfig_1_EE_isAdaptControlLtFt, S.Var(kv::OBDConfig_1_EE_isAdaptControlLtFt.Name));

    // The bands follow their bases and ranges.
    for (TVarName N : {kv::OBDAdaptStFtBase_EE, kv::OBDAdaptStFtRange_EE, kv::OBDAdaptLtFtBaseB1_EE,
                       kv::OBDAdaptLtFtBaseB2_EE, kv::OBDAdaptLtFtRange_EE})
        FLogic.BindReadOnly(S.Var(N.Name), ui->GrpOSAState, PageName(),
                            [this](const TVariableChange&) { RefreshBands(); });

    // What the Gas ECU applies and learned.
    TModuleKestro& K = FLogic.ModuleKestro();
    TUIStateKestro& KS = K.UIState();
    // The applied corrections of both banks are shown as formatted captions and cannot be edited.
    FLogic.Bind(KS.Var(kv::RealActualOBDAdaptCorrValB1.Name), ui->LblOSAActualB1, PageName(), {},
                {boReadOnly, boFormatted}, "Caption");
    FLogic.Bind(KS.Var(kv::RealActualOBDAdaptCorrValB2.Name), ui->LblOSAActualB2, PageName(), {},
                {boReadOnly, boFormatted}, "Caption");
    // A change to the bank injector bits or the cylinder count renames both banks.
    for (TVarName N : {kv::BankInjectorBits, kv::ConfigCylindersCount})
        FLogic.BindReadOnly(KS.Var(N.Name), ui->GrpOSAState, PageName(),
                            [this](const TVariableChange&) { RefreshBanks(); });
    // Every cell of both tables has a read-only binding that only sets FTablesChanged. The grids
    // are then rewritten in one pass by UpdateCyclicValues, not once per cell change.
    for (int Bank : {1, 2})
        for (int R = 0; R < OsaTableSize; ++R)
            for (int C = 0; C < OsaTableSize; ++C)
                FLogic.BindReadOnly(KS.Var(AdaptName(Bank == 1 ? atOBDAdaptTableB1 : atOBDAdaptTableB2, R, C)),
                                    Grid(Bank), PageName(), [this](const TVariableChange&) { FTablesChanged = true; });
}

void TPageOBDAdaptation::BindTableFlag(QCheckBox* Box, TVariable& Flag) {
    FLogic.BindReadWrite(
        Flag, Box, PageName(), "OnClick", [this, Box, &Flag](const TVariableChange&) { TableFlagClicked(Box, Flag); },
        [Box, &Flag](const TVariableChange&) { Box->setChecked(Flag.IntValue() != 0); });
}

void TPageOBDAdaptation::TableFlagClicked(QCheckBox* Box, TVariable& Flag) {
    // The box's new state is read first; the variable still holds the old value.
    const bool Checked = Box->isChecked();
    TModuleOBD& O = OBD();
    if (!FLogic.GetAutoSaveChanges() || !O.ModuleCompatible()) {
        // Written with the others, by "Write", which applies the rule.
        TAtomicSectionGuard Guard;
        Flag.SetIntValue(Checked ? 1 : 0);
        return;
    }
    // An unauthorised click is refused: a beep, then a forced binding event that puts the box back
    // to the variable's value.
    if (!FLogic.AuthorizedAction()) {
        Beep();
        FLogic.ForceBindingEvent(Box);
        return;
    }
    auto Set = [&](bool On) { SetFlagWrittenAtOnce(FLogic, Flag, On); };
    // The timers stay stopped and the wait cursor stays shown for the whole write; both are undone
    // when the function returns.
    TTimersStopped Stopped(FLogic, this);
    TWaitCursor Cursor;
    // The flag is set before the write so that OsaWriteSettings sends the new value.
    Set(Checked);
    TModuleKestro& K = FLogic.ModuleKestro();
    TOsaWriteResult R;
    // Run gets only Written as its result. R keeps the full outcome, so ClearRequired and
    // TablesCleared can be read after the command.
    FLogic.Commands().Run([&] {
        R = OsaWriteSettings(O, K);
        return R.Written;
    });
    // What the carrier did not take does not stay ticked.
    if (!R.Written) Set(!Checked);
    // A beep when the write needed the tables cleared and they were not, even though the flag was
    // written.
    if (R.ClearRequired && !R.TablesCleared) Beep();
    // Nothing is left pending: the value was written or set back. The forced events then sync the
    // box with the flag.
    FLogic.UIState().SetModified(false);
    FLogic.ForceBindingEvents(Flag);
}

void TPageOBDAdaptation::BindDiagnostics() {
    TUIStateKestro& KS = FLogic.ModuleKestro().UIState();
    const std::pair<QCheckBox*, TVarName> ReadOnly[] = {{ui->ChOSADiagareECUcond, kv::RealAreECUadaptConditions},
                                                        {ui->ChOSADiagB1act, kv::RealIsOBDadaptBank1Active},
                                                        {ui->ChOSADiagB2act, kv::RealIsOBDadaptBank2Active},
                                                        {ui->ChOSADiagCheckVerA, kv::RealIsCheckVersion_Adapter},
                                                        {ui->ChOSADiagSendValA, kv::RealIsSendValues_Adapter},
                                                        {ui->ChOSADiagSendConfA, kv::RealIsSendConfigs_Adapter},
                                                        {ui->ChOSADiagChang, kv::RealOBDadaptWasChanged},
                                                        {ui->ChOSADiagExec, kv::RealOBDadaptAllowExec}};
    for (const auto& [Box, Name] : ReadOnly) {
        // These boxes only display state: mouse and focus are off, so the user cannot toggle them.
        Box->setAttribute(Qt::WA_TransparentForMouseEvents);
        Box->setFocusPolicy(Qt::NoFocus);
        // A name missing from the Kestro state leaves its box unbound and unchanged.
        if (TVariable* V = KS.VariableByName(Name))
            FLogic.BindReadOnly(*V, Box, PageName(),
                                [Box, V](const TVariableChange&) { Box->setChecked(V->IntValue() != 0); });
    }
    // Wait-if-error is the only diagnostic box the user can change, and its click is bound like
    // any setting.
    TVariable& Wait = OBD().UIState().Var(kv::OBDWaitIfError.Name);
    QCheckBox* Box = ui->ChOSADiagWaitErr;
    FLogic.BindReadWrite(
        Wait, Box, PageName(), "OnClick",
        [&Wait, Box](const TVariableChange&) {
            TAtomicSectionGuard Guard;
            Wait.SetIntValue(Box->isChecked() ? 1 : 0);
        },
        [&Wait, Box](const TVariableChange&) { Box->setChecked(Wait.IntValue() != 0); });
}

// ---------------------------------------------------------------------------------------------
// What the page shows

void TPageOBDAdaptation::RefreshBands() {
    TUIStateOBD& S = OBD().UIState();
    TOsaBands B;
    {
        // All five values are read under one guard, so they come from the same moment. Each is
        // rounded to an int before OsaBands builds the texts; 2.6 becomes 3 and -2.5 becomes -3.
        TAtomicSectionGuard Guard;
        auto V = [&S](TVarName N) { return static_cast<int>(std::lround(S.Var(N.Name).DoubleValue())); };
        B = OsaBands(V(kv::OBDAdaptStFtBase_EE), V(kv::OBDAdaptStFtRange_EE), V(kv::OBDAdaptLtFtBaseB1_EE),
                     V(kv::OBDAdaptLtFtBaseB2_EE), V(kv::OBDAdaptLtFtRange_EE));
    }
    // The labels are written outside the guard, from the texts already built.
    SetText(ui->LblOSABandStFt, Q(B.StFt));
    SetText(ui->LblOSABandLtFtB1, Q(B.LtFtB1));
    SetText(ui->LblOSABandLtFtB2, Q(B.LtFtB2));
}

void TPageOBDAdaptation::RefreshBanks() {
    TModuleKestro& K = FLogic.ModuleKestro();
    for (int Bank : {1, 2}) {
        // The same injector string names the bank and captions its table.
        const QString Text = Q(K.GetBankInjectorsString(Bank));
        SetText(BankCaption(Bank), Text);
        SetText(Bank == 1 ? ui->LblOSATableB1 : ui->LblOSATableB2, Text);
    }
}

void TPageOBDAdaptation::RefreshTables() {
    // The flag is cleared before the rewrite, so a cell changing during the pass marks the grids
    // again.
    FTablesChanged = false;
    // Off-line the cells are always shown. On-line, Shown follows the release that
    // RefreshAvailability last stored.
    const bool Shown = !OBD().ModuleCompatible() || OsaTablesAvailable(FRelease);
    TUIStateKestro& KS = FLogic.ModuleKestro().UIState();
    // One guard covers every cell of both tables, so the grids show one consistent snapshot.
    TAtomicSectionGuard Guard;
    for (int Bank : {1, 2})
        for (int R = 0; R < OsaTableSize; ++R)
            for (int C = 0; C < OsaTableSize; ++C) {
                TVariable& Cell = KS.Var(AdaptName(Bank == 1 ? atOBDAdaptTableB1 : atOBDAdaptTableB2, R, C));
                const QString Text = Q(OsaCellText(Shown, Cell.Formatted()));
                QTableWidgetItem* Item = Grid(Bank)->item(R, C);
                if (Item && Item->text() != Text) Item->setText(Text);
            }
}

void TPageOBDAdaptation::RefreshCurrentCell() {
    TVariableList& KS = FLogic.ModuleKestro().UIState();
    int Row = -1, Column = -1;
    {
        TAtomicSectionGuard Guard;
        const TVariable* Rpm = KS.VariableByName(kv::RealRPM);
        const TVariable* Tb = KS.VariableByName(kv::RealAvgTb);
        // If RPM or Tb is missing, the row and column stay -1. QTableWidget::item then returns
        // null, so no cell is highlighted.
        if (Rpm && Tb) {
            Column = OsaRpmColumn(Rpm->DoubleValue());
            Row = OsaTbRow(Tb->DoubleValue());
        }
    }
    // Nothing is repainted while the engine stays in the same cell.
    if (Row == FCurrentRow && Column == FCurrentColumn) return;
    const QColor Active = palette().color(QPalette::Highlight);
    const QColor ActiveText = palette().color(QPalette::HighlightedText);
    for (QTableWidget* G : {ui->GrdOSATableB1, ui->GrdOSATableB2}) {
        // The previous cell gets default brushes back in both grids; on the first pass -1, -1
        // finds no item.
        if (QTableWidgetItem* Old = G->item(FCurrentRow, FCurrentColumn)) {
            Old->setBackground(QBrush());
            Old->setForeground(QBrush());
        }
        if (QTableWidgetItem* New = G->item(Row, Column)) {
            New->setBackground(Active);
            New->setForeground(ActiveText);
            // Signals are blocked while the current cell moves, so no selection or current-cell
            // handler sees a change the user did not make.
            const QSignalBlocker Blocker(G);
            G->setCurrentCell(Row, Column);
        }
    }
    FCurrentRow = Row;
    FCurrentColumn = Column;
}

void TPageOBDAdaptation::RefreshAvailability() {
    // The release is stored for RefreshTables, which reads FRelease.
    FRelease = OsaGasEcuRelease(FLogic);
    // Off-line, the settings are edited for a file: everything is there.
    const bool Free = !OBD().ModuleCompatible();
    // The settings need the OSA release and the grids need the tables release; off-line both are
    // true.
    const bool Osa = Free || OsaAvailable(FRelease);
    const bool Tables = Free || OsaTablesAvailable(FRelease);
    // Disabled controls get the hint naming the version they need.
    Common().EnableControls(ui->GrpOSASettings, Osa, true, FromVersionHint(OsaRelease));
    Common().EnableControls(ui->ChShowOSATables, Osa, true, FromVersionHint(OsaRelease));
    for (QTableWidget* G : {ui->GrdOSATableB1, ui->GrdOSATableB2})
        Common().EnableControls(G, Tables, true, FromVersionHint(OsaTablesRelease));
    // The warning text is built on every refresh, but the panel shows only when OSA is
    // unavailable.
    const QString Warning = QString("[%1]\n\n%2").arg(TrQ(" OSA adaptation "), FromVersionHint(OsaRelease));
    SetText(ui->LblOSAWarningText, Warning);
    ui->PnlOSAWarning->setVisible(!Osa);
    // The cell texts depend on the release just read, so the grids are rewritten here.
    RefreshTables();
}

void TPageOBDAdaptation::ShowTablesChanged() { ui->PnlOSATables->setVisible(ui->ChShowOSATables->isChecked()); }

void TPageOBDAdaptation::RetranslateUI() {
    FBinder->Retranslate();
    {
        // Signals are blocked while items are renamed, so nothing reaches the OnChange binding as
        // if the user had edited it.
        const QSignalBlocker Blocker(ui->CbOBDAdaptType);
        for (int I = 0; I < static_cast<int>(OsaAdaptTypeItems.size()); ++I)
            ui->CbOBDAdaptType->setItemText(I, TrQ(QString::fromUtf8(OsaAdaptTypeItems[static_cast<std::size_t>(I)])));
    }
    ui->BtnBanks->setToolTip(TrQ("The bank configuration dialog is not available yet"));
    RefreshBands();
    RefreshBanks();
    RefreshAvailability();
}

// ---------------------------------------------------------------------------------------------
// IBaseView

void TPageOBDAdaptation::SetThreadOptions(bool PageActive) {
    // While shown the Gas ECU's tables are read on every pass.
    FLogic.Device().PollForPage(PageActive, {optOBDAdaptTableB1, optOBDAdaptTableB2});
    // OBD debug-state polling is dropped from the polled set whether or not the page is active.
    FLogic.Device().Poll(FLogic.Device().Polled().Without(TThreadOptions{optOBDDebugState}));
}

void TPageOBDAdaptation::UpdateCyclicValues() {
    FLogic.ProcessBindingEvents(PageName());
    // The grids are rewritten only when a cell binding fired, not on every cycle.
    if (FTablesChanged) RefreshTables();
    RefreshCurrentCell();
}

bool TPageOBDAdaptation::SettingsAction(TSettingsButton Button, bool Perform) {
    TModuleOBD& O = OBD();
    TModuleKestro& K = FLogic.ModuleKestro();
    // Standard works off-line too; Read and Write need a compatible module.
    if (Button != sbStandard && !O.ModuleCompatible()) return false;
    if (!Perform) return true;
    switch (Button) {
        case sbRead: return FLogic.Commands().Run([&O, &K] { return OsaReadSettings(O, K); });
        case sbWrite: {
            TOsaWriteResult R;
            FLogic.Commands().Run([&] {
                R = OsaWriteSettings(O, K);
                return R.Written;
            });
            // Write succeeds only if the settings were written and, when the tables had to be
            // cleared, they were.
            return R.Written && (!R.ClearRequired || R.TablesCleared);
        }
        // Standard resets only the OBD settings block, not the learned tables.
        case sbStandard: FLogic.SetStandardSettings(TSectionNames{snOBDSettings}); return true;
    }
    return false;
}

// Auto-save queues only the settings block; the tables are not written from this page.
TPendingSettingsWrite TPageOBDAdaptation::SettingsWrite() { return ObdSettingsWrite(OBD(), {snOBDSettings}); }

void TPageOBDAdaptation::UpdateGUIToHardware() { RefreshAvailability(); }

void TPageOBDAdaptation::UpdateUI(bool PageActive) {
    if (!PageActive) return;
    // Sections are copied from the device state before anything is refreshed, so the availability,
    // bands, banks and bound controls all see the read values.
    FLogic.CopySectionsFromDevState(ShownSections(), {vcopyReadOnly, vcopyWriteOnly, vcopyRefreshBindings});
    RefreshAvailability();
    RefreshBands();
    RefreshBanks();
    FLogic.ProcessBindingEvents(PageName());
    RefreshTables();
}

}  // namespace kestro
