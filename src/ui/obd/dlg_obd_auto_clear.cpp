/*
 * Runs the dialog for the carrier's automatic clearing of OBD trouble codes: a mode selector and
 * five code fields edit settings, while labels and a list show the state, counters, flags and
 * cleared codes taken from the OBD module's user-interface state. Each refresh reads those
 * variables in one atomic snapshot through Take, then decides through Gates and ChangeAllowed what
 * may be shown or changed. While shown, the dialog is a cyclic target of the controller and keeps
 * the extended-readings poll option on. On hide it releases that option only if it turned it on.
 * Writes, reads and clears run as device commands with timers stopped and a wait cursor, and a
 * successful write or read refills the fields from the state.
 */
#include "ui/obd/dlg_obd_auto_clear.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStringList>

#include "app/common.h"
#include "app/device_link.h"
#include "app/dialogs.h"
#include "app/logic.h"
#include "app/translator.h"
#include "app/waiting.h"
#include "core/common/scope_exit.h"
#include "core/common/translation.h"
#include "core/obd/obd_module.h"
#include "core/obd/obd_trouble_codes.h"
#include "core/obd/obd_vars.h"
#include "ui_dlg_obd_auto_clear.h"

namespace kestro {

namespace {

// Bits 0x01 to 0x40 of the carrier's flags, in that order.
constexpr TVarName FlagVars[] = {kv::OBDErrFlag_isOBDautoClrErrsInProgress, kv::OBDErrFlag_isOBDautoClrErrsNoCodes,
                                 kv::OBDErrFlag_isOBDautoClrErrsNoTables,   kv::OBDErrFlag_isOBDautoClrErrsIgnition,
                                 kv::OBDErrFlag_isOBDautoClrErrsReadErr,    kv::OBDErrFlag_isOBDautoClrErrsClearErr,
                                 kv::OBDErrFlag_isOBDautoClrErrsOK};
constexpr const char* FlagWords[] = {N_("In progress"), N_("No codes"),    N_("No tables"), N_("Ignition"),
                                     N_("Read error"),  N_("Clear error"), N_("OK")};

const QString NoValue = QStringLiteral("-----");

// Sets the text only when it differs, so the refresh on every tick leaves labels whose value
// stayed the same untouched.
void SetText(QLabel* Label, const QString& Text) {
    if (Label->text() != Text) Label->setText(Text);
}

// A zero word is an empty slot and shows as an empty text; any other word is decoded to its code
// text.
QString CodeText(std::uint16_t Word) { return Word ? QString::fromStdString(DecodeOBDTroubleCode(Word)) : QString(); }

// A count of 3 gives "3x".
QString TimesText(int Count) { return QString::number(Count) + QLatin1Char('x'); }

// The values shown, taken at once.
struct TSnapshot {
    int Mode = 0;
    std::array<std::uint16_t, TDlgOBDAutoClearErrors::UserCodes> User{};
    std::array<int, TDlgOBDAutoClearErrors::UserCodes> UserCount{};
    QString State;
    int CountOK = 0, CountERR = 0;
    std::array<bool, std::size(FlagVars)> Flags{};
    std::array<std::uint16_t, TDlgOBDAutoClearErrors::SaveCodes> Save{};
    std::array<int, TDlgOBDAutoClearErrors::SaveCodes> SaveCount{};
};

// Reads every shown variable inside one atomic section, so a refresh never mixes values from
// before and after a device update.
TSnapshot Take(TUIStateOBD& S) {
    TSnapshot R;
    TAtomicSectionGuard Guard;
    auto Int = [&S](TVarName Name) { return S.Var(Name.Name).IntValue(); };
    R.Mode = Int(kv::OBDAutoClearErrorsType);
    // Variable names number the slots from 1 and the arrays from 0, so slot N lands at index N -
    // 1.
    for (int N = 1; N <= TDlgOBDAutoClearErrors::UserCodes; ++N) {
        R.User[N - 1] = static_cast<std::uint16_t>(Int(kv::OBDACEUserTable(N)));
        R.UserCount[N - 1] = Int(kv::OBDACEcntUserTable(N));
    }
    R.State = QString::fromStdString(S.Var(kv::OBDAutoClearErrorsState.Name).Formatted());
    R.CountOK = Int(kv::OBDAutoClearErrorsCountOK);
    R.CountERR = Int(kv::OBDAutoClearErrorsCountERR);
    for (std::size_t I = 0; I < std::size(FlagVars); ++I) R.Flags[I] = Int(FlagVars[I]) != 0;
    for (int N = 1; N <= TDlgOBDAutoClearErrors::SaveCodes; ++N) {
        R.Save[N - 1] = static_cast<std::uint16_t>(Int(kv::OBDACEsaveTable(N)));
        R.SaveCount[N - 1] = Int(kv::OBDACEcntSaveTable(N));
    }
    return R;
}

}  // namespace

TDlgOBDAutoClearErrors::TDlgOBDAutoClearErrors(TController& Controller, QWidget* Parent)
    : QDialog(Parent),
      ui(std::make_unique<Ui::DlgOBDAutoClearErrors>()),
      FController(Controller),
      FLogic(Controller.Logic()) {
    ui->setupUi(this);
    // The code rows are built first because RetranslateNames, FillEdits and CyclicUpdate all index
    // FCodeEdits and FCodeCounts.
    MakeCodeRows();
    for (QWidget* W : std::initializer_list<QWidget*>{ui->LblAceState, ui->LblAceCountOK, ui->LblAceCountERR,
                                                      ui->LblAceFlags, ui->LblAceGateHint, ui->LstAceSaveTable})
        W->setProperty("noTranslate", true);
    // The carrier's values in digits of one width, so the counters do not jitter.
    const QFont Fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    for (QWidget* W :
         std::initializer_list<QWidget*>{ui->LblAceState, ui->LblAceCountOK, ui->LblAceCountERR, ui->LstAceSaveTable})
        W->setFont(Fixed);
    // Room for the seven codes the carrier keeps, no more.
    const int Row = QFontMetrics(Fixed).height() + 2;
    ui->LstAceSaveTable->setFixedHeight(4 * Row + 2 * ui->LstAceSaveTable->frameWidth() + 4);
    // Wide enough for one list line as CyclicUpdate formats it (a code, two spaces, a three-digit
    // count), plus a margin.
    ui->LstAceSaveTable->setMinimumWidth(QFontMetrics(Fixed).horizontalAdvance("P0000  255x") + 32);
    QFont Italic = ui->LblAceGateHint->font();
    Italic.setItalic(true);
    ui->LblAceGateHint->setFont(Italic);
    // Stays hidden until CyclicUpdate finds a closed gate with a hint to show.
    ui->LblAceGateHint->hide();

    // activated fires only on a user's choice, so FModeEdited marks a mode that the refresh must
    // not overwrite until FillEdits(true).
    connect(ui->CbAceMode, &QComboBox::activated, this, [this] { FModeEdited = true; });
    connect(ui->BtnAceWrite, &QPushButton::clicked, this, [this] { Write(); });
    connect(ui->BtnAceRead, &QPushButton::clicked, this, [this] { Read(); });
    connect(ui->BtnAceClear, &QPushButton::clicked, this, [this] { ClearCodesAndCounters(); });
    connect(ui->BtnAceClose, &QPushButton::clicked, this, &QDialog::close);
    // Translation runs before RetranslateNames, which derives the accessible names from the
    // translated captions.
    TComponentTranslator::Instance().Translate(this);
    connect(&TComponentTranslator::Instance(), &TComponentTranslator::LanguageChanged, this,
            [this] { RetranslateNames(); });
    RetranslateNames();
    // A full fill, then the gates and readings, so the dialog is complete before it first shows.
    FillEdits(true);
    CyclicUpdate();
}

TDlgOBDAutoClearErrors::~TDlgOBDAutoClearErrors() {
    // The dialog may be destroyed while still shown, so it leaves the cyclic targets and gives
    // back the poll option here; Poll(false) does nothing when no poll is on.
    FController.RemoveCyclicTarget(this);
    Poll(false);
}

void TDlgOBDAutoClearErrors::MakeCodeRows() {
    QGridLayout* Grid = ui->LayAceSettings;
    // One width for every code field: a code-length text with a wide letter on each side.
    const int Width = QFontMetrics(font()).horizontalAdvance(QStringLiteral("WP0000W"));
    for (int I = 0; I < UserCodes; ++I) {
        const QString N = QString::number(I + 1);
        // Rows start at grid row 2, each with caption, edit and count in columns 0 to 2, all
        // parented to the settings group.
        auto* Caption = new QLabel(N + QLatin1Char('.'), ui->GrpAceSettings);
        Caption->setObjectName("LblAceCode" + N);
        Caption->setProperty("noTranslate", true);
        auto* Edit = new QLineEdit(ui->GrpAceSettings);
        Edit->setObjectName("EdAceCode" + N);
        // Five characters hold one code such as P0420.
        Edit->setMaxLength(5);
        Edit->setMinimumWidth(Width);
        Edit->setProperty("noTranslate", true);
        Caption->setBuddy(Edit);
        auto* Count = new QLabel(ui->GrpAceSettings);
        Count->setObjectName("LblAceCount" + N);
        Count->setProperty("noTranslate", true);
        Count->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        Count->setMinimumWidth(QFontMetrics(font()).horizontalAdvance(QStringLiteral("255x")));
        Grid->addWidget(Caption, 2 + I, 0);
        Grid->addWidget(Edit, 2 + I, 1);
        Grid->addWidget(Count, 2 + I, 2);
        FCodeEdits[static_cast<std::size_t>(I)] = Edit;
        FCodeCounts[static_cast<std::size_t>(I)] = Count;
        connect(Edit, &QLineEdit::textEdited, this, [this, I] { CodeEdited(I); });
    }
}

// A reader hears "Codes to clear 2", not "2."; the selector and the list by their captions.
void TDlgOBDAutoClearErrors::RetranslateNames() {
    // Removes the accelerator marks and a trailing colon, so "&Mode:" becomes "Mode".
    auto Caption = [](const QLabel* L) {
        QString T = L->text().remove('&').trimmed();
        if (T.endsWith(':')) T.chop(1);
        return T;
    };
    ui->CbAceMode->setAccessibleName(Caption(ui->LblAceMode));
    ui->LstAceSaveTable->setAccessibleName(Caption(ui->LblAceSaveTable));
    for (int I = 0; I < UserCodes; ++I) {
        const QString N = QString::number(I + 1);
        FCodeEdits[static_cast<std::size_t>(I)]->setAccessibleName(TrQ("Codes to clear") + ' ' + N);
        FCodeCounts[static_cast<std::size_t>(I)]->setAccessibleName(TrQ("Cleared") + ' ' + N);
        // The numbered caption is found by the object name that MakeCodeRows gave it.
        if (auto* Caption = findChild<QLabel*>("LblAceCode" + N))
            Caption->setAccessibleName(TrQ("Codes to clear") + ' ' + N);
    }
}

TModuleOBD& TDlgOBDAutoClearErrors::OBD() const { return FLogic.ModuleOBD(); }

QComboBox* TDlgOBDAutoClearErrors::ModeSelector() const { return ui->CbAceMode; }
QLabel* TDlgOBDAutoClearErrors::GateHint() const { return ui->LblAceGateHint; }
QListWidget* TDlgOBDAutoClearErrors::SaveTable() const { return ui->LstAceSaveTable; }

// The refusal lives in the edit's kestroRefused property, which MarkCode sets.
bool TDlgOBDAutoClearErrors::CodeMarked(int N) const { return CodeEdit(N)->property("kestroRefused").toBool(); }

// ---------------------------------------------------------------------------------------------
// Gates and permissions

TDlgOBDAutoClearErrors::TGates TDlgOBDAutoClearErrors::Gates() const {
    TGates G;
    G.OffLine = FLogic.Device().OffLine();
    // Off-line, Readings stays false and there is no hint, so only the settings fields work.
    if (G.OffLine) {
        // Edited for a settings file: no carrier to ask.
        G.Mode = G.Table = true;
        return G;
    }
    TModuleOBD& O = OBD();
    G.Mode = O.GateOpen(gateDB);
    G.Table = O.GateOpen(gateID);
    // Readings need the mode gate open and a compatible module; an open table gate alone does not
    // bring them.
    G.Readings = G.Mode && O.ModuleCompatible();
    if (!G.Mode || !G.Table) {
        const bool Kestro = O.UsedOBDwithKestro(), Adapter = O.UsedOBDwithAdapter();
        // A closed mode gate picks the first group of version texts, otherwise the closed table
        // gate picks the second; within a group the choice depends on whether OBD is used with
        // Kestro or with the adapter, and " ?" is used when it is neither.
        const char* Needs = !G.Mode ? (Kestro    ? " 4.0D"
                                       : Adapter ? " 2.0B"
                                                 : " ?")
                                    : (Kestro    ? " 4.0I"
                                       : Adapter ? " 2.0D"
                                                 : " ?");
        G.Hint = TrQ("Available from version:") + QString::fromLatin1(Needs);
    }
    return G;
}

bool TDlgOBDAutoClearErrors::ChangeAllowed() const {
    // Off-line edits change only the settings file, so they need no permission; on-line the module
    // must be compatible and either the action authorized or the adapter standalone.
    if (FLogic.Device().OffLine()) return true;
    // The adapter alone has no Gas ECU to be locked.
    return OBD().ModuleCompatible() && (FLogic.AuthorizedAction() || FLogic.AdapterStandalone());
}

// ---------------------------------------------------------------------------------------------
// The fields

void TDlgOBDAutoClearErrors::CodeEdited(int Index) {
    QLineEdit* Edit = FCodeEdits[static_cast<std::size_t>(Index)];
    // Marks the field as the user's, so FillEdits(false) leaves it alone until a full fill.
    FCodeEdited[static_cast<std::size_t>(Index)] = true;
    const QString Upper = Edit->text().toUpper();
    // Rewrites only when lower-case letters were typed, and puts the cursor back because setText
    // moves it to the end.
    if (Upper != Edit->text()) {
        const int Cursor = Edit->cursorPosition();
        Edit->setText(Upper);
        Edit->setCursorPosition(Cursor);
    }
    // A refusal goes as soon as the text is a code again.
    const QString T = Upper.trimmed();
    // An empty field also clears the mark, since Write skips empty fields.
    if (T.isEmpty() || EncodeOBDTroubleCode(T.toStdString())) MarkCode(Index, false);
}

void TDlgOBDAutoClearErrors::MarkCode(int Index, bool Marked) {
    QLineEdit* Edit = FCodeEdits[static_cast<std::size_t>(Index)];
    // Returns early when nothing changes, since FillEdits clears the mark of every untouched field
    // on every tick.
    if (Edit->property("kestroRefused").toBool() == Marked) return;
    Edit->setProperty("kestroRefused", Marked);
    Edit->setStyleSheet(Marked ? QStringLiteral("QLineEdit { background: rgb(255, 200, 200); }") : QString());
}

void TDlgOBDAutoClearErrors::FillEdits(bool All) {
    const TSnapshot S = Take(OBD().UIState());
    // A full fill, or a mode the user has not picked, takes the carrier's mode; a value outside
    // the selector's items, such as 5 with three entries, shows no selection (-1).
    if (All || !FModeEdited) {
        // Blocks the selector's signals while its index is set from the state.
        const QSignalBlocker Blocker(ui->CbAceMode);
        ui->CbAceMode->setCurrentIndex(S.Mode >= 0 && S.Mode < ui->CbAceMode->count() ? S.Mode : -1);
        FModeEdited = false;
    }
    for (std::size_t I = 0; I < FCodeEdits.size(); ++I) {
        // A partial fill skips fields being edited, so the tick does not overwrite what the user
        // types.
        if (!All && FCodeEdited[I]) continue;
        const QString Text = CodeText(S.User[I]);
        if (FCodeEdits[I]->text() != Text) FCodeEdits[I]->setText(Text);
        FCodeEdited[I] = false;
        MarkCode(static_cast<int>(I), false);
    }
}

void TDlgOBDAutoClearErrors::CyclicUpdate() {
    // While polling, FOwnsOption is not decided again; only the option is requested again.
    if (FPolling) Poll(true);  // a page that left may have taken the option with it
    const TGates G = Gates();
    ui->CbAceMode->setEnabled(G.Mode);
    ui->CbAceMode->setToolTip(G.Mode ? QString() : G.Hint);
    for (QLineEdit* E : FCodeEdits) {
        E->setEnabled(G.Table);
        E->setToolTip(G.Table ? TrQ("A trouble code such as P0420; empty: none") : G.Hint);
    }
    SetText(ui->LblAceGateHint, G.Hint);
    ui->LblAceGateHint->setVisible(!G.Hint.isEmpty());
    // Write works while either gate is open, Read needs the carrier, and Clear needs the readings.
    ui->BtnAceWrite->setEnabled(G.Mode || G.Table);
    ui->BtnAceRead->setEnabled(!G.OffLine);
    ui->BtnAceClear->setEnabled(G.Readings);

    FillEdits(false);
    const TSnapshot S = Take(OBD().UIState());
    for (std::size_t I = 0; I < FCodeCounts.size(); ++I)
        SetText(FCodeCounts[I], G.Readings && G.Table && S.User[I] ? TimesText(S.UserCount[I]) : QString());
    SetText(ui->LblAceState, G.Readings ? S.State : NoValue);
    SetText(ui->LblAceCountOK, G.Readings ? QString::number(S.CountOK) : NoValue);
    SetText(ui->LblAceCountERR, G.Readings ? QString::number(S.CountERR) : NoValue);
    QStringList Words;
    for (std::size_t I = 0; I < S.Flags.size(); ++I)
        if (S.Flags[I]) Words << TrQ(FlagWords[I]);
    // Without readings this shows the dashes; with readings and no flag set, it shows a single
    // "-".
    SetText(ui->LblAceFlags, !G.Readings ? NoValue : Words.isEmpty() ? QStringLiteral("-") : Words.join(", "));

    // The last four entries come from release I / D on.
    QStringList Lines;
    // Example: with readings and the table gate closed, the first 3 entries show; with it open,
    // all 7; without readings none, which empties the list.
    const int Shown = !G.Readings ? 0 : G.Table ? SaveCodes : 3;
    for (int I = 0; I < Shown; ++I)
        if (S.Save[static_cast<std::size_t>(I)])
            Lines << CodeText(S.Save[static_cast<std::size_t>(I)]) + "  " +
                         TimesText(S.SaveCount[static_cast<std::size_t>(I)]);
    QListWidget* List = ui->LstAceSaveTable;
    // Rebuilds only when a line differs, so the list keeps its selection and scroll position
    // between ticks.
    bool Same = List->count() == Lines.size();
    for (int I = 0; Same && I < List->count(); ++I) Same = List->item(I)->text() == Lines[I];
    if (!Same) {
        List->clear();
        List->addItems(Lines);
    }
}

// ---------------------------------------------------------------------------------------------
// The commands

bool TDlgOBDAutoClearErrors::Write() {
    const TGates G = Gates();
    // Beeps and writes nothing when changes are not allowed or both gates are closed.
    if (!ChangeAllowed() || !(G.Mode || G.Table)) {
        Beep();
        return false;
    }
    std::array<std::uint16_t, UserCodes> Codes{};
    // Every non-empty field is checked before anything is applied, so one bad code stops the whole
    // write; empty fields stay zero, an empty slot.
    if (G.Table) {
        for (std::size_t I = 0; I < FCodeEdits.size(); ++I) {
            const QString T = FCodeEdits[I]->text().trimmed().toUpper();
            if (T.isEmpty()) continue;
            const std::optional<std::uint16_t> Word = EncodeOBDTroubleCode(T.toStdString());
            if (!Word) {
                MarkCode(static_cast<int>(I), true);
                FCodeEdits[I]->setFocus();
                FCodeEdits[I]->selectAll();
                Beep();
                return false;
            }
            Codes[I] = *Word;
        }
    }
    // A mode of -1 (no selection) is skipped by Apply, so the carrier's mode stays as it was.
    const int Mode = ui->CbAceMode->currentIndex();
    TUIStateOBD& S = OBD().UIState();
    TVariable& Type = S.Var(kv::OBDAutoClearErrorsType.Name);
    // Sets the mode and the table inside one atomic section, each only where its gate is open.
    auto Apply = [&](int ModeValue, const std::array<std::uint16_t, UserCodes>& Words) {
        TAtomicSectionGuard Guard;
        if (G.Mode && ModeValue >= 0) Type.SetIntValue(ModeValue);
        if (G.Table)
            for (int N = 1; N <= UserCodes; ++N)
                S.Var(kv::OBDACEUserTable(N).Name).SetIntValue(Words[static_cast<std::size_t>(N - 1)]);
    };
    if (G.OffLine) {
        // An ordinary edit, for the settings file.
        Apply(Mode, Codes);
        // The full fill shows the applied values as CodeText decodes them back, edited fields
        // included.
        FillEdits(true);
        return true;
    }
    // A failed write puts back this snapshot, taken before anything is applied.
    const TSnapshot Before = Take(S);
    bool Written;
    {
        // The write below is the edit: nothing is left for auto-save to queue.
        TScopeExit Restore(
            [this, Monitor = FLogic.UIState().MonitorChanges()] { FLogic.UIState().SetMonitorChanges(Monitor); });
        FLogic.UIState().SetMonitorChanges(false);
        Apply(Mode, Codes);
        // Timers stay stopped, with a wait cursor, only for the command run; both end with the
        // block.
        TTimersStopped Stopped(FLogic, this);
        TWaitCursor Cursor;
        TModuleOBD& O = OBD();
        Written = FLogic.Commands().Run([&O] { return O.WriteConfig(TSectionNames{snOBDSettings}); });
        // What the carrier did not take is not shown as its; the fields keep it to try again.
        if (!Written) Apply(Before.Mode, Before.User);
    }
    if (!Written) {
        Common().ErrorMessage(TrQ("Error while writing the automatic error clearing settings."));
        return false;
    }
    // After success every field, edited or not, is refilled from the written state, and then the
    // readings are refreshed.
    FillEdits(true);
    CyclicUpdate();
    return true;
}

bool TDlgOBDAutoClearErrors::Read() {
    TModuleOBD& O = OBD();
    // Needs the carrier and a compatible module; off-line there is nothing to read.
    if (FLogic.Device().OffLine() || !O.ModuleCompatible()) {
        Beep();
        return false;
    }
    bool Done;
    {
        TTimersStopped Stopped(FLogic, this);
        TWaitCursor Cursor;
        Done = FLogic.Commands().Run([&O] { return O.ReadConfig(TSectionNames{snOBDSettings}); });
    }
    if (!Done) {
        Common().ErrorMessage(TrQ("Error while reading the automatic error clearing settings."));
        return false;
    }
    // A successful read replaces any unsaved edits in the fields.
    FillEdits(true);
    CyclicUpdate();
    return true;
}

bool TDlgOBDAutoClearErrors::ClearCodesAndCounters() {
    if (!ChangeAllowed() || !Gates().Readings) {
        Beep();
        return false;
    }
    // A No answer returns false, with no beep and no message.
    if (!Common().WarrantyYesNoQuestion(TrQ("Clear the codes and counters of the automatic error clearing?")))
        return false;
    TModuleOBD& O = OBD();
    bool Done;
    {
        TTimersStopped Stopped(FLogic, this);
        TWaitCursor Cursor;
        Done = FLogic.Commands().Run([&O] { return O.DoAction(doACT_OBD_ACE_ClearCodesAndCounters); });
    }
    // The cleared counters appear with a later readings tick; nothing is refilled here.
    if (!Done) Common().ErrorMessage(TrQ("Error while clearing the codes and counters."));
    return Done;
}

// ---------------------------------------------------------------------------------------------
// Showing

void TDlgOBDAutoClearErrors::Poll(bool On) {
    TDeviceLink& D = FLogic.Device();
    // Now is the current poll set; the dialog adds or removes only its one option within it.
    const TThreadOptions Now = D.Polled();
    if (On) {
        // Decided only when the poll starts: the dialog owns the option if it was off at that
        // moment.
        if (!FPolling) FOwnsOption = !Now.Has(optOBDExtdRealVariables);
        FPolling = true;
        // Requests a new poll set only when the option is missing, so the repeat request on each
        // tick sends nothing.
        if (!Now.Has(optOBDExtdRealVariables)) D.Poll(Now | optOBDExtdRealVariables);
        return;
    }
    // Repeat calls, as from hideEvent and then the destructor, do nothing.
    if (!FPolling) return;
    FPolling = false;
    // A page that polled them before keeps them.
    if (FOwnsOption) D.Poll(Now.Without(TThreadOptions{optOBDExtdRealVariables}));
}

void TDlgOBDAutoClearErrors::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    // The poll starts before the first refresh so that readings can arrive, and each showing
    // begins with a full fill.
    Poll(true);
    FController.AddCyclicTarget(this);
    FillEdits(true);
    CyclicUpdate();
}

void TDlgOBDAutoClearErrors::hideEvent(QHideEvent* Event) {
    QDialog::hideEvent(Event);
    // Leaving the cyclic targets stops the refreshes while hidden; Poll decides whether the option
    // is released.
    FController.RemoveCyclicTarget(this);
    Poll(false);
}

}  // namespace kestro
