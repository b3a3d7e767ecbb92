/*
 * Shows the OBD trouble codes and freeze frame in two fixed-width text areas, with indicator
 * boxes, a check-engine lamp and a status panel, and saves a report of a read to a file. The
 * boxes, lamp and panel follow the OBD module's user-interface state through bindings registered
 * under PageName(). Each binding change re-runs RefreshIndicators or RefreshStatusPanel, which
 * recompute from a fresh snapshot. Each cycle, UpdateCyclicValues checks the module's started and
 * finished flags for a read or clear, fills the areas through the Display methods and restores
 * their normal colour. The last action the module records (read, clear or unknown) is what
 * RetranslateUI redraws, so a language change re-renders the same result.
 */
#include "ui/obd/page_obd_trouble_codes.h"

#include <QApplication>
#include <QFileDialog>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QStyle>

#include <utility>

#include "app/common.h"
#include "app/config.h"
#include "app/custom.h"
#include "app/logic.h"
#include "app/translator.h"
#include "core/adapter/adapter_module.h"
#include "core/adapter/obd_report.h"
#include "core/common/translation.h"
#include "core/obd/obd_module.h"
#include "core/obd/obd_trouble_codes.h"
#include "core/obd/obd_vars.h"
#include "ui/obd/obd_settings_actions.h"
#include "ui/readings/ctl_readings_panel.h"
#include "ui_page_obd_trouble_codes.h"

