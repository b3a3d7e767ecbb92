/*
 * Builds the button bars shown under pages. Each bar is a hidden widget holding a styled frame
 * with a horizontal layout. Its buttons are tied to the controller's named actions, so text,
 * tooltip, enabling, visibility and check state follow the action, and a click triggers it. The
 * standard variants add an auto-save check plus Write, Read and Standard, then the commands for
 * their page kind; the recorder bar carries only its own commands. The OBD bar rearranges that
 * layout into protocol, status, a grid of checks, the settings buttons, connection commands and an
 * error group. It binds these to OBD state through the logic and unbinds them when destroyed.
 * MakeButtonBar chooses the variant from the registry record found by the page's window title.
 */
#include "ui/ctl_buttons.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/controller.h"
#include "app/logic.h"
#include "app/page_registry.h"
#include "app/translator.h"
#include "core/common/exception.h"
#include "core/common/translation.h"
#include "core/obd/obd_module.h"

namespace kestro {

namespace {

// A bar whose page is not shown changes its width unseen: the sizes cached on the way up to the
// window must go, or the window keeps the width the bar once had.
void BarGeometryChanged(QWidget* Bar) {
    // Walks up from the bar, dropping each widget's cached size hint and its layout's cache. It
    // stops after the top-level window, so widgets above it are left alone.
    for (QWidget* W = Bar; W; W = W->parentWidget()) {
        W->updateGeometry();
        if (W->layout()) W->layout()->invalidate();
        if (W->isWindow()) break;
    }
}

}  // namespace

void AttachButtonToAction(QAbstractButton* Button, QAction* Action) {
    auto Follow = [Button, Action] {
        Button->setText(Action->text());
        // A tooltip identical to the text is dropped, so the button does not repeat its own label.
        Button->setToolTip(Action->toolTip() == Action->text() ? QString() : Action->toolTip());
        Button->setEnabled(Action->isEnabled());
        // The button's hidden flag equal to the action's visibility means the two disagree. Only
        // then is visibility changed, so repeated signals leave it alone.
        if (Button->isHidden() == Action->isVisible()) {
            Button->setVisible(Action->isVisible());
            // A bar that is not shown does not reflow by itself, so the cached sizes above it are
            // cleared.
            if (Button->parentWidget() && !Button->parentWidget()->isVisible())
                BarGeometryChanged(Button->parentWidget());
        }
        // Non-checkable buttons skip this, which is why the auto-save box is made checkable before
        // it is attached.
        if (Button->isCheckable()) Button->setChecked(Action->isChecked());
    };
    // Runs once so the button starts in the action's current state before any signal arrives.
    Follow();
    // With Button as the context object, both connections end when the button is destroyed.
    QObject::connect(Action, &QAction::changed, Button, Follow);
    QObject::connect(Action, &QAction::toggled, Button, Follow);
    // Triggering a checkable action toggles it as the click toggled the button.
    QObject::connect(Button, &QAbstractButton::clicked, Action, [Action] { Action->trigger(); });
}

TCtlButtons::TCtlButtons(QWidget* Parent) : QWidget(Parent) {
    // The bar starts hidden, and the stretch added first pushes every button appended later to the
    // right edge.
    hide();
    FPnlButtons = new QFrame(this);
    FPnlButtons->setObjectName("PnlButtons");
    static_cast<QFrame*>(FPnlButtons)->setFrameShape(QFrame::StyledPanel);
    auto* Layout = new QHBoxLayout(FPnlButtons);
    Layout->setContentsMargins(6, 3, 6, 3);
    Layout->addStretch(1);
}

// Appended after the stretch, so buttons line up left to right in the order they are added, each
// at least 90 pixels wide.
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
    // Index 0 puts the box left of the stretch, at the far left, while the three buttons go to the
    // right.
    static_cast<QHBoxLayout*>(FPnlButtons->layout())->insertWidget(0, FCbAutoSave);
    FBtnWrite = AddButton(Controller.Action("ActSettingsWrite"), "BtnWrite");
    FBtnRead = AddButton(Controller.Action("ActSettingsRead"), "BtnRead");
    FBtnStandard = AddButton(Controller.Action("ActSettingsStandard"), "BtnStandard");
}

// Carries only the auto-save box and the three settings buttons.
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

