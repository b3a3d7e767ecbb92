#pragma once

// The recorder's strip chart: one pixel column per sample (or, zoomed out, the whole recording
// as min/max per column), the scale strip, the review cursor and the eight value slots.

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/recorder/data_recorder.h"
#include "widgets/rec_chart.h"

class QAction;
class QCheckBox;
class QLabel;
class QMenu;
class QScrollBar;
class QToolButton;

namespace kestro {

class TLogic;
class TVariable;

inline constexpr int RecorderBufferVariables = 1;
inline constexpr int RecorderAllVariables = 2;

struct TRecorderValueInfo {
    int AIndex = -1;
    QWidget* APanel = nullptr;
    QLabel* AValue = nullptr;
    QWidget* BPanel = nullptr;
    QToolButton* BDesc = nullptr;
    QLabel* ImgMarker = nullptr;
    std::optional<TVariableRec> ARec;
};

// The eight value slots and the channel menu.
class TCtlRecorderPanel : public QObject {
    Q_OBJECT
public:
    // Logic, when given, supplies the channels' texts and formats and which may be recorded.
    TCtlRecorderPanel(TDataRecorder& Recorder, TLogic* Logic, QWidget* Parent);

    QWidget* Panel() const { return FPanel; }
    // Raises when set a second time.
    void SetVariablesType(int Value);
    void PrepareValuesPanel(int PanelCount);
    void SetPanelColors(const std::vector<QColor>& Colors) { FColors = Colors; }
    bool SelectVariableForChannel(int ChannelIdx, int VariableIdx);
    QColor SelectVariableColor(int ChannelIdx, const TVariableRec& Rec) const;
    int GetValuesCount() const { return static_cast<int>(FValueLabels.size()); }
    // Read-and-clear.
    bool RefreshRequired();
    void RequireRefresh() { FRefreshRequired = true; }
    void RetranslateUI();
    const std::vector<TRecorderValueInfo>& ValueLabels() const { return FValueLabels; }
    TRecorderValueInfo& Slot(int Index) { return FValueLabels.at(static_cast<std::size_t>(Index)); }
    // The channel list the slots index.
    TVariableRecList Channels() const;
    // The user-interface variable of a channel (its texts and format), or its source.
    TVariable* UiVariable(const TVariableRec& Rec) const;

    void SetOnFindValueInBlock(std::function<void(int VariableIdx, bool FindMaximum)> Value) {
        FOnFindValueInBlock = std::move(Value);
    }
    void SetResetAction(QAction* Value) { FResetAction = Value; }
    // The menu for Slot as it would open (tests open it without showing it).
    QMenu* BuildChannelMenu(int Slot);

signals:
    void Changed();

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void ShowChannelMenu(int Slot, QWidget* Anchor);

    TDataRecorder& FRecorder;
    TLogic* FLogic;
    QWidget* FPanel;
    std::vector<TRecorderValueInfo> FValueLabels;
    int FVariablesType = 0;
    std::vector<QColor> FColors;
    bool FRefreshRequired = false;
    std::function<void(int, bool)> FOnFindValueInBlock;
    QPointer<QAction> FResetAction;
    QPointer<QMenu> FMenu;
};

class TCtlRecorderView : public QWidget, public IRecorderView, public IRecChartView {
    Q_OBJECT
public:
    static const std::array<QColor, RecorderViewPanels>& SlotColors();

    TCtlRecorderView(TDataRecorder& Recorder, TLogic* Logic, QWidget* Parent = nullptr);
    ~TCtlRecorderView() override;

    // IRecorderView
    void RefreshView(bool FullRepaint, bool CanChangePos) override;
    void RefreshValues() override { PrepareValuesPanel(); }
    void RequireRefresh() override { FCtlPanel->RequireRefresh(); }
    void GetVariablesOrder(TOrderArray& Order) override;
    void SetVariablesOrder(const TOrderArray& Order) override;

    TCtlRecorderPanel& CtlPanel() const { return *FCtlPanel; }
    void PrepareValuesPanel();
    void SetReviewPosition(int X);
    int ReviewPosition() const { return FReviewPosition; }
    // Moves the cursor by one step (16 with "x16"), left or right.
    void ReviewStep(bool Right);
    void FindAndMarkValueInBlock(int VariableIdx, bool FindMaximum);
    void ShowRecTime(bool TimeSpan);
    void UpdateValueLabels(int Position);
    void ResizeView(bool CanChangePos);
    void RetranslateUI();

    // The whole recording at once (min/max per column) instead of a pixel per sample.
    void SetZoomedOut(bool Value);
    bool ZoomedOut() const { return FZoomedOut; }
    int ScrollPosition() const;
    void SetScrollPosition(int Value);
    int ClientWidth() const;
    int ChartWidth() const { return FChartWidth; }
    // The samples the chart shows: [From, To).
    void VisibleRange(int& From, int& To) const;
    // What the chart and scale show, as pictures.
    QImage ChartImage() const;
    QImage ScaleImage() const;
    QWidget* Chart() const;
    QLabel* DateValue() const { return FDateValue; }
    QLabel* RecTimeValue() const { return FRecTimeValue; }
    QCheckBox* BigStep() const { return FBigStep; }

    // IRecChartView: chart and scale painting (their widgets call these), and the chart's mouse.
    void PaintChart(QPainter& P, const QRect& Rect) override;
    void PaintScale(QPainter& P) override;
    // The time line under the chart: the recording time of every 128th column.
    void PaintTimeLine(QPainter& P) override;
    void ChartMousePress(int X) override;
    void ChartMouseMove(int X, bool Buttons) override;
    void ChartMouseRelease() override;
    void ChartResized() override;
    // The first sample a chart column shows; -1 right of the last sample.
    int PositionAtColumn(int X) const;

private:
    bool Reviewing() const { return !FRecorder.Recording() && !FRecorder.Replaying(); }
    void PaintSamples(QPainter& P, int X0, int X1, int H);
    void PaintZoomed(QPainter& P, int X0, int X1, int H);
    void UpdateZoomCache(int W);
    void RepaintColumns(int FromPos, int ToPos);
    void RepaintCursor();

    TDataRecorder& FRecorder;
    TLogic* FLogic;
    TCtlRecorderPanel* FCtlPanel;
    TRecChart* FChart;
    TRecScale* FScale;
    TRecTimeLine* FTimeLine;
    QScrollBar* FScroll;
    QWidget* FDatePanel;
    QWidget* FRecTimePanel;
    QToolButton* FDateTitle;
    QToolButton* FRecTimeTitle;
    QLabel* FDateValue;
    QLabel* FRecTimeValue;
    QToolButton* FBtnLeft;
    QToolButton* FBtnRight;
    QCheckBox* FBigStep;
    int FReviewPosition = 200;
    int FLastReviewPosition = -1;
    bool FReviewDragging = false;
    int FReviewDragDeltaX = 0;
    int FLastPosition = 0;
    int FChartWidth = 0;
    bool FZoomedOut = false;
    bool FShowRecTime = true;
    // The zoomed-out columns per slot: min and max y, INT_MIN where no sample.
    struct TZoomCache {
        std::uint64_t Change = ~0ULL;
        std::chrono::steady_clock::time_point ComputedAt;
        int Width = -1, Height = -1;
        std::array<std::string, RecorderViewPanels> Names;
        std::array<std::vector<std::pair<int, int>>, RecorderViewPanels> Columns;
    } FZoom;
};

}  // namespace kestro
