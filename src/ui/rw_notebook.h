#pragma once

// A notebook without tabs: several pages in one place, one shown at a time. Code or a selector
// elsewhere (a list, a combo box) decides which page is shown.

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace kestro {

class TRWNotebook;

// A page of a notebook: it fills the notebook and stays hidden until selected.
class TRWPage : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(int Index READ Index WRITE SetIndex)
public:
    const QString& Caption() const { return FCaption; }
    void SetCaption(const QString& Value) { FCaption = Value; }

    // Its place in the notebook, −1 outside one. Setting it moves the page there; a place past
    // the end means the end, a negative one the start.
    int Index() const;
    void SetIndex(int Value);

    TRWNotebook* Notebook() const { return FNotebook; }

    // A page freed on its own leaves its notebook's list.
    ~TRWPage() override;

private:
    friend class TRWNotebook;
    TRWPage(TRWNotebook* Notebook, const QString& Caption);

    TRWNotebook* FNotebook;
    QString FCaption;
};

class TRWNotebook : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int PageIndex READ PageIndex WRITE SetPageIndex NOTIFY PageChanged)
    Q_PROPERTY(QString ActivePage READ ActivePage WRITE SetActivePage)
    Q_PROPERTY(QStringList Pages READ Pages WRITE SetPages)
public:
    // Starts with one page, "Default", selected.
    explicit TRWNotebook(QWidget* Parent = nullptr);
    ~TRWNotebook() override;

    // The page shown, −1 for none. An index equal to the current one or outside the pages
    // changes nothing.
    int PageIndex() const { return FPageIndex; }
    void SetPageIndex(int Value);

    // The caption of the page shown (empty for none); setting it selects the first page with
    // that caption, or nothing when there is none.
    QString ActivePage() const;
    void SetActivePage(const QString& Name);

    int PageCount() const { return static_cast<int>(FPageList.size()); }
    // The page at Index, nullptr outside the pages.
    TRWPage* Page(int Index) const;
    TRWPage* CurrentPage() const { return Page(FPageIndex); }

    // The pages as a list of their captions.
    QStringList Pages() const;
    // Replaces all pages by new ones with these captions; the last one ends up selected.
    void SetPages(const QStringList& Names);
    // Creates a page with that caption at Index (kept within 0 … count) and selects it.
    TRWPage* InsertPage(int Index, const QString& Name);
    TRWPage* AddPage(const QString& Name) { return InsertPage(PageCount(), Name); }
    // Frees the page at Index, then selects page 0.
    void DeletePage(int Index);
    // Exchanges the pages at the two places.
    void MovePage(int CurIndex, int NewIndex);
    // Frees every page; none is selected afterwards.
    void ClearPages();

    // Selects the page that is Control or holds it.
    void ShowControl(QWidget* Control);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void PageChanged(int Index);

protected:
    void resizeEvent(QResizeEvent* Event) override;

private:
    friend class TRWPage;
    void MovePageTo(TRWPage* Page, int Index);
    // After the list changed: the index follows the page shown, −1 when it went.
    void FollowCurrent(TRWPage* Current);
    void PlacePage(TRWPage* Page);
    void PageDestroyed(TRWPage* Page);

    QList<TRWPage*> FPageList;
    int FPageIndex = -1;
};

}  // namespace kestro
