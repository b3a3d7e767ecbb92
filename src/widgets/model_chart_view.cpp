/*
 * Routes mouse presses, drags and editing keys on a chart view to an IModelChartEditor. A press
 * the editor accepts stores the point's index in FDragged; moves then drag that point until the
 * release clears it, and every other event goes to QChartView.
 */
#include "widgets/model_chart_view.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace kestro {

TModelChartView::TModelChartView(QChart* Chart, IModelChartEditor& Editor) : QChartView(Chart), FEditor(Editor) {
    // Strong focus is needed for the arrow and editing keys to reach keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
    setRenderHint(QPainter::Antialiasing);
    // With no rubber band, a left drag is not taken as a zoom.
    setRubberBand(QChartView::NoRubberBand);
}

void TModelChartView::mousePressEvent(QMouseEvent* E) {
    // A press takes focus, so the editing keys reach this view.
    setFocus(Qt::MouseFocusReason);
    // Only the left button looks for a point; other buttons, and presses on no point, go to
    // QChartView.
    const int Index = E->button() == Qt::LeftButton ? FEditor.ChartPointAt(E->position()) : -1;
    if (Index < 0) return QChartView::mousePressEvent(E);
    // A refused press is consumed but starts no drag.
    if (!FEditor.ChartPointPressed(Index)) return;
    FDragged = Index;
    E->accept();
}

void TModelChartView::mouseMoveEvent(QMouseEvent* E) {
    // Without a drag in progress, moves and releases keep their usual chart handling.
    if (FDragged < 0) return QChartView::mouseMoveEvent(E);
    FEditor.ChartPointDragged(FDragged, E->position());
    E->accept();
}

void TModelChartView::mouseReleaseEvent(QMouseEvent* E) {
    if (FDragged < 0) return QChartView::mouseReleaseEvent(E);
    FDragged = -1;
    E->accept();
}

// Only these eight keys go to the editor and are consumed; every other key gets QChartView's
// handling.
void TModelChartView::keyPressEvent(QKeyEvent* E) {
    switch (E->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Insert:
        case Qt::Key_Delete:
            FEditor.ChartKey(E->key(), E->modifiers());
            E->accept();
            return;
        default: QChartView::keyPressEvent(E);
    }
}

}  // namespace kestro
