/*
 * Keeps a list of child pages stacked in one place, with only the selected one visible, and an
 * index that tracks the shown page through inserts, moves and removals. Those changes first
 * remember the current page and then call FollowCurrent, so FPageIndex points at that same page in
 * its new place, or becomes -1 if the page went. Pages report their own destruction through
 * PageDestroyed, and the notebook's destructor cuts that link first. SetPageIndex places, raises
 * and shows the new page before hiding the old one, carries keyboard focus across and emits
 * PageChanged.
 */
#include "ui/rw_notebook.h"

#include <QApplication>
#include <QResizeEvent>

#include <algorithm>

namespace kestro {

// ---------------------------------------------------------------------------------------------
// TRWPage

TRWPage::TRWPage(TRWNotebook* Notebook, const QString& Caption)
    : QWidget(Notebook), FNotebook(Notebook), FCaption(Caption) {
    // Hidden explicitly, so showing the notebook does not show every page with it.
    hide();
}

// Runs while the notebook still knows this page, so PageDestroyed can take it off the list and
// re-point the index; a notebook being destroyed has already set FNotebook to null.
TRWPage::~TRWPage() {
    if (FNotebook) FNotebook->PageDestroyed(this);
}

int TRWPage::Index() const { return FNotebook ? static_cast<int>(FNotebook->FPageList.indexOf(const_cast<TRWPage*>(this))) : -1; }

void TRWPage::SetIndex(int Value) {
    if (FNotebook) FNotebook->MovePageTo(this, Value);
}

// ---------------------------------------------------------------------------------------------
// TRWNotebook

TRWNotebook::TRWNotebook(QWidget* Parent) : QWidget(Parent) {
    resize(150, 150);
    // A page name that code selects by, never shown, so not translated.
    InsertPage(0, QStringLiteral("Default"));
}

TRWNotebook::~TRWNotebook() {
    // The pages go with the other children; they must not report back to a half-destroyed list.
    for (TRWPage* P : FPageList) P->FNotebook = nullptr;
    // With the list empty, any Page or CurrentPage call during the rest of destruction finds no
    // page.
    FPageList.clear();
}

TRWPage* TRWNotebook::Page(int Index) const {
    return Index >= 0 && Index < PageCount() ? FPageList[Index] : nullptr;
}

void TRWNotebook::SetPageIndex(int Value) {
    // An equal index returns early, so PageChanged is emitted only on a real change.
    if (Value == FPageIndex || Value < 0 || Value >= PageCount()) return;
    // Focus inside the page about to be hidden would be lost with it, so the notebook holds it
    // meanwhile and hands it on to the new page.
    const QWidget* Focused = QApplication::focusWidget();
    if (Focused && isAncestorOf(Focused)) setFocus(Qt::OtherFocusReason);
    TRWPage* New = FPageList[Value];
    // A page made since the last resize has not yet been given the notebook's bounds.
    PlacePage(New);
    New->raise();
    New->show();
    // The old page is hidden only after the new one shows, so the area is never blank in between;
    // with FPageIndex at -1 there is no old page.
    if (TRWPage* Old = Page(FPageIndex)) Old->hide();
    FPageIndex = Value;
    if (hasFocus()) {
        // Walks the focus chain from the notebook and focuses the first widget that takes Tab
        // focus, is enabled, has no focus proxy and lies visibly inside the new page; if none
        // does, the notebook keeps the focus.
        for (QWidget* W = nextInFocusChain(); W && W != this; W = W->nextInFocusChain()) {
            if ((W->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && W->isEnabled() && !W->focusProxy() &&
                New->isAncestorOf(W) && W->isVisibleTo(New)) {
                W->setFocus(Qt::TabFocusReason);
                break;
            }
        }
    }
    emit PageChanged(FPageIndex);
}

QString TRWNotebook::ActivePage() const {
    const TRWPage* P = CurrentPage();
    return P ? P->Caption() : QString();
}

void TRWNotebook::SetActivePage(const QString& Name) {
    for (int I = 0; I < PageCount(); ++I) {
        if (FPageList[I]->Caption() == Name) {
            SetPageIndex(I);
            return;
        }
    }
}

QStringList TRWNotebook::Pages() const {
    QStringList Names;
    for (const TRWPage* P : FPageList) Names << P->Caption();
    return Names;
}

// Each AddPage selects its new page, so PageChanged fires once per name.
void TRWNotebook::SetPages(const QStringList& Names) {
    ClearPages();
    for (const QString& Name : Names) AddPage(Name);
}

// Example: with three pages and page 1 shown, inserting at 1 moves the shown page to index 2;
// FollowCurrent records 2 first, so SetPageIndex(1) finds and hides that page.
TRWPage* TRWNotebook::InsertPage(int Index, const QString& Name) {
    Index = std::clamp(Index, 0, PageCount());
    TRWPage* Current = CurrentPage();
    auto* P = new TRWPage(this, Name);
    FPageList.insert(Index, P);
    FollowCurrent(Current);
    updateGeometry();
    SetPageIndex(Index);
    return P;
}

void TRWNotebook::DeletePage(int Index) {
    if (!Page(Index)) return;
    // The page's destructor takes it off the list through PageDestroyed; if it was the shown page,
    // the index is -1 before page 0 is selected.
    delete FPageList[Index];
    SetPageIndex(0);
}

void TRWNotebook::MovePage(int CurIndex, int NewIndex) {
    if (!Page(CurIndex) || !Page(NewIndex)) return;
    TRWPage* Current = CurrentPage();
    // A swap, not a move: MovePage(0, 2) on A B C gives C B A.
    FPageList.swapItemsAt(CurIndex, NewIndex);
    FollowCurrent(Current);
}

void TRWNotebook::ClearPages() {
    // Deletes from a copy because each page's destructor removes itself from FPageList while the
    // loop runs.
    const QList<TRWPage*> Gone = FPageList;
    qDeleteAll(Gone);
    FPageIndex = -1;
}

void TRWNotebook::ShowControl(QWidget* Control) {
    // Stops at the first page owned by this notebook; a page of a nested notebook has another
    // FNotebook and is passed over.
    for (QWidget* W = Control; W && W != this; W = W->parentWidget()) {
        auto* P = qobject_cast<TRWPage*>(W);
        if (P && P->FNotebook == this) {
            SetPageIndex(P->Index());
            break;
        }
    }
    // A notebook on a page of another one needs that page shown too.
    for (QWidget* W = parentWidget(); W; W = W->parentWidget()) {
        if (auto* Outer = qobject_cast<TRWNotebook*>(W)) {
            Outer->ShowControl(this);
            break;
        }
    }
}

QSize TRWNotebook::sizeHint() const {
    QSize Size;
    // Takes the largest width and height over all pages, each page's hint grown to its minimum
    // size; invalid hints are skipped, and with no valid one the plain widget hint applies.
    for (const TRWPage* P : FPageList) {
        const QSize Hint = P->sizeHint().expandedTo(P->minimumSize());
        if (Hint.isValid()) Size = Size.isValid() ? Size.expandedTo(Hint) : Hint;
    }
    return Size.isValid() ? Size : QWidget::sizeHint();
}

QSize TRWNotebook::minimumSizeHint() const {
    QSize Size;
    for (const TRWPage* P : FPageList) {
        const QSize Hint = P->minimumSizeHint().expandedTo(P->minimumSize());
        if (Hint.isValid()) Size = Size.isValid() ? Size.expandedTo(Hint) : Hint;
    }
    return Size.isValid() ? Size : QWidget::minimumSizeHint();
}

void TRWNotebook::resizeEvent(QResizeEvent* Event) {
    QWidget::resizeEvent(Event);
    for (TRWPage* P : FPageList) PlacePage(P);
}

void TRWNotebook::MovePageTo(TRWPage* Page, int Index) {
    const int From = static_cast<int>(FPageList.indexOf(Page));
    if (From < 0) return;
    TRWPage* Current = CurrentPage();
    // The target is clamped to count - 1 because move needs an existing index; with the page
    // found, the count is at least one.
    FPageList.move(From, std::clamp(Index, 0, PageCount() - 1));
    FollowCurrent(Current);
}

void TRWNotebook::FollowCurrent(TRWPage* Current) {
    FPageIndex = Current ? static_cast<int>(FPageList.indexOf(Current)) : -1;
}

void TRWNotebook::PlacePage(TRWPage* Page) { Page->setGeometry(contentsRect()); }

void TRWNotebook::PageDestroyed(TRWPage* Page) {
    TRWPage* Current = CurrentPage();
    FPageList.removeOne(Page);
    // A removed shown page leaves no page shown and the index at -1; no PageChanged is emitted
    // here.
    FollowCurrent(Current == Page ? nullptr : Current);
    updateGeometry();
}

}  // namespace kestro
