/*
 * Builds the OBD live-data page from tables of readings. Each row is a PID allow box, a
 * description, a fixed-width value and a unit, placed in its group's grid and bound to the OBD
 * state. Clicking an allow box writes the allows and settings sections at once, and sets the box
 * back if the write fails. Four extra rows share one group: the extra-type list picks the one
 * shown, and a firmware gate enables the group. A status panel follows the connection variables.
 * UpdateCyclicValues only processes binding events.
 */
#include "ui/obd/page_obd_live_data.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QStyle>

#include "app/common.h"
#include "app/dialogs.h"
#include "app/logic.h"
#include "app/translator.h"
#include "app/waiting.h"
#include "core/common/translation.h"
#include "core/obd/obd_module.h"
#include "core/obd/obd_vars.h"
#include "ui/obd/obd_settings_actions.h"
#include "ui/readings/ctl_readings_panel.h"
#include "ui_page_obd_live_data.h"

namespace kestro {

namespace {

QString Q(const std::string& S) { return QString::fromStdString(S); }

void SetText(QLabel* Label, const QString& Text) {
    if (Label->text() != Text) Label->setText(Text);
}

// The extra readings, in the order of OBDExtraLiveDataType, with their PIDs.
struct TExtra {
    TVarName Name;
    int Pid;
};
constexpr TExtra Extras[] = {{kv::OBDFuelPressure, 0x0A},
                             {kv::OBDFuelRailPressure, 0x22},
                             {kv::OBDFuelRailPressureDiesel, 0x23},
                             {kv::OBDBarometricPressure, 0x33}};

// Passed to GetColor as its default; getting it back means the state has no colour, and the style
// sheet is cleared.
constexpr std::uint32_t NoColor = 0xFFFFFFFF;

}  // namespace

// The allow flags and the settings block together, used for Read, Write, auto-save and the
// immediate write after an allow click.
TSectionNames TPageOBDLiveData::SettingsSections() { return TSectionNames{snOBDAllows, snOBDSettings}; }

TPageOBDLiveData::TPageOBDLiveData(TLogic& Logic, QWidget* Parent)
    : TBasePage(Parent), ui(std::make_unique<Ui::TabOBDLiveData>()), FLogic(Logic) {
    ui->setupUi(this);
    FContents = ui->PnlPage;
    KeepOwnTexts(ui->PnlOBDStatus);
    // The PID indexes the allow and support arrays in BindRow. Several rows share a PID: both fuel
    // states use 0x03, and each UEGO ratio shares its PID with its current. One allow flag
    // therefore drives the box of each row that has its PID.
    struct TDef {
        QGridLayout* Grid;
        TVarName Variable;
        int Pid;
    };
    const TDef Rows[] = {
        {ui->LayEngine, kv::OBDRPM, 0x0C},
        {ui->LayEngine, kv::OBDSpeed, 0x0D},
        {ui->LayEngine, kv::OBDLoad, 0x04},
        {ui->LayEngine, kv::OBDCoolantTemp, 0x05},
        {ui->LayEngine, kv::OBDMAP, 0x0B},
        {ui->LayEngine, kv::OBDMAF, 0x10},
        {ui->LayEngine, kv::OBDTimingAdvance, 0x0E},
        {ui->LayEngine, kv::OBDIntakeAirTemp, 0x0F},
        {ui->LayEngine, kv::OBDAbslThrottlePos, 0x11},
        {ui->LayFuelTrims, kv::OBDStFtB1, 0x06},
        {ui->LayFuelTrims, kv::OBDLtFtB1, 0x07},
        {ui->LayFuelTrims, kv::OBDStFtB2, 0x08},
        {ui->LayFuelTrims, kv::OBDLtFtB2, 0x09},
        {ui->LayFuelStatus, kv::OBDFuelSystemStatusB1, 0x03},
        {ui->LayFuelStatus, kv::OBDFuelSystemStatusB2, 0x03},
        {ui->LayFuelStatus, kv::OBDDistanceTraveledWithMILon, 0x21},
        {ui->LayLambda, kv::OBDLambda1B1, 0x14},
        {ui->LayLambda, kv::OBDLambda2B1, 0x15},
        {ui->LayLambda, kv::OBDLambda1B2, 0x18},
        {ui->LayLambda, kv::OBDLambda2B2, 0x19},
        {ui->LayUEGO, kv::OBDLambdaUEGOCurrent1Ratio, 0x34},
        {ui->LayUEGO, kv::OBDLambdaUEGOCurrent1, 0x34},
        {ui->LayUEGO, kv::OBDLambdaUEGOCurrent5Ratio, 0x38},
        {ui->LayUEGO, kv::OBDLambdaUEGOCurrent5, 0x38},
    };
    for (const TDef& D : Rows) AddRow(D.Grid, D.Variable, D.Pid);

    // The extra reading: one of four, chosen above it.
    FCbExtraType = new QComboBox(ui->GrpExtra);
    FCbExtraType->setObjectName("CbOBDExtraLiveDataType");
    FCbExtraType->setProperty("noTranslate", true);
    for (int I = 0; I < 4; ++I) FCbExtraType->addItem(Q(ObdExtraLiveDataName(I)));
    auto* LblExtraType = new QLabel(QString::fromUtf8(N_("Reading:")), ui->GrpExtra);
    LblExtraType->setObjectName("LblOBDExtraLiveDataType");
    LblExtraType->setBuddy(FCbExtraType);
    // The label and the list take grid row 0. kestroRows is set to 1 so that AddRow places the
    // extra readings from row 1 on.
    ui->LayExtra->addWidget(LblExtraType, 0, 0, 1, 2);
    ui->LayExtra->addWidget(FCbExtraType, 0, 2, 1, 2);
    ui->LayExtra->setProperty("kestroRows", 1);
    // FRows.back() is the row AddRow just appended; FExtraRows only borrows it, and FRows keeps
    // ownership.
    for (const TExtra& E : Extras) {
        AddRow(ui->LayExtra, E.Name, E.Pid);
        FExtraRows.push_back(FRows.back().get());
    }
    TUIStateOBD& S = OBD().UIState();
    // The list's item index is the extra type itself, read and written as an int.
    FLogic.Bind(*S.OBDExtraLiveDataType, FCbExtraType, PageName(), "OnChange", {boReadWrite, boIntValue}, "ItemIndex");
    FLogic.BindReadOnly(*S.OBDExtraLiveDataType, ui->GrpExtra, PageName(),
                        [this](const TVariableChange&) { RefreshExtraRows(); });

    // Rows are bound only once all of them exist, the extra rows included.
    for (auto& Row : FRows) BindRow(*Row);

    // The status panel follows the connection and what its texts name.
    ui->LblOBDStatusCaption->setStyleSheet("font-weight: bold;");
    ui->PbOBDStatusBusy->setAccessibleName(TrQ("Please wait..."));
    ui->ImgOBDStatusWarning->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(20, 20));
    // A change to any of these variables rebuilds the whole status panel.
    for (TVariable* V : {S.OBDConnectionStatus, S.ActionMain, S.ActionDetect, S.ActionConnecting, S.ActualProtocol,
                         S.DelayConnectCounter, S.NrOfInitErrors, S.NrOfSendErrors, S.NrOfRecvErrors})
        FLogic.BindReadOnly(*V, ui->PnlOBDStatus, PageName(), [this](const TVariableChange&) { RefreshStatusPanel(); });

