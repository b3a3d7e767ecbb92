#pragma once

#include <QColor>
#include <QFrame>
#include <QString>

class QHBoxLayout;
class QLabel;
class QToolButton;
class QVBoxLayout;

namespace kestro {

// A collapsible panel of the readings group: a caption bar with an expander and, below, the row
// list ("Grp_" + name). A fixed single-value panel has no row list; its caption bar holds the
// value.
class TReadingsGroupPanel : public QFrame {
    Q_OBJECT
public:
    TReadingsGroupPanel(const QString& Name, const QString& Caption, const QColor& CaptionColor, const QColor& RowColor,
                        bool Fixed, QWidget* Parent);

    bool Fixed() const { return FFixed; }
    bool Expanded() const { return FExpanded; }
    void SetExpanded(bool Value);
    void Toggle() { SetExpanded(!FExpanded); }
    // The row list (null on a fixed panel) and its layout.
    QWidget* Group() const { return FGroup; }
    QVBoxLayout* GroupLayout() const { return FGroupLayout; }
    QWidget* CaptionBar() const { return FCaptionBar; }
    QHBoxLayout* CaptionLayout() const { return FCaptionLayout; }
    QLabel* CaptionLabel() const { return FCaptionLabel; }
    QToolButton* Expander() const { return FExpander; }
    // The untranslated caption.
    const QString& Caption() const { return FCaption; }
    void RetranslateCaption();
    // The caption's font at Ratio times its size in a column of the design width.
    void ScaleCaption(double Ratio);
    QColor RowColor() const { return FRowColor; }
    // The number of rows shown.
    int VisibleRows() const;
    // Whether any variable of the panel exists; a panel without is never shown.
    bool HasContent() const { return FHasContent; }
    void SetHasContent(bool Value) { FHasContent = Value; }

signals:
    void ExpandedChanged(bool Expanded);

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    QString FCaption;
    QColor FRowColor;
    bool FFixed;
    bool FExpanded = true;
    bool FHasContent = false;
    QWidget* FCaptionBar = nullptr;
    QHBoxLayout* FCaptionLayout = nullptr;
    QLabel* FCaptionLabel = nullptr;
    QToolButton* FExpander = nullptr;
    QWidget* FGroup = nullptr;
    QVBoxLayout* FGroupLayout = nullptr;
};

}  // namespace kestro
