/*
 * Shows the controller's identity, its work counters, the inspection reminder settings and the
 * five-entry change history. The labels are bound to device variables: each identity label follows
 * every variable its text is built from, and every change-history variable triggers ShowChanges,
 * which rebuilds the whole grid. The inspection settings are read-write bindings; SetInspection
 * and the settings buttons send them and then read the change list again, because the controller
 * records changes there. UpdateGUIToHardware enables the inspection parts only for controller
 * releases that know them, and every control is left enabled when no release is known.
 */
#include "ui/diagnostics/page_workshop.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>

#include <functional>

#include "app/common.h"
#include "app/dialogs.h"
#include "app/logic.h"
#include "app/translator.h"
#include "core/common/pc_identifier.h"
#include "core/gasecu/kestro_module.h"
#include "core/gasecu/kestro_texts.h"
#include "core/gasecu/readings_handlers.h"
#include "core/gasecu/readings_tables.h"
#include "core/model/block_codec.h"
#include "ui_page_workshop.h"
#include "core/gasecu/kestro_vars.h"

namespace kestro {

namespace {

// Short wrapper that turns a std::string into a QString.
QString Q(const std::string& S) { return QString::fromStdString(S); }

void SetLabel(QObject* Control, const QString& Text) {
    // Writes the text only when the control is a label whose text differs; any other control is
    // left as it is.
    if (auto* L = qobject_cast<QLabel*>(Control); L && L->text() != Text) L->setText(Text);
}

// The release-dependent parts of the page; the history and the reminder came with release B.
constexpr const char* BlockOnGasRelease = "H";

// Example: release "H" gives the translated prefix followed by " 4.0H".
QString FromVersionHint(const char* Release) { return TrQ("Available from version:") + " 4.0" + Release; }

}  // namespace

const std::vector<std::int32_t>& TPageWorkshop::InspectionDistances() {
    // The position in this list is the combo box item index, so FillInspectionItems and the
    // binding's SetArray must both use this same list and order. The first entry stands for a
    // disabled reminder.
    static const std::vector<std::int32_t> Values = {InspectionDisabled, 1000, 2000, 5000, 7000, 10000, 15000, 20000};
    return Values;
}

TSectionNames TPageWorkshop::ShownSections() {
    return TSectionNames{snAppTest, snAppInfo, snAppReadings, snAppChanges, snAppDiagnInjsTest};
}

TPageWorkshop::TPageWorkshop(TLogic& Logic, QWidget* Parent)
    : TBasePage(Parent), ui(std::make_unique<Ui::TabWorkshop>()), FLogic(Logic) {
    ui->setupUi(this);
    FContents = ui->PnlPage;
    BindIdentity();
    BindCounters();
    BindInspection();
    BindChanges();
    connect(ui->BtnSetInspection, &QPushButton::clicked, this, [this] { SetInspection(); });
    // Show what the state holds now, not only what changes later.
    FLogic.ForceBindingEvents(PageName());
}

TPageWorkshop::~TPageWorkshop() {
    if (FContents) FLogic.UnbindControls(FContents);
}

TVariable& TPageWorkshop::Var(std::string_view Name) const { return FLogic.UIState().RequireVariable(Name); }

std::string TPageWorkshop::ShownRelease() const {
    TModuleKestro& K = FLogic.ModuleKestro();
    // When the module has no release, the formatted application release version from the device
    // info is used, read under the guard.
    std::string Release = K.Release();
    if (Release.empty()) {
        TAtomicSectionGuard Guard;
        Release = K.DeviceInfo().AppReleaseVersion().Formatted();
    }
    return Release;
}

// ---------------------------------------------------------------------------------------------
// Bindings

void TPageWorkshop::BindIdentity() {
    TModuleKestro& K = FLogic.ModuleKestro();
    TDeviceInfo& I = K.DeviceInfo();
    using TText = std::function<QString(TModuleKestro&)>;
    // Each label follows every identity byte its text is made of.
    struct TRow {
        QLabel* Label;
        std::vector<TVariable*> Variables;
        TText Text;
    };
    // Each row names every identity variable its text uses, and the label is bound once per
    // variable. A change to any of them rebuilds the whole text from the module. Each lambda
    // copies Text, so each binding keeps its own callable.
    const TRow Rows[] = {
        {ui->LblKestroTesterSerialNumber,
         {&I.TesterSerialNumber(), &I.TesterProductName(), &I.TesterProductionMonth(), &I.TesterProductionYear()},
         [](TModuleKestro& M) {
             // A serial number of 0 shows as unknown instead of a formatted number.
             return M.DeviceInfo().TesterSerialNumber().IntValue() == 0 ? TrQ("(unknown)") : Q(M.GetFullSN(true));
         }},
        {ui->LblKestroAppMainVersion, {&I.AppMainVersion(), &I.AppReleaseVersion(), &I.AppRevisionVersion()},
         [](TModuleKestro& M) { return Q(M.GetAppFirmwareVersion(foFull)); }},
        {ui->LblKestroAppDateCompilation, {&I.AppDateCompilation(), &I.AppTimeCompilation()},
         [](TModuleKestro& M) {
             TDeviceInfo& D = M.DeviceInfo();
             // Trimming removes the space left over when one of the two parts is empty.
             return Q(D.AppDateCompilation().Formatted() + " " + D.AppTimeCompilation().Formatted()).trimmed();
         }},
        {ui->LblKestroBootMainVersion, {&I.BootMainVersion(), &I.BootReleaseVersion(), &I.BootRevisionVersion()},
         [](TModuleKestro& M) { return Q(M.GetBootFirmwareVersion(bfoFull)); }},
        {ui->LblAppHardwareVersion, {&Var(kv::AppHardwareVersion)},
         [](TModuleKestro& M) { return Q(M.UIState().Var(kv::AppHardwareVersion).Formatted()); }},
        {ui->LblAppDeviceType, {&Var(kv::AppDeviceType)},
         [](TModuleKestro& M) { return Q(M.UIState().Var(kv::AppDeviceType).Formatted()); }},
        {ui->LblKestroTesterApplicationType, {&I.TesterApplicationType(), &I.TesterProductName()},
         [](TModuleKestro& M) {
             const TKestroIdentity Id = M.Identity();
             return Q(GetApplicationTypeString(Id.ApplicationType, false, Id.ProductCode));
         }},
        {ui->LblKestroTesterProductionDay,
         {&I.TesterProductionDay(), &I.TesterProductionMonth(), &I.TesterProductionYear()},
         [](TModuleKestro& M) {
             const TKestroIdentity Id = M.Identity();
             // All three parts zero means no production date; otherwise each part has two digits,
             // e.g. 5, 3, 21 gives "05/03/21".
             if (Id.ProductionDay == 0 && Id.ProductionMonth == 0 && Id.ProductionYear == 0) return QString("---");
             return QString::asprintf("%.2d/%.2d/%.2d", Id.ProductionDay, Id.ProductionMonth, Id.ProductionYear);
         }},
        {ui->LblFullVersionString,
         {&I.AppMainVersion(), &I.AppReleaseVersion(), &I.AppRevisionVersion(), &I.TesterKitType(),
          &I.TesterApplicationType(), &I.TesterHardwareCylinders(), &I.TesterEmulatorType(), &I.HardwareType()},
         [](TModuleKestro& M) { return Q(GetFullVersionString(M.Identity())); }},
    };
    for (const TRow& R : Rows) {
        R.Label->setProperty("noTranslate", true);
        // Long version texts wrap rather than widen the page.
        R.Label->setWordWrap(true);
        for (TVariable* V : R.Variables) {
            TText Text = R.Text;
            FLogic.BindReadOnly(*V, R.Label, PageName(), [this, Text](const TVariableChange& C) {
                SetLabel(C.Control, Text(FLogic.ModuleKestro()));
            });
        }
    }
}

void TPageWorkshop::BindCounters() {
    const std::pair<QLabel*, TVarName> Rows[] = {
        {ui->LblRealWorkTimeOnGas, kv::RealWorkTimeOnGas},
        {ui->LblRealWorkTimeOnPetrol, kv::RealWorkTimeOnPetrol},
        {ui->LblLocalTotalWorkTime, kv::LocalTotalWorkTime},
        {ui->LblRealNumOfEmergencyStarts, kv::RealNumOfEmergencyStarts},
        {ui->LblRealNumOfResets, kv::RealNumOfResets},
        {ui->LblRealHighestTempPCB, kv::RealHighestTempPCB},
        {ui->LblRealEepromErrorsCount, kv::RealEepromErrorsCount},
        {ui->LblLeftInspectionDistance, kv::LeftInspectionDistance},
        {ui->LblFirstPCtimeAndDate, kv::FirstPCtimeAndDate},
        {ui->LblFirstPCcomputerCode, kv::FirstPCcomputerCode},
    };
    for (const auto& [Label, Name] : Rows) {
        Label->setProperty("noTranslate", true);
        FLogic.Bind(Var(Name), Label, PageName(), {}, {boReadOnly, boFormatted}, "Caption");
    }
    ui->LblUnitRealHighestTempPCB->setProperty("noTranslate", true);
    // The unit label is bound to the same variable as the temperature, but shows its unit instead
    // of its value.
    FLogic.Bind(Var(kv::RealHighestTempPCB), ui->LblUnitRealHighestTempPCB, PageName(), {}, {boReadOnly, boVarUnit},
                "Caption");
    // This PC's identifier is written once and never bound.
    ui->LblThisPC->setText(Q(GetSystemVolumeSerialNumberStr()));
}

void TPageWorkshop::FillInspectionItems() {
    QComboBox* Cb = ui->CbNextInspectionDistance;
    // clear() drops the current index, so it is saved and restored afterwards; a box with no
    // choice (-1) stays without one. The blocker keeps clear and addItem from sending changes into
    // the binding.
    const int Index = Cb->currentIndex();
    const QSignalBlocker Blocker(Cb);
    Cb->clear();
    for (std::int32_t V : InspectionDistances())
        Cb->addItem(V == InspectionDisabled ? TrQ("Disabled") : QString("%1 %2").arg(V).arg(TrQ("km")));
    Cb->setCurrentIndex(Index);
    // The box keeps out of the form's translation (its items are made here), so its hint too.
    Cb->setToolTip(TrQ("Distance after which the driver is reminded of the inspection"));
}

void TPageWorkshop::BindInspection() {
    FillInspectionItems();
    // Items are made here in the current language; the translator must not translate them again.
    ui->CbNextInspectionDistance->setProperty("noTranslate", true);
    // Read-write bindings: a change on the box, editor or check box writes back to the variable
    // through the named event.
    FLogic.Bind(Var(kv::NextInspectionDistance), ui->CbNextInspectionDistance, PageName(), "OnChange",
                {boReadWrite, boIntArray}, "ItemIndex")
        // A distance the list lacks shows as no choice rather than as a wrong one.
        .SetArray(InspectionDistances(), 1000);
    FLogic.Bind(Var(kv::InspectionTimeDistRatio), ui->EdInspectionTimeDistRatio, PageName(), "OnChange",
                {boReadWrite, boIntValue}, "Position");
    FLogic.Bind(Var(kv::BlockWorkOnGasAfterInspection), ui->ChBlockWorkOnGasAfterInspection, PageName(), "OnClick",
                {boReadWrite, boBoolValue}, "Checked");
}

void TPageWorkshop::BindChanges() {
    QTableWidget* G = ui->GrdChanges;
    // Every cell gets an item so ShowChanges always finds one to write to.
    for (int R = 0; R < G->rowCount(); ++R)
        for (int C = 0; C < G->columnCount(); ++C) G->setItem(R, C, new QTableWidgetItem);
    G->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    // All five entries at once: the list is short and nobody should have to scroll it.
    const int RowHeight = G->fontMetrics().height() + 4;
    G->verticalHeader()->setDefaultSectionSize(RowHeight);
    G->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    G->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    G->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Example: with a font height of 13 each row is 17 pixels, so five rows need 85 plus the
    // header height and both frame widths.
    G->setMinimumHeight(G->horizontalHeader()->sizeHint().height() + RowHeight * G->rowCount() + 2 * G->frameWidth());
    // The history index plus a computer code and a time for each entry: any of these changing
    // redraws the whole grid.
    std::vector<std::string> Names = {std::string(kv::LastModificationIdx)};
    for (int E = 0; E < ChangeHistoryEntries; ++E) {
        Names.push_back(LastChangesPCcomputerCodeName(E));
        Names.push_back(LastChangesPCtimeAndDateName(E));
    }
    for (const std::string& N : Names)
        FLogic.BindReadOnly(Var(N.c_str()), G, PageName(), [this](const TVariableChange&) { ShowChanges(); });
    ShowChanges();
}

void TPageWorkshop::ShowChanges() {
    const TChangeHistoryView View =
        BuildChangeHistoryView(FLogic.ModuleKestro().UIState(), ShownRelease(), GetSystemVolumeSerialNumber());
    QTableWidget* G = ui->GrdChanges;
    const QBrush Normal = G->palette().brush(QPalette::Text);
    // The loop stops at the shorter of the grid and the view, so neither is indexed out of range.
    for (int R = 0; R < G->rowCount() && R < int(View.Rows.size()); ++R) {
        const TChangeHistoryRow& Row = View.Rows[static_cast<std::size_t>(R)];
        // When the history index is invalid every row shows empty, even rows that hold data.
        const bool Show = View.IndexValid && !Row.Blank;
        const QString Texts[2] = {Show ? Q(Row.TimeText) : QString(), Show ? Q(Row.CodeText) : QString()};
        for (int C = 0; C < 2; ++C) {
            QTableWidgetItem* Item = G->item(R, C);
            if (!Item) continue;
            if (Item->text() != Texts[C]) Item->setText(Texts[C]);
            // Changes made from this PC stand out.
            const QBrush Brush = Show && Row.ThisPC ? QBrush(Qt::red) : Normal;
            if (Item->foreground() != Brush) Item->setForeground(Brush);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Commands

bool TPageWorkshop::SetInspection() {
    TModuleKestro& K = FLogic.ModuleKestro();
    if (!FLogic.AuthorizedAction() || !K.GetModuleCompatible() || !ReleaseKnows(K.Release(), KestroInspectionRelease)) {
        Dialogs().Beep(0xFFFFFFFF);
        return false;
    }
    if (!Common().WarrantyYesNoQuestion(TrQ("Save inspection settings?"))) return false;
    bool Ok = false;
    {
        TTimersStopped Stopped(FLogic, this);
        Ok = FLogic.Commands().Run([&] {
            // The action goes first; the change list is read even when it fails, because
            // GetChangesList is evaluated before the result of Set is tested.
            const bool Set = K.DoAction(doACT_APP_setNextInspection);
            return K.GetChangesList() && Set;
        });
    }
    // The bindings are refreshed after the timers run again, whatever the result.
    FLogic.ForceBindingEvents(PageName());
    return Ok;
}

// ---------------------------------------------------------------------------------------------
// IBaseView

void TPageWorkshop::PrepareControls(QObject*) {}

void TPageWorkshop::UpdateControlColors() {}

void TPageWorkshop::UpdateControlSize(QWidget*) {}

void TPageWorkshop::RetranslateUI() {
    // The items are rebuilt in the new language, and the combo binding then selects the item that
    // matches the variable again.
    FillInspectionItems();
    FLogic.RefreshComboBindings(ui->CbNextInspectionDistance);
    FLogic.ForceBindingEvents(PageName());
}

void TPageWorkshop::SetThreadOptions(bool PageActive) {
    // The change list is polled along with the page's other values while it is active.
    FLogic.Device().PollForPage(PageActive, {optGetChangesList});
}

void TPageWorkshop::UpdateCyclicValues() { FLogic.ProcessBindingEvents(PageName()); }

// Runs on the device thread too (a queued write): the module only, no widgets.
TPendingSettingsWrite TPageWorkshop::SettingsWrite() {
    // The write covers the diagnostic sections together with the change history.
    TSectionNames S = KestroDiagnosticSections();
    S.Include(snAppChanges);
    return {&FLogic.ModuleKestro(), S};
}

bool TPageWorkshop::SettingsAction(TSettingsButton Button, bool Perform) {
    // Without Perform the call only asks whether the button is available, and every button is.
    if (!Perform) return true;
    TModuleKestro& K = FLogic.ModuleKestro();
    switch (Button) {
        // Both reads happen even when the parameter read fails; the result is true only if both
        // succeed.
        case sbRead: return FLogic.Commands().Run([&] {
            // A read only reads: the inspection action would store the unsaved edits.
            const bool Ok = K.ReadDiagnosticParams(KestroDiagnosticSections());
            return K.GetChangesList() && Ok;
        });
        case sbWrite: return FLogic.WriteNow(SettingsWrite());
        case sbStandard: {
            // The injector-test section returns to standard settings; of the history section only
            // the two inspection settings go back to their defaults.
            FLogic.SetStandardSettings(TSectionNames{snAppDiagnInjsTest});
            // The change history is the controller's record: only the two settings in it reset.
            TAtomicSectionGuard Guard;
            Var(kv::InspectionTimeDistRatio).ResetDefault(true);
            Var(kv::NextInspectionDistance).ResetDefault(true);
            return true;
        }
    }
    // Any other button does nothing and reports false.
    return false;
}

void TPageWorkshop::UpdateGUIToHardware() {
    TModuleKestro& K = FLogic.ModuleKestro();
    const std::string Release = K.Release();
    // Offline, with an incompatible module or with an unknown release, nothing is restricted by
    // release.
    const bool Unrestricted = FLogic.Device().OffLine() || !K.GetModuleCompatible() || Release.empty();
    auto Gate = [&](QWidget* W, const char* Needs) {
        Common().EnableControls(W, Unrestricted || ReleaseKnows(Release, Needs), true, FromVersionHint(Needs));
    };
    Gate(ui->GbInspection, KestroInspectionRelease);
    Gate(ui->GrdChanges, KestroInspectionRelease);
    // Within an enabled group: the box needs the later release.
    if (Unrestricted || ReleaseKnows(Release, KestroInspectionRelease)) Gate(ui->ChBlockWorkOnGasAfterInspection, BlockOnGasRelease);
    // The grid is redrawn because its rows depend on the release.
    ShowChanges();
}

void TPageWorkshop::UpdateUI(bool PageActive) {
    if (!PageActive) return;
    // Copies every section the page shows, refreshes the bindings and redraws the grid, only while
    // the page is active.
    FLogic.CopySectionsFromDevState(ShownSections(), {vcopyReadOnly, vcopyWriteOnly, vcopyRefreshBindings});
    ShowChanges();
}

}  // namespace kestro
