/*
 * Paints string-grid cells in fixed colours and sizes a QTableWidget's columns or rows so that its
 * header sections fill the viewport. Sizing has two steps. First, cell sizes are worked out as the
 * spaces between boundaries less the grid line, in EqualCellSizes or PercentCellSizes through
 * SizesFromBoundaries. Then ApplySections adds the line width back to make each section.
 * StringGridLineWidth decides that width from showGrid. The delegate turns a cell's focus and
 * selection flags into colours and passes the text and colours to DrawStringGridCell.
 */
#include "widgets/string_grid.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QPainter>
#include <QTableWidget>

#include <algorithm>
#include <cstdint>

namespace kestro {

// Active is checked first, so a focused cell that is also selected is painted blue. Without a grid
// widget the text falls back to black.
TGridCellColors StringGridCellColors(const QWidget* Grid, bool Active, bool Selected) {
    if (Active) return {QColor(0, 0, 255), Qt::white};
    if (Selected) return {QColor(0, 128, 0), Qt::white};
    return {Qt::white, Grid ? Grid->palette().color(QPalette::Text) : QColor(Qt::black)};
}

void DrawStringGridCell(QPainter* Painter, const QRect& Rect, const QString& Text, const TGridCellColors& Colors) {
    // save and restore keep the pen set here from carrying over into whatever the painter draws
    // after this cell.
    Painter->save();
    Painter->fillRect(Rect, Colors.Background);
    Painter->setPen(Colors.Text);
    Painter->drawText(Rect.adjusted(2, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, Text);
    Painter->restore();
}

void TStringGridCellDelegate::paint(QPainter* Painter, const QStyleOptionViewItem& Option,
                                    const QModelIndex& Index) const {
    // Both flags come from the view's style option. Focus stands for the current cell, and
    // selection alone gives the green colour.
    const bool Active = Option.state & QStyle::State_HasFocus;
    const bool Selected = Option.state & QStyle::State_Selected;
    DrawStringGridCell(Painter, Option.rect, Index.data(Qt::DisplayRole).toString(),
                       StringGridCellColors(Option.widget, Active, Selected));
}

// Worked values: 0 gives (255, 255, 0) and -1 gives (255, 255, 0), so both are yellow. 127 gives
// (255, 1, 0) and -128 gives (1, 255, 0). A Correction of 300 is clamped to 127 first.
QColor StringGridCorrectionColor(int Correction) {
    // The scale has 256 steps; a wider correction would wrap round to the other end's colour.
    const int C = std::clamp(Correction, -128, 127);
    if (C >= 0) return QColor(255, 255 - 2 * C, 0);
    return QColor(255 - (2 * -C - 2), 255, 0);
}

namespace {

std::vector<int> SizesFromBoundaries(int ClientSize, const std::vector<int>& Boundaries, int LineWidth) {
    std::vector<int> Sizes;
    int Previous = 0;
    for (int Boundary : Boundaries) {
        Sizes.push_back(Boundary - Previous - LineWidth);
        Previous = Boundary;
    }
    Sizes.push_back(ClientSize - Previous - LineWidth);
    return Sizes;
}

}  // namespace

// The product is taken in 64 bits so ClientSize * (I + 1) cannot overflow int before the division.
// For example, 100 split into 3 gives the boundaries 33 and 66, and any remainder falls to the
// last cell.
std::vector<int> EqualCellSizes(int ClientSize, int Count, int LineWidth) {
    if (Count < 1) return {};
    std::vector<int> Boundaries;
    for (int I = 0; I + 1 < Count; ++I)
        Boundaries.push_back(static_cast<int>(std::int64_t(ClientSize) * (I + 1) / Count));
    return SizesFromBoundaries(ClientSize, Boundaries, LineWidth);
}

std::vector<int> PercentCellSizes(int ClientSize, const std::vector<double>& Fractions, int LineWidth) {
    if (Fractions.empty()) return {};
    std::vector<int> Boundaries;
    double Sum = 0;
    for (std::size_t I = 0; I + 1 < Fractions.size(); ++I) {
        Sum += Fractions[I];
        Boundaries.push_back(static_cast<int>(ClientSize * Sum));
    }
    return SizesFromBoundaries(ClientSize, Boundaries, LineWidth);
}

int StringGridLineWidth(const QTableWidget* Grid) { return Grid->showGrid() ? 1 : 0; }

namespace {

// Each section is the cell size plus the line again, so 32, 32, 33 become 33, 33, 34, which sum to
// the 100 pixels of the viewport. A negative size is clamped to an empty section.
void ApplySections(QHeaderView* Header, const std::vector<int>& CellSizes, int LineWidth) {
    for (int I = 0; I < static_cast<int>(CellSizes.size()); ++I)
        Header->resizeSection(I, std::max(0, CellSizes[I] + LineWidth));
}

}  // namespace

// The count is set first so that the sections being resized exist. The sizes are taken from the
// viewport, not the whole widget, so the headers and frame are left out.
void ResizeStringGridColumnsEqual(QTableWidget* Grid, int Columns) {
    if (!Grid || Columns < 1) return;
    Grid->setColumnCount(Columns);
    const int Line = StringGridLineWidth(Grid);
    ApplySections(Grid->horizontalHeader(), EqualCellSizes(Grid->viewport()->width(), Columns, Line), Line);
}

void ResizeStringGridRowsEqual(QTableWidget* Grid, int Rows) {
    if (!Grid || Rows < 1) return;
    Grid->setRowCount(Rows);
    const int Line = StringGridLineWidth(Grid);
    ApplySections(Grid->verticalHeader(), EqualCellSizes(Grid->viewport()->height(), Rows, Line), Line);
}

void ResizeStringGridColumnsPercent(QTableWidget* Grid, const std::vector<double>& Fractions) {
    if (!Grid || Fractions.empty()) return;
    Grid->setColumnCount(static_cast<int>(Fractions.size()));
    const int Line = StringGridLineWidth(Grid);
    ApplySections(Grid->horizontalHeader(), PercentCellSizes(Grid->viewport()->width(), Fractions, Line), Line);
}

// Only -1 is replaced by 7; any other delta, negative ones included, is used as given. With a font
// height of 16 and grid lines shown, the section is 16 + 7 + 1 = 24. The default size covers rows
// added later, and the loop resizes the rows already there.
void ResizeStringGridRowsEqualFont(QTableWidget* Grid, int RowHeightDelta) {
    if (!Grid) return;
    const int Delta = RowHeightDelta == -1 ? 7 : RowHeightDelta;
    const int Section = QFontMetrics(Grid->font()).height() + Delta + StringGridLineWidth(Grid);
    QHeaderView* Header = Grid->verticalHeader();
    Header->setDefaultSectionSize(Section);
    for (int Row = 0; Row < Grid->rowCount(); ++Row) Header->resizeSection(Row, Section);
}

}  // namespace kestro
