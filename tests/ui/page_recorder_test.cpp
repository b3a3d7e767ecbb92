// The recorder page: its slots, the review cursor and the finds, what the chart and the scale
// draw, following a recording, the whole-recording view, the exports and a recording from the
// simulated controller.

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <string>

#include "../app/logic_fixture.h"
#include "core/model/variable.h"
#include "core/recorder/data_recorder.h"
#include "support/page_shots.h"
#include "support/sim_process.h"
#include "support/wait.h"
#include "ui/recorder/ctl_recorder_view.h"
#include "ui/recorder/page_recorder.h"

namespace kestro::test {
namespace {

// Compares only rgb(), so alpha is ignored, and stops at the first matching pixel; an empty image
// gives false.
bool HasColor(const QImage& Image, const QColor& Color) {
    for (int Y = 0; Y < Image.height(); ++Y)
        for (int X = 0; X < Image.width(); ++X)
            if (Image.pixelColor(X, Y).rgb() == Color.rgb()) return true;
    return false;
}

// A recorder without a device: a permanent state channel (not shown), three shown ones and one
// that is recorded but hidden.
class RecorderViewTest : public ::testing::Test {
protected:
    // The second and third arguments are the channel's range (the tests rely on B being -10 .. 30
    // and Flat 5 .. 5); the last three flags tell the permanent State and the hidden channel apart
    // from the three shown ones.
    RecorderViewTest() {
        TVariableRecList C;
        C.Add(State, 0, 10, 1, true, false, true);
        C.Add(A, 0, 30, 2, true, true, false);
        C.Add(B, -10, 30, 3, true, true, false);
        C.Add(Flat, 5, 5, 4, true, true, false);
        C.Add(Hidden, 0, 20, 5, true, false, false);
        Recorder.PrepareSettings(C);
        Recorder.ClearBuffer(true);
        // Each call moves Now on by 250 and returns the new value, so every sample gets a later
        // time than the one before.
        Recorder.SetClock([this] { return Now += 250; });
    }
    // The raw-value handler does nothing, so setting a value only changes the variable; "%.1f" is
    // why slot values read like "3.0".
    TDoubleVariable* Make(const char* Name, const char* Unit) {
        auto* V = TDoubleVariable::CreateLocal(&Vars, Name, Unit, 4);
        V->SetOnValueToRaw([](TVariable&, std::span<std::uint8_t>) {});
        V->SetDisplayFormat("%.1f");
        V->SetVarDesc(Name);
        return V;
    }
    // Built once, on the first call; Width and Height only count then. Showing the view and
    // processing events lets the layout give ClientWidth a real value before a test reads it.
    TCtlRecorderView& View(int Width = 800, int Height = 400) {
        if (!FView) {
            FView = std::make_unique<TCtlRecorderView>(Recorder, nullptr);
            FView->CtlPanel().SetVariablesType(RecorderBufferVariables);
            FView->PrepareValuesPanel();
            FView->resize(Width, Height);
            FView->show();
            QApplication::processEvents();
        }
        return *FView;
    }
    // The four values are set together under one guard, and the sample is taken after the guard is
    // released; Hidden is never set.
    void Sample(double S, double AV, double BV = 0, double FV = 5) {
        {
            TAtomicSectionGuard Guard;
            State->SetDoubleValue(S);
            A->SetDoubleValue(AV);
            B->SetDoubleValue(BV);
            Flat->SetDoubleValue(FV);
        }
        Recorder.AddSample();
    }
    // Each value becomes one sample of A, with State 0, B 0 and Flat 5.
    void Record(std::initializer_list<double> AValues) {
        Recorder.StartRecording();
        for (double V : AValues) Sample(0, V);
        Recorder.StopRecording();
    }
    QString SlotTitle(int I) { return View().CtlPanel().Slot(I).BDesc->text(); }
    QString SlotValue(int I) { return View().CtlPanel().Slot(I).AValue->text(); }

