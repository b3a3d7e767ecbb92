#pragma once

#include <QTabBar>
#include <QTabWidget>

#include <optional>
#include <tuple>

namespace kestro {

// A tab bar that asks before the user switches the tab (click, arrow keys, wheel), so a page
// can refuse to be left. A handler of currentChanging that clears Allow keeps the current tab.
// Switches made by code are not asked: they go through SafeSwitchTab.
class TTabBar : public QTabBar {
    Q_OBJECT
public:
    explicit TTabBar(QWidget* Parent = nullptr);

    // Whether the handlers allow switching to Index.
    bool AskChanging(int Index);

signals:
    // Direct connections only: the answer comes back through Allow, true on entry.
    void currentChanging(int Index, bool& Allow);

protected:
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
#if QT_CONFIG(wheelevent)
    void wheelEvent(QWheelEvent* Event) override;
#endif

private:
    friend class TTabWidget;
    bool SelectsOn(const QMouseEvent* Event) const;
    int EnabledTabAt(const QPoint& Position) const;
    // Lets Qt's own handling pick the new tab with the signals held back, then switches only if
    // the handlers allow it.
    template <class THandle>
    void AskAround(THandle&& Handle);
};

// A tab widget on a TTabBar; it passes the bar's question on, also for the keys of its own
// (Ctrl+Tab, Ctrl+PageDown and the like).
class TTabWidget : public QTabWidget {
    Q_OBJECT
public:
    explicit TTabWidget(QWidget* Parent = nullptr);

    TTabBar* Bar() const { return FBar; }

signals:
    void currentChanging(int Index, bool& Allow);

protected:
    bool event(QEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;

private:
    // What places the bar and the page: the bar's and the corner widgets' sizes, the tabs' side.
    using TLayoutKey = std::tuple<QSize, QSize, QSize, QSize, QSize, int, bool>;
    TLayoutKey LayoutKey() const;

    TTabBar* FBar;
    std::optional<TLayoutKey> FLayoutKey;  // at the last layout Qt made while shown
};

// Switches Bar to Index after asking its handlers (a TTabBar's, or a TTabWidget's): false when
// they refuse or Index is not a tab, and the tab stays. WithNotify: the change signals follow as
// after a click; without it the index changes quietly (a tab widget still shows the page).
// Switching to the current tab asks nobody and is true.
bool SafeSwitchTab(QTabBar* Bar, int Index, bool WithNotify);
bool SafeSwitchTab(QTabWidget* Tabs, int Index, bool WithNotify);
// The same for the tab of Page; false when Page is not one of the pages or its tab is hidden.
bool SafeSwitchActivePage(QTabWidget* Tabs, QWidget* Page, bool WithRefresh);

}  // namespace kestro
