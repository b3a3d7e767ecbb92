#pragma once

#include <QColor>
#include <QStyledItemDelegate>

#include <vector>

class QPainter;
class QTableWidget;

namespace kestro {

// How the program paints a cell of its string grids.
struct TGridCellColors {
    QColor Background;
    QColor Text;
};

// Blue for the current cell, green for a selected one, both with white text; otherwise white with
// the grid's own text colour.
TGridCellColors StringGridCellColors(const QWidget* Grid, bool Active, bool Selected);
// Fills Rect and writes Text 2, 2 inside it.
void DrawStringGridCell(QPainter* Painter, const QRect& Rect, const QString& Text, const TGridCellColors& Colors);

// A delegate that paints a grid's cells that way: active is the focused current cell.
class TStringGridCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override;
};

// The colour of a correction on the scale from green (-128) through yellow (0 and -1) to red
// (127); corrections beyond the scale take the colour of its end.
QColor StringGridCorrectionColor(int Correction);

// A grid's sizes follow the rule of the program's original grids, whose cell sizes exclude the
// grid line: Count cells share ClientSize at the boundaries ClientSize * (i + 1) / Count, each
// cell LineWidth less than the space between its boundaries. Nothing for a Count below 1.
std::vector<int> EqualCellSizes(int ClientSize, int Count, int LineWidth);
// The same with the boundaries at ClientSize times the running sums of Fractions; the last cell
// takes the rest, so the last fraction is not used.
std::vector<int> PercentCellSizes(int ClientSize, const std::vector<double>& Fractions, int LineWidth);

// The width of a grid's lines: a Qt section holds its cell and the line after it, so a section is
// a cell size plus this, and the sections fill the viewport exactly.
int StringGridLineWidth(const QTableWidget* Grid);

// Sets the column (row) count and shares the viewport's width (height) out equally. A count
// below 1 changes nothing.
void ResizeStringGridColumnsEqual(QTableWidget* Grid, int Columns);
void ResizeStringGridRowsEqual(QTableWidget* Grid, int Rows);
// One column per fraction of the viewport's width.
void ResizeStringGridColumnsPercent(QTableWidget* Grid, const std::vector<double>& Fractions);
// Every row, and the default, as high as "Xyz" in the grid's font plus RowHeightDelta (7 for -1).
void ResizeStringGridRowsEqualFont(QTableWidget* Grid, int RowHeightDelta = -1);

}  // namespace kestro
