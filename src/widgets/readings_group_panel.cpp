/*
 * Builds a readings panel from a caption bar and, unless fixed, a row list below it, both styled
 * by style sheets keyed to their object names. SetExpanded shows or hides the row list, turns the
 * expander arrow and emits ExpandedChanged; Toggle, the expander and a left click anywhere on the
 * panel all go through it. A fixed panel never changes its expanded state.
 */
#include "widgets/readings_group_panel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "widgets/translate.h"

namespace kestro {

namespace {

// The caption's size in points in a column of the design width, and its colour.
constexpr double CaptionPoints = 8, FixedCaptionPoints = 9;
const QColor CaptionText(0x00, 0x15, 0x6E);

}  // namespace

TReadingsGroupPanel::TReadingsGroupPanel(const QString& Name, const QString& Caption, const QColor& CaptionColor,
                                         const QColor& RowColor, bool Fixed, QWidget* Parent)
    : QFrame(Parent), FCaption(Caption), FRowColor(RowColor), FFixed(Fixed) {
    // The child object names below are built from this name, and the style sheets select by them.
    setObjectName(Name);
    setFrameShape(QFrame::NoFrame);
    setCursor(Qt::PointingHandCursor);
    auto* Layout = new QVBoxLayout(this);
    Layout->setContentsMargins(0, 0, 0, 0);
    Layout->setSpacing(0);

    FCaptionBar = new QWidget(this);
    FCaptionBar->setObjectName(QStringLiteral("Cap_") + Name);
    FCaptionBar->setAttribute(Qt::WA_StyledBackground);
    // A fixed panel has nothing beneath its caption, so all four corners are rounded; otherwise
    // only the top ones, the row list continuing below.
    const QString Radius = Fixed ? QStringLiteral("border-radius:3px;")
                                 : QStringLiteral("border-top-left-radius:3px;border-top-right-radius:3px;");
    // The id selector keeps the gradient and border off the caption's child widgets; the gradient
    // runs from a lighter to the given colour, the border a darker tone.
    FCaptionBar->setStyleSheet(QStringLiteral("#%1{background:qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 %2,stop:1 %3);"
                                              "border:1px solid %4;%5}")
                                   .arg(FCaptionBar->objectName(), CaptionColor.lighter(125).name(),
                                        CaptionColor.name(), CaptionColor.darker(140).name(), Radius));
    FCaptionLayout = new QHBoxLayout(FCaptionBar);
    FCaptionLayout->setContentsMargins(3, 1, 4, 1);
    FCaptionLayout->setSpacing(3);
    if (!Fixed) {
        FExpander = new QToolButton(FCaptionBar);
        FExpander->setObjectName(QStringLiteral("Exp_") + Name);
        FExpander->setArrowType(Qt::DownArrow);
        FExpander->setAutoRaise(true);
        FExpander->setFixedSize(12, 12);
        FExpander->setFocusPolicy(Qt::NoFocus);
        // The button toggles by itself; its click does not reach the panel's filter.
        connect(FExpander, &QToolButton::clicked, this, [this] { Toggle(); });
        FCaptionLayout->addWidget(FExpander);
    }
    FCaptionLabel = new QLabel(FCaptionBar);
    FCaptionLabel->setObjectName(QStringLiteral("LblCap_") + Name);
    // The font must be set before the label is laid out; the columns rescale it later.
    ScaleCaption(1);
    QPalette Palette = FCaptionLabel->palette();
    // All three text roles get the caption colour, so whichever role the style uses, the text
    // looks the same.
    for (QPalette::ColorRole Role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        Palette.setColor(Role, CaptionText);
    FCaptionLabel->setPalette(Palette);
    // The stretch makes the label take the bar's free width, leaving the expander its 12 px.
    FCaptionLayout->addWidget(FCaptionLabel, 1);
    Layout->addWidget(FCaptionBar);

    if (!Fixed) {
        FGroup = new QWidget(this);
        FGroup->setObjectName(QStringLiteral("Grp_") + Name);
        FGroup->setAttribute(Qt::WA_StyledBackground);
        // No top border here, so the row list joins the caption bar's bottom edge.
        FGroup->setStyleSheet(QStringLiteral("#%1{background:%2;border:1px solid %3;border-top:none;}")
                                  .arg(FGroup->objectName(), RowColor.darker(112).name(), RowColor.darker(150).name()));
        FGroupLayout = new QVBoxLayout(FGroup);
        FGroupLayout->setContentsMargins(1, 0, 1, 1);
        FGroupLayout->setSpacing(1);
        Layout->addWidget(FGroup);
    }
    RetranslateCaption();
    // The panel filters its own events, so that eventFilter sees the presses no child took.
    installEventFilter(this);
}

void TReadingsGroupPanel::SetExpanded(bool Value) {
    // A repeated value emits nothing.
    if (FFixed || Value == FExpanded) return;
    FExpanded = Value;
    if (FGroup) FGroup->setVisible(Value);
    if (FExpander) FExpander->setArrowType(Value ? Qt::DownArrow : Qt::RightArrow);
    emit ExpandedChanged(Value);
}

void TReadingsGroupPanel::RetranslateCaption() {
    FCaptionLabel->setText(TrQ(FCaption));
    // The arrow alone says nothing to a screen reader.
    if (FExpander) FExpander->setAccessibleName(TrQ("Show or hide:") + " " + TrQ(FCaption));
}

void TReadingsGroupPanel::ScaleCaption(double Ratio) {
    QFont F = FCaptionLabel->font();
    F.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans"), QStringLiteral("Sans")});
    // For example, a ratio of 0.5 gives 4 points on an ordinary panel and 4.5 on a fixed one; the
    // size never falls below 1 point.
    F.setPointSizeF(std::max(1.0, (FFixed ? FixedCaptionPoints : CaptionPoints) * Ratio));
    F.setBold(true);
    FCaptionLabel->setFont(F);
}

int TReadingsGroupPanel::VisibleRows() const {
    if (!FGroupLayout) return 0;
    int Count = 0;
    for (int I = 0; I < FGroupLayout->count(); ++I)
        if (QWidget* W = FGroupLayout->itemAt(I)->widget(); W && !W->isHidden()) ++Count;
    return Count;
}

bool TReadingsGroupPanel::eventFilter(QObject* Watched, QEvent* Event) {
    // Presses that no child takes arrive here; a release over the panel toggles it, the
    // expander toggling on its own.
    if (Watched == this) {
        if (Event->type() == QEvent::MouseButtonPress) {
            // Accepting the press makes the panel receive the matching release.
            Event->accept();
            return true;
        }
        if (Event->type() == QEvent::MouseButtonRelease) {
            auto* Mouse = static_cast<QMouseEvent*>(Event);
            // A release dragged outside the panel does not toggle it.
            if (Mouse->button() == Qt::LeftButton && rect().contains(Mouse->position().toPoint())) Toggle();
            return true;
        }
    }
    return QFrame::eventFilter(Watched, Event);
}

}  // namespace kestro