    // Runs after every binding exists; the forced events then fill each control from its variable.
    RetranslateUI();
    RefreshStatusPanel();
    RefreshExtraGate();
    FLogic.ForceBindingEvents(PageName());
}

TPageOBDLiveData::~TPageOBDLiveData() {
    if (FContents) FLogic.UnbindControls(FContents);
}

TModuleOBD& TPageOBDLiveData::OBD() const { return FLogic.ModuleOBD(); }

void TPageOBDLiveData::AddRow(QGridLayout* Grid, TVarName Variable, int Pid) {
    auto Row = std::make_unique<TRow>();
    Row->Value = &OBD().UIState().Var(Variable.Name);
    Row->Pid = Pid;
    QWidget* Group = Grid->parentWidget();
    // Only the view's size characters are copied, so the name needs no terminator.
    const QString Name = QString::fromLatin1(Variable.Name.data(), static_cast<int>(Variable.Name.size()));
    Row->Allow = new QCheckBox(Group);
    Row->Allow->setObjectName("ChBAllow_" + Name);
    Row->Desc = new QLabel(Group);
    Row->Desc->setObjectName("LblDesc_" + Name);
    Row->ValueLabel = new QLabel(Group);
    Row->ValueLabel->setObjectName("LblValue_" + Name);
    Row->ValueLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Digits of one width, so a changing value does not jitter.
    QFont Font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    Font.setBold(true);
    // One point larger than the label's default, and bold.
    Font.setPointSizeF(Row->ValueLabel->font().pointSizeF() + 1);
    Row->ValueLabel->setFont(Font);
    // The minimum width fits "-00000.00" plus 4 px, so common values do not resize the column.
    Row->ValueLabel->setMinimumWidth(QFontMetrics(Font).horizontalAdvance("-00000.00") + 4);
    Row->Desc->setBuddy(Row->ValueLabel);
    Row->Unit = new QLabel(Group);
    Row->Unit->setObjectName("LblUnit_" + Name);
    for (QWidget* W : {static_cast<QWidget*>(Row->Allow), static_cast<QWidget*>(Row->Desc),
                       static_cast<QWidget*>(Row->ValueLabel), static_cast<QWidget*>(Row->Unit)})
        W->setProperty("noTranslate", true);
    // The grid's next free row is kept in a dynamic property. It starts at 0 when unset, because
    // an invalid QVariant converts to 0.
    const int R = Grid->property("kestroRows").toInt();
    Grid->setProperty("kestroRows", R + 1);
    Grid->addWidget(Row->Allow, R, 0);
    Grid->addWidget(Row->Desc, R, 1);
    Grid->addWidget(Row->ValueLabel, R, 2);
    Grid->addWidget(Row->Unit, R, 3);
    FRows.push_back(std::move(Row));
}

