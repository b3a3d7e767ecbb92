/*
 * Checks the component translator, a process-wide object that records the original texts of each
 * registered widget tree and rewrites them from those originals whenever the language changes.
 * SetUp writes small German and Polish .mo catalogues into a per-process temporary folder and
 * points the translations object there. TearDown returns to English and removes the folder, so the
 * shared state does not carry over between tests. A window holding one text of each handled kind
 * is compared as a single joined string across language switches. Other tests cover late texts,
 * the LanguageChanged signal, refused codes, a failing component, forgotten components, the
 * initial language and, when the build defines both folders, the shipped catalogues.
 */
#include "app/translator.h"

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/common/translation.h"
#include "core/model/variable.h"
#include "support/case_name.h"

namespace kestro {
namespace {

namespace fs = std::filesystem;

using TMessages = std::map<std::string, std::string>;

// A GNU .mo file (little-endian, no hash table) of Messages.
void WriteMo(const fs::path& Path, const TMessages& Messages) {
    fs::create_directories(Path.parent_path());
    const auto Count = static_cast<std::uint32_t>(Messages.size());
    std::string Table, Strings;
    // The header is seven 4-byte words (28 bytes), followed by two tables of Count entries of 8
    // bytes each, so strings start at 28 + 16 * Count; with two messages that is 60.
    const std::uint32_t StringsStart = 28 + 16 * Count;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> Originals, Translations;
    // All ids are stored first and then all texts, each with a trailing zero the stored length
    // leaves out; std::map iteration keeps the ids sorted, as the format expects for lookup.
    for (const auto& [Id, Text] : Messages) {
        Originals.emplace_back(static_cast<std::uint32_t>(Id.size()), StringsStart + Strings.size());
        Strings += Id + '\0';
    }
    for (const auto& [Id, Text] : Messages) {
        Translations.emplace_back(static_cast<std::uint32_t>(Text.size()), StringsStart + Strings.size());
        Strings += Text + '\0';
    }
    std::string Out;
    // Appends W as four bytes, lowest byte first, which gives the little-endian layout.
    const auto Word = [&Out](std::uint32_t W) {
        for (int I = 0; I < 4; ++I) Out += static_cast<char>(W >> (8 * I) & 0xFF);
    };
    // Magic, revision 0, message count, original table right after the header, translation table
    // after Count 8-byte entries, and a zero hash size and offset; with two messages the tables
    // start at 28 and 44.
    for (const std::uint32_t W : {0x950412deU, 0U, Count, 28U, 28 + 8 * Count, 0U, 0U}) Word(W);
    for (const auto& [Length, Offset] : Originals) Word(Length), Word(Offset);
    for (const auto& [Length, Offset] : Translations) Word(Length), Word(Offset);
    std::ofstream(Path, std::ios::binary) << Out << Strings;
}

// "Datei" and "Öffnen" have Polish entries of their own: a translator that translated the German
// text shown instead of the original would show them.
const TMessages German = {{"File", "Datei"},
                          {"Open", "Öffnen"},
                          {"&Open", "Ö&ffnen"},
                          {"Open a file", "Eine Datei öffnen"},
                          {"Settings", "Einstellungen"},
                          {"Enter a name", "Namen eingeben"},
                          {"Petrol", "Benzin"},
                          {"Page A", "Seite A"},
                          {"Page B", "Seite B"},
                          {"Ready", "Bereit"}};
// Several originals have no Polish entry, so after a switch from German they must fall back to
// English instead of keeping the German text.
const TMessages Polish = {{"File", "Plik"},      {"Open", "Otwórz"},     {"&Open", "&Otwórz"},
                          {"Datei", "WRONG"},    {"Öffnen", "WRONG"},    {"Benzin", "WRONG"},
                          {"Petrol", "Benzyna"}, {"Page A", "Strona A"}, {"Settings", "Ustawienia"}};

class TranslatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // folders.
        Dir = fs::temp_directory_path() / ("kestro-translator-" + std::to_string(::getpid()));
        WriteMo(Dir / "de/LC_MESSAGES/Kestroapp.mo", German);
        WriteMo(Dir / "pl/LC_MESSAGES/Kestroapp.mo", Polish);
        // The translator is a single shared object, so every test starts from English regardless
        // of what the previous test left.
        Tr_.SetLanguage("en");
        TTranslations::Instance().SetLocaleDir(Dir.string());
    }
    void TearDown() override {
        Tr_.SetLanguage("en");
        fs::remove_all(Dir);
    }

