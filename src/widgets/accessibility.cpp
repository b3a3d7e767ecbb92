/*
 * Extends Qt's accessibility layer in two ways: it sends events so that a label is read out at
 * once, and it installs a factory that gives every QTabBar an interface whose tabs are child
 * objects. TAccessibleTabBar lists the tabs before the widget's own children. It creates a
 * TAccessibleTab for an index on first request, registers it with QAccessible, and keeps the id so
 * it can reuse it and free it together with the bar. Each tab reads its caption, tool tip, state
 * and bounds live from the bar by index. Send passes events to the active platform bridge or else
 * to an installed update handler.
 */
#include "widgets/accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QPointer>
#include <QTabBar>
#include <QWidget>

#include <map>

#include "widgets/tab_bar.h"

namespace kestro {

namespace {

void Send(QAccessibleEvent& Event) {
    if (QAccessible::isActive()) {
        QAccessible::updateAccessibility(&Event);
        return;
    }
    // Qt passes events to an update handler only while a platform bridge is active, which it
    // never is off screen.
    const QAccessible::UpdateHandler Handler = QAccessible::installUpdateHandler(nullptr);
    QAccessible::installUpdateHandler(Handler);
    if (Handler) Handler(&Event);
}

// A tab's mnemonic marker is not read out ("&&" is a plain "&").
QString WithoutMnemonic(const QString& Text) {
    QString Result;
    Result.reserve(Text.size());
    // Each '&' is dropped and the character after it kept: "Save && &Quit" becomes "Save & Quit";
    // a lone trailing '&' is dropped.
    for (qsizetype I = 0; I < Text.size(); ++I) {
        if (Text[I] == QLatin1Char('&')) {
            if (I + 1 >= Text.size()) break;
            ++I;
        }
        Result += Text[I];
    }
    return Result;
}

// One tab of a bar: selected while it is the current one, pressed to switch to it.
class TAccessibleTab : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    // Holds an index, not a tab identity: after tabs are inserted or removed, this object answers
    // for whatever tab is now at that index.
    TAccessibleTab(QTabBar* Bar, int Index) : FBar(Bar), FIndex(Index) {}