namespace kestro {

namespace {

QString Q(const std::string& S) { return QString::fromStdString(S); }

// The SetText overloads assign only when the text differs, so a value that arrives unchanged every
// cycle does not reset the widget.
void SetText(QLabel* Label, const QString& Text) {
    if (Label->text() != Text) Label->setText(Text);
}
void SetText(QLineEdit* Edit, const QString& Text) {
    if (Edit->text() != Text) Edit->setText(Text);
}
// A new text scrolls back to its top: the first line says what the rest is.
void SetText(QPlainTextEdit* Area, const std::string& Text) {
    const QString T = Q(Text);
    // Skipping an equal text keeps the user's scroll position, since only a changed text is set
    // and scrolls back to the top.
    if (Area->toPlainText() != T) Area->setPlainText(T);
}

// The malfunction indicator as the dashboard shows it: an engine outline, amber when lit.
QPixmap EngineLamp(bool Lit) {
    // The pixmap is allocated in device pixels but drawn in logical ones. With a ratio of 2 it
    // holds 96x72 pixels while the path below still uses the 48x36 coordinate space.
    const qreal Ratio = qApp->devicePixelRatio();
    QPixmap Pix(QSize(48, 36) * Ratio);
    Pix.setDevicePixelRatio(Ratio);
    Pix.fill(Qt::transparent);
    QPainter P(&Pix);
    P.setRenderHint(QPainter::Antialiasing);
    // The outline is one closed path in the 48x36 logical space; closeSubpath joins the last point
    // back to (8, 12).
    QPainterPath Engine;
    Engine.moveTo(8, 12);
    Engine.lineTo(14, 12);
    Engine.lineTo(14, 8);
    Engine.lineTo(24, 8);
    Engine.lineTo(24, 12);
    Engine.lineTo(34, 12);
    Engine.lineTo(38, 16);
    Engine.lineTo(42, 14);
    Engine.lineTo(44, 14);
    Engine.lineTo(44, 28);
    Engine.lineTo(42, 28);
    Engine.lineTo(38, 25);
    Engine.lineTo(36, 30);
    Engine.lineTo(14, 30);
    Engine.lineTo(10, 25);
    Engine.lineTo(4, 25);
    Engine.lineTo(4, 15);
    Engine.lineTo(8, 15);
    Engine.closeSubpath();
    const QColor Fill = Lit ? QColor(0xFF, 0xA0, 0x00) : QColor(0xC8, 0xC8, 0xC8);
    const QColor Line = Lit ? QColor(0x80, 0x40, 0x00) : QColor(0x90, 0x90, 0x90);
    P.setPen(QPen(Line, 1.5));
    P.setBrush(Fill);
    P.drawPath(Engine);
    // Drawn outside the path with the same pen: a bar at y = 5 and a stem from its middle at x =
    // 19 down to the outline's top edge at y = 8.
    P.drawLine(QPointF(11, 5), QPointF(27, 5));
    P.drawLine(QPointF(19, 5), QPointF(19, 8));
    return Pix;
}

}  // namespace

// The settings buttons of this page act on the OBD settings section only.
TSectionNames TPageOBDTroubleCodes::SettingsSections() { return TSectionNames{snOBDSettings}; }

TPageOBDTroubleCodes::TPageOBDTroubleCodes(TLogic& Logic, QWidget* Parent)
    : TBasePage(Parent), ui(std::make_unique<Ui::TabOBDTroubleCodes>()), FLogic(Logic) {
    ui->setupUi(this);
    // Kept as a QPointer so the destructor unbinds the contents only while they still exist.
    FContents = ui->PnlPage;
    KeepOwnTexts(ui->PnlOBDStatus);
    TUIStateOBD& S = OBD().UIState();

    // The codes line up in columns only in a font of one width.
    const QFont Fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Both areas share the fixed font and a minimum height of 120 pixels.
    for (QPlainTextEdit* Area : {ui->MemOBDTroubleCodes, ui->MemOBDFreezeFrame}) {
        Area->setFont(Fixed);
        Area->setProperty("noTranslate", true);
        Area->setMinimumHeight(120);
    }
    // The minimum widths are measured in the fixed font: 34 character cells for the codes and 30
    // for the freeze frame.
    ui->MemOBDTroubleCodes->setMinimumWidth(QFontMetrics(Fixed).horizontalAdvance(QString(34, u'0')));
    ui->MemOBDFreezeFrame->setMinimumWidth(QFontMetrics(Fixed).horizontalAdvance(QString(30, u'0')));
    ui->MemOBDTroubleCodes->setAccessibleName(TrQ("Trouble codes"));
    ui->MemOBDFreezeFrame->setAccessibleName(TrQ("Freeze frame"));

    QLineEdit* Boxes[] = {ui->EdNumberOfTroubleCodes,         ui->EdFreezeFramePresent,   ui->EdStateReadTroubleCodes,
                          ui->EdStateReadPendingTroubleCodes, ui->EdStateReadFreezeFrame, ui->EdStateClearErrors};
    // Every box is display-only, takes no focus and is wide enough for the text "Warning: Ignition
    // only!" in its own font plus 12 pixels.
    for (QLineEdit* E : Boxes) {
        E->setReadOnly(true);
        E->setFocusPolicy(Qt::NoFocus);
        E->setAlignment(Qt::AlignCenter);
        E->setProperty("noTranslate", true);
        E->setMinimumWidth(QFontMetrics(E->font()).horizontalAdvance("Warning: Ignition only!") + 12);
    }
    ui->LblMILDistance->setProperty("noTranslate", true);
    QFont Bold = ui->LblMILDistance->font();
    Bold.setBold(true);
    ui->LblMILDistance->setFont(Bold);
    ui->ImgCheckEngine->setAlignment(Qt::AlignCenter);

    // Values as the carrier's state gives them: the job states' texts say "-----" for a job this
    // program did not start.
    const std::pair<TVariable*, QLineEdit*> States[] = {
        {&S.Var(kv::OBDnumberOfTroubleCodes.Name), ui->EdNumberOfTroubleCodes},
        {S.StateReadTroubleCodes, ui->EdStateReadTroubleCodes},
        {S.StateReadPendingTroubleCodes, ui->EdStateReadPendingTroubleCodes},
        {S.StateReadFreezeFrame, ui->EdStateReadFreezeFrame},
        {S.StateClearErrors, ui->EdStateClearErrors}};
    // Each state is bound read-only and formatted to the box's Text property under this page's
    // name, so ProcessBindingEvents(PageName()) delivers its changes.
    for (const auto& [Variable, Box] : States)
        FLogic.Bind(*Variable, Box, PageName(), {}, {boReadOnly, boFormatted}, "Text");
    // The main action, the distance with the lamp on, and every flag and PID variable feed the
    // indicators. Any change among them recomputes all indicators from a snapshot rather than from
    // the changed value.
    std::vector<TVariable*> Indicators{S.ActionMain, &S.Var(kv::OBDDistanceTraveledWithMILon.Name)};
    for (TVariable* V : S.Flags) Indicators.push_back(V);
    for (TVariable* V : S.PIDs) Indicators.push_back(V);
    for (TVariable* V : Indicators)
        FLogic.BindReadOnly(*V, ui->GrpCheckEngine, PageName(),
                            [this](const TVariableChange&) { RefreshIndicators(); });

    ui->LblOBDStatusCaption->setStyleSheet("font-weight: bold;");
    ui->PbOBDStatusBusy->setAccessibleName(TrQ("Please wait..."));
    ui->ImgOBDStatusWarning->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(20, 20));
    // Any change in connection status, actions, protocol, delay counter or error counts redraws
    // the status panel.
    for (TVariable* V : {S.OBDConnectionStatus, S.ActionMain, S.ActionDetect, S.ActionConnecting, S.ActualProtocol,
                         S.DelayConnectCounter, S.NrOfInitErrors, S.NrOfSendErrors, S.NrOfRecvErrors})
        FLogic.BindReadOnly(*V, ui->PnlOBDStatus, PageName(), [this](const TVariableChange&) { RefreshStatusPanel(); });