    TComponentTranslator& Tr_ = TComponentTranslator::Instance();
    fs::path Dir;
};

// A window with one of each kind of text the translator handles.
struct TWindow {
    // Every widget ends up owned by Root through the layout, and Action and Menu are parented to
    // Root directly, so destroying Root frees them all.
    TWindow() {
        Root->setWindowTitle("Settings");
        auto* Layout = new QVBoxLayout(Root.get());
        Label = new QLabel("File");
        Button = new QPushButton("Open");
        Button->setToolTip("Open a file");
        Button->setStatusTip("Ready");
        Group = new QGroupBox("Settings");
        Edit = new QLineEdit;
        Edit->setPlaceholderText("Enter a name");
        Combo = new QComboBox;
        // COM1 has no entry in either catalogue and is expected to stay unchanged in every
        // language.
        Combo->addItems({"Petrol", "Open", "COM1"});
        List = new QListWidget;
        List->addItems({"File", "Open"});
        Tabs = new QTabWidget;
        Tabs->addTab(new QWidget, "Page A");
        Tabs->addTab(new QWidget, "Page B");
        Fixed = new QLabel("File");
        // The noTranslate property keeps this label on "File" in every expected string below.
        Fixed->setProperty("noTranslate", true);
        Action = new QAction("&Open", Root.get());
        Tool = new QToolButton;
        Tool->setDefaultAction(Action);
        Menu = new QMenu("File", Root.get());
        Menu->addAction(Action);
        for (QWidget* W : std::initializer_list<QWidget*>{Label, Button, Group, Edit, Combo, List, Tabs, Fixed, Tool}) {
            Layout->addWidget(W);
        }
    }

    // Every text, in one line, for comparing whole states.
    std::string Texts() const {
        // The order here fixes the order of the expected strings in every test.
        QStringList All{Root->windowTitle(), Label->text(),  Button->text(),         Button->toolTip(),
                        Button->statusTip(), Group->title(), Edit->placeholderText()};
        for (int I = 0; I < Combo->count(); ++I) All << Combo->itemText(I);
        for (int I = 0; I < List->count(); ++I) All << List->item(I)->text();
        for (int I = 0; I < Tabs->count(); ++I) All << Tabs->tabText(I);
        All << Fixed->text() << Action->text() << Action->toolTip() << Tool->text() << Menu->title()
            << Menu->menuAction()->text();
        return All.join(" | ").toStdString();
    }

    std::unique_ptr<QWidget> Root = std::make_unique<QWidget>();
    QLabel* Label;
    QPushButton* Button;
    QGroupBox* Group;
    QLineEdit* Edit;
    QComboBox* Combo;
    QListWidget* List;
    QTabWidget* Tabs;
    QLabel* Fixed;
    QAction* Action;
    QToolButton* Tool;
    QMenu* Menu;
};

// The action's tool tip and the tool button show the action text without its ampersand, hence
// "&Open | Open | Open"; the menu title and the menu's action both read "File".
const std::string EnglishTexts =
    "Settings | File | Open | Open a file | Ready | Settings | Enter a name | Petrol | Open | COM1 | File | Open | "
    "Page A | Page B | File | &Open | Open | Open | File | File";

