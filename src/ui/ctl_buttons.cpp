#include "ui/ctl_buttons.h"

#include <QAction>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>

#include "app/controller.h"
#include "app/page_registry.h"
#include "core/common/exception.h"

namespace kestro {

void AttachButtonToAction(QAbstractButton* Button, QAction* Action) {
    auto Follow = [Button, Action] {
        Button->setText(Action->text());
        Button->setToolTip(Action->toolTip() == Action->text() ? QString() : Action->toolTip());
        Button->setEnabled(Action->isEnabled());
        Button->setVisible(Action->isVisible());
        if (Button->isCheckable()) Button->setChecked(Action->isChecked());
    };
    Follow();
    QObject::connect(Action, &QAction::changed, Button, Follow);
    QObject::connect(Action, &QAction::toggled, Button, Follow);
    // Triggering a checkable action toggles it as the click toggled the button.
    QObject::connect(Button, &QAbstractButton::clicked, Action, [Action] { Action->trigger(); });
}

TCtlButtons::TCtlButtons(QWidget* Parent) : QWidget(Parent) {
    hide();
    FPnlButtons = new QFrame(this);
    FPnlButtons->setObjectName("PnlButtons");
    static_cast<QFrame*>(FPnlButtons)->setFrameShape(QFrame::StyledPanel);
    auto* Layout = new QHBoxLayout(FPnlButtons);
    Layout->setContentsMargins(6, 3, 6, 3);
    Layout->addStretch(1);
}

QPushButton* TCtlButtons::AddButton(QAction* Action, const char* ObjectName) {
    auto* Button = new QPushButton(FPnlButtons);
    Button->setObjectName(ObjectName);
    Button->setMinimumWidth(90);
    AttachButtonToAction(Button, Action);
    FPnlButtons->layout()->addWidget(Button);
    return Button;
}

void TCtlButtons::AddStandardButtons(TController& Controller) {
    FCbAutoSave = new QCheckBox(FPnlButtons);
    FCbAutoSave->setObjectName("CbAutoSave");
    FCbAutoSave->setCheckable(true);
    AttachButtonToAction(FCbAutoSave, Controller.Action("ActSettingsAutoSave"));
    static_cast<QHBoxLayout*>(FPnlButtons->layout())->insertWidget(0, FCbAutoSave);
    FBtnWrite = AddButton(Controller.Action("ActSettingsWrite"), "BtnWrite");
    FBtnRead = AddButton(Controller.Action("ActSettingsRead"), "BtnRead");
    FBtnStandard = AddButton(Controller.Action("ActSettingsStandard"), "BtnStandard");
}

TCtlButtonsStandard::TCtlButtonsStandard(TController& Controller, QWidget* Parent) : TCtlButtons(Parent) {
    setObjectName("CtlButtonsStandard");
    AddStandardButtons(Controller);
}

TCtlButtonsCalibration::TCtlButtonsCalibration(TController& Controller, QWidget* Parent) : TCtlButtons(Parent) {
    setObjectName("CtlButtonsCalibration");
    AddStandardButtons(Controller);
    AddButton(Controller.Action("ActCalibrationClearMapPetrol"), "BtnClearMapPetrol");
    AddButton(Controller.Action("ActCalibrationClearMapGas"), "BtnClearMapGas");
    AddButton(Controller.Action("ActCalibrationSetModel"), "BtnSetModel");
}

TCtlButtonsDiagnostics::TCtlButtonsDiagnostics(TController& Controller, QWidget* Parent) : TCtlButtons(Parent) {
    setObjectName("CtlButtonsDiagnostics");
    AddStandardButtons(Controller);
    AddButton(Controller.Action("ActDiagnosticReadErrors"), "BtnReadErrors");
    AddButton(Controller.Action("ActDiagnosticClearErrors"), "BtnClearErrors");
    AddButton(Controller.Action("ActDiagnosticErrorSettings"), "BtnErrorSettings");
}

TCtlButtonsRecorder::TCtlButtonsRecorder(TController& Controller, QWidget* Parent) : TCtlButtons(Parent) {
    setObjectName("CtlButtonsRecorder");
    AddButton(Controller.Action("ActRecordStart"), "BtnRecordStart");
    AddButton(Controller.Action("ActRecordStop"), "BtnRecordStop");
    AddButton(Controller.Action("ActRecordSave"), "BtnRecordSave");
    AddButton(Controller.Action("ActRecordLoad"), "BtnRecordLoad");
    AddButton(Controller.Action("ActRecordClear"), "BtnRecordClear");
}

TCtlButtons* MakeButtonBar(QWidget& Page, TController& Controller) {
    const TPageRecord* Record = FindPageRecord(Page.windowTitle().toStdString());
    if (!Record) throw Exception("No page record for " + Page.windowTitle().toStdString());
    switch (Record->Buttons) {
        case TPageButtons::Standard: return new TCtlButtonsStandard(Controller, &Page);
        case TPageButtons::Calibration: return new TCtlButtonsCalibration(Controller, &Page);
        case TPageButtons::Diagnostics: return new TCtlButtonsDiagnostics(Controller, &Page);
        case TPageButtons::Recorder: return new TCtlButtonsRecorder(Controller, &Page);
        case TPageButtons::None: break;
    }
    throw Exception("No button bar for " + Page.windowTitle().toStdString());
}

}  // namespace kestro
