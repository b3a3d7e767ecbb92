/*
 * Shows a data recording as a chart with a side panel of value slots. TCtlRecorderPanel owns the
 * slot widgets and binds each slot to a recorded channel. Channels are matched by name rather than
 * by index, because the channel list of one recorder set can differ from another's.
 * TCtlRecorderView lays out the scale, chart, time line and scroll bar, follows the recorder
 * through RefreshView and paints from the recorder's buffer while holding a TReadAccess. With zoom
 * off each sample takes one pixel column; zoomed out, the whole recording is squeezed into the
 * chart width using a cached min/max per column. PrepareValuesPanel must run before painting,
 * since the painters read the slots it fills.
 */
#include "ui/recorder/ctl_recorder_view.h"

#include <QAction>
#include <QCheckBox>
#include <QDateTime>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTimeZone>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <map>

#include "app/dialogs.h"
#include "app/logic.h"
#include "core/obd/obd_module.h"
#include "app/translator.h"
#include "core/common/format.h"
#include "core/common/translation.h"
#include "widgets/rec_chart.h"

namespace kestro {

namespace {

// Pixel tolerance for grabbing the review cursor: a press within 2 columns of it starts a drag,
// and a press farther away moves the cursor there.
constexpr int GrabDistance = 2;
// StateColor marks sample columns whose first channel rounds to 5; BlockColor marks the first
// column of each recorder block after position 0.
const QColor StateColor(221, 255, 221);
const QColor BlockColor(192, 192, 192);
const QColor GridColor(32, 32, 32);
const QColor PositionColor(128, 128, 128);
const QColor CursorColor(0, 0, 255);
// Fill of the values panel; it only shows because the panel has autoFillBackground set.
const QColor ValueBackground(175, 210, 255);

QString Q(const std::string& S) { return QString::fromStdString(S); }

// Trims through QString, so whitespace is whatever Qt counts as whitespace; used for categories
// and descriptions.
std::string Trimmed(const std::string& S) { return Q(S).trimmed().toStdString(); }

// A record without a source gets an empty name, which ChannelIndex never matches.
std::string ChannelName(const TVariableRec& Rec) { return Rec.Source ? Rec.Source->Name() : std::string(); }

// The channel of that name in List, searched from the last one; -1 when none.
int ChannelIndex(const TVariableRecList& List, const std::string& Name) {
    // An empty name is never matched, so two sourceless records cannot pair up; searching from the
    // end returns the last of any duplicate names.
    if (Name.empty()) return -1;
    for (int I = List.Count() - 1; I >= 0; --I)
        if (ChannelName(List[I]) == Name) return I;
    return -1;
}

// A slot is plotted only with a visible sourced record and a non-empty range; ValueY divides by
// RangeMax - RangeMin.
bool Drawn(const TRecorderValueInfo& Slot) {
    return Slot.ARec && Slot.ARec->Source && Slot.ARec->Visible && Slot.ARec->RangeMax != Slot.ARec->RangeMin;
}

// Band B of the four (two slots each): its top and bottom rows.
void Band(int B, int H, int& Top, int& Bottom) {
    // Four equal bands fill rows 1 to H-1, and slots 0/1, 2/3, ... share a band (Band(I / 2,
    // ...)). With H = 102: band 0 spans rows 1..26 and band 3 spans rows 76..101.
    Top = B * (H - 2) / 4 + 1;
    Bottom = (H - 2) * (B + 1) / 4 + 1;
}

// The row of Value in a band. Values outside the range are drawn outside the band, but a value
// read from a file may be anything: it is held a few heights away before it becomes a pixel.
bool ValueY(double Value, const TVariableRec& Rec, int Top, int Bottom, int H, int& Y) {
    // RangeMin maps to Bottom and RangeMax to Top. With range 0..100 and band 1..26, the value 50
    // gives 26 - 50 * 25 / 100 = 13.5, which lround turns into 14. A NaN value yields NaN and the
    // point is dropped.
    const double Yd = Bottom - (Value - Rec.RangeMin) * (Bottom - Top) / (Rec.RangeMax - Rec.RangeMin);
    if (std::isnan(Yd)) return false;
    // With H = 100 the row is held within -404..504, so even an infinite value converts to an int
    // in range.
    Y = static_cast<int>(std::lround(std::clamp(Yd, -4.0 * H - 4, 5.0 * H + 4)));
    return true;
}

// Negative spans show as 00:00:00. Hours do not wrap: 90,000,000 ms gives "25:00:00", and more
// than two hour digits widen the field.
QString HhMmSs(std::int64_t Ms) {
    if (Ms < 0) Ms = 0;
    const std::int64_t S = Ms / 1000;
    return QString("%1:%2:%3")
        .arg(S / 3600, 2, 10, QChar('0'))
        .arg(S / 60 % 60, 2, 10, QChar('0'))
        .arg(S % 60, 2, 10, QChar('0'));
}

// Recorded times are read as milliseconds since the epoch in UTC, so the date and clock shown are
// UTC, not local time.
QDateTime WallTime(TRecTime T) { return QDateTime::fromMSecsSinceEpoch(T, QTimeZone::utc()); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// The slots

TCtlRecorderPanel::TCtlRecorderPanel(TDataRecorder& Recorder, TLogic* Logic, QWidget* Parent)
    : QObject(Parent), FRecorder(Recorder), FLogic(Logic), FPanel(new QWidget(Parent)) {
    // The values panel is parented to the Parent widget; the grid gets one row per slot in
    // PrepareValuesPanel.
    FPanel->setObjectName("PnlValues_Rec");
    auto* Grid = new QGridLayout(FPanel);
    Grid->setObjectName("ValuesGrid");
    Grid->setContentsMargins(0, 0, 0, 0);
    Grid->setSpacing(2);
    // Without auto-fill the Window colour set below would not be painted.
    FPanel->setAutoFillBackground(true);
    QPalette Pal = FPanel->palette();
    Pal.setColor(QPalette::Window, ValueBackground);
    FPanel->setPalette(Pal);
}

void TCtlRecorderPanel::SetVariablesType(int Value) {
    // 0 means unset, so a second call throws unless the first call passed 0.
    if (FVariablesType != 0) throw Exception("Programming error - VariablesType can be set only once");
    FVariablesType = Value;
}

TVariableRecList TCtlRecorderPanel::Channels() const {
    // Any type other than RecorderAllVariables, including the unset 0, selects the current
    // variables.
    if (FVariablesType == RecorderAllVariables) return FRecorder.AllVariables();
    return FRecorder.CurrentVariables();
}

// The UI state's variable of the same name supplies description, unit, hint and display format.
// The record's own source is the fallback, so the result is null only for a sourceless record.
TVariable* TCtlRecorderPanel::UiVariable(const TVariableRec& Rec) const {
    if (!Rec.Source) return nullptr;
    if (FLogic)
        if (TVariable* V = FLogic->UIState().VariableByName(Rec.Source->Name())) return V;
    return Rec.Source;
}

// Reads and clears the flag in one step, so each RequireRefresh causes exactly one retranslate in
// RefreshView.
bool TCtlRecorderPanel::RefreshRequired() { return std::exchange(FRefreshRequired, false); }

void TCtlRecorderPanel::PrepareValuesPanel(int PanelCount) {
    auto* Grid = static_cast<QGridLayout*>(FPanel->layout());
    while (GetValuesCount() > PanelCount) {
        // Deleting the slot panel also deletes its child widgets (title row, marker, button, value
        // label).
        delete FValueLabels.back().APanel;
        FValueLabels.pop_back();
    }
    FValueLabels.resize(static_cast<std::size_t>(PanelCount));
    for (int I = 0; I < PanelCount; ++I) {
        TRecorderValueInfo& S = Slot(I);
        if (!S.APanel) {
            const QString N = QString::number(I);
            S.APanel = new QWidget(FPanel);
            S.APanel->setObjectName("PnlValue_Rec" + N);
            auto* Lay = new QVBoxLayout(S.APanel);
            Lay->setContentsMargins(2, 1, 2, 1);
            Lay->setSpacing(0);
            S.BPanel = new QWidget(S.APanel);
            S.BPanel->setObjectName("PnlDesc_Rec" + N);
            S.BPanel->setFixedHeight(17);
            auto* Title = new QHBoxLayout(S.BPanel);
            Title->setContentsMargins(0, 0, 0, 0);
            Title->setSpacing(2);
            S.ImgMarker = new QLabel(S.BPanel);
            S.ImgMarker->setObjectName("ImgMarker_Rec" + N);
            S.ImgMarker->setFixedSize(10, 10);
            S.ImgMarker->setAutoFillBackground(true);
            S.ImgMarker->setCursor(Qt::PointingHandCursor);
            // Presses on the marker are caught in eventFilter and open the channel menu.
            S.ImgMarker->installEventFilter(this);
            S.BDesc = new QToolButton(S.BPanel);
            S.BDesc->setObjectName("SpBValueDesc_Rec" + N);
            S.BDesc->setAutoRaise(true);
            // The tag is one-based: slot 0 carries 1.
            S.BDesc->setProperty("tag", I + 1);
            S.BDesc->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            // The lambda looks the slot up by index at click time instead of capturing a
            // reference, because resizing FValueLabels may move the slots.
            connect(S.BDesc, &QToolButton::clicked, this, [this, I] { ShowChannelMenu(I, Slot(I).BDesc); });
            Title->addWidget(S.ImgMarker);
            Title->addWidget(S.BDesc, 1);
            S.AValue = new QLabel(S.APanel);
            S.AValue->setObjectName("PnlValueDesc_Rec" + N);
            S.AValue->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
            QFont F = S.AValue->font();
            F.setBold(true);
            F.setPointSize(F.pointSize() + 4);
            S.AValue->setFont(F);
            Lay->addWidget(S.BPanel);
            Lay->addWidget(S.AValue, 1);
            Grid->addWidget(S.APanel, I, 0);
        }
        // Existing slots are unbound too, so a shrunk or changed channel list leaves no stale
        // binding.
        S.AIndex = -1;
        S.ARec.reset();
    }
    const TVariableRecList List = Channels();
    int SlotIdx = 0;
    // SlotIdx advances only when the channel was taken; hidden channels are skipped without using
    // up a slot.
    for (int V = 0; V < List.Count() && SlotIdx < PanelCount; ++V)
        if (SelectVariableForChannel(SlotIdx, V)) ++SlotIdx;
}

// ChannelIdx here is the slot index: a colour set through SetPanelColors wins. Otherwise the
// record's colour is split as low byte red, next byte green, third byte blue, so 0x0000FF gives
// pure red.
QColor TCtlRecorderPanel::SelectVariableColor(int ChannelIdx, const TVariableRec& Rec) const {
    if (ChannelIdx >= 0 && ChannelIdx < static_cast<int>(FColors.size())) return FColors[ChannelIdx];
    // Blue in the high byte, red in the low one.
    return QColor(Rec.Color & 0xFF, Rec.Color >> 8 & 0xFF, Rec.Color >> 16 & 0xFF);
}

// ChannelIdx is the slot and VariableIdx indexes Channels(). Out-of-range or hidden entries are
// refused and the slot keeps its binding. On success the record and its index are stored, and the
// value text and marker are recoloured; titles change only on the next RetranslateUI.
bool TCtlRecorderPanel::SelectVariableForChannel(int ChannelIdx, int VariableIdx) {
    if (ChannelIdx < 0 || ChannelIdx >= GetValuesCount()) return false;
    const TVariableRecList List = Channels();
    if (VariableIdx < 0 || VariableIdx >= List.Count() || !List[VariableIdx].Visible) return false;
    TRecorderValueInfo& S = Slot(ChannelIdx);
    S.ARec = List[VariableIdx];
    S.AIndex = VariableIdx;
    const QColor C = SelectVariableColor(ChannelIdx, *S.ARec);
    QPalette Pal = S.AValue->palette();
    Pal.setColor(QPalette::WindowText, C);
    S.AValue->setPalette(Pal);
    QPalette MPal = S.ImgMarker->palette();
    MPal.setColor(QPalette::Window, C);
    S.ImgMarker->setPalette(MPal);
    return true;
}

// Slots with no record, or none resolvable to a variable, show "---" with the value hidden. Others
// show "description  [unit]". Their tooltip is the title plus the translated hint, or the bare
// description when there is no hint.
void TCtlRecorderPanel::RetranslateUI() {
    for (TRecorderValueInfo& S : FValueLabels) {
        TVariable* V = S.ARec ? UiVariable(*S.ARec) : nullptr;
        if (!V) {
            S.BDesc->setText(QStringLiteral("---"));
            S.AValue->setText(QStringLiteral("---"));
            S.AValue->hide();
            S.APanel->setToolTip({});
            S.BDesc->setToolTip({});
            S.AValue->setToolTip({});
            continue;
        }
        // The description is trimmed before translation, so padded descriptions still match their
        // translation keys.
        const QString Desc = TrQ(Q(Trimmed(V->VarDesc())));
        QString Title = Desc;
        if (!V->VarUnit().empty()) Title = QString("%1  [%2]").arg(Desc, Q(V->VarUnit()));
        S.BDesc->setText(Title);
        QString Hint = Desc;
        if (!V->VarHint().empty()) Hint = Title + "\n" + TrQ(Q(V->VarHint()));
        S.APanel->setToolTip(Hint);
        S.BDesc->setToolTip(Hint);
        S.AValue->setToolTip(Hint);
        S.AValue->show();
    }
    // Every marker gets the tooltip, bound or not.
    for (TRecorderValueInfo& S : FValueLabels) S.ImgMarker->setToolTip(TrQ("Click to select parameter"));
}

// Deleting the previous menu first keeps at most one channel menu alive. It is parented to the
// panel, so it also goes when the panel goes.
QMenu* TCtlRecorderPanel::BuildChannelMenu(int SlotIdx) {
    delete FMenu;
    auto* Menu = new QMenu(FPanel);
    FMenu = Menu;
    const TVariableRecList List = Channels();
    const int Current = Slot(SlotIdx).AIndex;
    std::map<QString, QMenu*> Subs;
    int Checked = -1;
    // OBD channels count as available when there is a logic object and either the device reports
    // OffLine or the OBD module is connected.
    const bool ObdAvailable = FLogic && (FLogic->Device().OffLine() || FLogic->ModuleOBD().Connected());
    bool ObdNoticeShown = false;
    for (int I = 0; I < List.Count(); ++I) {
        const TVariableRec& R = List[I];
        // Hidden, permanent and sourceless records never appear in the menu.
        if (!R.Source || !R.Visible || R.Permanent) continue;
        if (FLogic && !FLogic->Device().Recordable(*R.Source)) continue;
        const std::string Cat = Trimmed(R.Category);
        QMenu* Target = Menu;
        if (!Cat.empty()) {
            const QString Caption = TrQ(Q(Cat));
            // Submenus are keyed by translated caption, so categories that translate to the same
            // text share one submenu, created on first use.
            auto& Sub = Subs[Caption];
            if (!Sub) Sub = Menu->addMenu(Caption);
            Target = Sub;
        }
        // The OBD submenu is still created above, so the notice lands inside it; ObdNoticeShown
        // keeps it to a single entry however many OBD channels there are.
        if (Cat == "OBD" && !ObdAvailable) {
            // Without a connection to the car: one notice instead of the channels.
            if (!ObdNoticeShown) Target->addAction("(" + TrQ("No connection with OBD") + ")")->setEnabled(false);
            ObdNoticeShown = true;
            continue;
        }
        TVariable* V = UiVariable(R);
        QAction* A = Target->addAction(TrQ(Q(V ? V->VarDesc() : R.Source->Name())));
        A->setObjectName("MnIChannel_Rec" + QString::number(I));
        // Data and object name carry the index into Channels(); data is one-based.
        A->setData(I + 1);
        A->setCheckable(true);
        A->setChecked(I == Current);
        // Checked stays -1 when the slot's current channel was filtered out of the menu, which
        // disables Find MAX/MIN below.
        if (I == Current) Checked = I;
        connect(A, &QAction::triggered, this, [this, SlotIdx, I] {
            if (SelectVariableForChannel(SlotIdx, I)) Slot(SlotIdx).ARec->Visible = true;
            // Changed reaches the view's RefreshView, which sees the refresh request, retranslates
            // the titles and repaints the scale and chart.
            RequireRefresh();
            emit Changed();
        });
    }
    Menu->addSeparator();
    if (FResetAction) Menu->addAction(FResetAction);
    Menu->addSeparator();
    for (bool Max : {true, false}) {
        QAction* A = Menu->addAction(Max ? TrQ("Find MAX") : TrQ("Find MIN"));
        A->setObjectName(Max ? "MnIChannelsFindMax" : "MnIChannelsFindMin");
        A->setEnabled(Checked >= 0);
        // Data is the checked channel index plus one, or 0 when none is checked.
        A->setData(Checked + 1);
        // Checked is captured when the menu is built; the callback installed by the view receives
        // it as an index into Channels().
        connect(A, &QAction::triggered, this, [this, Checked, Max] {
            if (FOnFindValueInBlock) FOnFindValueInBlock(Checked, Max);
            RequireRefresh();
            emit Changed();
        });
    }
    return Menu;
}

// Only mouse presses on a slot marker are consumed; all other events pass on unchanged.
bool TCtlRecorderPanel::eventFilter(QObject* Watched, QEvent* Event) {
    if (Event->type() == QEvent::MouseButtonPress)
        for (int I = 0; I < GetValuesCount(); ++I)
            if (Slot(I).ImgMarker == Watched) {
                ShowChannelMenu(I, Slot(I).ImgMarker);
                return true;
            }
    return QObject::eventFilter(Watched, Event);
}

void TCtlRecorderPanel::ShowChannelMenu(int SlotIdx, QWidget* Anchor) {
    QMenu* Menu = BuildChannelMenu(SlotIdx);
    // Opens without blocking, just below the anchor's bottom-left corner.
    Menu->popup(Anchor->mapToGlobal(QPoint(0, Anchor->height())));
}

// ---------------------------------------------------------------------------------------------
// The view

const std::array<QColor, RecorderViewPanels>& TCtlRecorderView::SlotColors() {
    // Slot colours in slot order; the view hands them to the panel in PrepareValuesPanel, and they
    // then take precedence over each record's own colour.
    static const std::array<QColor, RecorderViewPanels> Colors = {
        QColor(218, 64, 64), QColor(64, 218, 64), QColor(0, 128, 128), QColor(128, 0, 128),
        QColor(255, 0, 255), QColor(0, 0, 255),   QColor(0, 0, 128),   QColor(0, 136, 0)};
    return Colors;
}

// The left side holds scale and chart in one row, with time line and scroll bar under the chart.
// The right side is a fixed 220-pixel column with the slots, the two time panels and the review
// buttons.
TCtlRecorderView::TCtlRecorderView(TDataRecorder& Recorder, TLogic* Logic, QWidget* Parent)
    : QWidget(Parent), FRecorder(Recorder), FLogic(Logic) {
    setObjectName("CtlRecorderView");
    FCtlPanel = new TCtlRecorderPanel(Recorder, Logic, this);
    // Wires the menu's Find MAX/MIN entries to this view, which knows the review cursor and the
    // scroll state.
    FCtlPanel->SetOnFindValueInBlock([this](int Idx, bool Max) { FindAndMarkValueInBlock(Idx, Max); });
    // A channel change repaints everything but does not move the scroll position.
    connect(FCtlPanel, &TCtlRecorderPanel::Changed, this, [this] { RefreshView(true, false); });

    auto* Lay = new QHBoxLayout(this);
    Lay->setContentsMargins(0, 0, 0, 0);
    Lay->setSpacing(4);
    auto* ChartSide = new QWidget(this);
    auto* ChartLay = new QGridLayout(ChartSide);
    ChartLay->setContentsMargins(0, 0, 0, 0);
    ChartLay->setSpacing(0);
    FScale = new TRecScale(*this, ChartSide);
    FChart = new TRecChart(*this, ChartSide);
    FTimeLine = new TRecTimeLine(*this, ChartSide);
    FScroll = new QScrollBar(Qt::Horizontal, ChartSide);
    FScroll->setObjectName("ScrBRecView");
    ChartLay->addWidget(FScale, 0, 0);
    ChartLay->addWidget(FChart, 0, 1);
    ChartLay->addWidget(FTimeLine, 1, 1);
    ChartLay->addWidget(FScroll, 2, 1);
    // While reviewing, the cursor keeps its screen column during a scroll, so the sample under it
    // changes and the labels must follow.
    connect(FScroll, &QScrollBar::valueChanged, this, [this] {
        FChart->update();
        FTimeLine->update();
        if (Reviewing()) UpdateValueLabels(ScrollPosition() + FReviewPosition);
    });

    auto* Side = new QWidget(this);
    Side->setFixedWidth(220);
    auto* SideLay = new QVBoxLayout(Side);
    SideLay->setContentsMargins(0, 0, 0, 0);
    SideLay->setSpacing(2);
    SideLay->addWidget(FCtlPanel->Panel(), 1);
    // Captures by reference; it is only called within this constructor.
    auto MakeTimePanel = [&](const char* Name, QToolButton*& Title, QLabel*& Value) {
        auto* P = new QWidget(Side);
        P->setObjectName(Name);
        auto* L = new QVBoxLayout(P);
        L->setContentsMargins(2, 0, 2, 0);
        L->setSpacing(0);
        Title = new QToolButton(P);
        Title->setAutoRaise(true);
        Value = new QLabel(P);
        Value->setAlignment(Qt::AlignCenter);
        QFont F = Value->font();
        F.setBold(true);
        F.setPointSize(F.pointSize() + 3);
        Value->setFont(F);
        L->addWidget(Title, 0, Qt::AlignHCenter);
        L->addWidget(Value);
        SideLay->addWidget(P);
        return P;
    };
    FDatePanel = MakeTimePanel("PnlDateTime_Rec", FDateTitle, FDateValue);
    FRecTimePanel = MakeTimePanel("PnlRecTime_Rec", FRecTimeTitle, FRecTimeValue);
    // Only one time panel is visible at a time, so clicking the visible title switches to the
    // other one.
    connect(FDateTitle, &QToolButton::clicked, this, [this] { ShowRecTime(true); });
    connect(FRecTimeTitle, &QToolButton::clicked, this, [this] { ShowRecTime(false); });
    auto* Review = new QHBoxLayout;
    FBtnLeft = new QToolButton(Side);
    FBtnLeft->setObjectName("BtnReviewLeft");
    FBtnLeft->setArrowType(Qt::LeftArrow);
    // Auto-repeat steps the cursor repeatedly while the button is held.
    FBtnLeft->setAutoRepeat(true);
    FBtnRight = new QToolButton(Side);
    FBtnRight->setObjectName("BtnReviewRight");
    FBtnRight->setArrowType(Qt::RightArrow);
    FBtnRight->setAutoRepeat(true);
    FBigStep = new QCheckBox(TrQ("x16"), Side);
    FBigStep->setObjectName("ChBReviewBigStep");
    Review->addWidget(FBtnLeft);
    Review->addWidget(FBtnRight);
    Review->addWidget(FBigStep);
    Review->addStretch(1);
    SideLay->addLayout(Review);
    connect(FBtnLeft, &QToolButton::clicked, this, [this] { ReviewStep(false); });
    connect(FBtnRight, &QToolButton::clicked, this, [this] { ReviewStep(true); });

    Lay->addWidget(ChartSide, 1);
    Lay->addWidget(Side);
    // Paired with UnregisterView in the destructor.
    FRecorder.RegisterView(this);
    ShowRecTime(true);
    RetranslateUI();
}

TCtlRecorderView::~TCtlRecorderView() { FRecorder.UnregisterView(this); }

QWidget* TCtlRecorderView::Chart() const { return FChart; }
// Zoomed out, the scroll bar is hidden and its value is ignored, so every column computation
// starts from 0.
int TCtlRecorderView::ScrollPosition() const { return FZoomedOut ? 0 : FScroll->value(); }
void TCtlRecorderView::SetScrollPosition(int Value) { FScroll->setValue(Value); }
// With zoom off one column is one sample, so the chart width is also the number of samples on
// screen.
int TCtlRecorderView::ClientWidth() const { return FChart->width(); }

// Colours are set before the slots are bound, because SelectVariableForChannel reads them when
// colouring each slot.
void TCtlRecorderView::PrepareValuesPanel() {
    FCtlPanel->SetPanelColors(std::vector<QColor>(SlotColors().begin(), SlotColors().end()));
    FCtlPanel->PrepareValuesPanel(RecorderViewPanels);
    if (FCtlPanel->GetValuesCount() != RecorderViewPanels)
        throw Exception("Programming error - panels count different than RECORDER_VIEW_PANELS");
    FCtlPanel->RetranslateUI();
    FScale->update();
    FChart->update();
}

void TCtlRecorderView::RetranslateUI() {
    FDateTitle->setText(TrQ("Date and time"));
    FDateTitle->setToolTip(TrQ("Date and time of recorded sample"));
    FRecTimeTitle->setText(TrQ("Recording time"));
    FRecTimeTitle->setToolTip(TrQ("Time since start of recording"));
    FBigStep->setText(TrQ("x16"));
    FBigStep->setToolTip(TrQ("Move the cursor by 16 samples"));
    FBtnLeft->setAccessibleName(TrQ("Cursor left"));
    FBtnLeft->setToolTip(TrQ("Move the cursor left"));
    FBtnRight->setAccessibleName(TrQ("Cursor right"));
    FBtnRight->setToolTip(TrQ("Move the cursor right"));
    FCtlPanel->RetranslateUI();
}

// True shows time since the recording started, false shows the sample's date and clock.
void TCtlRecorderView::ShowRecTime(bool TimeSpan) {
    FShowRecTime = TimeSpan;
    FRecTimePanel->setVisible(TimeSpan);
    FDatePanel->setVisible(!TimeSpan);
}

// Slots are saved by channel name, empty for an unbound slot, so the order survives changes to the
// channel list.
void TCtlRecorderView::GetVariablesOrder(TOrderArray& Order) {
    for (int I = 0; I < RecorderViewPanels; ++I) {
        Order[I].clear();
        if (I < FCtlPanel->GetValuesCount() && FCtlPanel->Slot(I).ARec)
            Order[I] = ChannelName(*FCtlPanel->Slot(I).ARec);
    }
}

// A name that is no longer listed, or that belongs to a hidden channel, leaves its slot as it was.
void TCtlRecorderView::SetVariablesOrder(const TOrderArray& Order) {
    const TVariableRecList List = FCtlPanel->Channels();
    for (int I = 0; I < RecorderViewPanels && I < FCtlPanel->GetValuesCount(); ++I) {
        const int Idx = ChannelIndex(List, Order[I]);
        if (Idx >= 0) FCtlPanel->SelectVariableForChannel(I, Idx);
    }
    FCtlPanel->RequireRefresh();
}

// Gives the half-open sample range on screen, clipped to the data count. With scroll 300, width
// 500 and 600 samples, it returns 300..600.
void TCtlRecorderView::VisibleRange(int& From, int& To) const {
    const int N = FRecorder.DataCount();
    if (FZoomedOut) {
        From = 0;
        To = N;
        return;
    }
    From = std::min(ScrollPosition(), N);
    To = std::min(ScrollPosition() + ClientWidth(), N);
}

// Width -1 never equals a real width, so the zoom cache is rebuilt on the next zoomed-out paint.
void TCtlRecorderView::SetZoomedOut(bool Value) {
    if (FZoomedOut == Value) return;
    FZoomedOut = Value;
    FScroll->setVisible(!Value);
    FZoom.Width = -1;
    ResizeView(false);
    RefreshView(true, false);
}

// ToPos is inclusive, hence the +1. With scroll 100 and positions 150..152, the repaint covers
// columns 50..52. Zoomed out, positions do not map one-to-one to columns, so the whole chart is
// repainted.
void TCtlRecorderView::RepaintColumns(int FromPos, int ToPos) {
    if (FZoomedOut) {
        FChart->update();
        return;
    }
    const int S = ScrollPosition();
    const int X0 = std::max(0, FromPos - S), X1 = std::min(ClientWidth(), ToPos - S + 1);
    if (X1 > X0) FChart->update(QRect(X0, 0, X1 - X0, FChart->height()));
}

// The old cursor column is repainted first to erase it. Positions are stored absolute, so the
// erase lands correctly after a scroll.
void TCtlRecorderView::RepaintCursor() {
    if (FLastReviewPosition >= 0) RepaintColumns(FLastReviewPosition, FLastReviewPosition);
    const int Abs = ScrollPosition() + FReviewPosition;
    RepaintColumns(Abs, Abs);
    FLastReviewPosition = Abs;
}

// Order matters: a pending panel refresh first forces a full repaint, then new samples or the full
// chart are repainted, then the labels update, and finally the scroll range follows the data.
void TCtlRecorderView::RefreshView(bool FullRepaint, bool CanChangePos) {
    if (FCtlPanel->RefreshRequired()) {
        FCtlPanel->RetranslateUI();
        FScale->update();
        FullRepaint = true;
    }
    const int Position = FRecorder.Position();
    bool Painted = false;
    if (FRecorder.Recording() && Position != FLastPosition) {
        // One extra column on each side joins the new line segments to the old. With the last
        // position at 200 and the current one at 203, columns 199..204 are repainted.
        RepaintColumns(std::min(FLastPosition, Position) - 1, std::max(FLastPosition, Position) + 1);
        Painted = true;
    } else if (FullRepaint) {
        FScale->update();
        FChart->update();
    }
    const bool CursorMoved = FLastReviewPosition != ScrollPosition() + FReviewPosition;
    if (Painted || CursorMoved || FullRepaint) {
        if (Reviewing()) {
            RepaintCursor();
            // Zoomed out, the cursor column maps to a sample as column * N / W, computed in 64
            // bits; cursor 250 with 10000 samples and width 500 gives 5000.
            UpdateValueLabels(FZoomedOut ? static_cast<int>(static_cast<std::int64_t>(FReviewPosition) *
                                                            FRecorder.DataCount() / std::max(1, ClientWidth()))
                                         : ScrollPosition() + FReviewPosition);
        } else {
            // Outside review, the labels show the sample just before the recorder position.
            UpdateValueLabels(Position - 1);
        }
    }
    FLastPosition = Position;
    ResizeView(CanChangePos);
}

// FChartWidth only grows until the recorder clears, and the scroll range is that width minus the
// visible width. When the position runs past the right edge, a quarter screen is added so the view
// can jump with the position three quarters across. With W 400, scroll 0 and position 500, the
// width becomes 600 and the scroll jumps to 200.
void TCtlRecorderView::ResizeView(bool CanChangePos) {
    const int W = ClientWidth();
    if (FZoomedOut) {
        FScroll->setRange(0, 0);
        return;
    }
    const int S = FScroll->value();
    const int P = FRecorder.Position();
    const int N = FRecorder.DataCount();
    int Wanted = N;
    if (W + S < P)
        Wanted = P + W / 4;
    else if (N < W)
        Wanted = W + 1;
    FChartWidth = std::max(FChartWidth, Wanted);
    FScroll->setRange(0, std::max(0, FChartWidth - W));
    FScroll->setPageStep(std::max(1, W));
    if (!CanChangePos) return;
    // Clearing resets the accumulated width and returns to the start.
    if (FRecorder.Clearing()) {
        FChartWidth = 0;
        FScroll->setValue(0);
    } else if (W + S < P) {
        FScroll->setValue(P - 3 * W / 4);
    }
}

// The channel is looked up by name in the list valid at Position, since sets differ. A display
// format ending in 'f' goes through Format; otherwise the value is rounded, clamped to ±9e15 so
// llround stays in range. If formatting throws, plain QString::number is used. Slots without a
// block or channel show "---".
void TCtlRecorderView::UpdateValueLabels(int Position) {
    std::optional<TRecorderBlockInfo> Block = FRecorder.FindBlock(Position);
    const TVariableRecList Channels = Block ? FRecorder.ChannelsAt(Position) : TVariableRecList();
    for (int I = 0; I < FCtlPanel->GetValuesCount(); ++I) {
        TRecorderValueInfo& S = FCtlPanel->Slot(I);
        if (!S.AValue) continue;
        QString Text = QStringLiteral("---");
        double Value = 0;
        if (Block && S.ARec) {
            const int Ch = ChannelIndex(Channels, ChannelName(*S.ARec));
            if (Ch >= 0 && FRecorder.Value(Position, Ch, Value)) {
                TVariable* V = FCtlPanel->UiVariable(*S.ARec);
                const std::string Fmt = V ? V->DisplayFormat() : std::string();
                try {
                    if (!Fmt.empty() && Fmt.back() == 'f')
                        Text = Q(Format(Fmt, {Value}));
                    else
                        Text = QString::number(std::llround(std::clamp(Value, -9.0e15, 9.0e15)));
                } catch (const std::exception&) {
                    Text = QString::number(Value);
                }
            }
        }
        // Setting only changed text avoids needless relayout and repaints on every refresh.
        if (S.AValue->text() != Text) S.AValue->setText(Text);
    }
    TRecTime When = 0;
    QFont F = FDateTitle->font();
    // The date is shown in UTC through WallTime; recording time counts from the recorder's first
    // time.
    if (Block && FRecorder.When(Position, When)) {
        const QDateTime T = WallTime(When);
        F.setBold(true);
        FDateTitle->setText(TrQ("Date:") + "  " + QLocale().toString(T.date(), QLocale::ShortFormat));
        FDateValue->setText(T.toString("hh:mm:ss"));
        FRecTimeValue->setText(HhMmSs(When - FRecorder.FirstTime()));
    } else {
        // Without a sample the title drops its bold and both values show placeholders.
        F.setBold(false);
        FDateTitle->setText(TrQ("Date and time"));
        FDateValue->setText(QStringLiteral("---"));
        FRecTimeValue->setText("00:00:00");
    }
    FDateTitle->setFont(F);
}

// X is a screen column, clamped to 0..width-1; with width 500, X 600 becomes 499. Ignored outside
// review.
void TCtlRecorderView::SetReviewPosition(int X) {
    if (!Reviewing()) return;
    FReviewPosition = std::clamp(X, 0, std::max(0, ClientWidth() - 1));
    RefreshView(false, false);
}

void TCtlRecorderView::ReviewStep(bool Right) {
    // The x16 box makes each step 16 columns instead of 1.
    const int Step = FBigStep->isChecked() ? 16 : 1;
    SetReviewPosition(FReviewPosition + (Right ? Step : -Step));
}

// Storing the press offset keeps the cursor from jumping to the pointer when a drag starts
// slightly off it.
void TCtlRecorderView::ChartMousePress(int X) {
    if (!Reviewing()) return;
    if (std::abs(X - FReviewPosition) <= GrabDistance) {
        FReviewDragging = true;
        FReviewDragDeltaX = X - FReviewPosition;
    } else {
        SetReviewPosition(X);
    }
}

// Dragging follows the pointer only while a button is held; the split cursor shows over the review
// line or during a drag.
void TCtlRecorderView::ChartMouseMove(int X, bool Buttons) {
    if (FReviewDragging && Buttons && Reviewing()) SetReviewPosition(X - FReviewDragDeltaX);
    const bool Over = Reviewing() && (FReviewDragging || std::abs(X - FReviewPosition) <= GrabDistance);
    FChart->setCursor(Over ? Qt::SplitHCursor : Qt::ArrowCursor);
}

void TCtlRecorderView::ChartMouseRelease() { FReviewDragging = false; }

void TCtlRecorderView::ChartResized() { ResizeView(false); }

// Converts the cursor to a sample, finds its block, and looks up the channel by name in that
// block's set. It scans the block for the extreme value and moves the view so that sample sits
// under the cursor. With strict comparisons the first of equal extremes wins, and a NaN never
// replaces the current best.
void TCtlRecorderView::FindAndMarkValueInBlock(int VariableIdx, bool FindMaximum) {
    if (!Reviewing()) {
        Dialogs().Beep(0xFFFFFFFF);
        return;
    }
    const int W = std::max(1, ClientWidth());
    const int N = FRecorder.DataCount();
    const int Cursor = FZoomedOut ? static_cast<int>(static_cast<std::int64_t>(FReviewPosition) * N / W)
                                  : ScrollPosition() + FReviewPosition;
    const std::optional<TRecorderBlockInfo> Block = FRecorder.FindBlock(Cursor);
    const TVariableRecList Current = FCtlPanel->Channels();
    if (!Block || VariableIdx < 0 || VariableIdx >= Current.Count()) return;
    // The channel index comes from the channel list at the block's start, which can differ from
    // the current list's order.
    const int Ch = ChannelIndex(FRecorder.ChannelsAt(Block->StartIndex), ChannelName(Current[VariableIdx]));
    if (Ch < 0) return;
    int Best = 0;
    double BestValue = 0;
    {
        // The access object lives only in this scope, so it ends before the view refreshes.
        TDataRecorder::TReadAccess Access(FRecorder);
        const TRecorderBlock* B = Access.Buffer().FindBlock(Block->StartIndex);
        if (!B || B->DataCount() == 0) return;
        BestValue = B->Value(0, Ch);
        for (int I = 1; I < B->DataCount(); ++I) {
            const double V = B->Value(I, Ch);
            if (FindMaximum ? V > BestValue : V < BestValue) {
                BestValue = V;
                Best = I;
            }
        }
    }
    const int A = Block->StartIndex + Best;
    if (FZoomedOut) {
        // Zoomed out, the sample maps to column A * W / N, clamped onto the chart.
        FReviewPosition = std::clamp(static_cast<int>(static_cast<std::int64_t>(A) * W / std::max(1, N)), 0, W - 1);
    } else {
        // Scrolls by whole screens: with W 500 and sample 1234, the scroll becomes 1000 and the
        // cursor 234. The width grows to at least 1500 so that this scroll value is in range.
        FChartWidth = std::max(FChartWidth, W * (A / W) + W);
        FScroll->setRange(0, std::max(0, FChartWidth - W));
        FScroll->setValue(W * (A / W));
        FReviewPosition = A % W;
    }
    RefreshView(true, false);
}

// ---------------------------------------------------------------------------------------------
// Painting

int TCtlRecorderView::PositionAtColumn(int X) const {
    const int N = FRecorder.DataCount();
    if (X < 0) return -1;
    if (!FZoomedOut) {
        const int Pos = ScrollPosition() + X;
        return Pos < N ? Pos : -1;
    }
    const std::int64_t W = ClientWidth();
    if (W <= 0 || X >= W) return -1;
    // The inverse of the zoomed-out view's column of a position, Pos * W / N.
    const std::int64_t Pos = (X * std::int64_t{N} + W - 1) / W;
    return Pos < N ? static_cast<int>(Pos) : -1;
}

// Labels every 128 columns, aligned to absolute positions; scroll 300 puts the first at column 84,
// which is position 384. Drawing stops at the first column with no sample or time.
void TCtlRecorderView::PaintTimeLine(QPainter& P) {
    P.fillRect(FTimeLine->rect(), FTimeLine->palette().color(QPalette::Window));
    const int W = std::min(ClientWidth(), FTimeLine->width());
    const int H = FTimeLine->height();
    const TRecTime First = FRecorder.FirstTime();
    P.setPen(FTimeLine->palette().color(QPalette::WindowText));
    // Labels at the chart's every fourth grid column, so that they stay put while scrolling.
    constexpr int Every = 128;
    const int Offset = FZoomedOut ? 0 : ScrollPosition() % Every;
    for (int X = (Every - Offset) % Every; X < W; X += Every) {
        const int Pos = PositionAtColumn(X);
        TRecTime When = 0;
        if (Pos < 0 || !FRecorder.When(Pos, When)) break;
        P.drawLine(X, 0, X, 3);
        // Times are shown relative to the recording's first time.
        P.drawText(QRect(X + 2, 0, Every - 4, H), Qt::AlignLeft | Qt::AlignVCenter, HhMmSs(When - First));
    }
}

// The time line is repainted along with the chart so its labels match it. Painting is clipped to
// the chart width; a height of 2 or less leaves no rows for the bands.
void TCtlRecorderView::PaintChart(QPainter& P, const QRect& Rect) {
    FTimeLine->update();
    const int H = FChart->height();
    const int X0 = std::max(0, Rect.left()), X1 = std::min(ClientWidth(), Rect.right() + 1);
    P.fillRect(Rect, Qt::white);
    if (X1 <= X0 || H <= 2) return;
    if (FZoomedOut)
        PaintZoomed(P, X0, X1, H);
    else
        PaintSamples(P, X0, X1, H);
}

// Segments and points are collected while holding read access and drawn after it ends. The block
// is looked up again only when a position leaves the current one, and the slot channel indices are
// then resolved in that block's set.
void TCtlRecorderView::PaintSamples(QPainter& P, int X0, int X1, int H) {
    const int S = ScrollPosition();
    const auto& Slots = FCtlPanel->ValueLabels();
    std::vector<QLine> State, Blocks;
    std::array<QPolygon, RecorderViewPanels> Lines;
    {
        TDataRecorder::TReadAccess Access(FRecorder);
        const TRecorderBuffer& Buf = Access.Buffer();
        const TRecorderBlock* B = nullptr;
        std::array<int, RecorderViewPanels> Ch{};
        // One column further left, so that the lines join the ones already painted.
        const int From = S + std::max(0, X0 - 1);
        for (int Pos = From; Pos < S + X1; ++Pos) {
            if (!B || !B->Contains(Pos)) {
                B = Buf.FindBlock(Pos);
                // Stops at the first position no block covers, so columns past the data stay
                // blank.
                if (!B) break;
                for (int I = 0; I < static_cast<int>(Slots.size()) && I < RecorderViewPanels; ++I)
                    Ch[I] = Drawn(Slots[I]) ? ChannelIndex(B->Owner().RecList(), ChannelName(*Slots[I].ARec)) : -1;
            }
            const int X = Pos - S;
            const int Sample = Pos - B->StartIndex();
            const double* Values = B->Values(Sample);
            // A block start takes the column over any state stripe.
            if (Pos == B->StartIndex() && Pos > 0)
                Blocks.emplace_back(X, 0, X, H - 1);
            else if (B->ChannelCount() > 0 && std::isfinite(Values[0]) &&
                     std::lround(std::clamp(Values[0], -1e9, 1e9)) == 5)
                State.emplace_back(X, 0, X, H - 1);
            for (int I = 0; I < static_cast<int>(Slots.size()) && I < RecorderViewPanels; ++I) {
                if (Ch[I] < 0) continue;
                int Top, Bottom, Y;
                Band(I / 2, H, Top, Bottom);
                // NaN values add no point, so a slot's polyline bridges gaps straight across,
                // including blocks where its channel is missing.
                if (ValueY(Values[Ch[I]], *Slots[I].ARec, Top, Bottom, H, Y)) Lines[I] << QPoint(X, Y);
            }
        }
    }
    P.setPen(StateColor);
    P.drawLines(State.data(), static_cast<int>(State.size()));
    P.setPen(BlockColor);
    P.drawLines(Blocks.data(), static_cast<int>(Blocks.size()));
    // Grid dots: a dotted column every 32 pixels, dotted rows every 8.
    std::vector<QPoint> Dots;
    for (int X = X0; X < X1; ++X) {
        // The grid uses absolute positions, so it scrolls with the data; dotted columns get 47
        // dots at H*i/48, the others 15 at H*i/16.
        const int Col = X + S;
        if (Col % 32 == 31)
            for (int I = 1; I <= 47; ++I) Dots.emplace_back(X, static_cast<int>(I * H / 48.0 + 0.5));
        else if (Col % 8 == 7)
            for (int I = 1; I <= 15; ++I) Dots.emplace_back(X, static_cast<int>(I * H / 16.0 + 0.5));
    }
    P.setPen(GridColor);
    P.drawPoints(Dots.data(), static_cast<int>(Dots.size()));
    P.setPen(PositionColor);
    const int PosX = FRecorder.Position() - S;
    // The recorder position line is drawn when it falls within the repainted columns or the one
    // before them.
    if (PosX >= X0 - 1 && PosX <= X1) P.drawLine(PosX, 0, PosX, H - 1);
    for (int I = 0; I < static_cast<int>(Slots.size()) && I < RecorderViewPanels; ++I) {
        if (Lines[I].size() < 1) continue;
        P.setPen(FCtlPanel->SelectVariableColor(I, *Slots[I].ARec));
        // A polyline of one point draws nothing visible, so a single column is drawn as a point.
        if (Lines[I].size() == 1)
            P.drawPoint(Lines[I][0]);
        else
            P.drawPolyline(Lines[I]);
    }
    // The review cursor is drawn last so it lies over the curves.
    if (Reviewing()) {
        P.setPen(CursorColor);
        P.drawLine(FReviewPosition, 0, FReviewPosition, H - 1);
    }
}

// Caches, per slot and column, the row span (top, bottom); INT_MAX/INT_MIN marks an empty column.
// It is rebuilt when width, height or slot names change, or the recorder's change count moves.
// During recording a change-count rebuild happens at most once a second.
void TCtlRecorderView::UpdateZoomCache(int W) {
    const int H = FChart->height();
    const auto& Slots = FCtlPanel->ValueLabels();
    std::array<std::string, RecorderViewPanels> Names;
    for (int I = 0; I < static_cast<int>(Slots.size()) && I < RecorderViewPanels; ++I)
        if (Drawn(Slots[I])) Names[I] = ChannelName(*Slots[I].ARec);
    const std::uint64_t Change = FRecorder.ChangeCount();
    const bool SameShape = FZoom.Width == W && FZoom.Height == H && FZoom.Names == Names;
    if (SameShape && FZoom.Change == Change) return;
    // A long recording takes tens of milliseconds to go through: while samples come in, the
    // columns are computed anew once a second at most.
    const auto Now = std::chrono::steady_clock::now();
    if (SameShape && FRecorder.Recording() && Now - FZoom.ComputedAt < std::chrono::seconds(1)) return;
    FZoom.ComputedAt = Now;
    FZoom.Change = Change;
    FZoom.Width = W;
    FZoom.Height = H;
    FZoom.Names = Names;
    TDataRecorder::TReadAccess Access(FRecorder);
    const TRecorderBuffer& Buf = Access.Buffer();
    const std::int64_t N = Buf.DataCount();
    std::array<int, RecorderViewPanels> Top{}, Bottom{};
    for (int I = 0; I < RecorderViewPanels; ++I) {
        // Empty columns have first > second, which PaintZoomed skips.
        FZoom.Columns[I].assign(static_cast<std::size_t>(W), {INT_MAX, INT_MIN});
        Band(I / 2, H, Top[I], Bottom[I]);
    }
    // An empty recording or zero width leaves every column empty.
    if (N == 0 || W <= 0) return;
    // One pass over the samples for all slots; min and max per column in values first, so that
    // a column costs one conversion to pixels, not one per sample.
    std::array<double, RecorderViewPanels> Lo{}, Hi{};
    std::array<bool, RecorderViewPanels> Any{};
    std::array<int, RecorderViewPanels> Ch{};
    int Col = -1;
    std::int64_t NextColStart = 0;
    auto Flush = [&] {
        if (Col < 0) return;
        for (int I = 0; I < RecorderViewPanels; ++I) {
            if (!Any[I]) continue;
            Any[I] = false;
            int Y1, Y2;
            const TVariableRec& Rec = *Slots[I].ARec;
            // Hi maps to the upper row Y1 and Lo to the lower row Y2.
            if (ValueY(Hi[I], Rec, Top[I], Bottom[I], H, Y1) && ValueY(Lo[I], Rec, Top[I], Bottom[I], H, Y2)) {
                auto& C = FZoom.Columns[I][static_cast<std::size_t>(Col)];
                // Merged with min/max rather than overwritten, because a column spanning two sets
                // is flushed once per set.
                C.first = std::min(C.first, Y1);
                C.second = std::max(C.second, Y2);
            }
        }
    };
    for (int SetIdx = 0; SetIdx < Buf.SetsCount(); ++SetIdx) {
        const TRecorderSet& Set = Buf.Set(SetIdx);
        int Used = 0;
        for (int I = 0; I < RecorderViewPanels; ++I) {
            // Used is one past the last slot found in this set, which bounds the per-sample loop.
            Ch[I] = Names[I].empty() ? -1 : ChannelIndex(Set.RecList(), Names[I]);
            if (Ch[I] >= 0) Used = I + 1;
        }
        // Sets with none of the chosen channels are skipped; positions still come from each
        // block's StartIndex, so the columns stay aligned.
        if (Used == 0) continue;
        for (int BIdx = 0; BIdx < Set.BlocksCount(); ++BIdx) {
            const TRecorderBlock& B = Set.Block(BIdx);
            const std::int64_t Start = B.StartIndex();
            for (int S = 0; S < B.DataCount(); ++S) {
                const std::int64_t Pos = Start + S;
                // Col < 0 at the start of each set forces the column to be computed afresh.
                if (Pos >= NextColStart || Col < 0) {
                    Flush();
                    // With N 1000 and W 300, positions 0..3 go to column 0 and the next column
                    // starts at (1000 + 299) / 300 = 4; column 1 covers 4..6.
                    Col = static_cast<int>(Pos * W / N);
                    // The first position of the next column: the least P with P * W / N > Col.
                    NextColStart = ((Col + 1) * N + W - 1) / W;
                }
                const double* Row = B.Values(S);
                for (int I = 0; I < Used; ++I) {
                    if (Ch[I] < 0) continue;
                    const double V = Row[Ch[I]];
                    // NaN samples are ignored; infinities pass and are clamped later in ValueY.
                    if (std::isnan(V)) continue;
                    if (!Any[I]) {
                        Lo[I] = Hi[I] = V;
                        Any[I] = true;
                    } else {
                        Lo[I] = std::min(Lo[I], V);
                        Hi[I] = std::max(Hi[I], V);
                    }
                }
            }
        }
        // Columns do not mix sets: their channels may differ.
        Flush();
        // The next set starts a new column computation even if it shares the column.
        Col = -1;
    }
}

// The grid here uses screen columns, because the zoomed-out view does not scroll.
void TCtlRecorderView::PaintZoomed(QPainter& P, int X0, int X1, int H) {
    const int W = ClientWidth();
    UpdateZoomCache(W);
    std::vector<QPoint> Dots;
    for (int X = X0; X < X1; ++X)
        if (X % 32 == 31)
            for (int I = 1; I <= 47; ++I) Dots.emplace_back(X, static_cast<int>(I * H / 48.0 + 0.5));
        else if (X % 8 == 7)
            for (int I = 1; I <= 15; ++I) Dots.emplace_back(X, static_cast<int>(I * H / 16.0 + 0.5));
    P.setPen(GridColor);
    P.drawPoints(Dots.data(), static_cast<int>(Dots.size()));
    const auto& Slots = FCtlPanel->ValueLabels();
    for (int I = 0; I < RecorderViewPanels && I < static_cast<int>(Slots.size()); ++I) {
        if (FZoom.Names[I].empty()) continue;
        const auto& Cols = FZoom.Columns[I];
        // A vertical stroke per column from its min to its max, joined to the next column.
        std::vector<QLine> Lines;
        Lines.reserve(Cols.size() * 2);
        const std::pair<int, int>* Prev = nullptr;
        // Starting one column left draws the connector into the column already on screen.
        for (int X = std::max(0, X0 - 1); X < X1 && X < static_cast<int>(Cols.size()); ++X) {
            const auto& C = Cols[static_cast<std::size_t>(X)];
            // An empty column breaks the trace; no connector crosses it.
            if (C.first > C.second) {
                Prev = nullptr;
                continue;
            }
            Lines.emplace_back(X, C.first, X, C.second);
            // When spans do not overlap, a connector joins the nearer edges: previous 10..20 and
            // current 30..40 give a line from (X-1, 20) to (X, 30).
            if (Prev && (C.second < Prev->first || C.first > Prev->second))
                Lines.emplace_back(X - 1, C.second < Prev->first ? Prev->first : Prev->second, X,
                                   C.second < Prev->first ? C.second : C.first);
            Prev = &C;
        }
        P.setPen(FCtlPanel->SelectVariableColor(I, *Slots[I].ARec));
        P.drawLines(Lines.data(), static_cast<int>(Lines.size()));
    }
    if (Reviewing()) {
        P.setPen(CursorColor);
        P.drawLine(FReviewPosition, 0, FReviewPosition, H - 1);
    }
}

// Draws a 4-pixel bar over each shown slot's band at x = 40 + 5N, where N counts shown slots. The
// range labels alternate left of the bar for even N and right for odd N, with maximum at the top,
// minimum at the bottom and the unit centred.
void TCtlRecorderView::PaintScale(QPainter& P) {
    P.fillRect(FScale->rect(), palette().window());
    const int H = FChart->height();
    if (H <= 2) return;
    const auto& Slots = FCtlPanel->ValueLabels();
    int N = 0;
    for (int I = 0; I < static_cast<int>(Slots.size()) && I < RecorderViewPanels; ++I) {
        const TRecorderValueInfo& S = Slots[I];
        if (!S.ARec || !S.ARec->Source || !S.ARec->Visible) continue;
        const TVariableRec& R = *S.ARec;
        const QColor C = FCtlPanel->SelectVariableColor(I, R);
        int Top, Bottom;
        Band(I / 2, H, Top, Bottom);
        const int BarX = 40 + 5 * N;
        P.fillRect(QRect(BarX, Top, 4, Bottom - Top), C);
        const int TextX = N % 2 == 0 ? BarX - 40 : BarX + 6;
        P.setPen(C);
        const int Fh = P.fontMetrics().height();
        P.drawText(QRect(TextX, Top, 38, Fh), Qt::AlignHCenter | Qt::AlignTop, Q(Format("%.0f", {R.RangeMax})));
        P.drawText(QRect(TextX, Bottom - Fh, 38, Fh), Qt::AlignHCenter | Qt::AlignBottom,
                   Q(Format("%.0f", {R.RangeMin})));
        TVariable* V = FCtlPanel->UiVariable(R);
        if (V && !V->VarUnit().empty())
            P.drawText(QRect(TextX, (Top + Bottom - Fh) / 2, 38, Fh), Qt::AlignCenter,
                       QString("[%1]").arg(Q(V->VarUnit())));
        // Marks zero in white only when the range spans it, so the division is by a positive span.
        // Range -50..150 on band 1..26 gives 1 + 150 * 25 / 200 = 19.75, which rounds to row 20.
        if (R.RangeMin < 0 && 0 < R.RangeMax) {
            const int Y = Top + static_cast<int>(std::lround(R.RangeMax * (Bottom - Top) / (R.RangeMax - R.RangeMin)));
            P.fillRect(QRect(BarX, Y - 1, 4, 3), Qt::white);
        }
        ++N;
    }
}

// Renders the widget's current contents to an image.
QImage TCtlRecorderView::ChartImage() const { return FChart->grab().toImage(); }
QImage TCtlRecorderView::ScaleImage() const { return FScale->grab().toImage(); }

}  // namespace kestro