TEST_F(TranslatorTest, SwitchesEveryKindOfTextAndAlwaysTranslatesFromTheOriginals) {
    TWindow W;
    Tr_.Translate(W.Root.get());
    EXPECT_TRUE(Tr_.Registered(W.Root.get()));
    EXPECT_EQ(W.Texts(), EnglishTexts);

    struct TStep {
        const char* Language;
        std::string Texts;
    };
    // English after German must give back the exact originals, and the second German pass must
    // equal the first; in Polish, texts without an entry show English, not the German left from
    // the step before.
    const std::vector<TStep> Steps = {
        {"de",
         "Einstellungen | Datei | Öffnen | Eine Datei öffnen | Bereit | Einstellungen | Namen eingeben | Benzin | "
         "Öffnen | COM1 | Datei | Öffnen | Seite A | Seite B | File | Ö&ffnen | Öffnen | Öffnen | Datei | Datei"},
        {"pl",
         "Ustawienia | Plik | Otwórz | Open a file | Ready | Ustawienia | Enter a name | Benzyna | Otwórz | COM1 | "
         "Plik | Otwórz | Strona A | Page B | File | &Otwórz | Otwórz | Otwórz | Plik | Plik"},
        {"en", EnglishTexts},
        {"de",
         "Einstellungen | Datei | Öffnen | Eine Datei öffnen | Bereit | Einstellungen | Namen eingeben | Benzin | "
         "Öffnen | COM1 | Datei | Öffnen | Seite A | Seite B | File | Ö&ffnen | Öffnen | Öffnen | Datei | Datei"},
        {"en", EnglishTexts},
    };
    for (const TStep& Step : Steps) {
        ASSERT_TRUE(Tr_.SetLanguage(Step.Language));
        EXPECT_EQ(Tr_.Language(), Step.Language);
        EXPECT_EQ(W.Texts(), Step.Texts) << "after switching to " << Step.Language;
    }
}

// Registering twice in German must not translate the German result again; the later switch to
// English shows that the first registration recorded the English texts.
TEST_F(TranslatorTest, RegistrationTranslatesIntoTheCurrentLanguageOnce) {
    ASSERT_TRUE(Tr_.SetLanguage("de"));
    TWindow W;
    Tr_.Translate(W.Root.get());
    Tr_.Translate(W.Root.get());
    EXPECT_EQ(W.Label->text(), "Datei");
    ASSERT_TRUE(Tr_.SetLanguage("en"));
    EXPECT_EQ(W.Texts(), EnglishTexts);
}

TEST_F(TranslatorTest, TextsAddedOrSetAfterRegistrationBecomeOriginals) {
    TWindow W;
    Tr_.Translate(W.Root.get());
    ASSERT_TRUE(Tr_.SetLanguage("de"));

    // Made in German surroundings, with English texts as every program text is.
    auto* Late = new QLabel("Open", W.Root.get());
    W.Root->layout()->addWidget(Late);
    W.Combo->insertItem(0, "File");
    W.Tabs->insertTab(0, new QWidget, "Page B");
    W.Label->setText("Settings");                              // directly
    Tr_.SetText(W.Button, "toolTip", QStringLiteral("Open"));  // through the translator
    // A label added after registration stays untranslated until the next switch, while SetText on
    // the button translates at once.
    EXPECT_EQ(Late->text(), "Open");                           // until the next switch
    EXPECT_EQ(W.Button->toolTip(), "Öffnen");

    ASSERT_TRUE(Tr_.SetLanguage("pl"));
    EXPECT_EQ(Late->text(), "Otwórz");
    EXPECT_EQ(W.Label->text(), "Ustawienia");
    EXPECT_EQ(W.Button->toolTip(), "Otwórz");
    EXPECT_EQ(W.Combo->itemText(0), "Plik");
    // Originals move with their items when an insert shifts them.
    EXPECT_EQ(W.Combo->itemText(1), "Benzyna");  // moved down by the insert, still from its original
    EXPECT_EQ(W.Tabs->tabText(1), "Strona A");

    ASSERT_TRUE(Tr_.SetLanguage("en"));
    EXPECT_EQ(Late->text(), "Open");
    EXPECT_EQ(W.Label->text(), "Settings");
    EXPECT_EQ(Tr_.Original(W.Label, "text"), "Settings");
    QStringList Items;
    for (int I = 0; I < W.Combo->count(); ++I) Items << W.Combo->itemText(I);
    EXPECT_EQ(Items.join(","), "File,Petrol,Open,COM1");
}

