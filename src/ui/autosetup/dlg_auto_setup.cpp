#include "ui/autosetup/dlg_auto_setup.h"

#include <QFrame>
#include <QLabel>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>

#include "app/logic.h"
#include "app/translator.h"
#include "core/gasecu/kestro_commands.h"
#include "ui_dlg_auto_setup.h"
#include "widgets/accessibility.h"

namespace kestro {

namespace {

QString Q(const std::string& S) { return QString::fromStdString(S); }

// Often enough for a smooth marker (a step every 300 ms) and a prompt reaction to the controller.
constexpr int RefreshMs = 100;

void SetText(QLabel* L, const QString& Text) {
    if (L->text() != Text) L->setText(Text);
}

}  // namespace

TDlgAutoSetup::TDlgAutoSetup(TLogic& Logic, QWidget* Parent)
    : QDialog(Parent), ui(std::make_unique<Ui::DlgAutoSetup>()), FLogic(Logic), FFlow(Logic) {
    ui->setupUi(this);
    for (QLabel* L : {ui->LblAutoSetupText, ui->LblStep, ui->LblPercent, ui->LblElapsed, ui->LblStatus, ui->LblOutcome})
        L->setProperty("noTranslate", true);
    for (int I = 0; I < 8; ++I) {
        auto* F = new QFrame(ui->PnlMarker);
        F->setObjectName(QString("FrmMarker%1").arg(I));
        F->setFrameShape(QFrame::Box);
        F->setFixedSize(13, 10);
        F->setAutoFillBackground(true);
        ui->LayMarker->addWidget(F);
        FMarkers[I] = F;
    }
    QFont Bold = ui->LblAutoSetupText->font();
    Bold.setBold(true);
    ui->LblAutoSetupText->setFont(Bold);
    ui->LblOutcome->setFont(Bold);
    // A reader hears the texts themselves; the descriptions say what each one is.
    ui->LblAutoSetupText->setAccessibleDescription(TrQ("Procedure state"));
    ui->LblStatus->setAccessibleDescription(TrQ("Status"));
    ui->LblOutcome->setAccessibleDescription(TrQ("Result"));
    connect(ui->BtnCancel, &QPushButton::clicked, this, [this] { CancelCommand(); });
    connect(ui->BtnClose, &QPushButton::clicked, this, [this] { CloseWith(cbtClose); });
    connect(ui->BtnCloseShowMap, &QPushButton::clicked, this, [this] { CloseWith(cbtShowMap); });
    connect(ui->BtnCloseShowModel, &QPushButton::clicked, this, [this] { CloseWith(cbtShowModel); });
    FRefreshTimer.setInterval(RefreshMs);
    connect(&FRefreshTimer, &QTimer::timeout, this, [this] { Refresh(); });
    TComponentTranslator::Instance().Translate(this);
    ShowState();
}

TDlgAutoSetup::~TDlgAutoSetup() = default;

void TDlgAutoSetup::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    // Once the dialog is on the screen: the start takes a moment and the user should see why.
    if (!FFirstCommandRun) QTimer::singleShot(0, this, [this] { RunFirstCommand(); });
}

void TDlgAutoSetup::RunFirstCommand() {
    if (FFirstCommandRun) return;
    FFirstCommandRun = true;
    bool Running;
    if (FOpenInProgress) {
        Running = FFlow.Continue(FAutoSetupType);
    } else {
        const TAutoSetupFlow::TStartResult R = FFlow.Start(FAutoSetupType, FParams);
        // A refused start stays open to say so; a start that never reached the controller has
        // nothing to show.
        Running = R == TAutoSetupFlow::srStarted || R == TAutoSetupFlow::srRefused;
    }
    if (!Running) {
        FClosing = true;
        done(QDialog::Rejected);
        return;
    }
    ShowState();
    FRefreshTimer.start();
}

bool TDlgAutoSetup::CancelCommand() {
    FFlow.Cancel(true);
    ShowState();
    return !FFlow.InProgress();
}

void TDlgAutoSetup::Refresh() {
    TDeviceLink& M = FLogic.Device();
    const bool Lost = !FFlow.Compatible();
    if (M.OffLine() || (Lost && FFlow.InProgress())) {
        // Nobody to follow: the run ends here, and the communication is looked at again.
        if (!M.OffLine()) M.Reconnect();
        if (FFlow.InProgress()) FFlow.Finish(false);
        FRefreshTimer.stop();
        FClosing = true;
        done(QDialog::Rejected);
        return;
    }
    FFlow.Observe();
    ShowState();
}

