/*
 * A live-readings dialog with two columns of per-cylinder injection-time bars (petrol and gas), an
 * RPM gauge with two averaged digital displays, four groups of value displays, and a bottom line
 * holding the connection status, the off-line box, the connect button, the driver-panel switch and
 * "CLOSE". Values arrive through the logic's read-only bindings. While the dialog is shown, a 250
 * ms timer copies the readings section of the device state and refreshes the status text and the
 * colour-driven styles. The opener must set the off-line and connect actions and the switch
 * handler before the first show. Showing then links them once, registers the view and forces one
 * binding pass. LayoutBars places the bar rows by hand; it runs on a resize of a row holder or of
 * the dialog, and on a change of the cylinder count.
 */
#include "ui/readings/dlg_readings.h"

#include <QAction>
#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "app/binding.h"
#include "app/custom.h"
#include "app/logic.h"
#include "app/translator.h"
#include "core/common/exception.h"
#include "core/common/translation.h"
#include "core/model/variable.h"
#include "core/gasecu/kestro_vars.h"
#include "ui/ctl_buttons.h"
#include "ui/readings/ctl_readings_panel.h"
#include "widgets/driver_panel_switch.h"
#include "widgets/level_bar.h"
#include "widgets/live_value.h"
#include "widgets/rpm_gauge.h"

