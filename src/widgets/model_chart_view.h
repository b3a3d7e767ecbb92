#pragma once

#include <QPointF>
#include <QtCharts/QChartView>

namespace kestro {

// What edits the model that the chart shows: the view hands it the mouse and the editing keys.
class IModelChartEditor {
public:
    // The model point within reach of a position in the view, or -1.
    virtual int ChartPointAt(const QPointF& ViewPos) const = 0;
    // A press on point Index selects it. False when the model may not be edited now (the editor
    // has told the user): the point is then not dragged.
    virtual bool ChartPointPressed(int Index) = 0;
    virtual void ChartPointDragged(int Index, const QPointF& ViewPos) = 0;
    // The arrows, Page Up and Down, Insert and Delete.
    virtual void ChartKey(int Key, Qt::KeyboardModifiers Modifiers) = 0;

protected:
    ~IModelChartEditor() = default;
};

// The chart view takes the mouse drags and the editing keys to the editor.
class TModelChartView : public QChartView {
public:
    TModelChartView(QChart* Chart, IModelChartEditor& Editor);

protected:
    void mousePressEvent(QMouseEvent* E) override;
    void mouseMoveEvent(QMouseEvent* E) override;
    void mouseReleaseEvent(QMouseEvent* E) override;
    void keyPressEvent(QKeyEvent* E) override;

private:
    IModelChartEditor& FEditor;
    int FDragged = -1;
};

}  // namespace kestro