// Carries no settings buttons, only the five recorder commands.
TCtlButtonsRecorder::TCtlButtonsRecorder(TController& Controller, QWidget* Parent) : TCtlButtons(Parent) {
    setObjectName("CtlButtonsRecorder");
    AddButton(Controller.Action("ActRecordStart"), "BtnRecordStart");
    AddButton(Controller.Action("ActRecordStop"), "BtnRecordStop");
    AddButton(Controller.Action("ActRecordSave"), "BtnRecordSave");
    AddButton(Controller.Action("ActRecordLoad"), "BtnRecordLoad");
    AddButton(Controller.Action("ActRecordClear"), "BtnRecordClear");
}

// The order of the seven names fixes the combo item indexes that the protocol binding works with.
const char* const TCtlButtonsOBD::Protocols[7] = {"ISO9141",     "KWP2000slow", "KWP2000fast", "CAN_11_500k",
                                                   "CAN_29_500k", "CAN_11_250k", "CAN_29_250k"};

TCtlButtonsOBD::TCtlButtonsOBD(TController& Controller, QWidget* Parent)
    : TCtlButtons(Parent), FController(Controller), FPanel(FPnlButtons) {
    setObjectName("CtlButtonsOBD");
    TLogic& L = Controller.Logic();
    TUIStateOBD& S = L.ModuleOBD().UIState();
    // Bindings are grouped under the parent page's title. Without a parent the group name is
    // empty.
    const std::string Category = Parent ? Parent->windowTitle().toStdString() : std::string();
    auto* Layout = static_cast<QHBoxLayout*>(FPnlButtons->layout());
    // Left to right, the stretch last: the bar reads from the protocol to the commands.
    Layout->takeAt(0);
    Layout->setSpacing(4);

    auto* LblProtocol = new QLabel(FPnlButtons);
    LblProtocol->setObjectName("LblProtocol");
    QAction* Protocol = Controller.Action("ActOBDProtocol");
    LblProtocol->setText(Protocol->text());
    // The label follows later changes of the action's text and visibility.
    connect(Protocol, &QAction::changed, LblProtocol, [LblProtocol, Protocol] {
        LblProtocol->setText(Protocol->text());
        LblProtocol->setVisible(Protocol->isVisible());
    });
    Layout->addWidget(LblProtocol);
    FCbProtocol = new QComboBox(FPnlButtons);
    FCbProtocol->setObjectName("CbProtocol");
    // Protocol names are the same in every language.
    FCbProtocol->setProperty("noTranslate", true);
    for (const char* P : Protocols) FCbProtocol->addItem(QString::fromLatin1(P));
    // As buddy, the label's mnemonic moves focus to the combo.
    LblProtocol->setBuddy(FCbProtocol);
    Layout->addWidget(FCbProtocol);
    // Writes the protocol variable when the selection changes and shows it as the combo's item
    // index.
    L.Bind(*S.ProtocolEE, FCbProtocol, Category, "OnChange", {boReadWrite, boIntValue, boOneBased}, "ItemIndex");

    auto* LblStatus = new QLabel(QString::fromUtf8(N_("Status")), FPnlButtons);
    LblStatus->setObjectName("LblOBDStatus");
    Layout->addWidget(LblStatus);
    FEdStatus = new QLineEdit(FPnlButtons);
    LblStatus->setBuddy(FEdStatus);
    FEdStatus->setObjectName("EdOBDStatus");
    FEdStatus->setReadOnly(true);
    // The box takes no focus, so keyboard navigation passes over it; the tooltip and accessible
    // name still name it.
    FEdStatus->setFocusPolicy(Qt::NoFocus);
    FEdStatus->setMinimumWidth(175);
    FEdStatus->setProperty("noTranslate", true);
    FEdStatus->setToolTip(TrQ("OBD Status"));
    FEdStatus->setAccessibleName(TrQ("OBD Status"));
    // Stretch factor 1 lets the status field take up the spare width.
    Layout->addWidget(FEdStatus, 1);
    // Shows the main action variable's formatted text. The binding is read-only.
    L.Bind(*S.ActionMain, FEdStatus, Category, {}, {boReadOnly, boFormatted}, "Text");

    // This puts the auto-save box at index 0, before the protocol label, and appends Write, Read
    // and Standard after the status. The auto-save box is moved next.
    AddStandardButtons(Controller);
    // The standard buttons go after the status. The bar's three check boxes share two rows
    // before them: in one row the bar would make the window wider than a laptop's screen.
    auto* Checks = new QWidget(FPnlButtons);
    Checks->setObjectName("PnlOBDChecks");
    auto* ChecksLayout = new QGridLayout(Checks);
    ChecksLayout->setContentsMargins(0, 0, 0, 0);
    ChecksLayout->setHorizontalSpacing(8);
    ChecksLayout->setVerticalSpacing(0);
    Layout->removeWidget(FCbAutoSave);
    // The checks panel takes the place just before Write. Adding the box to the grid below moves
    // it into that panel.
    Layout->insertWidget(Layout->indexOf(FBtnWrite), Checks);
    ChecksLayout->addWidget(FCbAutoSave, 0, 0);

    FCbAutoConnect = new QCheckBox(FPnlButtons);
    FCbAutoConnect->setObjectName("CbAutoConnect");
    QAction* AutoConnect = Controller.Action("ActOBDAutoConnect");
    // Its check shows the setting, not the command, so it follows the command's text only.
    auto FollowAutoConnect = [this, AutoConnect] {
        FCbAutoConnect->setText(AutoConnect->text());
        FCbAutoConnect->setVisible(AutoConnect->isVisible());
    };
    // Enabling is not copied from the command: UpdateAutoConnect sets it from the adaptation
    // setting.
    FollowAutoConnect();
    connect(AutoConnect, &QAction::changed, FCbAutoConnect, FollowAutoConnect);
    ChecksLayout->addWidget(FCbAutoConnect, 0, 1);
    // The box writes the auto-connect setting when clicked and shows it through its checked state.
    L.Bind(S.Var(kv::OBDConfig_1_EE_isAutoConnect.Name), FCbAutoConnect, Category, "OnClick",
           {boReadWrite, boBoolValue}, "Checked");
    // A change of the adaptation setting re-runs UpdateAutoConnect, so this box is disabled while
    // adaptation is on.
    L.BindReadOnly(S.Var(kv::OBDConfig_1_EE_isAdaptationEnabled.Name), FCbAutoConnect, Category,
                   [this](const TVariableChange&) { UpdateAutoConnect(); });

    // OSA's "Enable": the box shows the setting, the command whether it may be changed now.
    FCbAdaptEnable = new QCheckBox(FPnlButtons);
    FCbAdaptEnable->setObjectName("CbAdaptEnable");
    QAction* AdaptEnable = Controller.Action("ActOBDAdaptEnable");
    auto FollowAdaptEnable = [this, AdaptEnable] {
        FCbAdaptEnable->setText(AdaptEnable->text());
        FCbAdaptEnable->setToolTip(AdaptEnable->toolTip());
        FCbAdaptEnable->setEnabled(AdaptEnable->isEnabled());
        FCbAdaptEnable->setVisible(AdaptEnable->isVisible());
    };
    FollowAdaptEnable();
    connect(AdaptEnable, &QAction::changed, FCbAdaptEnable, FollowAdaptEnable);
    // The grid holds auto-save and auto-connect in row 0 and adaptation enable in row 1, column 0.
    ChecksLayout->addWidget(FCbAdaptEnable, 1, 0);
    L.Bind(S.Var(kv::OBDConfig_1_EE_isAdaptationEnabled.Name), FCbAdaptEnable, Category, "OnClick",
           {boReadWrite, boBoolValue}, "Checked");

    // Makes a 70-pixel command button. With Into set, it goes into that widget's layout; otherwise
    // it is appended to the bar.
    auto Button = [this, Layout](QAction* Action, const char* Name, QWidget* Into = nullptr) {
        auto* B = new QPushButton(Into ? Into : FPnlButtons);
        B->setObjectName(Name);
        B->setMinimumWidth(70);
        AttachButtonToAction(B, Action);
        (Into ? Into->layout() : Layout)->addWidget(B);
        return B;
    };
    // The standard buttons lose their 90-pixel minimum, down to 70, so the crowded bar stays
    // narrower.
    for (QPushButton* B : {FBtnWrite, FBtnRead, FBtnStandard}) B->setMinimumWidth(70);
    FBtnDetect = Button(Controller.Action("ActOBDDetect"), "BtnDetect");
    FBtnConnect = Button(Controller.Action("ActOBDConnect"), "BtnConnect");
    FBtnDisconnect = Button(Controller.Action("ActOBDDisconnect"), "BtnDisconnect");

    FGrpErrors = new QGroupBox(FPnlButtons);
    FGrpErrors->setObjectName("GrpErrors");
    FGrpErrors->setTitle(QString::fromUtf8(N_("Errors")));
    auto* ErrorsLayout = new QHBoxLayout(FGrpErrors);
    ErrorsLayout->setContentsMargins(4, 0, 4, 2);
    ErrorsLayout->setSpacing(4);
    // "Read" and "Clear" of the settings too: a reader hears what these two read and clear.
    for (auto [Name, Object] : {std::pair{"ActOBDReadErrors", "BtnOBDReadErrors"},
                                std::pair{"ActOBDClearErrors", "BtnOBDClearErrors"}}) {
        QAction* Act = Controller.Action(Name);
        QPushButton* B = Button(Act, Object, FGrpErrors);
        // The accessible name is the action's tooltip, and the connection below keeps it in step.
        B->setAccessibleName(Act->toolTip());
        connect(Act, &QAction::changed, B, [B, Act] { B->setAccessibleName(Act->toolTip()); });
    }
    Layout->addWidget(FGrpErrors);
    // The closing stretch keeps every widget to the left.
    Layout->addStretch(1);

    // The commands follow every change of the connection's state and of the protocol.
    for (TVariable* V : {S.ActionMain, S.ActionDetect, S.ProtocolEE})
        L.BindReadOnly(*V, FBtnConnect, Category, [this](const TVariableChange&) { UpdateEnabling(); });
    // Forced once so every bound control shows the current state as soon as the bar is built.
    L.ForceBindingEvent(std::vector<QObject*>{FCbProtocol, FEdStatus, FCbAutoConnect, FCbAdaptEnable, FBtnConnect});
}

