/*
 * Drives the page where the user chooses automatic configuration, calibration or both, and then
 * starts the procedure. The two check boxes choose the procedure type. The bound configuration
 * variables and the offset editor supply the calibration parameters. Start opens a new progress
 * dialog, or, when the controller's work type shows a procedure already running, a dialog that
 * follows it. The dialog runs modally (or through a test hook) and is deleted by the page. Its
 * close choice may lead on to the map or model page. Each cyclic tick re-presets the offset after
 * an injector change and keeps the start button's caption and enablement in step with the
 * controller.
 */
#include "ui/autosetup/page_auto_setup.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLocale>
#include <QPushButton>
#include <QStyle>

#include <cmath>

#include "app/common.h"
#include "app/controller.h"
#include "app/dialogs.h"
#include "app/logic.h"
#include "app/translator.h"
#include "core/common/lock_order.h"
#include "core/common/translation.h"
#include "core/gasecu/kestro_commands.h"
#include "core/gasecu/kestro_module.h"
#include "core/model/block_codec.h"
#include "ui/autosetup/dlg_auto_setup.h"
#include "ui/diagnostics/page_workshop.h"
#include "ui_page_auto_setup.h"
#include "core/gasecu/kestro_vars.h"

namespace kestro {

namespace {

// Rows bound to the page's controls by BindRows in the constructor. The fuel combo uses value 1
// for LPG and 2 for CNG, the same codes the two load-defaults buttons pass. The sensing option's
// row carries Since "C", the same release as MazdaOptionRelease.
const TConfigRow AutoSetupRows[] = {
    {.Variable = kv::ConfigGasInjectors, .Kind = cckCombo, .ItemsFrom = ciInjectorTypes},
    {.Variable = kv::ConfigFuelType, .Kind = cckCombo, .Items = {{1, N_("LPG")}, {2, N_("CNG")}}},
    {.Variable = kv::OptionEngineTurbo, .Kind = cckCheck},
    {.Variable = kv::OptionEngineHemi, .Kind = cckCheck},
    {.Variable = kv::OptionEngineValvetronic, .Kind = cckCheck},
    {.Variable = kv::OptionAdvInjSysChangesSensing, .Kind = cckCheck, .Since = "C"},
    {.Variable = kv::OptionEngineStartStop, .Kind = cckCheck},
};

// The calibration's own "Mazda" option came with release B; from release C the configuration
// option carries it. The inspection reminder came with release B.
constexpr const char* MazdaRelease = "B";
constexpr const char* MazdaOptionRelease = "C";


// The base configuration page's sections are the module's configuration sections plus
// snAppChanges. SettingsWrite builds the same set.
TSectionNames PageSections() {
    TSectionNames S = KestroConfigSections();
    S.Include(snAppChanges);
    return S;
}

}  // namespace

TPageAutoSetup::TPageAutoSetup(TLogic& Logic, QWidget* Parent)
    : TConfigPage(Logic, Parent, PageSections()), ui(std::make_unique<Ui::TabAutoSetup>()) {
    ui->setupUi(this);
    // FContents is the panel the destructor unbinds; being a QPointer, it is null if Qt already
    // deleted the panel.
    FContents = ui->PnlPage;
    // The offset reads as the controller's parameter does, whatever the language.
    ui->EdOffset->setLocale(QLocale::c());
    // The start button's font is bold and 25% larger; for example, 8 pt becomes 10 pt.
    QFont Big = ui->BtnStartAutoSetup->font();
    Big.setBold(true);
    Big.setPointSizeF(Big.pointSizeF() * 1.25);
    ui->BtnStartAutoSetup->setFont(Big);
    BindInspection();
    BindRows(*ui->PnlPage, AutoSetupRows);
    // Either box can change ChosenType, which decides whether the start button is enabled.
    connect(ui->ChAutoConfig, &QCheckBox::toggled, this, [this] { UpdateStartButton(); });
    connect(ui->ChAutoCalibration, &QCheckBox::toggled, this, [this] { UpdateStartButton(); });
    connect(ui->BtnStartAutoSetup, &QPushButton::clicked, this, [this] { StartAutoSetup(); });
    // A test hook wins, then the controller's command; with neither, the user only hears a beep.
    // Bindings are forced only after a successful write, so the page shows the new values.
    connect(ui->BtnWriteFactorySettings, &QPushButton::clicked, this, [this] {
        bool Done = false;
        if (FOnWriteFactorySettings)
            Done = FOnWriteFactorySettings();
        else if (TController* C = TController::Instance())
            Done = C->Settings().FactorySettingsFirmwareUserExecute();
        else
            Beep();
        if (Done) FLogic.ForceBindingEvents(PageName());
    });
    connect(ui->BtnLoadDefaultLPG, &QPushButton::clicked, this, [this] { LoadDefaults(1); });
    connect(ui->BtnLoadDefaultCNG, &QPushButton::clicked, this, [this] { LoadDefaults(2); });
    // Sets the offset and the button state once, before the first cyclic tick.
    PresetOffset();
    UpdateStartButton();
}

TPageAutoSetup::~TPageAutoSetup() {
    if (FContents) FLogic.UnbindControls(FContents);
}

// Rebuilds the distance texts, also after a language change, and keeps the selected index. The
// blocker stops the rebuild from reaching the binding as a user change.
void TPageAutoSetup::FillInspectionItems() {
    QComboBox* Cb = ui->CbNextInspectionDistance;
    const int Index = Cb->currentIndex();
    const QSignalBlocker Blocker(Cb);
    Cb->clear();
    // One item per entry of TPageWorkshop's distance list: the disabled marker as a word, any
    // other value as a number followed by km.
    for (std::int32_t V : TPageWorkshop::InspectionDistances())
        Cb->addItem(V == TPageWorkshop::InspectionDisabled ? TrQ("Disabled") : QString("%1 %2").arg(V).arg(TrQ("km")));
    Cb->setCurrentIndex(Index);
}

void TPageAutoSetup::BindInspection() {
    FillInspectionItems();
    // Kept from the translator because FillInspectionItems translates the items itself.
    ui->CbNextInspectionDistance->setProperty("noTranslate", true);
    // The combo's item index is bound through the same distance list, so item order and list order
    // must stay the same.
    FLogic
        .Bind(FLogic.UIState().RequireVariable(kv::NextInspectionDistance), ui->CbNextInspectionDistance, PageName(),
              "OnChange", {boReadWrite, boIntArray}, "ItemIndex")
        .SetArray(TPageWorkshop::InspectionDistances(), 1000);
}

// FuelType is the fuel code, 1 for LPG and 2 for CNG. Without a handler the command only beeps.
// Bindings are refreshed only on success.
void TPageAutoSetup::LoadDefaults(int FuelType) {
    if (!FOnLoadDefaultSettings) {
        Beep();
        return;
    }
    if (FOnLoadDefaultSettings(FuelType)) FLogic.ForceBindingEvents(PageName());
}

// Read under the atomic section; 0 when the variable is absent from the state.
int TPageAutoSetup::WorkType() const {
    TAtomicSectionGuard Guard;
    TVariable* V = FLogic.UIState().VariableByName(kv::RealSystemWorkType);
    return V ? V->IntValue() : 0;
}

// ---------------------------------------------------------------------------------------------
// The procedure

TAutoSetupType TPageAutoSetup::ChosenType() const {
    // For example, only calibration checked gives astAutoCalibration. Neither checked gives
    // astNone, which leaves the start button disabled unless a procedure is running.
    const bool Config = ui->ChAutoConfig->isChecked();
    const bool Calib = ui->ChAutoCalibration->isChecked();
    if (Config && Calib) return astAutoSetupWithAutoCalibration;
    if (Config) return astAutoSetup;
    if (Calib) return astAutoCalibration;
    return astNone;
}

// Scaled by ten and rounded to the nearest integer: 1.25 becomes 12.5, which lround rounds to 13.
int TPageAutoSetup::OffsetTenths() const { return static_cast<int>(std::lround(ui->EdOffset->value() * 10)); }

std::optional<TAutoCalibrationParams> TPageAutoSetup::ChosenParams() const {
    int Injector;
    bool Mazda;
    {
        TAtomicSectionGuard Guard;
        Injector = FLogic.UIState().RequireVariable(kv::ConfigGasInjectors).IntValue();
        Mazda = FLogic.UIState().RequireVariable(kv::OptionAdvInjSysChangesSensing).IntValue() != 0;
    }
    // An empty release (off-line or not yet reported) keeps the configuration option's value. Only
    // a known release below C turns to ChMazda, and a disabled box counts as unchecked.
    const std::string Rel = ConnectedRelease();
    // Below release C the calibration's own box decides.
    if (!Rel.empty() && !ReleaseKnows(Rel, MazdaOptionRelease))
        Mazda = ui->ChMazda->isEnabled() && ui->ChMazda->isChecked();
    return AutoCalibrationParamsFor(Injector, ui->ChAllCylinders->isChecked(), Mazda, OffsetTenths());
}

void TPageAutoSetup::PresetOffset() {
    int Injector;
    {
        TAtomicSectionGuard Guard;
        Injector = FLogic.UIState().RequireVariable(kv::ConfigGasInjectors).IntValue();
    }
    // Only a change of injector since the last preset touches the editor, so an offset the user
    // typed survives the cyclic ticks. Because the field starts at -1, the first call presets for
    // any injector value other than -1.
    if (Injector == FPresetInjectorType) return;
    FPresetInjectorType = Injector;
    // An injector without a listed offset leaves the editor as it is. Tenths convert back to the
    // editor's unit; for example, 15 becomes 1.5.
    if (const std::optional<int> Tenths = AutoCalibrationOffsetTenths(Injector)) ui->EdOffset->setValue(*Tenths / 10.0);
}

void TPageAutoSetup::UpdateStartButton() {
    // A procedure counts as running only if the controller reports one to continue and the device
    // is connected.
    const bool Running = ContinueTypeForWorkType(WorkType()) != astNone && FLogic.Device().Connected();
    // Kept as the untranslated original, so a change of language still finds it.
    const QString Caption = QString::fromLatin1(Running ? N_("Continue Auto-Setup") : N_("Start Auto-Setup"));
    TComponentTranslator& T = TComponentTranslator::Instance();
    // Compared with the translator's untranslated original rather than the shown text, so the
    // caption is replaced only when Start and Continue swap, not on every tick or after a language
    // change.
    if (T.Original(ui->BtnStartAutoSetup, "text") != Caption) T.SetText(ui->BtnStartAutoSetup, "text", Caption);
    // Stays enabled to continue a running procedure even when neither box is checked.
    ui->BtnStartAutoSetup->setEnabled(Running || ChosenType() != astNone);
}

void TPageAutoSetup::StartAutoSetup() {
    if (!FLogic.AuthorizedAction() || DialogOpen()) {
        Beep();
        return;
    }
    // A procedure the controller already runs is followed instead of starting the chosen one.
    if (ContinueTypeForWorkType(WorkType()) != astNone) {
        ActAutoContinue();
        return;
    }
    const TAutoSetupType Type = ChosenType();
    const std::optional<TAutoCalibrationParams> Params = ChosenParams();
    if (Type == astNone || !Params) {
        Beep();
        return;
    }
    OpenDialog(Type, *Params, false);
}

void TPageAutoSetup::ActAutoContinue() {
    const TAutoSetupType Type = ContinueTypeForWorkType(WorkType());
    if (Type == astNone || DialogOpen()) {
        Beep();
        return;
    }
    // Following a run does not need valid parameters: an injector outside the table falls back to
    // default-constructed ones.
    OpenDialog(Type, ChosenParams().value_or(TAutoCalibrationParams{}), true);
}

void TPageAutoSetup::OpenDialog(TAutoSetupType Type, const TAutoCalibrationParams& Params, bool InProgress) {
    // Not deleted on close, because the close choice is read after the dialog returns. FDialog is
    // a QPointer, so DialogOpen stays true until the delete below and turns false once it is done.
    auto* Dlg = new TDlgAutoSetup(FLogic, window());
    Dlg->setAttribute(Qt::WA_DeleteOnClose, false);
    FDialog = Dlg;
    Dlg->SetAutoSetupType(Type);
    Dlg->SetParams(Params);
    Dlg->SetInProgress(InProgress);
    if (FOnRunDialog)
        FOnRunDialog(*Dlg);
    else
        Dlg->exec();
    const TCloseButtonType Choice = Dlg->CloseChoice();
    delete Dlg;
    // The procedure may have changed the controller's settings, so the bindings and the button are
    // refreshed before any page switch.
    FLogic.ForceBindingEvents(PageName());
    UpdateStartButton();
    if (Choice == cbtClose) return;
    // Any choice other than cbtClose and cbtShowMap leads to the model page.
    const QString Page = Choice == cbtShowMap ? QStringLiteral("PageMap") : QStringLiteral("PageModel");
    if (FOnShowPage) {
        FOnShowPage(Page);
    } else if (TController* C = TController::Instance()) {
        // Without a hook, the controller's page action is triggered when it exists.
        if (QAction* A = C->Action(Choice == cbtShowMap ? "ActCalibrationMap" : "ActCalibrationModel")) A->trigger();
    }
}

void TPageAutoSetup::UpdateActionButtons() {
    ui->BtnStartAutoSetup->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    ui->BtnStartAutoSetup->setIconSize(QSize(32, 32));
    for (QPushButton* B : {ui->BtnWriteFactorySettings, ui->BtnLoadDefaultLPG, ui->BtnLoadDefaultCNG})
        B->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
}

// ---------------------------------------------------------------------------------------------
// IBaseView

void TPageAutoSetup::RetranslateUI() {
    // After the base retranslation, the distance items are rebuilt in the new language and their
    // binding is refreshed, so the stored distance is selected again.
    TConfigPage::RetranslateUI();
    FillInspectionItems();
    FLogic.RefreshComboBindings(ui->CbNextInspectionDistance);
    FLogic.ForceBindingEvents(PageName());
    UpdateStartButton();
}

TPendingSettingsWrite TPageAutoSetup::SettingsWrite() {
    TSectionNames S = KestroConfigSections();
    S.Include(snAppChanges);
    return {&FLogic.ModuleKestro(), S};
}

bool TPageAutoSetup::SettingsAction(TSettingsButton Button, bool Perform) {
    // Every button is offered; the work happens only when Perform is set.
    if (!Perform) return true;
    TModuleKestro& K = FLogic.ModuleKestro();
    // The changes list is requested only from releases that know the inspection reminder.
    const bool Inspection = ReleaseKnows(K.Release(), KestroInspectionRelease);
    switch (Button) {
        case sbRead: {
            // The configuration is always read first. The result fails if either read fails, and
            // the changes list is skipped when it is not supported.
            const bool Ok = FLogic.Commands().Run([&] {
                const bool Read = K.ReadConfiguration(KestroConfigSections());
                return (!Inspection || K.GetChangesList()) && Read;
            });
            // Bindings are refreshed even after a failed read, so whatever did arrive is shown.
            FLogic.ForceBindingEvents(PageName());
            return Ok;
        }
        case sbWrite: return FLogic.WriteNow(SettingsWrite());
        case sbStandard: return TConfigPage::SettingsAction(sbStandard, true);
    }
    return false;
}

void TPageAutoSetup::UpdateGUIToHardware() {
    TConfigPage::UpdateGUIToHardware();
    const std::string Rel = ConnectedRelease();
    const bool Known = !Rel.empty();
    // Off-line, or before the controller told its release, the newest layout shows.
    const bool MazdaOption = !Known || ReleaseKnows(Rel, MazdaOptionRelease);
    // Exactly one of the two Mazda boxes shows: the configuration option from release C or when no
    // release is known, the calibration's own box below C.
    ui->ChMazda->setVisible(!MazdaOption);
    ui->ChOptionAdvInjSysChangesSensing->setVisible(MazdaOption);
    const auto FromVersion = [](const char* Release) {
        return TrQ("This option is available from version:") + " 4.0" + Release;
    };
    // Each gated control is greyed below its release, with a hint naming the version; for example,
    // release B gives "4.0B".
    Common().EnableControls(ui->ChMazda, !Known || ReleaseKnows(Rel, MazdaRelease), true, FromVersion(MazdaRelease));
    const bool Inspection = !Known || ReleaseKnows(Rel, KestroInspectionRelease);
    Common().EnableControls(ui->CbNextInspectionDistance, Inspection, true, FromVersion(KestroInspectionRelease));
    ui->LblNextInspectionDistance->setEnabled(Inspection);
}

void TPageAutoSetup::PageCyclicValues() {
    // Each tick re-checks the injector type and whether a procedure is running.
    PresetOffset();
    UpdateStartButton();
}

}  // namespace kestro
