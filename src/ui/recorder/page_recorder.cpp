/*
 * Hosts a recorder view inside the page's designer-built panel, wires the page buttons to zooming
 * out and exporting, and passes cyclic updates and buffer loads on to the view. CSV export goes
 * through the data recorder, for the whole recording or the visible range. PNG export joins the
 * view's scale and chart pictures. Either export shows a warning and returns false on failure, and
 * a given path skips the save dialog.
 */
#include "ui/recorder/page_recorder.h"

#include <QApplication>
#include <QFileDialog>
#include <QImage>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/common.h"
#include "app/config.h"
#include "app/logic.h"
#include "app/translator.h"
#include "core/recorder/data_recorder.h"
#include "ui/recorder/ctl_recorder_view.h"
#include "ui_page_recorder.h"

namespace kestro {

TPageRecorder::TPageRecorder(TLogic& Logic, TDataRecorder& Recorder, QWidget* Parent)
    : TBasePage(Parent), ui(std::make_unique<Ui::TabRecorder>()), FLogic(Logic), FRecorder(Recorder) {
    ui->setupUi(this);
    FView = new TCtlRecorderView(Recorder, &Logic, ui->PnlRecorderView);
    ui->LayRecorderView->addWidget(FView);
    // Set once, before the slots are built, since setting the variables type a second time raises.
    FView->CtlPanel().SetVariablesType(RecorderBufferVariables);
    FView->PrepareValuesPanel();
    FView->ShowRecTime(true);
    connect(ui->BtnWholeRecording, &QToolButton::toggled, this, [this](bool On) { FView->SetZoomedOut(On); });
    connect(ui->BtnExportCsv, &QToolButton::clicked, this, [this] { ExportCsv(false); });
    connect(ui->BtnExportVisibleCsv, &QToolButton::clicked, this, [this] { ExportCsv(true); });
    connect(ui->BtnExportPng, &QToolButton::clicked, this, [this] { ExportPng(); });
    RetranslateUI();
}

TPageRecorder::~TPageRecorder() = default;

void TPageRecorder::RetranslateUI() {
    ui->BtnWholeRecording->setToolTip(TrQ("Show the whole recording at once"));
    ui->BtnExportCsv->setToolTip(TrQ("Export the recording as CSV"));
    ui->BtnExportVisibleCsv->setToolTip(TrQ("Export the samples the chart shows as CSV"));
    ui->BtnExportPng->setToolTip(TrQ("Save the chart as a picture"));
    FView->RetranslateUI();
}

// The view may move its position only while recording, so a reviewing user's scroll position is
// left alone.
void TPageRecorder::UpdateCyclicValues() { FView->RefreshView(false, FRecorder.Recording()); }

void TPageRecorder::AfterBufferLoad() {
    // Flags the panel so that this repaint rebuilds its values from the loaded buffer.
    FView->RequireRefresh();
    FView->RefreshView(false, false);
}

bool TPageRecorder::ExportCsv(bool VisibleOnly, QString Path) {
    if (Path.isEmpty()) {
        Path = QFileDialog::getSaveFileName(QApplication::activeWindow(), TrQ("Export CSV"), Config().DataDir(),
                                            TrQ("CSV files (*.csv)"));
        if (Path.isEmpty()) return false;
        // Only for dialog-chosen paths: "run1" becomes "run1.csv", while "RUN1.CSV" stays as
        // typed.
        if (!Path.endsWith(".csv", Qt::CaseInsensitive)) Path += ".csv";
    }
    int From = 0, To = -1;
    // With VisibleOnly the view's [From, To) sample range replaces these; otherwise 0 and -1 go to
    // the recorder as they stand.
    if (VisibleOnly) FView->VisibleRange(From, To);
    try {
        FRecorder.ExportCsv(Path.toStdString(), From, To);
    } catch (const std::exception& E) {
        Common().WarningMessage(QString::fromStdString(E.what()));
        return false;
    }
    return true;
}

bool TPageRecorder::ExportPng(QString Path) {
    if (Path.isEmpty()) {
        Path = QFileDialog::getSaveFileName(QApplication::activeWindow(), TrQ("Save picture"), Config().DataDir(),
                                            TrQ("PNG pictures (*.png)"));
        if (Path.isEmpty()) return false;
        if (!Path.endsWith(".png", Qt::CaseInsensitive)) Path += ".png";
    }
    const QImage Scale = FView->ScaleImage(), Chart = FView->ChartImage();
    // The scale sits left of the chart, e.g. a 60x300 scale and an 800x280 chart give an 860x300
    // picture, white below the shorter one.
    QImage Picture(Scale.width() + Chart.width(), std::max(Scale.height(), Chart.height()), QImage::Format_RGB32);
    Picture.fill(Qt::white);
    {
        QPainter P(&Picture);
        P.drawImage(0, 0, Scale);
        P.drawImage(Scale.width(), 0, Chart);
    }
    if (!Picture.save(Path, "PNG")) {
        Common().WarningMessage(TrQ("Cannot write file") + "\r\n\r\n" + Path);
        return false;
    }
    return true;
}

}  // namespace kestro