void TDlgAutoSetup::ShowState() {
    const TAutoSetupRun& Run = FFlow.Run();
    const TAutoSetupCodes C = FFlow.Codes();
    const TAutoSetupType Type = Run.Type != astNone ? Run.Type : PlainAutoSetupType(FAutoSetupType);
    const bool Done = Run.Finished && !Run.InProgress;

    TAutoSetupProgress P = Run.Type != astNone ? Run.Progress(C) : AutoSetupProgress(Type, C);
    ui->PbAutoSetup->setValue(P.Percent);
    SetText(ui->LblStep, Q(P.StepText()));
    SetText(ui->LblPercent, Q(P.PercentText()));

    if (!Done) {
        const TAutoSetupDisplay D = AutoSetupDisplay(Type, C);
        SetText(ui->LblAutoSetupText, Q(D.Text));
        SetText(ui->LblStatus, Q(D.Status));
        SetText(ui->LblOutcome, {});
        FOutcomeFailure = false;
    } else {
        // The controller is back at work type 0: its final state is shown as the procedure's.
        // A start it refused has no state of this run.
        TAutoSetupCodes Final = C;
        Final.WorkType = Type == astAutoCalibration ? kwtCalibration
                         : Type == astAutoSetup     ? kwtAutoSetup
                                                    : kwtAutoSetupWithCalibration;
        const std::string Text = AutoSetupDisplay(Type, Final).Text;
        SetText(ui->LblAutoSetupText, Q(Run.Refused ? Text.substr(0, Text.find('\n')) : Text));
        SetText(ui->LblStatus, {});
        const TAutoSetupOutcome O = Run.Outcome(C);
        SetText(ui->LblOutcome, Q(O.Text));
        FOutcomeFailure = O.Failure;
        QPalette Pal = ui->LblOutcome->palette();
        Pal.setColor(QPalette::WindowText, O.Failure ? QColor(Qt::red) : palette().color(QPalette::WindowText));
        ui->LblOutcome->setPalette(Pal);
    }
    // The outcome is what the technician waits for: heard as it appears, wherever the focus is.
    const QString Outcome = ui->LblOutcome->text();
    if (!Outcome.isEmpty() && Outcome != FAnnouncedOutcome) AnnounceLabel(ui->LblOutcome);
    FAnnouncedOutcome = Outcome;
    if (Run.InProgress) {
        const std::int64_t Ms = FFlow.ElapsedMs();
        SetText(ui->LblElapsed, Q(ElapsedTimeText(Ms)));
        ShowMarker(ProgressMarkerPosition(Ms));
    } else {
        ShowMarker(-1);
    }

    // In progress only "Cancel"; at the end only the ways out, to a page only after a finish.
    const bool Finished = Done && !Run.Cancelled && !Run.Refused;
    ui->BtnCancel->setVisible(!Done);
    ui->BtnCancel->setEnabled(Run.InProgress);
    ui->BtnClose->setVisible(Done);
    ui->BtnCloseShowMap->setVisible(Finished && FShowPageButtons);
    ui->BtnCloseShowModel->setVisible(Finished && FShowPageButtons);
    if (Done && !ui->BtnClose->hasFocus()) ui->BtnClose->setDefault(true);
}

void TDlgAutoSetup::ShowMarker(int Position) {
    const QColor On = palette().color(QPalette::Highlight);
    const QColor Off = palette().color(QPalette::Base);
    for (int I = 0; I < 8; ++I) {
        QPalette Pal = FMarkers[I]->palette();
        const QColor Want = I == Position ? On : Off;
        if (Pal.color(QPalette::Window) == Want) continue;
        Pal.setColor(QPalette::Window, Want);
        FMarkers[I]->setPalette(Pal);
    }
}

void TDlgAutoSetup::CloseWith(TCloseButtonType Choice) {
    if (FFlow.InProgress()) return;
    FCloseChoice = Choice;
    FRefreshTimer.stop();
    FClosing = true;
    done(QDialog::Accepted);
}

void TDlgAutoSetup::reject() {
    if (!FClosing && FFlow.InProgress() && !CancelCommand()) return;
    FCloseChoice = cbtClose;
    FRefreshTimer.stop();
    FClosing = true;
    QDialog::reject();
}

QString TDlgAutoSetup::StateText() const { return ui->LblAutoSetupText->text(); }
QString TDlgAutoSetup::StatusText() const { return ui->LblStatus->text(); }
QString TDlgAutoSetup::OutcomeText() const { return ui->LblOutcome->text(); }

}  // namespace kestro
