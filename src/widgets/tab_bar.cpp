/*
 * User tab switches go through a question: the bar emits currentChanging with Allow set and
 * switches only if no handler cleared it. Mouse presses and releases are intercepted only when the
 * style selects tabs on that event type. Keys and the wheel let Qt pick the new tab with signals
 * blocked, put the old tab back, then ask. TTabWidget forwards the bar's question, wraps its own
 * shortcut keys the same way, and skips relayouts that would place nothing differently.
 * SafeSwitchTab and SafeSwitchActivePage switch from code after asking the same handlers.
 */
#include "widgets/tab_bar.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionTabBarBase>
#include <QWheelEvent>

#include "widgets/accessibility.h"

namespace kestro {

TTabBar::TTabBar(QWidget* Parent) : QTabBar(Parent) { InstallAccessibleTabBars(); }

// With no handler connected Allow stays true, so the switch is allowed.
bool TTabBar::AskChanging(int Index) {
    bool Allow = true;
    emit currentChanging(Index, Allow);
    return Allow;
}

// The style says whether tabs select on press or on release, so for a left click only one of the
// two mouse handlers can intercept.
bool TTabBar::SelectsOn(const QMouseEvent* Event) const {
    if (Event->button() != Qt::LeftButton) return false;
    QStyleOptionTabBarBase Option;
    Option.initFrom(this);
    Option.documentMode = documentMode();
    return Event->type() == style()->styleHint(QStyle::SH_TabBar_SelectMouseType, &Option, this);
}

// As Qt picks the tab under the mouse: the current one first, then the first enabled one.
int TTabBar::EnabledTabAt(const QPoint& Position) const {
    // The current tab is matched without the enabled check. The mouse handlers skip Index ==
    // currentIndex, so a click on the current tab always goes on to Qt. The result is -1 when the
    // point is on no enabled, visible tab.
    if (tabRect(currentIndex()).contains(Position)) return currentIndex();
    for (int Index = 0; Index < count(); ++Index)
        if (isTabEnabled(Index) && isTabVisible(Index) && tabRect(Index).contains(Position)) return Index;
    return -1;
}

// When the handlers refuse, Qt's handler is skipped, so tabBarClicked is emitted here in its place
// and the accepted event keeps the tab. When they allow it, Qt's own handling switches and signals
// as usual.
void TTabBar::mousePressEvent(QMouseEvent* Event) {
    if (SelectsOn(Event)) {
        const int Index = EnabledTabAt(Event->position().toPoint());
        if (Index >= 0 && Index != currentIndex() && !AskChanging(Index)) {
            emit tabBarClicked(Index);
            Event->accept();
            return;
        }
    }
    QTabBar::mousePressEvent(Event);
}

// A refusal on release only swallows the event; unlike the press path, it emits no tabBarClicked.
void TTabBar::mouseReleaseEvent(QMouseEvent* Event) {
    // Styles that select on release.
    if (SelectsOn(Event)) {
        const int Index = EnabledTabAt(Event->position().toPoint());
        if (Index >= 0 && Index != currentIndex() && !AskChanging(Index)) {
            Event->accept();
            return;
        }
    }
    QTabBar::mouseReleaseEvent(Event);
}

template <class THandle>
void TTabBar::AskAround(THandle&& Handle) {
    // Qt's index change and the restore to Before both happen while signals are blocked, so
    // observers see nothing until the handlers have answered. For example, Right from tab 1 moves
    // to 2 and back to 1, asks about 2, and then switches with a single currentChanged. A refusal
    // leaves tab 1 without any signal.
    const int Before = currentIndex();
    int After = Before;
    {
        const QSignalBlocker Blocker(this);
        Handle();
        After = currentIndex();
        if (After != Before) setCurrentIndex(Before);
    }
    if (After != Before && AskChanging(After)) setCurrentIndex(After);
}

void TTabBar::keyPressEvent(QKeyEvent* Event) {
    AskAround([&] { QTabBar::keyPressEvent(Event); });
}

#if QT_CONFIG(wheelevent)
void TTabBar::wheelEvent(QWheelEvent* Event) {
    AskAround([&] { QTabBar::wheelEvent(Event); });
}
#endif

// Forwarding is signal to signal and synchronous, so the Allow reference reaches the tab widget's
// handlers while the bar is still waiting for the answer.
TTabWidget::TTabWidget(QWidget* Parent) : QTabWidget(Parent), FBar(new TTabBar(this)) {
    setTabBar(FBar);
    connect(FBar, &TTabBar::currentChanging, this, &TTabWidget::currentChanging);
}

// The tab widget's own shortcuts change the bar's index, so they run inside the bar's AskAround
// and the bar's signals are the ones held back.
void TTabWidget::keyPressEvent(QKeyEvent* Event) {
    FBar->AskAround([&] { QTabWidget::keyPressEvent(Event); });
}

// A hidden bar or corner widget counts as an empty size, so showing or hiding one changes the key.
// isVisibleTo(this) keeps the key the same whether or not the window itself is shown.
TTabWidget::TLayoutKey TTabWidget::LayoutKey() const {
    auto Corner = [this](Qt::Corner C) {
        const QWidget* W = cornerWidget(C);
        return W && W->isVisibleTo(this) ? W->sizeHint() : QSize();
    };
    return {FBar->isVisibleTo(this) ? FBar->sizeHint() : QSize(), Corner(Qt::TopLeftCorner),
            Corner(Qt::TopRightCorner), Corner(Qt::BottomLeftCorner), Corner(Qt::BottomRightCorner),
            static_cast<int>(tabPosition()), documentMode()};
}

bool TTabWidget::event(QEvent* Event) {
    // Qt lays the bar and the page out again on every layout request from inside a page (a
    // reading's new text asks one) and repaints the whole widget, page and bar, each time. When
    // nothing that places them has changed, only the size hint goes up to the parents.
    if (Event->type() == QEvent::LayoutRequest && isVisible()) {
        // FLayoutKey is empty until the first request while shown, so that first request always
        // reaches Qt. Requests while hidden reach Qt without updating the key, so the next
        // comparison is against the last layout made while shown.
        const TLayoutKey Key = LayoutKey();
        if (Key == FLayoutKey) {
            updateGeometry();
            return true;
        }
        FLayoutKey = Key;
    }
    return QTabWidget::event(Event);
}

namespace {

// A plain QTabBar has no question to ask, so switching it is always allowed.
bool Allowed(QTabBar* Bar, int Index) {
    auto* Own = qobject_cast<TTabBar*>(Bar);
    return !Own || Own->AskChanging(Index);
}

}  // namespace

// The guard comes before the tab widget is reached, so an out-of-range index is refused even for a
// bar inside a tab widget.
bool SafeSwitchTab(QTabBar* Bar, int Index, bool WithNotify) {
    if (!Bar || Index < 0 || Index >= Bar->count()) return false;
    // The bar of a tab widget switches through it, so the page follows.
    if (auto* Tabs = qobject_cast<QTabWidget*>(Bar->parentWidget()); Tabs && Tabs->tabBar() == Bar)
        return SafeSwitchTab(Tabs, Index, WithNotify);
    if (Index == Bar->currentIndex()) return true;
    if (!Allowed(Bar, Index)) return false;
    // A blocker on nullptr blocks nothing, so with WithNotify the bar's signals go out as usual.
    const QSignalBlocker Blocker(WithNotify ? nullptr : Bar);
    Bar->setCurrentIndex(Index);
    return true;
}

// Only the tab widget's own signals are blocked, not its bar's.
bool SafeSwitchTab(QTabWidget* Tabs, int Index, bool WithNotify) {
    if (!Tabs || Index < 0 || Index >= Tabs->count()) return false;
    if (Index == Tabs->currentIndex()) return true;
    if (!Allowed(Tabs->tabBar(), Index)) return false;
    const QSignalBlocker Blocker(WithNotify ? nullptr : Tabs);
    Tabs->setCurrentIndex(Index);
    return true;
}

// A hidden tab is refused before anyone is asked. WithRefresh is passed on as WithNotify.
bool SafeSwitchActivePage(QTabWidget* Tabs, QWidget* Page, bool WithRefresh) {
    if (!Tabs || !Page) return false;
    const int Index = Tabs->indexOf(Page);
    if (Index < 0 || !Tabs->isTabVisible(Index)) return false;
    return SafeSwitchTab(Tabs, Index, WithRefresh);
}

}  // namespace kestro