TEST_F(TranslatorTest, LanguageChangedOnlyForARealChangeAndUnknownCodesRefused) {
    TWindow W;
    Tr_.Translate(W.Root.get());
    int Signals = 0;
    const auto Connection = QObject::connect(&Tr_, &TComponentTranslator::LanguageChanged, [&Signals] { ++Signals; });

    EXPECT_TRUE(Tr_.SetLanguage("de"));
    EXPECT_EQ(Signals, 1);
    // Selecting the active language again is accepted but emits no signal.
    EXPECT_TRUE(Tr_.SetLanguage("de"));
    EXPECT_EQ(Signals, 1);

    // Codes from a settings file end up in a path: only the program's own codes get there.
    for (const char* Code : {"xx", "", "../de", "de/../../etc", "de_de", "DE", "de_DE.UTF-8"}) {
        EXPECT_FALSE(Tr_.SetLanguage(Code)) << Code;
        EXPECT_EQ(Tr_.Language(), "de") << Code;
    }
    // None of the refused codes emitted the signal or touched the texts.
    EXPECT_EQ(Signals, 1);
    EXPECT_EQ(W.Label->text(), "Datei");

    EXPECT_TRUE(Tr_.SetLanguage("de_AT"));  // a region falls back to the language's catalogue
    EXPECT_EQ(Signals, 2);
    // Going from de to de_AT counts as a change and emits the signal, although the texts come from
    // the same de catalogue.
    EXPECT_EQ(W.Label->text(), "Datei");
    QObject::disconnect(Connection);
}

// A component whose own texts fail to build.
class TFailingLabel : public QLabel, public ITranslatable {
public:
    using QLabel::QLabel;
    // Throws only while Fail is set, so the test can break one component during a change.
    void Retranslate() override {
        if (Fail) throw Exception("no texts");
    }
    bool Fail = false;
};

// Components are translated in registration order: component 0 is changed, component 1 throws,
// component 2 is never reached, and no signal is emitted. The error names the registered root's
// class, QWidget, not the inner label's.
TEST_F(TranslatorTest, AFailingComponentStopsTheChangeWithItsIndexAndClass) {
    QLabel First("File"), Last("File");
    auto Failing = std::make_unique<QWidget>();
    auto* Inner = new TFailingLabel("Open", Failing.get());
    Tr_.Translate(&First);
    Tr_.Translate(Failing.get());
    Tr_.Translate(&Last);
    Inner->Fail = true;
    int Signals = 0;
    const auto Connection = QObject::connect(&Tr_, &TComponentTranslator::LanguageChanged, [&Signals] { ++Signals; });

    try {
        Tr_.SetLanguage("de");
        ADD_FAILURE() << "no ETranslateError";
    } catch (const ETranslateError& E) {
        EXPECT_STREQ(E.what(), "Unable to translate component [1] - QWidget");
    }
    EXPECT_EQ(First.text(), "Datei");
    EXPECT_EQ(Last.text(), "File");
    EXPECT_EQ(Signals, 0);

    Inner->Fail = false;
    QObject::disconnect(Connection);
}

TEST_F(TranslatorTest, DestroyedAndUnregisteredComponentsAreForgotten) {
    auto Gone = std::make_unique<QLabel>("File");
    QLabel Kept("File");
    Tr_.Translate(Gone.get());
    Tr_.Translate(&Kept);
    // Gone is destroyed while still registered; the later switch to German must not reach it.
    Gone.reset();
    EXPECT_TRUE(Tr_.Registered(&Kept));
    Tr_.UnTranslate(&Kept);
    EXPECT_FALSE(Tr_.Registered(&Kept));
    ASSERT_TRUE(Tr_.SetLanguage("de"));
    // An unregistered component keeps its text across a switch.
    EXPECT_EQ(Kept.text(), "File");

    // Registered again in German, it still knows its English original.
    ASSERT_TRUE(Tr_.SetLanguage("en"));
    Tr_.Translate(&Kept);
    ASSERT_TRUE(Tr_.SetLanguage("de"));
    EXPECT_EQ(Kept.text(), "Datei");
    Tr_.UnTranslate(&Kept);
    ASSERT_TRUE(Tr_.SetLanguage("pl"));
    // Registering while Polish is active translates at once into Polish.
    Tr_.Translate(&Kept);
    EXPECT_EQ(Kept.text(), "Plik");
    Tr_.UnTranslate(&Kept);
}

