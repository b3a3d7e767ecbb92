/*
 * Tests that TModelChartView passes the mouse and keys on to its IModelChartEditor. A left press
 * on a point the editor finds starts a drag only if ChartPointPressed accepts it, and each drag
 * move reports the view position. Only the arrow, page, insert and delete keys are forwarded,
 * together with their modifiers. The recording editor logs each call as a string, so each test
 * compares one sequence.
 */
#include "widgets/model_chart_view.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QtCharts/QChart>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestro {
namespace {

// An editor with one point at (50, 50) that writes down what reaches it.
class TRecordingEditor : public IModelChartEditor {
public:
    int ChartPointAt(const QPointF& ViewPos) const override {
        // A hit is within 8 pixels of (50, 50). For example, (52, 49) is about 2.2 pixels away and
        // hits point 0, while (70, 50) is 20 pixels away and misses.
        return QLineF(ViewPos, QPointF(50, 50)).length() <= 8 ? 0 : -1;
    }
    bool ChartPointPressed(int Index) override {
        Heard.push_back("press " + std::to_string(Index));
        // The return value decides whether the view goes on to drag; the test flips it to refuse.
        return Editable;
    }
    void ChartPointDragged(int Index, const QPointF& ViewPos) override {
        Heard.push_back("drag " + std::to_string(Index) + " to " + std::to_string(int(ViewPos.x())));
    }
    void ChartKey(int Key, Qt::KeyboardModifiers Modifiers) override {
        Heard.push_back("key " + std::to_string(Key) + (Modifiers & Qt::ShiftModifier ? " shift" : ""));
    }

    bool Editable = true;
    std::vector<std::string> Heard;
};

class ModelChartViewTest : public ::testing::Test {
protected:
    // Editor is declared before View, so it is built before View's constructor receives it.
    ModelChartViewTest() : View(new QChart, Editor) {
        View.resize(200, 150);
        View.show();
    }

    void Mouse(QEvent::Type Type, QPoint At, Qt::MouseButton Button, Qt::MouseButtons Held) {
        // Mouse events go to the viewport, where the view receives them, with positions in
        // viewport coordinates.
        QMouseEvent E(Type, QPointF(At), View.viewport()->mapToGlobal(QPointF(At)), Button, Held, Qt::NoModifier);
        QApplication::sendEvent(View.viewport(), &E);
    }
    void Drag(Qt::MouseButton Button, QPoint From, QPoint To) {
        Mouse(QEvent::MouseButtonPress, From, Button, Button);
        Mouse(QEvent::MouseMove, To, Qt::NoButton, Button);
        Mouse(QEvent::MouseButtonRelease, To, Button, Qt::NoButton);
        // A move after the release, with no button held, must not be reported as a drag, so
        // exactly one drag is expected.
        Mouse(QEvent::MouseMove, From, Qt::NoButton, Qt::NoButton);
    }

    TRecordingEditor Editor;
    TModelChartView View;
};

TEST_F(ModelChartViewTest, APressOnAPointDragsItUntilTheRelease) {
    Drag(Qt::LeftButton, {52, 49}, {90, 30});
    // The drag reports the x of the move, 90, and nothing for the release or the later move.
    EXPECT_EQ(Editor.Heard, (std::vector<std::string>{"press 0", "drag 0 to 90"}));
}

TEST_F(ModelChartViewTest, NothingIsDraggedThatTheEditorRefusesOrThatIsNoPoint) {
    struct TCase {
        const char* Name;
        bool Editable;
        Qt::MouseButton Button;
        QPoint From;
        std::vector<std::string> Heard;
    };
    const TCase Cases[] = {
        {"refused", false, Qt::LeftButton, {50, 50}, {"press 0"}},
        {"beside the point", true, Qt::LeftButton, {70, 50}, {}},
        {"right button", true, Qt::RightButton, {50, 50}, {}},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        Editor.Heard.clear();
        Editor.Editable = C.Editable;
        Drag(C.Button, C.From, {90, 30});
        EXPECT_EQ(Editor.Heard, C.Heard);
    }
}

// Every key is sent with Shift, so the logged text also shows that the modifier is passed through.
TEST_F(ModelChartViewTest, OnlyTheEditingKeysReachTheEditor) {
    for (int Key : {Qt::Key_Up, Qt::Key_Down, Qt::Key_Left, Qt::Key_Right, Qt::Key_PageUp, Qt::Key_PageDown,
                    Qt::Key_Insert, Qt::Key_Delete, Qt::Key_A, Qt::Key_Home, Qt::Key_Return}) {
        Editor.Heard.clear();
        QKeyEvent Press(QEvent::KeyPress, Key, Qt::ShiftModifier);
        QApplication::sendEvent(&View, &Press);
        const bool Editing = Key != Qt::Key_A && Key != Qt::Key_Home && Key != Qt::Key_Return;
        EXPECT_EQ(Editor.Heard, Editing ? std::vector<std::string>{"key " + std::to_string(Key) + " shift"}
                                        : std::vector<std::string>{})
            << Key;
    }
}

}  // namespace
}  // namespace kestro
