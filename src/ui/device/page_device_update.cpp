/*
 * Shows the served device's versions in a one-row grid and the update files for it in a second
 * grid, and runs an update through stages kept in FState. The stages are: confirming and saving
 * settings, preparing while the flow erases, streaming while a 50 ms timer polls the flow's
 * progress, and finishing while the flow completes the job. The flow does the device work
 * asynchronously and calls back Begun and the Finish callback; EndUpdate returns the page to idle.
 * Each file grid row carries a pointer to its TUpdateFile, owned by FUpdateFiles or FExtraFiles.
 */
#include "ui/device/page_device_update.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QTableWidget>
#include <QToolTip>

#include <algorithm>
#include <chrono>

#include "app/common.h"
#include "app/config.h"
#include "app/dialogs.h"
#include "app/logic.h"
#include "app/translator.h"
#include "app/update_flow.h"
#include "app/waiting.h"
#include "ui_page_device_update.h"

namespace kestro {

namespace {

QString Q(const std::string& S) { return QString::fromStdString(S); }
// A message of the device side, whose lines end as its files' do.
QString Msg(const std::string& S) { return Q(S).replace("\r\n", "\n"); }

constexpr int TimerUpdateMs = 50;
// The row's file, as the grid's first cell carries it.
constexpr int FileRole = Qt::UserRole + 1;

// An existing item is reused, and its text is set only when it changes, so a repeated refresh
// leaves unchanged cells alone.
void SetCell(QTableWidget* Grid, int Row, int Column, const QString& Text) {
    QTableWidgetItem* Item = Grid->item(Row, Column);
    if (!Item) {
        Item = new QTableWidgetItem;
        Grid->setItem(Row, Column, Item);
    }
    if (Item->text() != Text) Item->setText(Text);
}

// "mm:ss" of a duration.
QString Elapsed(std::int64_t Ms) {
    // Negative durations show as 00:00. Example: 125000 ms gives 125000 / 60000 = 2 minutes and
    // 125 % 60 = 5 seconds, so "02:05"; minutes do not wrap at an hour.
    if (Ms < 0) Ms = 0;
    return QString::asprintf("%02d:%02d", static_cast<int>(Ms / 60000), static_cast<int>(Ms / 1000 % 60));
}

}  // namespace

TPageDeviceUpdate::TPageDeviceUpdate(TLogic& Logic, TUpdateFlow& Flow, QWidget* Parent)
    : TBasePage(Parent, false), ui(std::make_unique<Ui::PageDeviceUpdate>()), FLogic(Logic), FFlow(Flow) {
    ui->setupUi(this);
    setWindowTitle("PageDeviceUpdate");
    for (QLabel* L : {ui->LblElapsed, ui->LblCounter, ui->LblPercent}) L->setProperty("noTranslate", true);
    ui->GrdDevice->setColumnCount(4);
    ui->GrdDevice->setRowCount(1);
    ui->GrdDevice->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    ui->GrdDevice->horizontalHeader()->setStretchLastSection(true);
    ui->GrdFiles->setColumnCount(4);
    ui->GrdFiles->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    ui->GrdFiles->horizontalHeader()->setStretchLastSection(true);
    ui->GrdFiles->verticalHeader()->setDefaultSectionSize(ui->GrdFiles->fontMetrics().height() + 8);
    // The viewport's events go to eventFilter, which shows each row's file as a tool tip.
    ui->GrdFiles->viewport()->installEventFilter(this);
    ui->GrdFiles->viewport()->setMouseTracking(true);
    QFont Bold = ui->PnlServiceWarning->font();
    Bold.setBold(true);
    ui->PnlServiceWarning->setFont(Bold);
    ui->PnlServiceWarning->setStyleSheet("background: #c00000; color: white; border-radius: 3px;");
    // The panels start hidden and the buttons idle; ShowServiceWarning, ShowProgress and
    // UpdateCyclicValues show the panels when needed.
    ui->PnlServiceWarning->hide();
    ui->ChkFastUpdate->hide();
    ui->LblCounter->hide();
    ui->PnlProgress->hide();
    ButtonsRunning(false);

    connect(ui->RdBSelectGasEcu, &QRadioButton::clicked, this, [this] { RdBSelectGasEcuClick(); });
    connect(ui->RdBSelectAdapter, &QRadioButton::clicked, this, [this] { RdBSelectAdapterClick(); });
    connect(ui->BtBUpdateFirmware, &QPushButton::clicked, this, [this] { BtBUpdateFirmwareClick(); });
    connect(ui->BtBUpdateCancel, &QPushButton::clicked, this, [this] { BtBUpdateCancelClick(); });
    connect(ui->BtBUpdateOpenFile, &QPushButton::clicked, this, [this] { BtBUpdateOpenFileClick(); });
    FTimerUpdate.setInterval(TimerUpdateMs);
    connect(&FTimerUpdate, &QTimer::timeout, this, [this] { TimerUpdateTimer(); });
    TComponentTranslator::Instance().Translate(this);
    RetranslateUI();
    ShowDeviceRow();
    RefreshFileInfo(false);
}

TPageDeviceUpdate::~TPageDeviceUpdate() = default;

std::int64_t TPageDeviceUpdate::Now() const {
    // A clock set with SetClock takes precedence over the steady clock.
    if (FClock) return FClock();
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

QTableWidget* TPageDeviceUpdate::FileGrid() const { return ui->GrdFiles; }
QTableWidget* TPageDeviceUpdate::DeviceGrid() const { return ui->GrdDevice; }

void TPageDeviceUpdate::RetranslateUI() {
    ui->GrdDevice->setHorizontalHeaderLabels({TrQ("Device"), TrQ("Release date"), TrQ("Firmware"), TrQ("Bootloader")});
    ui->GrdFiles->setHorizontalHeaderLabels({TrQ("Device"), TrQ("Release date"), TrQ("Firmware"), TrQ("Information")});
    // A running update's elapsed label holds translated text, so it is rebuilt in the new
    // language.
    if (FUpdateInProgress) ShowProgress(FFlow.Progress());
    UpdateControlSize(nullptr);
}

void TPageDeviceUpdate::UpdateControlSize(QWidget*) {
    // The device grid is one row: as high as that row and its title, never a scrolling box.
    QTableWidget* G = ui->GrdDevice;
    // Example: a header hint of 24 pixels, a row of 22 and a frame of 1 give 24 + 22 + 2 = 48
    // pixels.
    G->resizeRowsToContents();
    const int H = G->horizontalHeader()->sizeHint().height() + G->rowHeight(0) + 2 * G->frameWidth();
    G->setFixedHeight(H);
    // A handful of files is the rule: room for a few rows, a scroll bar beyond six.
    QTableWidget* F = ui->GrdFiles;
    // With a title of 26 pixels and rows of 22, the grid is between 26 + 66 = 92 and 26 + 132 =
    // 158 pixels high.
    const int Title = F->horizontalHeader()->sizeHint().height() + 2 * F->frameWidth();
    const int Row = F->verticalHeader()->defaultSectionSize();
    F->setMinimumHeight(Title + 3 * Row);
    F->setMaximumHeight(Title + 6 * Row);
}

// ---------------------------------------------------------------------------------------------
// What the page shows

bool TPageDeviceUpdate::Linked() const { return FFlow.Connected() || FFlow.BootloaderMode(); }

bool TPageDeviceUpdate::GasEcuSelected() const { return ui->RdBSelectGasEcu->isChecked(); }

void TPageDeviceUpdate::UpdateGUIToHardware() {
    // With the adapter standalone, UpdateUI hides the Gas ECU choice, so the adapter is chosen
    // here.
    if (FLogic.AdapterStandalone()) ui->RdBSelectAdapter->setChecked(true);
    // The fast baud rate is never offered: both devices on the line could not follow it.
    FBlockFastUpdate = FFlow.Answered(true) && FFlow.Answered(false);
    ui->ChkFastUpdate->hide();
    ui->ChkFastUpdate->setChecked(false);
}

void TPageDeviceUpdate::UpdateUI(bool PageActive) {
    const bool Boot = FFlow.BootloaderMode(), Off = FFlow.OffLine(), ServesGasEcu = FFlow.ServesGasEcu();
    // The Gas ECU can be chosen when it answered, when the flow is off line, or when the
    // bootloader serves it; neither choice is enabled during an update.
    ui->RdBSelectGasEcu->setEnabled(!FUpdateInProgress && (FFlow.Answered(true) || Off || (Boot && ServesGasEcu)));
    ui->RdBSelectGasEcu->setVisible(!FLogic.AdapterStandalone());
    // The adapter's own module is still a stand-in: it is offered only once it answers.
    ui->RdBSelectAdapter->setEnabled(!FUpdateInProgress && (FFlow.Answered(false) || (Boot && !ServesGasEcu)));
    (ServesGasEcu ? ui->RdBSelectGasEcu : ui->RdBSelectAdapter)->setChecked(true);
    // The warning and the file list are skipped while the page is inactive and while the
    // pre-update settings hook runs.
    if (PageActive && !FUpdateSavingSettings) {
        ShowServiceWarning();
        ReloadFileInfo();
    }
    ShowDeviceRow();
}

void TPageDeviceUpdate::ShowServiceWarning() {
    // FServiceShown caches the last state (-1 before the first call), so the panel and the update
    // button change only when service mode changes.
    const int Service = FFlow.ServiceMode(GasEcuSelected()) ? 1 : 0;
    if (Service == FServiceShown) return;
    FServiceShown = Service;
    ui->PnlServiceWarning->setVisible(Service);
    ui->BtBUpdateFirmware->setEnabled(!Service);
}

void TPageDeviceUpdate::ShowDeviceRow() {
    QTableWidget* G = ui->GrdDevice;
    // During an update the bootloader's row is not shown; if the connection drops meanwhile, the
    // row keeps its last values instead of dashes.
    const bool Boot = FFlow.BootloaderMode() && !FUpdateInProgress;
    if (FFlow.Connected() || Boot) {
        const TUpdateFlow::TDeviceRow Row = FFlow.DeviceRow(Boot);
        SetCell(G, 0, 0, Q(Row.Device));
        SetCell(G, 0, 1, Q(Row.Release));
        SetCell(G, 0, 2, Q(Row.Firmware));
        SetCell(G, 0, 3, Q(Row.Bootloader));
    } else if (!FUpdateInProgress) {
        for (int C = 0; C < 4; ++C) SetCell(G, 0, C, "-");
    }
}

void TPageDeviceUpdate::ButtonsRunning(bool Running) {
    ui->BtBUpdateFirmware->setVisible(!Running);
    // The update button stays disabled while the service warning is shown; -1 counts as not shown.
    ui->BtBUpdateFirmware->setEnabled(!Running && FServiceShown != 1);
    ui->BtBUpdateOpenFile->setVisible(!Running);
    ui->BtBUpdateOpenFile->setEnabled(!Running);
    ui->BtBUpdateCancel->setVisible(Running);
    ui->BtBUpdateCancel->setEnabled(Running);
    ui->GrdFiles->setEnabled(!Running);
    // repaint paints at once instead of waiting for the event loop.
    repaint();
}

void TPageDeviceUpdate::ShowStatusLabels() {
    // The handler is called only when the logic has one set, with the page as its argument.
    if (const TNotifyEvent& Show = FLogic.OnShowStatusLabels()) Show(this);
}

// ---------------------------------------------------------------------------------------------
// The file list

void TPageDeviceUpdate::ReloadFileInfo() {
    // Both lists are emptied, so files added through "Additional updates..." are dropped as well.
    FUpdateFiles.clear();
    FExtraFiles.clear();
    const QString Pattern = Q(FFlow.ServedPattern());
    QString Dir = Config().DefaultDataDir();
    // The folder gets a trailing slash so names can be appended; an empty folder or pattern leaves
    // the list empty.
    if (!Dir.isEmpty() && !Dir.endsWith('/')) Dir += '/';
    if (!Pattern.isEmpty() && !Dir.isEmpty()) {
        QStringList Names = QDir(Dir).entryList({Pattern}, QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
        // The names are sorted and then reversed, so the list is in descending name order.
        std::reverse(Names.begin(), Names.end());
        for (const QString& Name : Names) {
            auto File = std::make_unique<TUpdateFile>((Dir + Name).toStdString());
            std::string Error;
            FFlow.CheckListed(*File, Error, false);
            // Files that fail the check are left out of the list.
            if (File->Valid) FUpdateFiles.push_back(std::move(File));
        }
    }
    RefreshFileInfo(true);
}

void TPageDeviceUpdate::RefreshFileInfo(bool CheckAllFiles) {
    // Each file is checked again first, which refreshes the Exists and Valid flags that the rows
    // read.
    if (CheckAllFiles)
        for (auto* List : {&FUpdateFiles, &FExtraFiles})
            for (auto& F : *List) {
                std::string Error;
                FFlow.CheckListed(*F, Error, false);
            }
    // The selection is read before the grid is cleared, so it can be restored at the end.
    const TUpdateFile* Selected = SelectedFile();
    std::vector<std::pair<const TUpdateFile*, bool>> Rows;  // file, extra
    // Scanned files appear only while they exist; added files always appear, marked with a leading
    // asterisk.
    for (const auto& F : FUpdateFiles)
        if (F->Exists) Rows.emplace_back(F.get(), false);
    for (const auto& F : FExtraFiles) Rows.emplace_back(F.get(), true);
    QTableWidget* G = ui->GrdFiles;
    G->clearContents();
    // At least one row remains. Its cleared cells carry no file pointer, so RowFile gives null for
    // that row.
    G->setRowCount(std::max<int>(1, static_cast<int>(Rows.size())));
    for (int C = 0; C < 4; ++C) SetCell(G, 0, C, {});
    for (int R = 0; R < static_cast<int>(Rows.size()); ++R) {
        const TUpdateFile& F = *Rows[R].first;
        QString Info = Rows[R].second ? "* " : "";
        if (F.Valid)
            Info += Q(F.Info);
        else if (!F.Exists)
            Info += " " + TrQ("file not found!");
        else
            Info += " " + TrQ("invalid file!");
        SetCell(G, R, 0, Q(TDeviceInfo::GetProductFamilyString(static_cast<int>(F.Device))));
        SetCell(G, R, 1, Q(F.ReleaseDate));
        SetCell(G, R, 2, Q(F.Firmware));
        SetCell(G, R, 3, Info.trimmed());
        // The file's address is stored as an integer; it stays valid while the owning list keeps
        // the file.
        G->item(R, 0)->setData(FileRole, QVariant::fromValue(reinterpret_cast<quintptr>(&F)));
    }
    SelectUpdateFile(Selected);
}

const TUpdateFile* TPageDeviceUpdate::RowFile(int Row) const {
    const QTableWidgetItem* Item = ui->GrdFiles->item(Row, 0);
    if (!Item) return nullptr;
    // A cell without this data yields 0, hence null.
    return reinterpret_cast<const TUpdateFile*>(Item->data(FileRole).value<quintptr>());
}

const TUpdateFile* TPageDeviceUpdate::SelectedFile() const {
    const QList<QTableWidgetItem*> Items = ui->GrdFiles->selectedItems();
    // The row of the first selected item decides.
    return Items.isEmpty() ? nullptr : RowFile(Items.first()->row());
}

void TPageDeviceUpdate::SelectUpdateFile(const TUpdateFile* Upd) {
    QTableWidget* G = ui->GrdFiles;
    // Row 0 is the fallback: with no match or a null Upd, the first row is selected if it holds a
    // file; otherwise the selection is cleared.
    int Row = 0;
    for (int R = 0; R < G->rowCount(); ++R)
        if (Upd && RowFile(R) == Upd) Row = R;
    if (RowFile(Row))
        G->selectRow(Row);
    else
        G->clearSelection();
}

QString TPageDeviceUpdate::OpenFileFilter() {
    return TrQ("GAS ECU update files (*.up4)") + ";;" + TrQ("GAS ECU update files (*.us4)") + ";;" +
           TrQ("GAS ECU update files (*.ukestro)") + ";;" + TrQ("Adapter update files (*.upy)") + ";;" +
           TrQ("All files (*.*)");
}

void TPageDeviceUpdate::BtBUpdateOpenFileClick() {
    if (FUpdateInProgress) return Beep();
    const QString Filter = OpenFileFilter();
    // The entry of the served device's pattern is preselected; the first one otherwise.
    const QString Pattern = Q(FFlow.ServedPattern());
    // Example: if the served pattern is *.upy, the adapter entry is preselected; with an empty or
    // unmatched pattern the first entry stays.
    QString Selected = Filter.section(";;", 0, 0);
    for (const QString& Entry : Filter.split(";;"))
        if (!Pattern.isEmpty() && Entry.contains("(" + Pattern + ")")) Selected = Entry;
    QString Path;
    if (FOpenFileDialog) {
        // A dialog set with SetOpenFileDialog replaces the native one.
        Path = FOpenFileDialog(Filter, Selected);
    } else {
        QString Chosen = Selected;
        Path = QFileDialog::getOpenFileName(this, TrQ("Additional updates..."), Config().DataDir(), Filter, &Chosen);
    }
    if (Path.isEmpty()) return;
    auto File = std::make_unique<TUpdateFile>(QDir::cleanPath(Path).toStdString());
    std::string Error;
    FFlow.CheckListed(*File, Error, true);
    // An invalid file only beeps, and a file for another device is warned about in DeviceMatches;
    // neither is added.
    if (!File->Valid) return Beep();
    if (!DeviceMatches(*File)) return;
    const TUpdateFile* Shown = File.get();
    // A file already added from the same path is replaced, not listed twice.
    auto Same = std::find_if(FExtraFiles.begin(), FExtraFiles.end(),
                             [&](const auto& F) { return F->FullPath == File->FullPath; });
    if (Same != FExtraFiles.end())
        *Same = std::move(File);
    else
        FExtraFiles.push_back(std::move(File));
    RefreshFileInfo(false);
    // Shown still points at the file, which FExtraFiles now owns.
    SelectUpdateFile(Shown);
}

bool TPageDeviceUpdate::DeviceMatches(const TUpdateFile& File) {
    const std::string Mismatch = FFlow.DeviceMismatch(File);
    // An empty text means the file fits the served device.
    if (Mismatch.empty()) return true;
    Common().WarningMessage(Msg(Mismatch), TrQ("Incorrect update file"));
    return false;
}

bool TPageDeviceUpdate::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == ui->GrdFiles->viewport()) {
        if (Event->type() == QEvent::ToolTip) {
            ShowFileHint(static_cast<QHelpEvent*>(Event)->pos(), QApplication::mouseButtons() != Qt::NoButton);
            // The tool tip event is consumed so the default tool tip does not replace the hint.
            return true;
        }
        // A press shows the full path at once and still passes on to the grid, so the row is
        // selected.
        if (Event->type() == QEvent::MouseButtonPress)
            ShowFileHint(static_cast<QMouseEvent*>(Event)->position().toPoint(), true);
    }
    return TBasePage::eventFilter(Watched, Event);
}

// The file's name over its row; its whole path while a button is held.
void TPageDeviceUpdate::ShowFileHint(const QPoint& Pos, bool Pressed) {
    const QTableWidgetItem* Item = ui->GrdFiles->itemAt(Pos);
    const TUpdateFile* File = Item ? RowFile(Item->row()) : nullptr;
    if (!File) {
        QToolTip::hideText();
        return;
    }
    const QString Hint = QDir::toNativeSeparators(Q(Pressed ? File->FullPath : File->GetName()));
    QToolTip::showText(ui->GrdFiles->viewport()->mapToGlobal(Pos), Hint, ui->GrdFiles->viewport());
}

// ---------------------------------------------------------------------------------------------
// The device choice

void TPageDeviceUpdate::RdBSelectGasEcuClick() {
    // The flow is told first, since UpdateUI checks the radio button of the device the flow
    // serves.
    FFlow.Select(true);
    UpdateUI(true);
}

void TPageDeviceUpdate::RdBSelectAdapterClick() {
    FFlow.Select(false);
    UpdateUI(true);
}

// ---------------------------------------------------------------------------------------------
// An update

void TPageDeviceUpdate::BtBUpdateFirmwareClick() {
    if (FUpdateInProgress) return Beep();
    const TUpdateFile* Listed = SelectedFile();
    // Without a selected file, or without a link to the device (normal or bootloader), the click
    // only beeps.
    if (!Listed || !Linked()) return Beep();
    if (!DeviceMatches(*Listed)) return;
    // What is streamed is read again now and must be what was judged when it was listed.
    TFirmwareUpdater::TCheck Checked = FFlow.Check(Listed->FullPath, Listed);
    // A failed check warns, then checks every listed file again so the grid shows what changed.
    if (!Checked.Valid()) {
        Common().WarningMessage(Msg(Checked.Error), TrQ("Update error"));
        RefreshFileInfo(true);
        return;
    }
    // FUpdating holds the checked copy for the whole update, apart from the lists that a reload
    // may rebuild.
    FUpdating = std::shared_ptr<const TUpdateFile>(std::move(Checked.File));
    const TUpdateFile& File = *FUpdating;
    // The device is fixed here; the hooks and Finish use it from now on.
    FUpdateGasEcu = GasEcuSelected();
    if (FOnUpgradeStarting) FOnUpgradeStarting();
    FState = usConfirming;
    FFlow.SetRunning(true);
    // Stop undoes the start for each early exit. Failed also runs the failure hook, which the
    // dialog uses to forget saved settings.
    auto Stop = [this](bool Failed) {
        FState = usIdle;
        FUpdating.reset();
        FFlow.SetRunning(false);
        if (Failed && FOnUpgradeFailed) FOnUpgradeFailed();
    };

    // Production builds skip the confirmation.
    if (!FLogic.ProductionVersion()) {
        const QString Text = TrQ("Update the device using selected firmware?") + "\n\n" + Q(FFlow.ServedFamily()) +
                             " - " + Q(FFlow.ServedProduct()) + "\n\n" +
                             QString("%1:  %2").arg(TrQ("Release"), Q(File.ReleaseDate)) + "\n" +
                             QString("%1:  %2").arg(TrQ("Version"), Q(File.Firmware));
        if (!Common().YesNoQuestion(Text, TrQ("Update firmware"))) {
            Common().WarningMessage(TrQ("Update cancelled"));
            Stop(true);
            // A device already in its bootloader is looked for again, and the page refreshes once
            // it is found.
            if (FFlow.BootloaderMode()) FFlow.Reconnect(this, [this] { UpdateUI(true); });
            return;
        }
    }
    // The link is checked again after each question, since the device may go away while a modal
    // question is open.
    if (!Linked()) {
        Stop(true);
        return Beep();
    }
    // Settings are offered for saving only outside production, outside bootloader mode and without
    // a standalone adapter. FUpdateSavingSettings keeps UpdateUI from reloading the list while the
    // hook runs.
    if (!FLogic.ProductionVersion() && !FFlow.BootloaderMode() && !FLogic.AdapterStandalone() &&
        FOnBeforeFirmwareUpgrade) {
        int Result = mrNone;
        FUpdateSavingSettings = true;
        FOnBeforeFirmwareUpgrade(FUpdateGasEcu, Result);
        FUpdateSavingSettings = false;
        // Only mrCancel aborts; any other result goes on.
        if (Result == mrCancel) {
            Common().WarningMessage(TrQ("Update cancelled"));
            Stop(true);
            return;
        }
    }
    if (!Linked()) {
        Stop(true);
        return Beep();
    }

    FCursor = std::make_unique<TWaitCursor>();
    ButtonsRunning(true);
    FState = usPreparing;
    const bool Neutral = !FFlow.BootloaderMode();
    // FThreadWasRunning records whether polling ran, so Begun and EndUpdate can restore it.
    FFlow.StopPolling(FThreadWasRunning);
    FUpdateInProgress = true;
    // With FUpdateInProgress set, UpdateUI disables both device choices.
    UpdateUI(false);
    ShowStatusLabels();
    // The erase is part of the job: its time counts from the job's start.
    FUpdateStartTime = Now();
    // Neutral is true when the device was not in its bootloader at the start. Begun runs once the
    // flow has prepared the device.
    FFlow.Begin(FUpdating, Neutral, this, [this](TUpdateBegin R) { Begun(R); });
}

void TPageDeviceUpdate::Begun(const TUpdateBegin& R) {
    // A failed start undoes what the click set up, gives the buttons back and runs the failure
    // hook.
    if (!R.Ok) {
        FCursor.reset();
        Common().ErrorMessage(Msg(R.Error), TrQ("Update error"));
        ButtonsRunning(false);
        FUpdateInProgress = false;
        FState = usIdle;
        FUpdating.reset();
        UpdateUI(false);
        // A device already in its bootloader stays there, with the polling off.
        if (!FFlow.BootloaderMode()) FFlow.RestorePolling(FThreadWasRunning);
        FFlow.SetRunning(false);
        if (FOnUpgradeFailed) FOnUpgradeFailed();
        ShowStatusLabels();
        return;
    }
    // The flash is erased: the controller's own settings are gone, its defaults are what it has.
    FLogic.SetStandardSettings({});
    FLogic.ForceBindingEvents(std::string());
    FLogic.UIState().SetModified(false);
    ShowStatusLabels();
    FState = usStreaming;
    ShowProgress(FFlow.Progress());
    // From here the timer polls the stream every 50 ms.
    FTimerUpdate.start();
    FCursor.reset();
}

void TPageDeviceUpdate::TimerUpdateTimer() {
    const TUpdateProgress P = FFlow.Progress();
    // While the flow reports ExternalBlocked, a tick does nothing, not even refresh the status
    // labels.
    if (P.ExternalBlocked) return;
    ShowStatusLabels();
    if (!P.Finished) {
        ShowProgress(P);
        return;
    }
    EndOfStreaming(P);
}

void TPageDeviceUpdate::ShowProgress(const TUpdateProgress& P) {
    // Max is at least 1 for the bar, and Step is clamped into it. Example: Max 400 and Step 150
    // show "(37%)", as 150 * 100 / 400 = 37; with Max 0 the bar and the percent stay 0. The
    // product is taken in 64 bits so large steps cannot overflow.
    const int Max = static_cast<int>(std::max<std::uint32_t>(P.Max, 1));
    const int Step = std::clamp<int>(P.Step, 0, Max);
    if (ui->PbUpdate->maximum() != Max) ui->PbUpdate->setMaximum(Max);
    ui->PbUpdate->setValue(P.Max ? Step : 0);
    const int Percent = P.Max ? static_cast<int>(static_cast<std::int64_t>(Step) * 100 / Max) : 0;
    const QString PercentText = QString::asprintf("(%d%%)", Percent);
    if (ui->LblPercent->text() != PercentText) ui->LblPercent->setText(PercentText);
    // The time counts from the click, so the erase is included.
    const QString ElapsedText = TrQ("Elapsed time:") + " " + Elapsed(Now() - FUpdateStartTime);
    if (ui->LblElapsed->text() != ElapsedText) ui->LblElapsed->setText(ElapsedText);
    ui->PnlProgress->show();
}

void TPageDeviceUpdate::UpdateCyclicValues() {
    bool Show = false;
    // The counters show only while streaming and once Sum is positive; a, p and s are Act, Prev
    // and Sum.
    if (FState == usStreaming) {
        const TUpdateProgress P = FFlow.Progress();
        Show = P.Sum > 0;
        if (Show) ui->LblCounter->setText(QString::asprintf("a:%d/p:%d/s:%d", P.Act, P.Prev, P.Sum));
    }
    ui->LblCounter->setVisible(Show);
}

void TPageDeviceUpdate::EndOfStreaming(const TUpdateProgress& P) {
    // The timer stops first so no later tick handles the end again.
    FTimerUpdate.stop();
    FLogic.UIState().SetModified(false);
    ShowProgress(P);
    // An error ends the update as failed; in bootloader mode it ends only after the reconnection.
    if (!P.Error.empty()) {
        Common().WarningMessage(Msg(P.Error));
        // The device waits in its bootloader: the connection finds it there again.
        if (FFlow.BootloaderMode()) {
            FState = usFinishing;
            FFlow.Reconnect(this, [this] { EndUpdate(false); });
        } else {
            EndUpdate(false);
        }
        return;
    }
    FState = usFinishing;
    UpdateUI(false);
    FCursor = std::make_unique<TWaitCursor>();
    // Finish runs asynchronously; its callback gets an empty text on success.
    FFlow.Finish(FUpdateGasEcu, this, [this](const std::string& Error) {
        FCursor.reset();
        if (!Error.empty()) {
            Common().WarningMessage(Msg(Error));
            EndUpdate(false);
            return;
        }
        ShowStatusLabels();
        int Result = mrOk;
        // The after hook may change Result. Any value other than mrOk suppresses the success
        // message, but the update still ends as successful.
        if (FOnAfterFirmwareUpgrade && !FLogic.AdapterStandalone()) FOnAfterFirmwareUpgrade(FUpdateGasEcu, Result);
        if (Result == mrOk && !FLogic.ProductionVersion())
            Common().InformationMessage(TrQ("Update finished successfully."));
        EndUpdate(true);
    });
}

void TPageDeviceUpdate::EndUpdate(bool Success) {
    ButtonsRunning(false);
    ui->PbUpdate->setValue(0);
    ui->PnlProgress->hide();
    ui->LblCounter->hide();
    FUpdateInProgress = false;
    FState = usIdle;
    FUpdating.reset();
    // Polling again for a device that answers, whether or not it did before the update.
    if (!FFlow.BootloaderMode()) FFlow.RestorePolling(FThreadWasRunning || FFlow.Connected());
    FFlow.SetRunning(false);
    // The failure hook runs only for a failed end.
    if (!Success && FOnUpgradeFailed) FOnUpgradeFailed();
    UpdateUI(true);
    ShowStatusLabels();
}

void TPageDeviceUpdate::BtBUpdateCancelClick() {
    // Only the streaming stage can be cancelled; every other stage beeps.
    if (FState != usStreaming) return Beep();
    if (!Common().YesNoQuestion(TrQ("Cancel update?"))) return;
    TWaitCursor Cursor;
    FFlow.Cancel();
    // The buttons return to their idle layout, but update and open stay disabled;
    // FUpdateInProgress stays set until EndUpdate.
    ButtonsRunning(false);
    ui->BtBUpdateFirmware->setEnabled(false);
    ui->BtBUpdateOpenFile->setEnabled(false);
}

}  // namespace kestro
