/*
 * Lists every error whose recorded occurrence count is not zero, with code, flash code,
 * description, count, last time, presence, freeze-frame mark and action, and shows the selected
 * error's freeze frame beneath. Every variable shown is bound read-only, and a change only raises
 * FListChanged; UpdateCyclicValues and UpdateUI process the binding events and then rebuild the
 * table at most once. RefreshList snapshots the UI state under one atomic guard before touching
 * widgets, and ShowFreezeFrame reads the frames again for the current selection. Double-clicking a
 * row bookmarks its error and opens the action settings, through FOnErrorSettings when set, else
 * the modal dialog.
 */
#include "ui/diagnostics/page_diagnostic_codes.h"

#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>

#include <algorithm>

#include "app/common.h"
#include "app/logic.h"
#include "app/translator.h"
#include "core/common/format.h"
#include "core/common/translation.h"
#include "core/gasecu/cylinders.h"
#include "core/gasecu/diagnostics.h"
#include "core/gasecu/diagnostics_tables.h"
#include "core/gasecu/kestro_module.h"
#include "core/model/block_codec.h"
#include "ui/diagnostics/diagnostic_errors.h"
#include "ui/diagnostics/dlg_error_settings.h"
#include "ui_page_diagnostic_codes.h"
#include "core/gasecu/kestro_vars.h"