void TPageOBDLiveData::BindRow(TRow& Row) {
    TUIStateOBD& S = OBD().UIState();
    // The PID indexes both arrays directly, so it must be within their size; the rows above keep
    // to the range 0x03 to 0x38.
    TVariable& Allow = *S.FOBDAllow[static_cast<std::size_t>(Row.Pid)];
    TVariable& Supported = *S.FOBDPID[static_cast<std::size_t>(Row.Pid)];
    QCheckBox* Box = Row.Allow;
    FLogic.BindReadWrite(
        Allow, Box, PageName(), "OnClick",
        [this, &Row](const TVariableChange&) { AllowClicked(Row, Row.Allow->isChecked()); },
        [Box](const TVariableChange& C) { Box->setChecked(C.Variable->IntValue() != 0); });
    // The allow binding just made is looked up among the box's bindings and kept under the row's
    // value variable.
    for (const auto& B : FLogic.BindingsOfControl(Box))
        if (&B->Variable() == &Allow) FAllowsBindings[Row.Value] = B;
    // A PID the car does not answer cannot be polled.
    FLogic.BindReadOnly(Supported, Box, PageName(),
                        [Box](const TVariableChange& C) { Box->setEnabled(C.Variable->IntValue() != 0); });
    QLabel* Value = Row.ValueLabel;
    // Fuel system status is text, not a number, so it is centred in the description's font instead
    // of the bold fixed font.
    if (Row.Pid == 0x03) {
        // The fuel system's state in its colour: closed loop green, open loop teal, unknown red.
        FLogic.BindReadOnly(*Row.Value, Value, PageName(), [Value](const TVariableChange& C) {
            SetText(Value, Q(C.Variable->Formatted()));
            // NoColor back from GetColor means no colour applies, and the sheet is cleared. Any
            // other value becomes a background with black text.
            const std::uint32_t Color = C.Variable->GetColor(NoColor);
            const QString Sheet =
                Color == NoColor ? QString() : QString("background: %1; color: black;").arg(ColorFromRef(Color).name());
            if (Value->styleSheet() != Sheet) Value->setStyleSheet(Sheet);
        });
        Value->setAlignment(Qt::AlignCenter);
        Value->setFont(Row.Desc->font());
    } else {
        FLogic.Bind(*Row.Value, Value, PageName(), {}, {boReadOnly, boFormatted}, "Caption");
    }
}