    // Save stays disabled until a read is displayed. DisplayOBDTroubleCodesTable enables it, while
    // a clear or a memory-clear request disables it again.
    ui->BtnSaveReport->setEnabled(false);
    connect(ui->BtnSaveReport, &QPushButton::clicked, this, [this] { SaveReport(); });

    // The areas start in the normal base colour; only UpdateUI greys them.
    SetAreasColor(QApplication::palette().color(QPalette::Base));
    // RetranslateUI also fills the areas from the last recorded action. Forcing the binding events
    // then makes the bound boxes show current values at once instead of on their next change.
    RetranslateUI();
    RefreshIndicators();
    RefreshStatusPanel();
    FLogic.ForceBindingEvents(PageName());
}

TPageOBDTroubleCodes::~TPageOBDTroubleCodes() {
    // Skipped when the contents panel is already gone, since the QPointer is then null.
    if (FContents) FLogic.UnbindControls(FContents);
}

TModuleOBD& TPageOBDTroubleCodes::OBD() const { return FLogic.ModuleOBD(); }

QPlainTextEdit* TPageOBDTroubleCodes::CodesArea() const { return ui->MemOBDTroubleCodes; }
QPlainTextEdit* TPageOBDTroubleCodes::FreezeFrameArea() const { return ui->MemOBDFreezeFrame; }
QLineEdit* TPageOBDTroubleCodes::NumberOfTroubleCodes() const { return ui->EdNumberOfTroubleCodes; }
QLineEdit* TPageOBDTroubleCodes::FreezeFramePresent() const { return ui->EdFreezeFramePresent; }
// The index follows the declared order 0 to 3; anything else, e.g. 4 or -1, gives nullptr. The
// number-of-codes box is not among them.
QLineEdit* TPageOBDTroubleCodes::StateBox(int Index) const {
    QLineEdit* Boxes[] = {ui->EdStateReadTroubleCodes, ui->EdStateReadPendingTroubleCodes, ui->EdStateReadFreezeFrame,
                          ui->EdStateClearErrors};
    return Index >= 0 && Index < 4 ? Boxes[Index] : nullptr;
}
QLabel* TPageOBDTroubleCodes::CheckEngineLamp() const { return ui->ImgCheckEngine; }
QWidget* TPageOBDTroubleCodes::MILDistance() const { return ui->PnlMILDistance; }
QLabel* TPageOBDTroubleCodes::MILDistanceValue() const { return ui->LblMILDistance; }
QPushButton* TPageOBDTroubleCodes::BtnSaveReport() const { return ui->BtnSaveReport; }
QWidget* TPageOBDTroubleCodes::StatusPanel() const { return ui->PnlOBDStatus; }
QLabel* TPageOBDTroubleCodes::StatusText() const { return ui->LblOBDStatusText; }