    // Members are initialised in declaration order, so Vars must come before the Make calls that
    // add to it.
    TVariableList Vars;
    TDoubleVariable* State = Make("State", "");
    TDoubleVariable* A = Make("A", "ms");
    TDoubleVariable* B = Make("B", "kPa");
    TDoubleVariable* Flat = Make("Flat", "");
    TDoubleVariable* Hidden = Make("Hidden", "V");
    // Declared after the variables, so it is destroyed before them.
    TDataRecorder Recorder;
    TRecTime Now = RecTimeFromParts({2024, 5, 17, 10, 20, 30, 0});
    QTemporaryDir Dir;
    // Declared last, so the view is destroyed first, while the recorder it refers to still exists.
    std::unique_ptr<TCtlRecorderView> FView;
};

TEST_F(RecorderViewTest, ShownChannelsFillTheFirstSlotsAndTheRestStayEmpty) {
    TCtlRecorderView& V = View();
    EXPECT_EQ(SlotTitle(0), "A  [ms]");
    EXPECT_EQ(SlotTitle(1), "B  [kPa]");
    EXPECT_EQ(SlotTitle(2), "Flat");
    // Every slot after the three shown channels shows "---" and hides its value label.
    for (int I = 3; I < RecorderViewPanels; ++I) {
        EXPECT_EQ(SlotTitle(I), "---") << I;
        EXPECT_FALSE(V.CtlPanel().Slot(I).AValue->isVisible()) << I;
    }
    TOrderArray Order;
    V.GetVariablesOrder(Order);
    // Empty slots appear as empty names in the order array.
    EXPECT_EQ(Order, (TOrderArray{"A", "B", "Flat", "", "", "", "", ""}));

    // The saved file marks just those three slots.
    Record({1, 2});
    const std::string Path = (Dir.path() + "/three.rec").toStdString();
    Recorder.SaveBuffer(Path, Order);
    std::ifstream In(Path);
    std::string Line;
    std::string Header;
    // Keeps the last header line, without its trailing CR or LF.
    while (std::getline(In, Line))
        if (Line.rfind("Date/Time|", 0) == 0) Header = Line.substr(0, Line.find_last_not_of("\r\n") + 1);
    // Each column's field ends in its 1-based slot number, or "*" when it has no slot: "|*;A|" is
    // the end of State's column, "|1;B|" the end of A's, and the final "|*" belongs to Hidden.
    EXPECT_NE(Header.find(";State|"), std::string::npos);
    EXPECT_NE(Header.find("|*;A|"), std::string::npos) << Header;
    EXPECT_NE(Header.find("|1;B|"), std::string::npos) << Header;
    EXPECT_NE(Header.find("|2;Flat|"), std::string::npos) << Header;
    EXPECT_NE(Header.find("|3;Hidden|"), std::string::npos) << Header;
    EXPECT_EQ(Header.substr(Header.size() - 2), "|*") << Header;
}

// Each case gives A's values, whether to look for the maximum, and the expected cursor. With ties
// the first one wins: {1, 3, 3, 2} finds its maximum at 1, not 2, and {3, 1, 2, 1} its minimum at
// 1, not 3.
TEST_F(RecorderViewTest, FindMovesTheCursorToTheFirstExtremeOfTheBlock) {
    struct TCase {
        std::initializer_list<double> Values;
        bool Max;
        int Expected;
    };
    const TCase Cases[] = {
        {{1, 3, 3, 2}, true, 1}, {{1, 3, 3, 2}, false, 0}, {{3, 1, 2, 1}, false, 1}, {{2, 2, 2, 2}, true, 0}};
    for (const TCase& C : Cases) {
        Recorder.ClearBuffer(true);
        Record(C.Values);
        TCtlRecorderView& V = View();
        // Starting at 3 shows that the find can also move the cursor back.
        V.SetReviewPosition(3);
        // A is channel 1 of the current list.
        V.FindAndMarkValueInBlock(1, C.Max);
        EXPECT_EQ(V.ReviewPosition(), C.Expected) << (C.Max ? "max" : "min") << " " << C.Expected;
        // Four samples fit on the first page, so the view does not scroll.
        EXPECT_EQ(V.ScrollPosition(), 0);
    }
    // The menu's finds act on the slot's channel.
    Recorder.ClearBuffer(true);
    Record({1, 3, 3, 2});
    // Slot 0 holds A, so the menu's find works on A.
    QMenu* Menu = View().CtlPanel().BuildChannelMenu(0);
    auto* FindMax = Menu->findChild<QAction*>("MnIChannelsFindMax");
    ASSERT_NE(FindMax, nullptr);
    EXPECT_TRUE(FindMax->isEnabled());
    View().SetReviewPosition(0);
    FindMax->trigger();
    EXPECT_EQ(View().ReviewPosition(), 1);
    EXPECT_EQ(SlotValue(0), "3.0");
}

// Only sample 2100 is a peak, far beyond the first page.
TEST_F(RecorderViewTest, FindFarInTheRecordingScrollsToItsPage) {
    Recorder.StartRecording();
    for (int I = 0; I < 3000; ++I) Sample(0, I == 2100 ? 99 : 1);
    Recorder.StopRecording();
    TCtlRecorderView& V = View();
    const int W = V.ClientWidth();
    V.SetScrollPosition(0);
    V.SetReviewPosition(10);
    V.FindAndMarkValueInBlock(1, true);
    // The view scrolls to the start of the page that holds the find, a whole multiple of W: with W
    // = 800, 2100 / 800 = 2, so scroll 1600 and cursor 500.
    EXPECT_EQ(V.ScrollPosition(), W * (2100 / W));
    EXPECT_EQ(V.ScrollPosition() + V.ReviewPosition(), 2100);
    EXPECT_EQ(SlotValue(0), "99.0");
}

// The time line labels columns by the sample they show, one pixel per sample or zoomed out.
TEST_F(RecorderViewTest, ColumnsMapToTheirSamplesForTheTimeLine) {
    Recorder.StartRecording();
    for (int I = 0; I < 3000; ++I) Sample(0, 1);
    Recorder.StopRecording();
    TCtlRecorderView& V = View();
    ASSERT_NE(V.findChild<QWidget*>("PntRecTimeLine"), nullptr);
    const int W = V.ClientWidth();
    ASSERT_GT(W, 0);
    V.SetScrollPosition(1000);
    EXPECT_EQ(V.PositionAtColumn(0), 1000);
    // Columns left of the chart map to no sample.
    EXPECT_EQ(V.PositionAtColumn(-1), -1);
    V.SetScrollPosition(3000 - W / 2);
    // With half a page scrolled past the 3000th sample, the rightmost column is empty.
    EXPECT_EQ(V.PositionAtColumn(W - 1), -1) << "right of the last sample";
    V.SetZoomedOut(true);
    EXPECT_EQ(V.PositionAtColumn(0), 0);
    // The zoomed-out chart puts position Pos into column Pos * W / 3000: a column's first sample
    // is the one mapped to it.
    for (int X : {1, W / 2, W - 1}) {
        const int Pos = V.PositionAtColumn(X);
        ASSERT_GE(Pos, 0) << X;
        EXPECT_EQ(static_cast<int>(std::int64_t{Pos} * W / 3000), X);
        EXPECT_LT(static_cast<int>(std::int64_t{Pos - 1} * W / 3000), X);
    }
    // Column W is just past the chart.
    EXPECT_EQ(V.PositionAtColumn(W), -1);
    V.findChild<QWidget*>("PntRecTimeLine")->repaint();  // paints without a fault
}

TEST_F(RecorderViewTest, CursorStaysInsideTheChart) {
    Record({1, 2, 3});
    TCtlRecorderView& V = View();
    const int W = V.ClientWidth();
    ASSERT_GT(W, 100);
    // Out-of-range positions are clamped to 0 .. W - 1.
    V.SetReviewPosition(100000);
    EXPECT_EQ(V.ReviewPosition(), W - 1);
    V.SetReviewPosition(-7);
    EXPECT_EQ(V.ReviewPosition(), 0);

    // Dragging keeps the grab offset and stops at the right edge.
    V.SetReviewPosition(50);
    // The press one pixel right of the cursor is kept as a grab offset, so a move to 71 puts the
    // cursor at 70.
    V.ChartMousePress(51);
    V.ChartMouseMove(71, true);
    EXPECT_EQ(V.ReviewPosition(), 70);
    V.ChartMouseMove(W + 500, true);
    EXPECT_EQ(V.ReviewPosition(), W - 1);
    V.ChartMouseRelease();
    // A press away from the cursor puts it there.
    V.ChartMousePress(2);
    EXPECT_EQ(V.ReviewPosition(), 2);
    // Sample 2 of {1, 2, 3} is 3.
    EXPECT_EQ(SlotValue(0), "3.0");

    // Steps of 1 and, with "x16", of 16.
    V.ReviewStep(false);
    EXPECT_EQ(V.ReviewPosition(), 1);
    V.BigStep()->setChecked(true);
    V.ReviewStep(true);
    EXPECT_EQ(V.ReviewPosition(), 17);
    // The first step back goes from 17 to 1; the second would reach -15 and is clamped to 0.
    V.ReviewStep(false);
    V.ReviewStep(false);
    EXPECT_EQ(V.ReviewPosition(), 0);

    // While recording the cursor does not move.
    Recorder.StartRecording();
    // The cursor stays at 0, where the press and the steps left it.
    V.SetReviewPosition(40);
    EXPECT_EQ(V.ReviewPosition(), 0);
    Recorder.StopRecording();
}

TEST_F(RecorderViewTest, ValuesAndTimesFollowTheCursor) {
    Record({1.25, 2.5, 4});
    TCtlRecorderView& V = View();
    V.ShowRecTime(true);
    V.SetReviewPosition(2);
    EXPECT_EQ(SlotValue(0), "4.0");
    // The recording time is shown as whole seconds, so sample 2 still reads 00:00:00.
    EXPECT_EQ(V.RecTimeValue()->text(), "00:00:00");
    // No sample under the cursor: dashes and the reset times.
    V.SetReviewPosition(300);
    EXPECT_EQ(SlotValue(0), "---");
    EXPECT_EQ(V.RecTimeValue()->text(), "00:00:00");
    EXPECT_EQ(V.DateValue()->text(), "---");
    V.SetReviewPosition(1);
    // Sample 1's time is the clock's second value, which still falls in 10:20:30.
    EXPECT_EQ(V.DateValue()->text(), "10:20:30");
}

TEST_F(RecorderViewTest, ChartDrawsRangedChannelsOnlyAndMarksStates) {
    Recorder.StartRecording();
    // State is 5 for the first 50 samples only; A runs through 0 .. 29 and B through -10 .. 29,
    // both inside their ranges; Flat stays at 5.
    for (int I = 0; I < 300; ++I) Sample(I < 50 ? 5 : 0, I % 30, I % 40 - 10, 5);
    Recorder.StopRecording();
    TCtlRecorderView& V = View();
    V.RefreshView(true, false);
    // The image is taken before the cursor is moved, so it reflects the state just after the
    // refresh.
    const QImage Chart = V.ChartImage();
    const auto& Colors = TCtlRecorderView::SlotColors();
    EXPECT_TRUE(HasColor(Chart, Colors[0]));
    EXPECT_TRUE(HasColor(Chart, Colors[1]));
    // Flat (5 .. 5) has no line, but shows its value.
    EXPECT_FALSE(HasColor(Chart, Colors[2]));
    V.SetReviewPosition(10);
    EXPECT_EQ(SlotValue(2), "5.0");
    // A state of 5 colours its columns; the cursor is drawn while not recording.
    EXPECT_EQ(Chart.pixelColor(20, 2), QColor(221, 255, 221));
    // Column 200 lies past that run.
    EXPECT_EQ(Chart.pixelColor(200, 2), QColor(0, 0, 255));
}

TEST_F(RecorderViewTest, ZeroMarkLiesThreeQuartersDownTheBand) {
    Record({1});
    TCtlRecorderView& V = View();
    const QImage Scale = V.ScaleImage();
    const int H = V.Chart()->height();
    // B (-10 .. 30) is the second shown channel: band 0, bar at x 45.
    const int Top = 1, Bottom = (H - 2) / 4 + 1;
    const int Y = Top + static_cast<int>(std::lround(30.0 * (Bottom - Top) / 40));
    EXPECT_EQ(Scale.pixelColor(46, Y), QColor(Qt::white));
    // Three pixels above the mark, B's bar has its own colour.
    EXPECT_EQ(Scale.pixelColor(46, Y - 3), TCtlRecorderView::SlotColors()[1]);
    EXPECT_EQ(Scale.pixelColor(41, Y), TCtlRecorderView::SlotColors()[0]) << "A has no zero mark";
}

TEST_F(RecorderViewTest, WildValuesAndAZeroWidthAreSafe) {
    Recorder.StartRecording();
    // Every channel, State included, gets values near the double limits.
    for (double X : {1e300, -1e300, 3.0, -std::numeric_limits<double>::max()}) Sample(X, X, X, X);
    Recorder.StopRecording();
    // What a file may hold beyond that.
    const std::string Path = (Dir.path() + "/wild.rec").toStdString();
    Recorder.SaveBuffer(Path, TOrderArray{"A", "B"});
    {
        // Appends a block whose rows hold non-finite, overflowing and unparsable values.
        std::ofstream Out(Path, std::ios::app);
        Out << "RECBLOCK\r\n";
        for (const char* X : {"nan", "inf", "-inf", "1e999", "x"})
            Out << "2024-05-17 10:21:00.000;1.000;" << X << ";" << X << ";" << X << ";" << X << ";" << X << "\r\n";
    }
    TOrderArray Order;
    try {
        Recorder.ReadBuffer(Path, Order);
    } catch (const ERecorderFileError&) {}
    // More than the four saved samples means at least one appended row was taken in.
    ASSERT_GT(Recorder.DataCount(), 4);
    TCtlRecorderView& V = View();
    // Moving the cursor over every sample shows every value in the slots.
    for (int X = 0; X < Recorder.DataCount(); ++X) V.SetReviewPosition(X);
    V.SetReviewPosition(0);
    V.RefreshView(true, false);
    EXPECT_FALSE(V.ChartImage().isNull());
    V.SetZoomedOut(true);
    EXPECT_FALSE(V.ChartImage().isNull());
    V.SetZoomedOut(false);
    // A zero-width chart: ClientWidth becomes 0 once the layout has run.
    V.Chart()->setFixedWidth(0);
    V.layout()->activate();
    QApplication::processEvents();
    ASSERT_EQ(V.ClientWidth(), 0);
    V.RefreshView(true, true);
    V.SetReviewPosition(5);
    // With no columns the clamp leaves 0.
    EXPECT_EQ(V.ReviewPosition(), 0);
    // These calls only have to return without a fault.
    V.ChartImage();
    V.SetZoomedOut(true);
    V.ChartImage();
}

TEST_F(RecorderViewTest, RecordingKeepsTheNewestSampleAtThreeQuarters) {
    TCtlRecorderView& V = View();
    const int W = V.ClientWidth();
    Recorder.StartRecording();
    int Scrolls = 0;
    // Three pages of samples, with a refresh after each one, as while following a recording.
    for (int I = 0; I < 3 * W; ++I) {
        Sample(0, I % 30);
        const int Before = V.ScrollPosition();
        V.RefreshView(false, true);
        // Each time the newest sample passes the right edge it moves back to three quarters.
        if (V.ScrollPosition() != Before) {
            ++Scrolls;
            // The scroll puts the newest sample three quarters across: with W = 800, a scroll when
            // Position reaches 801 makes it 801 - 600 = 201.
            EXPECT_EQ(V.ScrollPosition(), Recorder.Position() - 3 * W / 4);
        }
        // The newest sample never lies more than one page past the scroll position.
        ASSERT_LE(Recorder.Position() - V.ScrollPosition(), W);
    }
    EXPECT_GE(Scrolls, 3);
    // While recording the slots show the newest sample.
    EXPECT_EQ(SlotValue(0), QString::number((3 * W - 1) % 30) + ".0");
    Recorder.StopRecording();
    // Clearing starts over at the left.
    Recorder.ClearBuffer(true);
    // Nothing calls RefreshView here; the view follows ClearBuffer itself.
    EXPECT_EQ(V.ScrollPosition(), 0);
}

TEST_F(RecorderViewTest, LoadedOrderPutsChannelsIntoTheirSlots) {
    Record({1, 2, 3});
    TCtlRecorderView& V = View();
    const std::string Path = (Dir.path() + "/order.rec").toStdString();
    // Slots 1 and 3 to 6 stay empty; the file keeps those gaps.
    Recorder.SaveBuffer(Path, TOrderArray{"Flat", "", "A", "", "", "", "", "B"});
    TOrderArray Order;
    Recorder.ReadBuffer(Path, Order);
    EXPECT_EQ(Order, (TOrderArray{"Flat", "", "A", "", "", "", "", "B"}));
    // The order read from the file is given to the recorder, and the refresh makes the view take
    // it over.
    Recorder.SetVariablesOrder(Order);
    V.RefreshView(false, false);
    TOrderArray Shown;
    V.GetVariablesOrder(Shown);
    EXPECT_EQ(Shown[0], "Flat");
    EXPECT_EQ(Shown[2], "A");
    EXPECT_EQ(Shown[7], "B");
    EXPECT_EQ(SlotTitle(7), "B  [kPa]");
    V.SetReviewPosition(2);
    // Slot 2 now shows A, whose sample 2 is 3.
    EXPECT_EQ(SlotValue(2), "3.0");
}

TEST_F(RecorderViewTest, ChannelMenuPutsTheChosenChannelIntoTheSlot) {
    Record({1, 2});
    TCtlRecorderView& V = View();
    // Slot 5 is empty before the menu is built.
    QMenu* Menu = V.CtlPanel().BuildChannelMenu(5);
    // The permanent and the hidden channels are not offered.
    EXPECT_EQ(Menu->findChild<QAction*>("MnIChannel_Rec0"), nullptr);
    EXPECT_EQ(Menu->findChild<QAction*>("MnIChannel_Rec4"), nullptr);
    // An empty slot has no channel to search.
    EXPECT_FALSE(Menu->findChild<QAction*>("MnIChannelsFindMin")->isEnabled());
    // Index 2 is B.
    auto* ItemB = Menu->findChild<QAction*>("MnIChannel_Rec2");
    ASSERT_NE(ItemB, nullptr);
    ItemB->trigger();
    EXPECT_EQ(SlotTitle(5), "B  [kPa]");
    Menu = V.CtlPanel().BuildChannelMenu(5);
    EXPECT_TRUE(Menu->findChild<QAction*>("MnIChannel_Rec2")->isChecked());
    EXPECT_TRUE(Menu->findChild<QAction*>("MnIChannelsFindMin")->isEnabled());
}

TEST_F(RecorderViewTest, WholeRecordingFitsTheWidth) {
    Recorder.StartRecording();
    // The last 1000 of 20000 samples are 29; all earlier ones are 1.
    for (int I = 0; I < 20000; ++I) Sample(0, I < 19000 ? 1 : 29);
    Recorder.StopRecording();
    TCtlRecorderView& V = View();
    V.SetZoomedOut(true);
    int From = -1, To = -1;
    V.VisibleRange(From, To);
    EXPECT_EQ(From, 0);
    // Zoomed out, the range covers every sample; To is one past the last.
    EXPECT_EQ(To, 20000);
    const QImage Chart = V.ChartImage();
    // The last twentieth (value 29) reaches near the top of band 0 at the right.
    const int W = V.ClientWidth();
    bool High = false;
    // 29 of A's 0 .. 30 lies near the top of band 0, so A's colour must appear in one of rows 0 ..
    // 5 near the right edge.
    for (int Y = 0; Y < 6; ++Y) High = High || Chart.pixelColor(W - 3, Y) == TCtlRecorderView::SlotColors()[0];
    EXPECT_TRUE(High);
    // Cursor at the right end shows the last samples.
    V.SetReviewPosition(W - 1);
    EXPECT_EQ(SlotValue(0), "29.0");
    V.SetZoomedOut(false);
    V.VisibleRange(From, To);
    // Not zoomed, one page shows one sample per column.
    EXPECT_EQ(To - From, W);
}

// ---- The page, on the program's logic ----

class PageRecorderTest : public LogicFixture {
protected:
    void SetUp() override {
        // The recorder is built on the fixture's manager, with the settings that PrepareSettings
        // gives it.
        MakeLogic();
        Recorder = std::make_unique<TDataRecorder>(&Manager);
        Recorder->PrepareSettings();
        Recorder->ClearBuffer(true);
    }
    void TearDown() override {
        // The timer thread is stopped and waited for first, so it cannot touch the page or the
        // recorder while they are destroyed.
        Manager.TimerThread().SetEnabled(false);
        Manager.TimerThread().WaitFor();
        // The page refers to the recorder, so the page goes first.
        Page.reset();
        Recorder.reset();
    }
    // Built once, on the first call, then shown and given one round of events so its layout is in
    // place.
    TPageRecorder& P() {
        if (!Page) {
            Page = std::make_unique<TPageRecorder>(*Logic, *Recorder);
            Page->resize(800, 450);
            Page->show();
            QApplication::processEvents();
        }
        return *Page;
    }
    std::unique_ptr<TDataRecorder> Recorder;
    std::unique_ptr<TPageRecorder> Page;
};

TEST_F(PageRecorderTest, ExportsTheRecordingTheVisibleSamplesAndThePicture) {
    TPageRecorder& Pg = P();
    Recorder->StartRecording();
    // Samples are taken of whatever the logic's variables hold; only their count is checked.
    for (int I = 0; I < 1500; ++I) Recorder->AddSample();
    Recorder->StopRecording();
    Pg.View().SetScrollPosition(0);
    const QString All = Dir.path() + "/all.csv", Shown = Dir.path() + "/shown.csv", Png = Dir.path() + "/chart.png";
    ASSERT_TRUE(Pg.ExportCsv(false, All));
    ASSERT_TRUE(Pg.ExportCsv(true, Shown));
    auto Lines = [](const QString& Path) {
        QFile F(Path);
        EXPECT_TRUE(F.open(QIODevice::ReadOnly));
        // Counts newline characters, so a header plus 1500 rows gives 1501.
        return F.readAll().count('\n');
    };
    EXPECT_EQ(Lines(All), 1501);
    // The visible export holds one row per column; 1500 samples cover more than the 800-pixel
    // page.
    EXPECT_EQ(Lines(Shown), 1 + Pg.View().ClientWidth());
    ASSERT_TRUE(Pg.ExportPng(Png));
    const QImage Picture(Png);
    EXPECT_EQ(Picture.height(), Pg.View().Chart()->height());
    // A folder that does not exist makes the export fail, and the failure is reported through a
    // dialog.
    EXPECT_FALSE(Pg.ExportCsv(false, Dir.path() + "/no/such/folder/x.csv"));
    EXPECT_FALSE(Dialogs.Texts.empty());
}

class PageRecorderSimTest : public PageRecorderTest {
protected:
    void SetUp() override {
        PageRecorderTest::SetUp();
        // The device path must be set after the base SetUp has built the manager.
        Manager.ComPort().SetDevicePath(Sim.Path());
    }
    TSimProcess Sim{{"--persona", "gasecu", "--release", "I", "--scenario", "load"}};
};

TEST_F(PageRecorderSimTest, ARecordingFromTheControllerAppearsOnTheChart) {
    TPageRecorder& Pg = P();
    // Connects to the simulated controller on the current port.
    Manager.ChangePort(Manager.DevicePortNumber(), true);
    ASSERT_TRUE(Manager.DeviceCompatible());
    TOrderArray Order;
    Pg.View().GetVariablesOrder(Order);
    // Slot 0 must hold a channel from the device's variable order, or nothing would be drawn.
    ASSERT_FALSE(Order[0].empty());
    Recorder->StartRecording();
    // A 2 ms interval lets the timer thread take samples quickly.
    Manager.TimerThread().SetInterval(2);
    Manager.TimerThread().SetEnabled(true);
    EXPECT_TRUE(WaitFor(
        [&] {
            // Each round refreshes the page, as the running program would, until 30 samples have
            // come in.
            Pg.UpdateCyclicValues();
            return Recorder->DataCount() >= 30;
        },
        3 * Patience));
    Manager.TimerThread().SetEnabled(false);
    // Waiting for the thread ensures no sample arrives after recording stops.
    Manager.TimerThread().WaitFor();
    Recorder->StopRecording();
    Pg.UpdateCyclicValues();
    Pg.View().SetScrollPosition(0);
    // The cursor is put on the last sample, which must show a value.
    Pg.View().SetReviewPosition(Recorder->DataCount() - 1);
    EXPECT_NE(Pg.View().CtlPanel().Slot(0).AValue->text(), "---");
    const QImage Chart = Pg.View().ChartImage();
    bool Drawn = false;
    // Any slot's colour on the chart shows that a line was drawn.
    for (int I = 0; I < RecorderViewPanels && !Drawn; ++I) Drawn = HasColor(Chart, TCtlRecorderView::SlotColors()[I]);
    EXPECT_TRUE(Drawn);
    SavePageShots(Pg, "page_recorder_sim.png");
}

}  // namespace
}  // namespace kestro::test