void TPageOBDLiveData::AllowClicked(TRow& Row, bool Checked) {
    TModuleOBD& O = OBD();
    TVariable& Allow = *O.UIState().FOBDAllow[static_cast<std::size_t>(Row.Pid)];
    // Refused when the user is not authorised or when no compatible module can take the write: a
    // beep, then the box is set back from the variable.
    if (!FLogic.AuthorizedAction() || !O.ModuleCompatible()) {
        Beep();
        FLogic.ForceBindingEvent(Row.Allow);
        return;
    }
    auto Set = [&](bool On) { SetFlagWrittenAtOnce(FLogic, Allow, On); };
    TTimersStopped Stopped(FLogic, this);
    TWaitCursor Cursor;
    // The flag is set before the write so that WriteConfig sends the new allow value.
    Set(Checked);
    // Both sections are written, so the other allow flags and the settings go with this one.
    const bool Written = FLogic.Commands().Run([&O] { return O.WriteConfig(SettingsSections()); });
    // What the carrier did not take does not stay ticked.
    if (!Written) Set(!Checked);
    // Nothing is left pending after the write or the set-back, and the forced events sync every
    // box bound to this flag.
    FLogic.UIState().SetModified(false);
    FLogic.ForceBindingEvents(Allow);
}

QCheckBox* TPageOBDLiveData::AllowBox(const std::string& Variable) const {
    // Linear search by variable name; nullptr when no row shows that variable. ValueLabel below
    // searches the same way.
    for (const auto& R : FRows)
        if (R->Value->Name() == Variable) return R->Allow;
    return nullptr;
}

QLabel* TPageOBDLiveData::ValueLabel(const std::string& Variable) const {
    for (const auto& R : FRows)
        if (R->Value->Name() == Variable) return R->ValueLabel;
    return nullptr;
}

QWidget* TPageOBDLiveData::StatusPanel() const { return ui->PnlOBDStatus; }
QLabel* TPageOBDLiveData::StatusCaption() const { return ui->LblOBDStatusCaption; }
QLabel* TPageOBDLiveData::StatusText() const { return ui->LblOBDStatusText; }
QWidget* TPageOBDLiveData::StatusBusy() const { return ui->PbOBDStatusBusy; }
QWidget* TPageOBDLiveData::StatusWarning() const { return ui->ImgOBDStatusWarning; }
QWidget* TPageOBDLiveData::ExtraGroup() const { return ui->GrpExtra; }
QComboBox* TPageOBDLiveData::ExtraType() const { return FCbExtraType; }

// ---------------------------------------------------------------------------------------------
// What the page shows

void TPageOBDLiveData::RefreshStatusPanel() {
    const TObdStatusPanel P = OBD().StatusPanel();
    ui->PnlOBDStatus->setVisible(P.Visible);
    // When hidden, the texts and indicators keep their old state until the panel is shown again.
    if (!P.Visible) return;
    SetText(ui->LblOBDStatusCaption, Q(P.Caption));
    SetText(ui->LblOBDStatusText, Q(P.Text));
    ui->PbOBDStatusBusy->setVisible(P.Busy);
    ui->ImgOBDStatusWarning->setVisible(P.Warning);
}