// ---------------------------------------------------------------------------------------------
// What the page shows

void TPageOBDTroubleCodes::SetAreasColor(const QColor& Color) {
    // The palette is replaced only when the base colour differs, since this runs every cycle from
    // UpdateCyclicValues.
    for (QPlainTextEdit* Area : {ui->MemOBDTroubleCodes, ui->MemOBDFreezeFrame}) {
        if (Area->palette().color(QPalette::Base) == Color) continue;
        QPalette P = Area->palette();
        P.setColor(QPalette::Base, Color);
        Area->setPalette(P);
    }
}

void TPageOBDTroubleCodes::DisplayOBDTroubleCodesTable() {
    TModuleOBD& O = OBD();
    // Records a read as the last action, so RetranslateUI redraws it and UpdateUI greys it on the
    // next showing. Each code's explanation comes from the custom code texts.
    O.SetLastErrorCodesAction(obdUI_ACTION_READ_TROUBLE_CODES);
    const TObdErrorsSnapshot S = ObdErrorsSnapshot(O.UIState());
    SetText(ui->MemOBDTroubleCodes,
            ObdTroubleCodesText(S, [](const std::string& Code) { return Custom().OBDCodeTexts().Explain(Code); }));
    ui->BtnSaveReport->setEnabled(true);
}

void TPageOBDTroubleCodes::DisplayOBDFreezeFrameTable() {
    TModuleOBD& O = OBD();
    // Also records a read, but leaves the Save button as it is; only the codes table enables it.
    O.SetLastErrorCodesAction(obdUI_ACTION_READ_TROUBLE_CODES);
    const TObdErrorsSnapshot S = ObdErrorsSnapshot(O.UIState());
    SetText(ui->MemOBDFreezeFrame,
            ObdFreezeFrameText(S, [](const std::string& Code) { return Custom().OBDCodeTexts().Explain(Code); }));
}

void TPageOBDTroubleCodes::DisplayOBDClearErrorsInfo() {
    TModuleOBD& O = OBD();
    O.SetLastErrorCodesAction(obdUI_ACTION_CLEAR_TROUBLE_CODES);
    int State;
    {
        // The guard is held only while the clear state is read; the text is formatted after it is
        // released.
        TAtomicSectionGuard Guard;
        State = O.UIState().StateClearErrors->IntValue();
    }
    const std::string Text = ObdClearErrorsText(State);
    // After a clear, both areas show the same text.
    SetText(ui->MemOBDTroubleCodes, Text);
    SetText(ui->MemOBDFreezeFrame, Text);
    // A clear leaves no codes to report.
    ui->BtnSaveReport->setEnabled(false);
}

void TPageOBDTroubleCodes::RefreshIndicators() {
    const TObdErrorsSnapshot S = ObdErrorsSnapshot(OBD().UIState());
    // With no connection the box shows "-----" instead of PRESENT or NONE.
    SetText(ui->EdFreezeFramePresent, !S.Connected           ? QStringLiteral("-----")
                                      : S.FreezeFramePresent ? TrQ("PRESENT")
                                                             : TrQ("NONE"));
    // FLampShown forces the first draw even though FLampLit starts as false. After that the pixmap
    // is rebuilt only when the lit state flips.
    if (!FLampShown || FLampLit != S.CheckEngine) {
        FLampShown = true;
        FLampLit = S.CheckEngine;
        ui->ImgCheckEngine->setPixmap(EngineLamp(FLampLit));
        ui->ImgCheckEngine->setAccessibleDescription(FLampLit ? TrQ("ON") : TrQ("OFF"));
    }
    // A negative distance hides the panel; e.g. -1 hides it while 0 shows "0".
    ui->PnlMILDistance->setVisible(S.DistanceWithMIL >= 0);
    if (S.DistanceWithMIL >= 0) SetText(ui->LblMILDistance, QString::number(S.DistanceWithMIL));
}