namespace kestro {

namespace {

QString Q(const std::string& S) { return QString::fromStdString(S); }

// The freeze frame's temperatures and injector loads came with release C.
constexpr const char* FreezeFrameExtraRelease = "C";
// Shown as "---" and greyed for releases before FreezeFrameExtraRelease.
constexpr TVarStem FreezeFrameExtraFields[] = {kv::FreezeFrameTgas, kv::FreezeFrameTred, kv::FreezeFrameLoadTb,
                                               kv::FreezeFrameLoadTg};
// With a HEMI engine these errors' action shows as internal instead of the recorded one.
constexpr int HemiErrors = KestroMaxCylinders;  // E001..E008: the petrol injectors' signals
// Table indices of the two reducer temperature sensor errors and the reducer too cold error; any
// of them listed shows the reducer warning.
constexpr int ErrorsReducerTemp[] = {16, 17, 23};

// A freeze frame field's labels are named after it: "LblFreezeFrameRpm" shows "FreezeFrame_N_Rpm".
QString FieldLabelName(const char* Prefix, const TVarStem& Field) {
    // substr(1) drops the suffix's first character, so a suffix "_Rpm" would give
    // "LblFreezeFrameRpm".
    return QString(Prefix) + QString::fromLatin1(Field.Suffix.substr(1));
}

// For release "C" the hint ends in "4.0C".
QString FromVersionHint(const char* Release) { return TrQ("Available from version:") + " 4.0" + Release; }

void SetLabel(QLabel* L, const QString& Text) {
    // Setting only changed texts spares the label a repaint on every refresh.
    if (L->text() != Text) L->setText(Text);
}

}  // namespace

// The sections UpdateUI copies from the device state.
TSectionNames TPageDiagnosticCodes::ShownSections() { return TSectionNames{snAppErrors, snAppFreezeFrame}; }

TPageDiagnosticCodes::TPageDiagnosticCodes(TLogic& Logic, QWidget* Parent)
    : TBasePage(Parent), ui(std::make_unique<Ui::TabDiagnosticCodes>()), FLogic(Logic) {
    ui->setupUi(this);
    // FContents is what the destructor unbinds and where the settings dialog takes its parent
    // window.
    FContents = ui->PnlPage;
    QTableWidget* G = ui->GrdErrors;
    G->setColumnCount(ColumnCount);
    // Texts made here, in the current language.
    G->setProperty("noTranslate", true);
    G->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    G->horizontalHeader()->setSectionResizeMode(colDescription, QHeaderView::Stretch);
    // Rows six pixels taller than the font, leaving room around the pictures, which are drawn at
    // the font's height.
    G->verticalHeader()->setDefaultSectionSize(G->fontMetrics().height() + 6);
    // For a 16-pixel font the flash code pixmap is 4 * 15 + 1 = 61 pixels wide, inside the
    // 64-pixel icon width.
    G->setIconSize(QSize(64, G->fontMetrics().height()));
    // The value labels are filled by ShowFreezeFrame; their captions and the "none" label keep the
    // translator.
    for (QLabel* L : ui->GbFreezeFrame->findChildren<QLabel*>())
        if (L->objectName().startsWith("LblFreezeFrame") && L != ui->LblFreezeFrameNone)
            L->setProperty("noTranslate", true);
    SetHeaders();
    BindErrors();
    // Signals are blocked during RefreshList, so this slot fires only for selection changes made
    // outside it.
    connect(G, &QTableWidget::itemSelectionChanged, this, [this] { ShowFreezeFrame(); });
    connect(G, &QTableWidget::cellDoubleClicked, this, [this](int Row, int) {
        // The bounds check also covers the single "no registered errors" row, which has no error
        // behind it.
        if (Row >= 0 && Row < int(FListed.size())) EditErrorAction(FListed[static_cast<std::size_t>(Row)]);
    });
    // Forced, so the table is filled before any binding event arrives.
    RefreshList(true);
}

TPageDiagnosticCodes::~TPageDiagnosticCodes() {
    if (FContents) FLogic.UnbindControls(FContents);
}

TVariable& TPageDiagnosticCodes::Var(std::string_view Name) const { return FLogic.UIState().RequireVariable(Name); }

std::string TPageDiagnosticCodes::ShownRelease() const {
    TModuleKestro& K = FLogic.ModuleKestro();
    std::string Release = K.Release();
    if (Release.empty()) {
        TAtomicSectionGuard Guard;
        // Before the module knows its release, the release the device info reported is used, read
        // under the guard like other shared state.
        Release = K.DeviceInfo().AppReleaseVersion().Formatted();
    }
    return Release;
}

bool TPageDiagnosticCodes::ExtraFieldsKnown() const {
    const std::string Release = ShownRelease();
    // Off-line or with no release known, the extra fields are taken as present.
    return FLogic.Device().OffLine() || Release.empty() || ReleaseKnows(Release, FreezeFrameExtraRelease);
}

void TPageDiagnosticCodes::SetHeaders() {
    static const char* const Headers[ColumnCount] = {N_("Error"),        N_("Flash code"), N_("Description"),
                                                     N_("Count"),        N_("Last time"),  N_("Present"),
                                                     N_("Freeze frame"), N_("Action")};
    QStringList Texts;
    // Translated at each call, so RetranslateUI only needs to call this again.
    for (const char* H : Headers) Texts << TrQ(H);
    ui->GrdErrors->setHorizontalHeaderLabels(Texts);
}

// Every variable the list or the freeze frame shows marks the list for the next tick; the list is
// rebuilt once however many changed.
void TPageDiagnosticCodes::BindErrors() {
    // Per error: count, last-time overflow, last time and action; then the actual errors bytes,
    // twelve fields of every freeze frame and the HEMI option.
    std::vector<TVarName> Names;
    for (int E = 0; E < EepromErrorCount; ++E)
        for (const TVarStem& F : {kv::EepromErrorOccursCount, kv::EepromErrorTimeOfLastOccurOverflow,
                                  kv::EepromErrorTimeOfLastOccur, kv::EepromErrorAction})
            Names.push_back(F(E));
    Names.insert(Names.end(), kv::ActualErrorsByte.Names.begin(), kv::ActualErrorsByte.Names.end());
    for (int F = 0; F < FreezeFrameCount; ++F)
        for (const TVarStem& Field :
             {kv::FreezeFrameErrorCode, kv::FreezeFrameRpm, kv::FreezeFrameTb, kv::FreezeFrameTg, kv::FreezeFramePsys,
              kv::FreezeFramePcol, kv::FreezeFrameSupplyVolt, kv::FreezeFrameOccursCount, kv::FreezeFrameTred,
              kv::FreezeFrameTgas, kv::FreezeFrameLoadTb, kv::FreezeFrameLoadTg})
            Names.push_back(Field(F));
    Names.push_back(kv::OptionEngineHemi);
    for (TVarName N : Names)
        FLogic.BindReadOnly(Var(N), ui->GrdErrors, PageName(), [this](const TVariableChange&) { FListChanged = true; });
    // The work times change every second; the list only when a whole hour passes.
    for (TVarName N : {kv::RealWorkTimeOnPetrol, kv::RealWorkTimeOnGas})
        FLogic.BindReadOnly(Var(N), ui->GrdErrors, PageName(), [this](const TVariableChange&) {
            // Both times are read under one guard so the hour count comes from one consistent
            // pair.
            double Petrol, Gas;
            {
                TAtomicSectionGuard Guard;
                Petrol = Var(kv::RealWorkTimeOnPetrol).DoubleValue();
                Gas = Var(kv::RealWorkTimeOnGas).DoubleValue();
            }
            // FShownHours is the count the last rebuild used for the last-time column, so the list
            // is marked only once that count changes.
            if (WorkHoursModulo256(Petrol, Gas) != FShownHours) FListChanged = true;
        });
}

void TPageDiagnosticCodes::RefreshList(bool Force) {
    // A forced call rebuilds even when nothing was marked.
    if (!Force && !FListChanged) return;
    FListChanged = false;
    TEepromErrors E;
    TFreezeFrames F;
    double Petrol, Gas;
    bool Hemi;
    {
        // One guard around all reads gives errors, frames, times and the HEMI option from the same
        // moment.
        TAtomicSectionGuard Guard;
        E = LoadEepromErrors(FLogic.UIState());
        F = LoadFreezeFrames(FLogic.UIState());
        Petrol = Var(kv::RealWorkTimeOnPetrol).DoubleValue();
        Gas = Var(kv::RealWorkTimeOnGas).DoubleValue();
        Hemi = Var(kv::OptionEngineHemi).IntValue() != 0;
    }
    FShownHours = WorkHoursModulo256(Petrol, Gas);
    ++FListBuilds;
    // Taken before FListed is cleared, because SelectedError maps the row through the old FListed.
    const int Selected = SelectedError();
    FListed.clear();
    for (int I = 0; I < EepromErrorCount; ++I)
        if (E.Errors[static_cast<std::size_t>(I)].OccursCount != 0) FListed.push_back(I);

    QTableWidget* G = ui->GrdErrors;
    // Held to the function's end, so the rebuild and the reselection below emit no
    // itemSelectionChanged; ShowFreezeFrame is called directly at the end instead.
    const QSignalBlocker Blocker(G);
    // The empty-list row spans all columns; without clearing, that span would cover the first
    // error row of the next build.
    G->clearSpans();
    G->clearContents();
    const int Height = G->fontMetrics().height();
    if (FListed.empty()) {
        G->setRowCount(1);
        auto* Item = new QTableWidgetItem(TrQ("No registered diagnostic errors"));
        // Enabled but not selectable, so SelectedError finds no error while the list is empty.
        Item->setFlags(Qt::ItemIsEnabled);
        Item->setTextAlignment(Qt::AlignCenter);
        G->setItem(0, 0, Item);
        G->setSpan(0, 0, 1, ColumnCount);
    } else {
        G->setRowCount(int(FListed.size()));
    }
    // The table takes ownership of every item created here.
    auto Put = [&](int Row, int Col, const QString& Text, Qt::Alignment Align = Qt::AlignLeft | Qt::AlignVCenter) {
        auto* Item = new QTableWidgetItem(Text);
        Item->setTextAlignment(Align);
        G->setItem(Row, Col, Item);
        return Item;
    };
    // Picture cells keep their value in UserRole and a spoken text in AccessibleTextRole; a null
    // pixmap, as for a row without freeze frame, leaves the cell blank but keeps both.
    auto Picture = [&](int Row, int Col, const QPixmap& P, const QVariant& Value, const QString& Accessible) {
        QTableWidgetItem* Item = Put(Row, Col, QString(), Qt::AlignCenter);
        if (!P.isNull()) Item->setData(Qt::DecorationRole, P);
        Item->setData(Qt::UserRole, Value);
        Item->setData(Qt::AccessibleTextRole, Accessible);
    };
    for (int Row = 0; Row < int(FListed.size()); ++Row) {
        const int I = FListed[static_cast<std::size_t>(Row)];
        const TEepromError& R = E.Errors[static_cast<std::size_t>(I)];
        Put(Row, colError, Q(EepromErrorCode(I)));
        const char* Flash = ErrorFlashCode(I);
        // An empty flash code gets dashes as text instead of a picture, with the same dashes as
        // its UserRole value.
        if (*Flash) {
            Picture(Row, colFlashCode, FlashCodePixmap(Flash, Height), QString(Flash), QString(Flash));
        } else {
            Put(Row, colFlashCode, "----", Qt::AlignCenter)->setData(Qt::UserRole, QString("----"));
        }
        Put(Row, colDescription, ErrorDescription(I));
        Put(Row, colCount, QString::number(R.OccursCount), Qt::AlignRight | Qt::AlignVCenter);
        // LastOccurText takes the current work times, which is why the work-time bindings in
        // BindErrors mark the list.
        Put(Row, colLastTime, Q(LastOccurText(R, Petrol, Gas)), Qt::AlignRight | Qt::AlignVCenter);
        const bool Present = E.Present(I);
        Picture(Row, colPresent, CheckPixmap(Present, Height), Present, Present ? TrQ("Yes") : TrQ("No"));
        const bool Frame = FreezeFrameOfError(F, I) >= 0;
        Picture(Row, colFreezeFrame, Frame ? FreezeFramePixmap(Height) : QPixmap(), Frame,
                Frame ? TrQ("Yes") : TrQ("No"));
        // With a HEMI engine the first HemiErrors errors show "Internal / HEMI" whatever their
        // recorded action.
        Put(Row, colAction, Hemi && I < HemiErrors ? TrQ("Internal / HEMI") : ErrorListActionText(R.Action));
    }
    const bool ReducerTemp = std::any_of(FListed.begin(), FListed.end(), [](int I) {
        return std::find(std::begin(ErrorsReducerTemp), std::end(ErrorsReducerTemp), I) != std::end(ErrorsReducerTemp);
    });
    ui->LblReducerWarning->setVisible(ReducerTemp);
    // The same error stays selected across a rebuild; else the first one.
    if (!SelectError(Selected) && !FListed.empty()) G->selectRow(0);
    ShowFreezeFrame();
}

bool TPageDiagnosticCodes::SelectError(int Index) {
    const auto It = std::find(FListed.begin(), FListed.end(), Index);
    if (It == FListed.end()) return false;
    // The row number is the error's position in FListed.
    ui->GrdErrors->selectRow(int(It - FListed.begin()));
    return true;
}

int TPageDiagnosticCodes::SelectedError() const {
    const QList<QTableWidgetItem*> Items = ui->GrdErrors->selectedItems();
    if (Items.isEmpty()) return -1;
    // The first selected item's row decides; a row beyond FListed, such as the empty-list row,
    // gives -1.
    const int Row = Items.first()->row();
    return Row >= 0 && Row < int(FListed.size()) ? FListed[static_cast<std::size_t>(Row)] : -1;
}

void TPageDiagnosticCodes::ShowFreezeFrame() {
    static constexpr TVarStem Fields[] = {kv::FreezeFrameRpm,  kv::FreezeFrameTb,   kv::FreezeFrameTg,
                                          kv::FreezeFramePsys, kv::FreezeFramePcol, kv::FreezeFrameSupplyVolt};
    TFreezeFrames Frames;
    {
        TAtomicSectionGuard Guard;
        // Read again rather than taken from RefreshList, since this also runs on selection changes
        // alone.
        Frames = LoadFreezeFrames(FLogic.UIState());
    }
    const int Selected = SelectedError();
    // No selection, or an error without a freeze frame, gives -1.
    const int Frame = Selected >= 0 ? FreezeFrameOfError(Frames, Selected) : -1;
    auto* Box = ui->GbFreezeFrame;
    auto Value = [&](const TVarStem& Field) {
        // Finds the value label by the field's name through FieldLabelName; null when the form has
        // no such label.
        return Box->findChild<QLabel*>(FieldLabelName("LblFreezeFrame", Field));
    };
    auto Text = [&](const TVarStem& Field, bool Unit) {
        TAtomicSectionGuard Guard;
        const TVariable& V = Var(Field(Frame));
        // With Unit the text is the formatted value followed by the unit in brackets, e.g. "2500
        // [rpm]".
        return Unit ? Q(Format("%s [%s]", {V.Formatted(), V.VarUnit()})) : Q(V.Formatted());
    };
    ui->LblFreezeFrameNone->setVisible(Frame < 0);
    const bool Extra = ExtraFieldsKnown();
    // Without a frame every value label shows "---" and the "none" note is visible.
    if (Frame < 0) {
        for (QLabel* L : Box->findChildren<QLabel*>())
            if (L->objectName().startsWith("LblFreezeFrame") && L != ui->LblFreezeFrameNone) SetLabel(L, "---");
        return;
    }
    SetLabel(Value(kv::FreezeFrameErrorCode),
             Q(EepromErrorCode(Frames[static_cast<std::size_t>(Frame)].ErrorCode - 1)));
    for (const TVarStem& F : Fields) SetLabel(Value(F), Text(F, true));
    SetLabel(Value(kv::FreezeFrameOccursCount), Text(kv::FreezeFrameOccursCount, false));
    // Fields the release lacks show "---" rather than whatever their variables hold.
    for (const TVarStem& F : FreezeFrameExtraFields) SetLabel(Value(F), Extra ? Text(F, true) : QString("---"));
}

void TPageDiagnosticCodes::EditErrorAction(int Index) {
    // An out-of-range index leaves the bookmark as it was, but the settings still open.
    if (Index >= 0 && Index < EepromErrorCount) {
        TAtomicSectionGuard Guard;
        // A bookmark for the dialog, not a setting.
        const bool Monitor = FLogic.UIState().MonitorChanges();
        FLogic.UIState().SetMonitorChanges(false);
        Var(kv::LocalEditErrorAction).SetIntValue(Index);
        FLogic.UIState().SetMonitorChanges(Monitor);
    }
    // A host that shows the settings elsewhere sets FOnErrorSettings; otherwise the modal dialog
    // opens over the page's window.
    if (FOnErrorSettings)
        FOnErrorSettings();
    else
        ShowDiagnosticSettingsDialog(FLogic, FContents ? FContents->window() : this);
}

// ---------------------------------------------------------------------------------------------
// IBaseView

void TPageDiagnosticCodes::PrepareControls(QObject*) {}

void TPageDiagnosticCodes::UpdateControlColors() {}

void TPageDiagnosticCodes::UpdateControlSize(QWidget*) {}

void TPageDiagnosticCodes::RetranslateUI() {
    SetHeaders();
    RefreshList(true);
}

void TPageDiagnosticCodes::SetThreadOptions(bool PageActive) {
    // The work step reads the errors when the controller reports a change, which the readings
    // carry.
    FLogic.Device().PollForPage(PageActive, {optErrorsCodes});
}

void TPageDiagnosticCodes::UpdateCyclicValues() {
    // Binding events are processed first so they can raise FListChanged before the conditional
    // rebuild.
    FLogic.ProcessBindingEvents(PageName());
    RefreshList(false);
}

// Read: the errors with their freeze frames; Write and Standard: the errors' actions.
TPendingSettingsWrite TPageDiagnosticCodes::SettingsWrite() {
    return {&FLogic.ModuleKestro(), TSectionNames{snAppErrors}};
}

bool TPageDiagnosticCodes::SettingsAction(TSettingsButton Button, bool Perform) {
    if (!Perform) return true;
    // The page's Read also reads the freeze frames.
    return ErrorSettingsAction(FLogic, Button, true);
}

void TPageDiagnosticCodes::UpdateGUIToHardware() {
    // Both the caption and the value label of each extra field are enabled or greyed with the
    // version hint; a label missing from the form is skipped.
    const bool Extra = ExtraFieldsKnown();
    for (const TVarStem& Field : FreezeFrameExtraFields)
        for (const char* Prefix : {"LblCaptionFreezeFrame", "LblFreezeFrame"})
            if (auto* L = ui->GbFreezeFrame->findChild<QLabel*>(FieldLabelName(Prefix, Field)))
                Common().EnableControls(L, Extra, false, FromVersionHint(FreezeFrameExtraRelease));
    // Forced, since a different release can change which fields apply.
    RefreshList(true);
}

void TPageDiagnosticCodes::UpdateUI(bool PageActive) {
    if (!PageActive) return;
    // Copies the shown sections from the device state into the UI state, then lets the resulting
    // binding events mark the list.
    FLogic.CopySectionsFromDevState(ShownSections(), {vcopyReadOnly, vcopyWriteOnly, vcopyRefreshBindings});
    FLogic.ProcessBindingEvents(PageName());
    RefreshList(false);
}

}  // namespace kestro