struct TInitialCase {
    const char* Name;
    const char* System;
    const char* Default;
    const char* Initial;
};
// Lets gtest print a case as its system locale and default.
void PrintTo(const TInitialCase& C, std::ostream* Os) { *Os << C.System << " default " << C.Default; }

class InitialLanguageTest : public ::testing::TestWithParam<TInitialCase> {};

TEST_P(InitialLanguageTest, MapsTheSystemLanguage) {
    const TInitialCase& C = GetParam();
    EXPECT_EQ(InitialLanguageFor(QString::fromLatin1(C.System), C.Default), C.Initial);
}

// cs_CZ gives cz and el_GR gives gr, de_AT reduces to de, and fr_FR, pt_BR, C and an empty name
// give the Default.
INSTANTIATE_TEST_SUITE_P(
    Systems, InitialLanguageTest,
    ::testing::Values(TInitialCase{"Czech", "cs_CZ", "en", "cz"}, TInitialCase{"French", "fr_FR", "en", "en"},
                      TInitialCase{"BrazilianToDefault", "pt_BR", "pl", "pl"},
                      TInitialCase{"AustrianGerman", "de_AT", "en", "de"}, TInitialCase{"Greek", "el_GR", "en", "gr"},
                      TInitialCase{"Hungarian", "hu_HU", "en", "hu"}, TInitialCase{"PosixC", "C", "en", "en"},
                      TInitialCase{"Empty", "", "de", "de"}),
    test::CaseName);

TEST_F(TranslatorTest, InitGnuGetTextSetsUpTheFolderTheVariablesAndTheDefaultLanguage) {
    const fs::path Other = Dir / "other";
    // A text found only in this test catalogue shows that translations are read from the new
    // folder.
    WriteMo(Other / "de/LC_MESSAGES/Kestroapp.mo", {{"Gas pressure", "Gasdruck aus dem Test"}});

    // The return value follows the system locale cs_CZ, while the active language comes from the
    // default de.
    EXPECT_EQ(InitGnuGetText("de", Other.string(), "cs_CZ"), "cz");
    EXPECT_EQ(TTranslations::Instance().LocaleDir(), Other.string());
    EXPECT_EQ(Tr_.Language(), "de");

    // Variable descriptions use the same catalogue: PrepareTranslation records the originals and
    // Translate applies the current language to them.
    std::unique_ptr<TVariable> V(TByteVariable::Create(nullptr, "Psys", "bar"));
    V->SetVarDesc("Gas pressure");
    TVariableTranslation Originals;
    V->PrepareTranslation(Originals);
    V->Translate(Originals);
    EXPECT_EQ(V->VarDesc(), "Gasdruck aus dem Test");

    // The return value still follows the system locale when no default is given.
    EXPECT_EQ(InitGnuGetText("", Other.string(), "it_IT"), "it");
    EXPECT_EQ(Tr_.Language(), "de");  // no default: the language stays
}

#if defined(KESTRO_LOCALE_DIR) && defined(KESTRO_PO_DIR)

// Checks the real German catalogue, including the text of the component error message raised
// above.
TEST_F(TranslatorTest, TheShippedGermanCatalogueIsUsed) {
    TTranslations::Instance().SetLocaleDir(KESTRO_LOCALE_DIR);
    ASSERT_TRUE(Tr_.SetLanguage("de"));
    EXPECT_EQ(Tr("Gas pressure"), "Gasdruck");
    EXPECT_EQ(Tr("Unable to translate component [%d] - %s"), "Komponente [%d] kann nicht übersetzt werden - %s");
    QLabel Label("Intake manifold pressure");
    Tr_.Translate(&Label);
    EXPECT_EQ(Label.text(), "Saugrohrdruck");
    ASSERT_TRUE(Tr_.SetLanguage("en"));
    EXPECT_EQ(Label.text(), "Intake manifold pressure");
    Tr_.UnTranslate(&Label);
}