namespace kestro {

namespace {

// Passed to GetColor so that "no colour rule" can be told apart from every real colour in 0xBBGGRR
// form, which uses only the low 24 bits.
constexpr TColor NoColor = 0xFFFFFFFFu;

QString Q(const std::string& S) { return QString::fromStdString(S); }

// Returns the variable's own colour, converted from 0xBBGGRR, or Default when GetColor answers the
// sentinel.
QColor ColorOr(TVariable& V, const QColor& Default) {
    const TColor C = V.GetColor(NoColor);
    return C == NoColor ? Default : ColorFromRef(C);
}

// A dark gradient "digital display" look with the given text colour. Callers compare a cached
// colour name before restyling, because setStyleSheet is costly.
QString DigitalStyle(const QColor& Text) {
    return QStringLiteral(
               "QLabel{background:qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 #1B232E,stop:1 #0B1016);"
               "color:%1;border:1px solid #485468;border-radius:3px;padding:1px 6px;}")
        .arg(Text.name());
}

// Sets a pixel size and boldness on a copy of the widget's font. Sizes under 6 become 6, so a
// scaled size such as int(8 * 0.7) = 5 still draws.
void SetPixels(QWidget* W, int Pixels, bool Bold) {
    QFont F = W->font();
    F.setPixelSize(std::max(6, Pixels));
    F.setBold(Bold);
    W->setFont(F);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TDlgReadings

TDlgReadings::TDlgReadings(TLogic& Logic, QWidget* Parent) : QDialog(Parent), FLogic(Logic) {
    setObjectName(QStringLiteral("DlgReadings"));
    setWindowTitle(TrQ("Live readings"));
    setSizeGripEnabled(true);
    resize(900, 560);
    // The edition's dialog colour.
    const QColor Back = Custom().PanelColor(cpDialog);
    setStyleSheet(
        QStringLiteral("#DlgReadings{background:qlineargradient(x1:0,y1:0,x2:0,y2:1,"
                       "stop:0 %1,stop:1 %2);}"
                       "QGroupBox{font-weight:bold;border:1px solid %3;border-radius:4px;"
                       "margin-top:8px;background:%4;}"
                       "QGroupBox::title{subcontrol-origin:margin;left:8px;padding:0 2px;}")
            .arg(Back.lighter(106).name(), Back.darker(106).name(), Back.darker(135).name(), Back.lighter(103).name()));

    // The top margin is 0 because the menu bar set below sits at the top of the layout.
    auto* Main = new QVBoxLayout(this);
    Main->setContentsMargins(6, 0, 6, 6);
    Main->setSpacing(6);

    auto* Menu = new QMenuBar(this);
    Menu->setObjectName(QStringLiteral("MenuReadings"));
    QMenu* Readings = Menu->addMenu(TrQ("Readings"));
    FMnuConnect = Readings->addAction(TrQ("Connect"));
    FMnuConnect->setObjectName(QStringLiteral("MnuConnect"));
    FMnuOffLine = Readings->addAction(TrQ("Off-line"));
    FMnuOffLine->setObjectName(QStringLiteral("MnuOffLine"));
    FMnuOffLine->setCheckable(true);
    Readings->addSeparator();
    FMnuClose = Readings->addAction(TrQ("Close"));
    FMnuClose->setObjectName(QStringLiteral("MnuClose"));
    // Escape goes through reject() like the other close paths, so the UI state's modified flag is
    // cleared on each of them.
    FMnuClose->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(FMnuClose, &QAction::triggered, this, [this] { reject(); });
    Main->setMenuBar(Menu);

    auto* Body = new QHBoxLayout;
    Body->setSpacing(8);
    // Headers and group captions are passed untranslated (N_) and kept in a "Text" property, so
    // RetranslateUI can translate them again from the source text.
    FPetrolColumn = BuildBarColumn(N_("Petrol injection time [ms]"), true);
    FGasColumn = BuildBarColumn(N_("Gas injection time [ms]"), false);
    // The stretch factors give each bar column 3 parts and the right side 4.
    Body->addWidget(FPetrolColumn, 3);
    Body->addWidget(FGasColumn, 3);

    auto* Right = new QVBoxLayout;
    Right->setSpacing(6);
    auto* Top = new QHBoxLayout;
    FGauge = new TRpmGauge(this);
    // The gauge exists in every case; it is bound only when the UI state has a RealRPM variable.
    // The binding sends both the integer value and the formatted text.
    if (TVariable* Rpm = Var(kv::RealRPM)) {
        TRpmGauge* Gauge = FGauge;
        Gauge->setToolTip(Q(Rpm->VarHint()));
        FLogic.BindReadOnly(*Rpm, Gauge, {}, [Gauge](const TVariableChange& C) {
            Gauge->SetValue(C.Variable->IntValue(), Q(C.Variable->Formatted()));
        });
    }
    Top->addWidget(FGauge, 1);
    auto* Avg = new QVBoxLayout;
    Avg->addStretch(1);
    // BuildDigital returns null when the variable is missing, and then no caption is added.
    // Otherwise it has already filled the FDisplays entry, whose Variable the caption code below
    // reads.
    for (TVarName Name : {kv::RealAvgTb, kv::RealAvgTg}) {
        if (QLabel* D = BuildDigital(Name)) {
            auto* Caption = new QLabel(this);
            Caption->setObjectName(QStringLiteral("LblCap_") + QString::fromLatin1(Name.Name));
            // operator[] finds the entry BuildDigital just created; it does not add a new one
            // here.
            TDisplay& Display = FDisplays[std::string(Name)];
            Display.Caption = Caption;
            TVariable* V = Display.Variable;
            Caption->setText(Q(V->VarDesc()).trimmed() + QStringLiteral(" [ms]"));
            Caption->setToolTip(Q(V->VarHint()));
            Caption->setBuddy(D);
            Avg->addWidget(Caption);
            Avg->addWidget(D);
        }
    }
    Avg->addStretch(1);
    Top->addLayout(Avg);
    Right->addLayout(Top, 3);

    auto* Groups = new QGridLayout;
    Groups->setSpacing(6);
    // A 2×2 grid: temperatures and pressures on the first row, loads and others on the second.
    // Each group may end up empty when none of its variables exist.
    Groups->addWidget(BuildGroup(N_(" Temperature [C.deg] "), {kv::RealTgas, kv::RealTred, kv::RealTempPCB}, false), 0,
                      0);
    Groups->addWidget(BuildGroup(N_(" Pressure [bar] "), {kv::RealPcol, kv::RealPsys}, false), 0, 1);
    Groups->addWidget(BuildGroup(N_(" Load [%] "), {kv::RealLoadTg, kv::RealLoadTb, kv::RealEngineLoad}, false), 1, 0);
    Groups->addWidget(BuildGroup(N_(" Others "), {kv::RealSupplyVoltage}, false), 1, 1);
    Right->addLayout(Groups, 4);
    Body->addLayout(Right, 4);
    Main->addLayout(Body, 1);

    // The bottom line: connection state and commands, the switch, and "CLOSE".
    auto* Bottom = new QHBoxLayout;
    FStatusLabel = new QLabel(this);
    FStatusLabel->setObjectName(QStringLiteral("LblStatus"));
    FStatusLabel->setMinimumWidth(150);
    FStatusLabel->setAlignment(Qt::AlignCenter);
    SetPixels(FStatusLabel, 15, true);
    Bottom->addWidget(FStatusLabel);
    FOffLineBox = new QCheckBox(TrQ("Off-line"), this);
    FOffLineBox->setObjectName(QStringLiteral("ChkOffLine"));
    FOffLineBox->setCheckable(true);
    Bottom->addWidget(FOffLineBox);
    FConnectButton = new QPushButton(TrQ("Connect [Ctrl+R]"), this);
    FConnectButton->setObjectName(QStringLiteral("BtnConnect"));
    Bottom->addWidget(FConnectButton);
    Bottom->addStretch(1);
    // The switch follows the Gas ECU's panel outputs. A mouse-down is forwarded to
    // FPanelSwitchMouseDown, which setVisible requires before the first show.
    FSwitch = new TDriverPanelSwitch(this);
    BindDriverPanelSwitch(*FSwitch, FLogic);
    FSwitch->OnMouseDown = [this](bool Hard) {
        if (FPanelSwitchMouseDown) FPanelSwitchMouseDown(Hard);
    };
    FSwitch->setMinimumSize(110, 40);
    Bottom->addWidget(FSwitch);
    Bottom->addStretch(1);
    FCloseButton = new QPushButton(TrQ("CLOSE"), this);
    FCloseButton->setObjectName(QStringLiteral("BtnClose"));
    FCloseButton->setMinimumWidth(100);
    FCloseButton->setAutoDefault(false);
    connect(FCloseButton, &QPushButton::clicked, this, [this] { reject(); });
    Bottom->addWidget(FCloseButton);
    Main->addLayout(Bottom);

    // The cylinder count is bound with the petrol column as its control. Counts below 1 are
    // ignored, larger ones are clipped to KestroMaxCylinders, and the bars are laid out again only
    // when the count actually changes.
    if (TVariable* Count = Var(kv::ConfigCylindersCount)) {
        auto* Holder = FPetrolColumn;
        FLogic.BindReadOnly(*Count, Holder, {}, [this](const TVariableChange& C) {
            // During a connection start the count may still be the default one.
            if (FLogic.Device().Connecting()) return;
            const int N = C.Variable->IntValue();
            if (N >= 1 && N != FCylinders) {
                FCylinders = std::min(N, KestroMaxCylinders);
                LayoutBars();
            }
        });
    }

    // The timer is only created here; setVisible starts it on show and stops it on hide.
    FCyclic = new QTimer(this);
    FCyclic->setInterval(250);
    connect(FCyclic, &QTimer::timeout, this, [this] {
        UpdateUI(true);
        UpdateCyclicValues();
    });
    // Fills the status label before the first show, so it is never blank.
    UpdateCyclicValues();
    // The dialog retranslates its own texts in RetranslateUI, so the program's translator is kept
    // away from them.
    KeepOwnTexts(this);
}

TDlgReadings::~TDlgReadings() {
    // Undoes the view registration made in setVisible, then the bindings held by the logic for
    // this dialog.
    FLogic.UnregisterView(this);
    FLogic.UnbindControls(this);
}

// Returns null when the UI state has no variable of that name. Every builder skips that part
// instead of failing.
TVariable* TDlgReadings::Var(std::string_view Name) const { return FLogic.UIState().VariableByName(Name); }

// Builds one column: a header and a "Rows" holder whose bars and captions have no layout.
// LayoutBars places them on the holder's resize. All KestroMaxCylinders rows are created, and rows
// above the current count are hidden.
QWidget* TDlgReadings::BuildBarColumn(const char* Header, bool Petrol) {
    auto* Box = new QWidget(this);
    Box->setObjectName(Petrol ? QStringLiteral("PnlPetrol") : QStringLiteral("PnlGas"));
    Box->setMinimumWidth(150);
    auto* HeaderLabel = new QLabel(Box);
    HeaderLabel->setObjectName(Petrol ? QStringLiteral("LblPetrolHeader") : QStringLiteral("LblGasHeader"));
    HeaderLabel->setProperty("Text", QString::fromUtf8(Header));
    HeaderLabel->setText(TrQ(Header));
    HeaderLabel->setAlignment(Qt::AlignCenter);
    HeaderLabel->setWordWrap(true);
    SetPixels(HeaderLabel, 13, true);
    FHeaders.push_back(HeaderLabel);
    auto* Rows = new QWidget(Box);
    Rows->setObjectName(Petrol ? QStringLiteral("PnlPetrolRows") : QStringLiteral("PnlGasRows"));
    // The dialog filters the holder's Resize events to place the rows (see eventFilter).
    Rows->installEventFilter(this);
    auto* Layout = new QVBoxLayout(Box);
    Layout->setContentsMargins(0, 6, 0, 0);
    Layout->addWidget(HeaderLabel);
    Layout->addWidget(Rows, 1);
    const QColor Chunk = Petrol ? QColor(0xE8, 0x20, 0x20) : QColor(0x10, 0xC0, 0x30);
    for (int N = 1; N <= KestroMaxCylinders; ++N) {
        auto* Caption = new QLabel(QStringLiteral("%1%2:").arg(Petrol ? "Tb" : "Tg").arg(N), Rows);
        Caption->setObjectName(QStringLiteral("Lbl%1%2").arg(Petrol ? "Tb" : "Tg").arg(N));
        Caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto* Bar = new TLevelBar(Rows);
        Bar->setObjectName(QStringLiteral("Bar%1%2").arg(Petrol ? "Tb" : "Tg").arg(N));
        Bar->setRange(0, 500);  // 50 ms in tenths
        Bar->setValue(0);
        Bar->setFormat(QStringLiteral("0.0"));
        Bar->SetLook(TLevelBar::Trough(Chunk));
        (Petrol ? FPetrolBars : FGasBars)[static_cast<std::size_t>(N - 1)] = Bar;
        (Petrol ? FPetrolCaptions : FGasCaptions)[static_cast<std::size_t>(N - 1)] = Caption;
        Caption->setBuddy(Bar);
        // The per-cylinder variable name comes from the cylinder number. Rows without a variable
        // keep the value 0 and the text "0.0".
        if (TVariable* V = Var((Petrol ? kv::RealTimePetrol : kv::RealTimeLPG)(N))) {
            BindBar(Bar, *V);
            Caption->setToolTip(Q(V->VarHint()));
        }
    }
    return Box;
}

void TDlgReadings::BindBar(QProgressBar* Bar, TVariable& Variable) {
    Bar->setToolTip(Q(Variable.VarHint()));
    // The bar value is the time in milliseconds clamped to 0..50, times 10, rounded. The text is
    // unclamped with one decimal. Example: 12.34 ms gives 123 and "12.3"; 63 ms gives a full bar,
    // 500, with "63.0".
    FLogic.BindReadOnly(Variable, Bar, {}, [Bar](const TVariableChange& C) {
        const double Ms = C.Variable->DoubleValue();
        SetProgressValue(*Bar, static_cast<int>(std::lround(std::clamp(Ms, 0.0, 50.0) * 10)),
                         QString::number(Ms, 'f', 1));
    });
}

QLabel* TDlgReadings::BuildDigital(TVarName Variable) {
    TVariable* V = Var(Variable);
    // Creates nothing and returns null when the variable is missing, so the caller adds no
    // caption.
    if (!V) return nullptr;
    auto* D = new QLabel(QStringLiteral("---"), this);
    D->setObjectName(QStringLiteral("Dsp_") + QString::fromLatin1(Variable.Name));
    D->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    D->setStyleSheet(DigitalStyle(QColor(0x5C, 0xFF, 0x7A)));
    // A monospaced family keeps the changing digits from shifting the right-aligned text.
    D->setFont(QFont(QStringLiteral("DejaVu Sans Mono")));
    SetPixels(D, 24, true);
    D->setMinimumWidth(110);
    D->setToolTip(Q(V->VarHint()));
    FLogic.BindReadOnly(*V, D, {}, [D](const TVariableChange& C) { D->setText(Q(C.Variable->Formatted())); });
    TDisplay& Display = FDisplays[std::string(Variable)];
    Display.Value = D;
    Display.Variable = V;
    return D;
}

QWidget* TDlgReadings::BuildGroup(const char* Caption, const std::vector<TVarName>& Variables, bool) {
    auto* Box = new QGroupBox(TrQ(Caption), this);
    // The object name is "Grp" plus the caption's first word. Example: " Temperature [C.deg] " is
    // simplified, cut at the first space, and gives "GrpTemperature".
    Box->setObjectName(QStringLiteral("Grp") + QString::fromUtf8(Caption).simplified().section(' ', 0, 0));
    Box->setProperty("Text", QString::fromUtf8(Caption));
    auto* Grid = new QGridLayout(Box);
    Grid->setContentsMargins(8, 12, 8, 6);
    Grid->setHorizontalSpacing(6);
    Grid->setVerticalSpacing(4);
    // Only these rows take the variable's colour rule in UpdateCyclicValues. The others keep a
    // fixed grey-blue shape and yellow digits.
    static constexpr TVarName ColouredNames[] = {kv::RealTred,          kv::RealTgas, kv::RealTempPCB,
                                                 kv::RealSupplyVoltage, kv::RealPsys, kv::RealPcol};
    int Row = 0;
    // Missing variables are skipped without leaving an empty row, because Row advances only for
    // added rows.
    for (TVarName Name : Variables) {
        TVariable* V = Var(Name);
        if (!V) continue;
        TDisplay& Display = FDisplays[std::string(Name)];
        Display.Variable = V;
        Display.Coloured = std::ranges::find(ColouredNames, Name) != std::end(ColouredNames);
        auto* Shape = new QFrame(Box);
        Shape->setObjectName(QStringLiteral("Shp_") + QString::fromLatin1(Name.Name));
        Shape->setFixedSize(12, 12);
        Shape->setToolTip(Q(V->VarHint()));
        Display.Shape = Shape;
        auto* Label = new QLabel(Q(V->VarDesc()).trimmed(), Box);
        Label->setObjectName(QStringLiteral("LblCap_") + QString::fromLatin1(Name.Name));
        Label->setToolTip(Q(V->VarHint()));
        Display.Caption = Label;
        auto* Value = new QLabel(QStringLiteral("---"), Box);
        Value->setObjectName(QStringLiteral("Dsp_") + QString::fromLatin1(Name.Name));
        Value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        Value->setFont(QFont(QStringLiteral("DejaVu Sans Mono")));
        SetPixels(Value, 20, true);
        Value->setMinimumWidth(90);
        Value->setToolTip(Q(V->VarHint()));
        Value->setStyleSheet(DigitalStyle(QColor(0xFF, 0xFF, 0x00)));
        Display.Value = Value;
        Label->setBuddy(Value);
        FLogic.BindReadOnly(*V, Value, {},
                            [Value](const TVariableChange& C) { Value->setText(Q(C.Variable->Formatted())); });
        const QString Unit = Q(V->VarUnit());
        auto* UnitLabel = new QLabel(Unit, Box);
        UnitLabel->setObjectName(QStringLiteral("LblU_") + QString::fromLatin1(Name.Name));
        Grid->addWidget(Shape, Row, 0);
        Grid->addWidget(Label, Row, 1);
        Grid->addWidget(Value, Row, 2);
        Grid->addWidget(UnitLabel, Row, 3);
        ++Row;
    }
    Grid->setColumnStretch(2, 1);
    FGroups.push_back(Box);
    return Box;
}

QLabel* TDlgReadings::Display(const std::string& VarName) const {
    auto It = FDisplays.find(VarName);
    // Both lookups answer null for names that were never built.
    return It == FDisplays.end() ? nullptr : It->second.Value.data();
}

QFrame* TDlgReadings::Shape(const std::string& VarName) const {
    auto It = FDisplays.find(VarName);
    return It == FDisplays.end() ? nullptr : It->second.Shape.data();
}

// Splits Height-1 pixels among Count rows, where Row is 1-based and each row shares its edge pixel
// with the next. Example: Height 401, Count 4 gives row 1 at top 0 with height 101 and row 2 at
// top 100 with height 101. Row 4 ends at pixel 400. A count below 1 is treated as 1.
TDlgReadings::TRowPlace TDlgReadings::RowPlace(int Height, int Count, int Row) {
    if (Count < 1) Count = 1;
    TRowPlace P;
    P.Top = (Height - 1) * (Row - 1) / Count;
    P.Height = Row * (Height - 1) / Count - P.Top + 1;
    return P;
}

// The per-row height less 10 becomes B, then the font grows by one pixel for every 4 of B above
// 14. Example: Height 402, Count 4 gives B 90 and font 33, which LayoutBars clamps to 26. Height
// 202, Count 8 gives B 15 and font 14.
int TDlgReadings::BarFontSize(int Height, int Count) {
    if (Count < 1) Count = 1;
    const int B = (Height - 2) / Count - 10;
    return (B - 14) / 4 + 14;
}

void TDlgReadings::LayoutBars() {
    for (bool Petrol : {true, false}) {
        // The holders are found by object name, so renaming "PnlPetrolRows" or "PnlGasRows" stops
        // the layout of that column.
        QWidget* Column =
            (Petrol ? FPetrolColumn : FGasColumn)
                ->findChild<QWidget*>(Petrol ? QStringLiteral("PnlPetrolRows") : QStringLiteral("PnlGasRows"));
        if (!Column) continue;
        const int H = Column->height();
        const int W = Column->width();
        const int Font = std::clamp(BarFontSize(H, FCylinders), 8, 26);
        // The captions take 2.5 font widths, for example 50 px at font 20. The bar starts 4 px to
        // the right of the caption.
        const int CaptionWidth = Font * 5 / 2;
        for (int N = 1; N <= KestroMaxCylinders; ++N) {
            QProgressBar* Bar = (Petrol ? FPetrolBars : FGasBars)[static_cast<std::size_t>(N - 1)];
            QLabel* Caption = (Petrol ? FPetrolCaptions : FGasCaptions)[static_cast<std::size_t>(N - 1)];
            const bool Shown = N <= FCylinders;
            Bar->setVisible(Shown);
            Caption->setVisible(Shown);
            if (!Shown) continue;
            const TRowPlace P = RowPlace(H, FCylinders, N);
            // A little air between the rows.
            const int Gap = std::min(6, P.Height / 6);
            Caption->setGeometry(0, P.Top, CaptionWidth, P.Height);
            // The bar is at least 10 px wide even when the holder is narrower than its caption.
            Bar->setGeometry(CaptionWidth + 4, P.Top + Gap, std::max(10, W - CaptionWidth - 4), P.Height - 2 * Gap);
            SetPixels(Caption, Font, true);
            SetPixels(Bar, Font, true);
        }
    }
}

void TDlgReadings::resizeEvent(QResizeEvent* Event) {
    QDialog::resizeEvent(Event);
    // Rescales the fonts to the new height, then places the bars again.
    UpdateControlSize(nullptr);
}

bool TDlgReadings::eventFilter(QObject* Watched, QEvent* Event) {
    // The bar rows are placed by the dialog, not by a layout.
    if (Event->type() == QEvent::Resize && Watched->objectName().endsWith(QLatin1String("Rows"))) LayoutBars();
    return QDialog::eventFilter(Watched, Event);
}

void TDlgReadings::LinkActions() {
    // Runs only once, on the first show. Repeated connections would trigger the source action
    // several times per click.
    if (FLinked) return;
    FLinked = true;
    AttachButtonToAction(FOffLineBox, FActDeviceOffLine);
    AttachButtonToAction(FConnectButton, FActDeviceConnect);
    // A menu item follows its source's enabled and checked state. Triggering the item triggers the
    // source, whose toggled/changed signals then set the item's check back to the source's state.
    auto Mirror = [](QAction* Item, QAction* Source) {
        auto Follow = [Item, Source] {
            Item->setEnabled(Source->isEnabled());
            Item->setChecked(Source->isChecked());
        };
        Follow();
        QObject::connect(Source, &QAction::changed, Item, Follow);
        QObject::connect(Source, &QAction::toggled, Item, Follow);
        QObject::connect(Item, &QAction::triggered, Source, [Source] { Source->trigger(); });
    };
    Mirror(FMnuConnect, FActDeviceConnect);
    Mirror(FMnuOffLine, FActDeviceOffLine);
}

void TDlgReadings::setVisible(bool Visible) {
    // Only the hidden-to-shown step prepares the view. Showing an already visible dialog only
    // reaches the base call.
    if (Visible && !isVisible()) {
        // Programming faults of the opener.
        if (!FActDeviceOffLine) throw Exception("TDlgReadings.ActDeviceOffLine cannot be nil");
        if (!FActDeviceConnect) throw Exception("TDlgReadings.ActDeviceConnect cannot be nil");
        if (!FPanelSwitchMouseDown) throw Exception("TDlgReadings.PanelSwitchMouseDown cannot be nil");
        LinkActions();
        FLogic.RegisterView(this);
        UpdateUI(true);
        // Every child object is passed, so each bound control receives its current value once,
        // before the timer's first tick.
        std::vector<QObject*> Controls;
        for (QObject* O : findChildren<QObject*>()) Controls.push_back(O);
        FLogic.ForceBindingEvent(Controls);
        UpdateCyclicValues();
        FCyclic->start();
    } else if (!Visible) {
        FCyclic->stop();
    }
    QDialog::setVisible(Visible);
    // The sizes are read after the base call, when the dialog has its real geometry.
    if (Visible) UpdateControlSize(nullptr);
}

void TDlgReadings::reject() {
    // The escape shortcut, the menu's "Close" and "CLOSE" all end here, clearing the UI state's
    // modified flag before the dialog closes.
    FLogic.UIState().SetModified(false);
    QDialog::reject();
}

void TDlgReadings::PrepareControls(QObject*) { LayoutBars(); }

void TDlgReadings::UpdateControlColors() {}

void TDlgReadings::UpdateControlSize(QWidget*) {
    // Fonts follow the dialog's height.
    const double Ratio = std::clamp(height() / 560.0, 0.7, 2.0);
    for (QLabel* H : FHeaders) SetPixels(H, int(13 * Ratio), true);
    for (auto& [Name, D] : FDisplays)
        if (D.Value) SetPixels(D.Value, int((Name == kv::RealAvgTb || Name == kv::RealAvgTg ? 24 : 20) * Ratio), true);
    SetPixels(FStatusLabel, int(15 * Ratio), true);
    LayoutBars();
}

void TDlgReadings::RetranslateUI() {
    setWindowTitle(TrQ("Live readings"));
    // The "Text" properties hold the source texts, so this works for any number of language
    // changes.
    for (QLabel* H : FHeaders) H->setText(TrQ(H->property("Text").toString()));
    for (QWidget* G : FGroups)
        if (auto* Box = qobject_cast<QGroupBox*>(G)) Box->setTitle(TrQ(Box->property("Text").toString()));
    FCloseButton->setText(TrQ("CLOSE"));
    FMnuClose->setText(TrQ("Close"));
    FMnuConnect->setText(TrQ("Connect"));
    FMnuOffLine->setText(TrQ("Off-line"));
    FGauge->setAccessibleName(TrQ("RPM [r/min]"));
    FSwitch->RetranslateUI();
    // The status texts are translated only inside UpdateCyclicValues, so it is called here to
    // refresh them.
    UpdateCyclicValues();
}

void TDlgReadings::UpdateCyclicValues() {
    TDeviceLink& M = FLogic.Device();
    QString Text;
    std::uint32_t Color;
    // The checks run in order of priority: off-line beats connected, then bootloader mode, then
    // polling, then disconnected. The colours are in the 0xBBGGRR form of ColorFromRef; 0x00FFFF
    // is yellow.
    if (M.OffLine()) {
        Text = TrQ("OFF-LINE");
        Color = 0x0000FF;
    } else if (M.Connected()) {
        Text = TrQ("Connected");
        Color = 0x008000;
    } else if (M.BootloaderMode()) {
        Text = TrQ("Bootloader");
        Color = 0x00FFFF;
    } else if (M.Polling()) {
        Text = TrQ("Connecting...");
        Color = 0xFF0000;
    } else {
        Text = TrQ("Disconnected");
        Color = 0x0000FF;
    }
    FStatusLabel->setText(Text);
    const QColor C = ColorFromRef(Color);
    // Light backgrounds, with lightness above 150 (such as yellow), get dark text; darker ones get
    // white text.
    const QColor TextColor = C.lightness() > 150 ? QColor(0x20, 0x20, 0x20) : QColor(Qt::white);
    FStatusLabel->setStyleSheet(QStringLiteral("QLabel{background:%1;color:%2;border-radius:4px;padding:3px 8px;}")
                                    .arg(C.name(), TextColor.name()));

    // Colour rules may ask the device manager: read them here, outside the bindings.
    if (TVariable* Rpm = Var(kv::RealRPM)) FGauge->SetInnerColor(ColorOr(*Rpm, Qt::white));
    const QColor Yellow = ColorFromRef(0x00FFFF);
    for (auto& [Name, D] : FDisplays) {
        if (!D.Variable || !D.Shape) continue;
        // Coloured rows take the variable's colour for the shape, with yellow as the fallback.
        // Other rows keep a fixed grey-blue.
        const QColor Shape = D.Coloured ? ColorOr(*D.Variable, Yellow) : QColor(0x9A, 0xA8, 0xBC);
        // The "ColorName" property caches the colour already applied, so the style sheet is
        // rebuilt only on a change.
        if (D.Shape->property("ColorName").toString() != Shape.name()) {
            D.Shape->setProperty("ColorName", Shape.name());
            D.Shape->setStyleSheet(
                QStringLiteral("QFrame{background:%1;border:1px solid #404850;border-radius:3px;}").arg(Shape.name()));
        }
        if (!D.Coloured || !D.Value) continue;
        // Restyling is costly: only when the colour changes.
        const QString Wanted = ColorOr(*D.Variable, Yellow).name();
        if (D.Value->property("ColorName").toString() == Wanted) continue;
        D.Value->setProperty("ColorName", Wanted);
        D.Value->setStyleSheet(DigitalStyle(QColor(Wanted)));
    }
}

void TDlgReadings::UpdateUI(bool PageActive) {
    // Only when PageActive is true does this copy the readings section of the device state into
    // the UI state, for read-only and write-only variables. The timer and setVisible both pass
    // true.
    if (PageActive) FLogic.CopyFromDevState(snAppReadings, {vcopyReadOnly, vcopyWriteOnly});
}

}  // namespace kestro