    void* interface_cast(QAccessible::InterfaceType Type) override {
        return Type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    // FBar is a QPointer, so a destroyed bar makes the tab invalid, as does an index at or past
    // the count.
    bool isValid() const override { return FBar && FIndex < FBar->count(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return FBar ? FBar->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(FBar.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessible::Role role() const override { return QAccessible::PageTab; }
    void setText(QAccessible::Text, const QString&) override {}

    QString text(QAccessible::Text Kind) const override {
        if (!isValid()) return {};
        switch (Kind) {
            case QAccessible::Name: {
                const QString Own = FBar->accessibleTabName(FIndex);
                // An accessible tab name set on the bar takes precedence over the visible text.
                return Own.isEmpty() ? WithoutMnemonic(FBar->tabText(FIndex)) : Own;
            }
            case QAccessible::Description: return FBar->tabToolTip(FIndex);
            case QAccessible::Help: return FBar->tabWhatsThis(FIndex);
            default: return {};
        }
    }

    QAccessible::State state() const override {
        QAccessible::State S;
        if (!isValid()) {
            S.invalid = true;
            return S;
        }
        // Starts from the bar's state, so a disabled or hidden bar makes each tab disabled or
        // invisible too; focus and selection are then set per tab.
        if (QAccessibleInterface* Bar = parent()) S = Bar->state();
        const bool Current = FIndex == FBar->currentIndex();
        S.focused = Current && FBar->hasFocus();
        S.selectable = true;
        S.selected = Current;
        S.invisible = S.invisible || !FBar->isTabVisible(FIndex);
        S.disabled = S.disabled || !FBar->isTabEnabled(FIndex);
        return S;
    }

    QRect rect() const override {
        if (!isValid() || !FBar->isTabVisible(FIndex)) return {};
        const QRect Tab = FBar->tabRect(FIndex);
        // tabRect is in bar coordinates, while rect must report screen coordinates.
        return {FBar->mapToGlobal(Tab.topLeft()), Tab.size()};
    }

    QStringList actionNames() const override { return {pressAction()}; }
    // Asked like a click: a page that cannot be left keeps its tab.
    void doAction(const QString& Name) override {
        if (Name == pressAction() && isValid()) SafeSwitchTab(FBar.data(), FIndex, true);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<QTabBar> FBar;
    int FIndex;
};

// The bar: its tabs first, then its own child widgets (the scroll arrows), as Qt orders them.
class TAccessibleTabBar : public QAccessibleWidget {
public:
    explicit TAccessibleTabBar(QTabBar* Bar) : QAccessibleWidget(Bar, QAccessible::PageTabList) {}
    ~TAccessibleTabBar() override {
        // The tab interfaces were registered with QAccessible, so they are freed through it by id.
        for (const auto& Tab : FTabs) QAccessible::deleteAccessibleInterface(Tab.second);
    }

    int childCount() const override { return Bar()->count() + QAccessibleWidget::childCount(); }

    QAccessibleInterface* child(int Index) const override {
        const int Tabs = Bar()->count();
        if (Index < 0) return nullptr;
        // Indices past the tabs map onto the widget's own children: with 3 tabs, index 4 is the
        // bar's child 1.
        if (Index >= Tabs) return QAccessibleWidget::child(Index - Tabs);
        // Made lazily and cached per index; the map is mutable because child is const.
        auto Found = FTabs.find(Index);
        if (Found == FTabs.end())
            Found =
                FTabs.emplace(Index, QAccessible::registerAccessibleInterface(new TAccessibleTab(Bar(), Index))).first;
        return QAccessible::accessibleInterface(Found->second);
    }

    int indexOfChild(const QAccessibleInterface* Child) const override {
        if (!Child) return -1;
        for (const auto& Tab : FTabs)
            if (Tab.first < Bar()->count() && QAccessible::accessibleInterface(Tab.second) == Child) return Tab.first;
        const int Own = QAccessibleWidget::indexOfChild(Child);
        return Own < 0 ? -1 : Bar()->count() + Own;
    }

    QAccessibleInterface* childAt(int X, int Y) const override {
        // childAt receives global coordinates; hidden tabs are not hit, and a point outside every
        // tab falls through to the widget children.
        const QPoint At = Bar()->mapFromGlobal(QPoint(X, Y));
        for (int I = 0; I < Bar()->count(); ++I)
            if (Bar()->isTabVisible(I) && Bar()->tabRect(I).contains(At)) return child(I);
        return QAccessibleWidget::childAt(X, Y);
    }

private:
    QTabBar* Bar() const { return static_cast<QTabBar*>(object()); }

    mutable std::map<int, QAccessible::Id> FTabs;
};

// Returning nullptr for anything but a tab bar leaves that object to Qt's other factories and
// defaults.
QAccessibleInterface* TabBarFactory(const QString&, QObject* Object) {
    auto* Bar = qobject_cast<QTabBar*>(Object);
    return Bar ? new TAccessibleTabBar(Bar) : nullptr;
}

}  // namespace

void AnnounceLabel(QLabel* Label) {
    if (!Label) return;
    // Platforms without announcements at least learn that the label tells something urgent.
    QAccessibleEvent Alert(Label, QAccessible::Alert);
    Send(Alert);
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    QAccessibleAnnouncementEvent Announcement(Label, Label->text());
    Announcement.setPoliteness(QAccessible::AnnouncementPoliteness::Assertive);
    Send(Announcement);
#endif
}

void InstallAccessibleTabBars() {
    // A function-local static runs the lambda once, so repeated calls do not add the factory
    // again.
    static const bool Installed = [] {
        QAccessible::installFactory(TabBarFactory);
        return true;
    }();
    (void)Installed;
}

}  // namespace kestro