// The messages of a .pot or .po: msgid -> msgstr, with the fuzzy ones apart.
struct TCatalogueText {
    std::map<std::string, std::string> Messages;
    std::set<std::string> Fuzzy;
};

// Keeps the text between the first and the last quote, turns \n and \t into control characters and
// any other escaped character into itself, so msgid "a\"b" yields a"b.
std::string Unquote(const std::string& Line) {
    const auto First = Line.find('"');
    const auto Last = Line.rfind('"');
    std::string Out;
    for (auto I = First + 1; I < Last; ++I) {
        if (Line[I] == '\\' && I + 1 < Last) {
            const char C = Line[++I];
            Out += C == 'n' ? '\n' : C == 't' ? '\t' : C;
        } else {
            Out += Line[I];
        }
    }
    return Out;
}

// Reads line by line: a msgid or msgstr line starts that part of the entry, and lines starting
// with a quote are appended to whichever part was started last.
TCatalogueText ReadCatalogue(const fs::path& Path) {
    TCatalogueText Result;
    std::ifstream In(Path);
    EXPECT_TRUE(In) << Path;
    std::string Line, Id, Text, *Current = nullptr;
    bool Fuzzy = false, Obsolete = false;
    // Entries are separated by blank lines.
    const auto Flush = [&] {
        // The header entry with an empty msgid and obsolete #~ entries are dropped; an entry
        // counts only after a msgid or msgstr line has set Current.
        if (Current && !Obsolete && !Id.empty()) {
            Result.Messages[Id] = Text;
            if (Fuzzy) Result.Fuzzy.insert(Id);
        }
        Id.clear(), Text.clear(), Current = nullptr, Fuzzy = false, Obsolete = false;
    };
    while (std::getline(In, Line)) {
        if (Line.empty()) {
            Flush();
        } else if (Line.rfind("#,", 0) == 0 && Line.find("fuzzy") != std::string::npos) {
            Fuzzy = true;
        } else if (Line.rfind("#~", 0) == 0) {
            Obsolete = true;
        } else if (Line.rfind("msgid ", 0) == 0) {
            Current = &Id, *Current = Unquote(Line);
        } else if (Line.rfind("msgstr ", 0) == 0) {
            Current = &Text, *Current = Unquote(Line);
        } else if (Line.rfind("\"", 0) == 0 && Current) {
            *Current += Unquote(Line);
        }
    }
    // The last entry has no blank line after it, so it is flushed here at end of file.
    Flush();
    return Result;
}

// Every msgid of each template needs a non-empty, non-fuzzy German msgstr; extra German entries
// are allowed.
TEST(ShippedCatalogues, EveryMessageOfBothDomainsIsTranslatedIntoGerman) {
    for (const char* Domain : {"Kestroapp", "Kestrohints"}) {
        const TCatalogueText Template = ReadCatalogue(fs::path(KESTRO_PO_DIR) / (std::string(Domain) + ".pot"));
        const TCatalogueText German = ReadCatalogue(fs::path(KESTRO_PO_DIR) / "de" / (std::string(Domain) + ".po"));
        EXPECT_FALSE(Template.Messages.empty()) << Domain;
        for (const auto& [Id, Unused] : Template.Messages) {
            const auto Found = German.Messages.find(Id);
            EXPECT_TRUE(Found != German.Messages.end() && !Found->second.empty()) << Domain << ": " << Id;
            EXPECT_FALSE(German.Fuzzy.contains(Id)) << Domain << " (fuzzy): " << Id;
        }
    }
}

#endif

}  // namespace
}  // namespace kestro
