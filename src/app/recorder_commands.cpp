/*
 * Runs the recorder's commands on FRecorder, and each command does nothing, or returns false,
 * while FRecorder is null. Start and Stop keep Start's check and Stop's enabling in step with
 * recording. Save and Load take a file from a dialog when no name is given, and remember its
 * folder in FLastRecorderPath and the config. Save pauses a running recording around the write and
 * restarts it, while Load and Reset stop it for good. Play and Pause switch replay and disable
 * Load and Save while it plays.
 */
#include "app/recorder_commands.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>

#include "app/common.h"
#include "app/config.h"
#include "app/controller.h"
#include "app/controls.h"
#include "app/logic.h"
#include "app/translator.h"
#include "app/waiting.h"
#include "core/recorder/data_recorder.h"

namespace kestro {

namespace {

QString RecorderFileFilter(bool AdapterFirst) {
    const QString Rec = TrQ("Recorder files (*.rec)"), Reca = TrQ("Recorder files (*.reca)");
    return AdapterFirst ? Reca + ";;" + Rec : Rec + ";;" + Reca;
}

}  // namespace

TRecorderCommands::TRecorderCommands(TController& Controller) : TControllerFeature(Controller) {
    Connect("ActRecordStart", [this] { ActRecordStartExecute(); });
    Connect("ActRecordStop", [this] { ActRecordStopExecute(); });
    Connect("ActRecordSave", [this] { ActRecordSaveExecute(); });
    Connect("ActRecordLoad", [this] { ActRecordLoadExecute(); });
    Connect("ActRecordClear", [this] { ActRecordClearExecute(); });
    Connect("ActRecordReset", [this] { ActRecordResetExecute(); });
    Connect("ActRecordPlay", [this] { ActRecordPlayExecute(true); });
    Connect("ActRecordPause", [this] { ActRecordPlayExecute(false); });
}

void TRecorderCommands::ActRecordStartExecute() {
    QAction* Start = Action("ActRecordStart");
    // Start shows that a recording runs by its check; once checkable it also checks itself when
    // clicked, so whether to start is the recorder's to say.
    if (!FRecorder) return;
    // Making Start checkable on each call is harmless once it already is.
    Start->setCheckable(true);
    Start->setChecked(true);
    Action("ActRecordStop")->setEnabled(true);
    // A second click while recording only keeps the check; the recording is not restarted.
    if (!FRecorder->Recording()) FRecorder->StartRecording();
}

void TRecorderCommands::ActRecordStopExecute() {
    QAction* Stop = Action("ActRecordStop");
    // A disabled Stop means nothing is recording, so the command is refused without touching the
    // recorder.
    if (!FRecorder || !Stop->isEnabled()) return;
    Action("ActRecordStart")->setChecked(false);
    Stop->setEnabled(false);
    FRecorder->StopRecording();
}

bool TRecorderCommands::ActRecordSaveExecute(const QString& FileName) {
    if (!FRecorder) return false;
    QString File = FileName;
    if (File.isEmpty()) {
        const QString Start = FLastRecorderPath.isEmpty() ? Config().DataDir() : FLastRecorderPath;
        const bool Adapter = FLogic.AdapterStandalone();
        QFileDialog Dlg(QApplication::activeWindow(), TrQ("Save data buffer"), Start, RecorderFileFilter(Adapter));
        Dlg.setAcceptMode(QFileDialog::AcceptSave);
        // The suffix is added only when the typed name has none, and it matches the filter offered
        // first.
        Dlg.setDefaultSuffix(Adapter ? "reca" : "rec");
        // A cancelled dialog returns false before the remembered folder changes.
        if (Dlg.exec() != QDialog::Accepted || Dlg.selectedFiles().isEmpty()) return false;
        File = Dlg.selectedFiles().first();
    }
    // The folder is remembered even when the caller passed the file name.
    FLastRecorderPath = QFileInfo(File).absolutePath();
    Config().SetDataDir(FLastRecorderPath);
    // A running recording is stopped so the buffer does not change during the write. It is
    // restarted afterwards even if the save failed.
    const bool WasRecording = FRecorder->Recording();
    if (WasRecording) FRecorder->StopRecording();
    TOrderArray Order;
    FRecorder->GetVariablesOrder(Order);
    bool Saved = false;
    try {
        TWaitCursor Cursor;
        FRecorder->SaveBuffer(File.toStdString(), Order);
        Saved = true;
    } catch (const ERecorderFileError& E) {
        Common().WarningMessage(QString::fromStdString(E.what()));
    }
    if (WasRecording) FRecorder->StartRecording();
    return Saved;
}

bool TRecorderCommands::ActRecordLoadExecute(const QString& FileName) {
    if (!FRecorder) return false;
    QString File = FileName;
    if (File.isEmpty()) {
        const QString Start = FLastRecorderPath.isEmpty() ? Config().DataDir() : FLastRecorderPath;
        QFileDialog Dlg(QApplication::activeWindow(), TrQ("Load data buffer"), Start,
                        RecorderFileFilter(FLogic.AdapterStandalone()));
        Dlg.setAcceptMode(QFileDialog::AcceptOpen);
        Dlg.setFileMode(QFileDialog::ExistingFile);
        if (Dlg.exec() != QDialog::Accepted || Dlg.selectedFiles().isEmpty()) return false;
        File = Dlg.selectedFiles().first();
    }
    FLastRecorderPath = QFileInfo(File).absolutePath();
    Config().SetDataDir(FLastRecorderPath);
    // Stop is enabled first because ActRecordStopExecute refuses while Stop is disabled; loading
    // ends the recording instead of pausing it.
    if (FRecorder->Recording()) {
        Action("ActRecordStop")->setEnabled(true);
        ActRecordStopExecute();
    }
    TOrderArray Order;
    bool Loaded = false;
    try {
        TWaitCursor Cursor;
        FRecorder->ReadBuffer(File.toStdString(), Order);
        Loaded = true;
    } catch (const ERecorderFileError& E) {
        // The samples read before the fault stay and are shown.
        Common().WarningMessage(QString::fromStdString(E.what()));
    }
    // The order is applied even after a failed read, so the partial samples show with it.
    FRecorder->SetVariablesOrder(Order);
    if (Form()) Form()->UpdateFormAfterRecorderBufferLoad();
    // The callback runs after the form's update, whether or not the load succeeded.
    if (FOnRecorderLoaded) FOnRecorderLoaded();
    return Loaded;
}

bool TRecorderCommands::ActRecordClearExecute() {
    // A no, like a null recorder, returns false and leaves the buffer as it is.
    if (!FRecorder || !Common().YesNoQuestion(TrQ("Clear recorder buffer?"))) return false;
    const bool WasRecording = FRecorder->Recording();
    // As in Save, a running recording pauses around the clear and then continues.
    if (WasRecording) FRecorder->StopRecording();
    FRecorder->ClearBuffer(true);
    if (WasRecording) FRecorder->StartRecording();
    return true;
}

bool TRecorderCommands::ActRecordResetExecute() {
    if (!FRecorder || !Common().YesNoQuestion(TrQ("Reset default recorder settings?"))) return false;
    if (FRecorder->Recording()) {
        // The same enabling trick as in Load, so the stop is not refused.
        Action("ActRecordStop")->setEnabled(true);
        ActRecordStopExecute();
    }
    FRecorder->ResetSettings();
    return true;
}

void TRecorderCommands::ActRecordPlayExecute(bool Play) {
    // The checks and enabling change even without a recorder, so the buttons always show the last
    // choice.
    Action("ActRecordPlay")->setChecked(Play);
    Action("ActRecordPause")->setChecked(!Play);
    Action("ActRecordLoad")->setEnabled(!Play);
    Action("ActRecordSave")->setEnabled(!Play);
    if (!FRecorder) return;
    if (Play)
        FRecorder->PlayReplay();
    else
        FRecorder->PauseReplay();
}

}  // namespace kestro