TCtlButtonsOBD::~TCtlButtonsOBD() {
    // Skipped when FPanel is null. Otherwise the bindings made under the panel are removed before
    // the widgets go.
    if (FPanel) FController.Logic().UnbindControls(FPanel);
}

void TCtlButtonsOBD::UpdateEnabling() {
    // The controller's connection actions are refreshed first; the protocol combo is enabled after
    // that.
    FController.OBD().UpdateConnectionActions();
    TModuleOBD& O = FController.Logic().ModuleOBD();
    // No other protocol while one is being found or used.
    FCbProtocol->setEnabled(!(O.Detecting() || O.Connecting() || O.Connected()));
}

void TCtlButtonsOBD::UpdateAutoConnect() {
    TUIStateOBD& S = FController.Logic().ModuleOBD().UIState();
    bool Adaptation;
    {
        // The guard covers only this read. It ends before any widget is touched.
        TAtomicSectionGuard Guard;
        Adaptation = S.IsAdaptationEnabled->IntValue() != 0;
    }
    // The adaptation keeps the connection itself.
    FCbAutoConnect->setEnabled(!Adaptation);
    // The tooltip tells the user why the box is disabled while adaptation is on.
    FCbAutoConnect->setToolTip(Adaptation ? TrQ("OSA Adaptation") + TrQ(" - enabled")
                                          : TrQ("Automatically connect to OBD after engine start"));
}

TCtlButtons* MakeButtonBar(QWidget& Page, TController& Controller) {
    // The record is found by the page's window title, which must match the registry.
    const TPageRecord* Record = FindPageRecord(Page.windowTitle().toStdString());
    // An unknown page raises an exception rather than returning null.
    if (!Record) throw Exception("No page record for " + Page.windowTitle().toStdString());
    switch (Record->Buttons) {
        // Every bar is created with the page as its parent.
        case TPageButtons::Standard: return new TCtlButtonsStandard(Controller, &Page);
        case TPageButtons::Calibration: return new TCtlButtonsCalibration(Controller, &Page);
        case TPageButtons::Diagnostics: return new TCtlButtonsDiagnostics(Controller, &Page);
        case TPageButtons::Recorder: return new TCtlButtonsRecorder(Controller, &Page);
        case TPageButtons::OBD: return new TCtlButtonsOBD(Controller, &Page);
        case TPageButtons::None: break;
    }
    // Both TPageButtons::None and any value outside the cases end here as an error.
    throw Exception("No button bar for " + Page.windowTitle().toStdString());
}

}  // namespace kestro