void TPageOBDTroubleCodes::RefreshStatusPanel() {
    const TObdStatusPanel P = OBD().StatusPanel();
    ui->PnlOBDStatus->setVisible(P.Visible);
    // A hidden panel keeps its previous texts; they are rewritten when it shows again.
    if (!P.Visible) return;
    SetText(ui->LblOBDStatusCaption, Q(P.Caption));
    SetText(ui->LblOBDStatusText, Q(P.Text));
    ui->PbOBDStatusBusy->setVisible(P.Busy);
    ui->ImgOBDStatusWarning->setVisible(P.Warning);
}

bool TPageOBDTroubleCodes::SaveReport(QString Path) {
    // With no path given, the user picks one in the data folder with the text filter preselected.
    // Cancelling returns false without writing anything.
    if (Path.isEmpty()) {
        const QString Text = TrQ("Text files (*.txt)"), Html = TrQ("HTML files (*.html)");
        QString Chosen = Text;
        Path = QFileDialog::getSaveFileName(QApplication::activeWindow(), TrQ("Save report"), Config().DataDir(),
                                            Text + ";;" + Html, &Chosen);
        if (Path.isEmpty()) return false;
        const bool HasExtension = Path.endsWith(".txt", Qt::CaseInsensitive) ||
                                  Path.endsWith(".html", Qt::CaseInsensitive) ||
                                  Path.endsWith(".htm", Qt::CaseInsensitive);
        // An extension is added only if none of .txt, .html or .htm is present. E.g. "report" with
        // the HTML filter becomes "report.html", while "report.htm" stays as it is.
        if (!HasExtension) Path += Chosen == Html ? ".html" : ".txt";
    }
    // The format comes from the final path, so a caller's "x.HTM" writes HTML and any other ending
    // writes text.
    const bool AsHtml = Path.endsWith(".html", Qt::CaseInsensitive) || Path.endsWith(".htm", Qt::CaseInsensitive);
    TModuleOBD& O = OBD();
    const TObdReportInfo Info =
        ObdReportInfo(O, &FLogic.ModuleKestro(), &FLogic.ModuleAdapter(),
                      Common().FormatProgramVersion(TProgramVersionFormatOption::pfoFull).toStdString());
    // The report is built from a fresh snapshot of the module's state, not from the texts in the
    // areas.
    const std::string Report = ObdTroubleCodesReport(
        ObdErrorsSnapshot(O.UIState()), [](const std::string& Code) { return Custom().OBDCodeTexts().Explain(Code); },
        Info, AsHtml);
    // QSaveFile writes to a temporary file and replaces the target only on commit, so any failure
    // in open, write or commit leaves an existing file untouched. It then warns and returns false.
    QSaveFile File(Path);
    if (!File.open(QIODevice::WriteOnly) || File.write(Report.data(), static_cast<qint64>(Report.size())) < 0 ||
        !File.commit()) {
        Common().WarningMessage(TrQ("Cannot write file") + "\r\n\r\n" + Path);
        return false;
    }
    return true;
}

void TPageOBDTroubleCodes::RetranslateUI() {
    // The texts on show follow the language.
    switch (OBD().LastErrorCodesAction()) {
        case obdUI_ACTION_READ_TROUBLE_CODES:
            DisplayOBDTroubleCodesTable();
            DisplayOBDFreezeFrameTable();
            break;
        // With no recorded action the areas are left as they are.
        case obdUI_ACTION_CLEAR_TROUBLE_CODES: DisplayOBDClearErrorsInfo(); break;
        default: break;
    }
    ui->MemOBDTroubleCodes->setAccessibleName(TrQ("Trouble codes"));
    ui->MemOBDFreezeFrame->setAccessibleName(TrQ("Freeze frame"));
    ui->ImgCheckEngine->setAccessibleName(TrQ("Check engine"));
    // The lamp's description is retranslated with the lamp's current state.
    ui->ImgCheckEngine->setAccessibleDescription(FLampLit ? TrQ("ON") : TrQ("OFF"));
    // The job states are named with their group: "Freeze frame" is also the frame's indicator.
    const std::pair<QLabel*, QString> States[] = {{ui->LblStateReadTroubleCodes, TrQ("Trouble codes")},
                                                  {ui->LblStateReadPendingTroubleCodes, TrQ("Pending codes")},
                                                  {ui->LblStateReadFreezeFrame, TrQ("Freeze frame")},
                                                  {ui->LblStateClearErrors, TrQ("Clear errors")}};
    // Each label's accessible name reads "Status: " followed by its group caption.
    for (const auto& [Label, Caption] : States) Label->setAccessibleName(TrQ("Status") + ": " + Caption);
    ui->BtnSaveReport->setToolTip(TrQ("Save the trouble codes and the freeze frame as a text or HTML file"));
    // The refreshes rewrite PRESENT or NONE and the status texts in the new language.
    RefreshIndicators();
    RefreshStatusPanel();
}