void TPageOBDLiveData::RefreshExtraRows() {
    int Type;
    {
        TAtomicSectionGuard Guard;
        // Read under the guard. A type outside 0 to 3 hides all four extra rows.
        Type = OBD().UIState().OBDExtraLiveDataType->IntValue();
    }
    for (int I = 0; I < static_cast<int>(FExtraRows.size()); ++I) {
        const bool Shown = I == Type;
        TRow& R = *FExtraRows[static_cast<std::size_t>(I)];
        for (QWidget* W : {static_cast<QWidget*>(R.Allow), static_cast<QWidget*>(R.Desc),
                           static_cast<QWidget*>(R.ValueLabel), static_cast<QWidget*>(R.Unit)})
            W->setVisible(Shown);
    }
}

void TPageOBDLiveData::RefreshExtraGate() {
    TModuleOBD& O = OBD();
    const bool Open = O.GateOpen(gateDB);
    ui->GrpExtra->setEnabled(Open);
    QString Hint;
    // The needed version depends on whether OBD runs with the Kestro module or with the adapter.
    // An open gate sets an empty tooltip, which clears any old hint.
    if (!Open)
        Hint = TrQ("Available from version:") + (O.UsedOBDwithKestro()    ? " 4.0D"
                                                 : O.UsedOBDwithAdapter() ? " 2.0B"
                                                                          : " ?");
    ui->GrpExtra->setToolTip(Hint);
}

void TPageOBDLiveData::RetranslateUI() {
    for (const auto& R : FRows) {
        // The descriptions carry the readings column's leading blank.
        R->Desc->setText(Q(R->Value->VarDesc()).trimmed());
        // This one reading is given its own translated description instead of the variable's.
        if (kv::OBDDistanceTraveledWithMILon == R->Value->Name()) R->Desc->setText(TrQ("Distance with MIL on"));
        const QString Hint = Q(R->Value->VarHint());
        // The hint becomes a tooltip only when it adds something to the description.
        R->Desc->setToolTip(Hint == R->Desc->text() ? QString() : Hint);
        // The variable's unit goes through TrQ on each retranslation.
        R->Unit->setText(TrQ(Q(R->Value->VarUnit())));
        R->Allow->setToolTip(TrQ("Read from OBD"));
        R->Allow->setAccessibleName(TrQ("Read from OBD") + ": " + R->Desc->text());
    }
    // Renaming the items must not look like a user edit to the list's OnChange binding.
    const QSignalBlocker Blocker(FCbExtraType);
    for (int I = 0; I < FCbExtraType->count(); ++I) FCbExtraType->setItemText(I, Q(ObdExtraLiveDataName(I)));
    RefreshStatusPanel();
    RefreshExtraGate();
}

// ---------------------------------------------------------------------------------------------
// IBaseView

void TPageOBDLiveData::SetThreadOptions(bool PageActive) { FLogic.Device().PollForPage(PageActive); }

// Every live value reaches its label through binding events, so nothing else is refreshed per
// cycle.
void TPageOBDLiveData::UpdateCyclicValues() { FLogic.ProcessBindingEvents(PageName()); }

bool TPageOBDLiveData::SettingsAction(TSettingsButton Button, bool Perform) {
    // Live data uses the shared helper with both its sections; Standard needs a compatible module
    // here, unlike on the adaptation page.
    return ObdSettingsAction(FLogic, OBD(), SettingsSections(), Button, Perform);
}

TPendingSettingsWrite TPageOBDLiveData::SettingsWrite() { return ObdSettingsWrite(OBD(), SettingsSections()); }

// The gate depends on the hardware, so a hardware change re-evaluates it.
void TPageOBDLiveData::UpdateGUIToHardware() { RefreshExtraGate(); }

void TPageOBDLiveData::UpdateUI(bool PageActive) {
    if (!PageActive) return;
    RefreshExtraGate();
    RefreshStatusPanel();
    // Forcing the events, not just processing them, redraws every bound control with the current
    // values when the page is shown.
    FLogic.ForceBindingEvents(PageName());
}

}  // namespace kestro
