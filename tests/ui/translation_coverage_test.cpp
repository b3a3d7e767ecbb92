// Every text the window shows, its menus and pages included, is in the catalogues: switched to
// German, each changes, unless it is a name or unit that stays the same in every language.

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextDocumentFragment>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "../app/logic_fixture.h"
#include "app/controller.h"
#include "app/logic.h"
#include "core/common/translation.h"
#include "ui/main_window.h"
#include "ui/program.h"
#include "ui/program_fixture.h"

namespace kestro::test {
namespace {

using TTexts = std::map<std::pair<const QObject*, int>, QString>;

// Texts that are the same in German: names, units, codes and words German took over.
const std::set<QString> StaysTheSame = {
#include "translation_stays.inc"
};

// Shown when its tab is chosen: only what is hidden for its own sake does not count.
bool Shown(const QWidget* W, const QWidget* Root) {
    for (const QWidget* P = W; P && P != Root; P = P->parentWidget())
        if (P->isHidden() && !qobject_cast<const QStackedWidget*>(P->parentWidget())) return false;
    return true;
}

// The words of a caption: no mnemonic, no markup, no blanks at the ends.
QString Plain(QString Text) {
    if (Text.contains(QLatin1Char('<'))) Text = QTextDocumentFragment::fromHtml(Text).toPlainText();
    Text.replace(QLatin1String("&&"), QLatin1String("\x01"));
    Text.remove(QLatin1Char('&'));
    Text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return Text.simplified();
}

void AddMenu(TTexts& Out, const QMenu* Menu) {
    for (const QAction* A : Menu->actions()) {
        if (!A->isVisible() || A->isSeparator()) continue;
        Out[{A, 0}] = A->text();
        if (A->menu()) AddMenu(Out, A->menu());
    }
}

// Labels that show a value of this computer rather than a caption.
const std::set<QString> Values = {"LblThisPC"};

// The window's texts; a label bound to a variable shows a value, not a caption.
TTexts VisibleTexts(TFormMainRuvazoRaziz& Window, const TLogic& Logic) {
    TTexts Out;
    for (const QWidget* W : Window.findChildren<QWidget*>()) {
        if (!Shown(W, &Window)) continue;
        if (auto* L = qobject_cast<const QLabel*>(W);
            L && Logic.BindingsOfControl(L).empty() && !Values.count(L->objectName()))
            Out[{W, 0}] = L->text();
        if (auto* B = qobject_cast<const QAbstractButton*>(W)) Out[{W, 0}] = B->text();
        if (auto* G = qobject_cast<const QGroupBox*>(W)) Out[{W, 0}] = G->title();
        if (auto* C = qobject_cast<const QComboBox*>(W))
            for (int I = 0; I < C->count(); ++I) Out[{W, I}] = C->itemText(I);
        if (auto* T = qobject_cast<const QTabWidget*>(W))
            for (int I = 0; I < T->count(); ++I)
                if (T->isTabVisible(I)) Out[{W, I}] = T->tabText(I);
    }
    for (const QAction* M : Window.menuBar()->actions()) {
        if (!M->isVisible()) continue;
        Out[{M, 0}] = M->text();
        if (M->menu()) AddMenu(Out, M->menu());
    }
    return Out;
}

// Words to translate: at least two letters in a row. Numbers and values are no texts.
bool HasWords(const QString& Text) {
    static const QRegularExpression Word(QStringLiteral("[A-Za-z]{2,}"));
    return Word.match(Text).hasMatch();
}

std::string Where(const QObject* O) {
    std::string Path;
    for (; O; O = O->parent())
        if (!O->objectName().isEmpty()) Path = O->objectName().toStdString() + (Path.empty() ? "" : "/" + Path);
    return Path;
}

using TranslationCoverageTest = TProgramFixture;

TEST_F(TranslationCoverageTest, EveryVisibleTextOfTheWindowChangesInGerman) {
    TTranslations::Instance().SetLocaleDir(KESTRO_LOCALE_DIR);
    Start(QString(), false);
    TController& C = Program->Controller();
    C.LanguageChange("en", true);
    const TTexts English = VisibleTexts(Program->MainWindow(), Program->Logic());
    C.LanguageChange("de", true);
    const TTexts German = VisibleTexts(Program->MainWindow(), Program->Logic());
    C.LanguageChange("en", true);

    std::set<QString> Unchanged;
    int Checked = 0;
    for (const auto& [Key, Text] : English) {
        const QString En = Plain(Text);
        if (!HasWords(En) || StaysTheSame.count(En)) continue;
        ++Checked;
        const auto De = German.find(Key);
        if (De == German.end() || Plain(De->second) != En) continue;
        if (Unchanged.insert(En).second) ADD_FAILURE() << "stays English: \"" << En.toStdString() << "\" (" << Where(Key.first) << ")";
    }
    // The walk found the window's texts at all.
    EXPECT_GT(Checked, 300);
}

}  // namespace
}  // namespace kestro::test