// ---------------------------------------------------------------------------------------------
// IBaseView

void TPageOBDTroubleCodes::SetThreadOptions(bool PageActive) {
    // The device polls for this page only while it is active.
    FLogic.Device().PollForPage(PageActive);
    // Left (or chosen again): the next UpdateUI shows the page anew.
    if (!PageActive) FShown = false;
}

void TPageOBDTroubleCodes::UpdateCyclicValues() {
    // Binding events are processed first, so boxes and indicators are current before the results
    // are checked.
    FLogic.ProcessBindingEvents(PageName());
    TModuleOBD& O = OBD();
    // A memory-clear request forgets the last action, empties both areas and disables Save.
    if (O.MemOBDClearRequired()) {
        O.SetLastErrorCodesAction(obdUI_ACTION_UNKNOWN);
        ui->MemOBDTroubleCodes->clear();
        ui->MemOBDFreezeFrame->clear();
        ui->BtnSaveReport->setEnabled(false);
    }
    const QColor Window = QApplication::palette().color(QPalette::Base);
    // Both flags must be set. Clearing the started flag makes each finished read display once, not
    // on every following cycle.
    if (O.InternalReadErrorsStarted() && O.InternalReadErrorsFinished()) {
        O.SetInternalReadErrorsStarted(false);
        DisplayOBDTroubleCodesTable();
        DisplayOBDFreezeFrameTable();
        SetAreasColor(Window);
    }
    if (O.InternalClearErrorsStarted() && O.InternalClearErrorsFinished()) {
        O.SetInternalClearErrorsStarted(false);
        DisplayOBDClearErrorsInfo();
        SetAreasColor(Window);
    }
    // With nothing recorded, the areas never stay grey.
    if (O.LastErrorCodesAction() == obdUI_ACTION_UNKNOWN) SetAreasColor(Window);
}

bool TPageOBDTroubleCodes::SettingsAction(TSettingsButton Button, bool Perform) {
    // Delegates to the shared OBD helpers with this page's sections.
    return ObdSettingsAction(FLogic, OBD(), SettingsSections(), Button, Perform);
}

TPendingSettingsWrite TPageOBDTroubleCodes::SettingsWrite() { return ObdSettingsWrite(OBD(), SettingsSections()); }

void TPageOBDTroubleCodes::UpdateUI(bool PageActive) {
    // An inactive page does nothing here.
    if (!PageActive) return;
    TModuleOBD& O = OBD();
    // Copies both the OBD error and settings sections from the device state, refreshing their
    // bindings.
    FLogic.CopySectionsFromDevState(TSectionNames{snOBDErrors, snOBDSettings},
                                    {vcopyReadOnly, vcopyWriteOnly, vcopyRefreshBindings});
    // Only when shown: the window also refreshes the page it shows after a connection or a
    // command, and a result fetched meanwhile must still be shown.
    if (!std::exchange(FShown, true)) {
        // Once cleared, UpdateCyclicValues displays a read or clear only after its finished flag
        // is set again.
        O.SetInternalClearErrorsFinished(false);
        O.SetInternalReadErrorsFinished(false);
        // What is on show is from before: greyed until a new result replaces it.
        if (O.LastErrorCodesAction() != obdUI_ACTION_UNKNOWN)
            SetAreasColor(QApplication::palette().color(QPalette::Button));
    }
    RefreshIndicators();
    RefreshStatusPanel();
    // Forced so the bound boxes show the values just copied, even if unchanged.
    FLogic.ForceBindingEvents(PageName());
}

}  // namespace kestro
