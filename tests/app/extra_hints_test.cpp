/*
 * Tests the option hints: FormatHTMLHint turns "title|paragraph|..." text into escaped HTML, the
 * built-in table needs unique names and a title on each text, PrepareHints copies table texts onto
 * variables, RichToolTip gives long hints a fixed width, and CreateHTMLHint installs one show-hint
 * handler per owner in the global TAppHints.
 */
#include "app/extra_hints.h"

#include <QObject>
#include <QSet>
#include <QWidget>

#include <gtest/gtest.h>

#include "app/config.h"
#include "core/model/variable.h"
#include "support/case_name.h"

namespace kestro {
namespace {

// One FormatHTMLHint case: the input Text, the expected Html, and a Name that PrintTo and CaseName
// use to label the instance.
struct THtmlCase {
    const char* Name;
    const char* Text;
    const char* Html;
};
void PrintTo(const THtmlCase& Case, std::ostream* Os) { *Os << Case.Name; }

class FormatHTMLHintTest : public ::testing::TestWithParam<THtmlCase> {};

// Per the cases, text without a bar is only escaped; with bars the first piece becomes a bold
// title in its own paragraph ending in <br>, and each later piece, even an empty one, gets its own
// paragraph, so "T|One|Two" yields three <p> blocks.
TEST_P(FormatHTMLHintTest, TitleBoldAndOneParagraphEach) {
    EXPECT_EQ(TExtraHints::FormatHTMLHint(GetParam().Text).toStdString(), GetParam().Html);
}

INSTANTIATE_TEST_SUITE_P(
    Hints, FormatHTMLHintTest,
    ::testing::Values(THtmlCase{"Empty", "", ""},
                      THtmlCase{"TitleOnly", "12V output current state", "12V output current state"},
                      THtmlCase{"EscapedWithoutBar", "a<b>c", "a&lt;b&gt;c"},
                      THtmlCase{"TitleAndParagraph", "Number of cylinders|Enter amount of cylinders.",
                                "<p><b>Number of cylinders</b><br></p><p>Enter amount of cylinders.</p>"},
                      THtmlCase{"TwoParagraphs", "T|One|Two", "<p><b>T</b><br></p><p>One</p><p>Two</p>"},
                      THtmlCase{"EscapedPieces", "<T>|x<y|z>w",
                                "<p><b>&lt;T&gt;</b><br></p><p>x&lt;y</p><p>z&gt;w</p>"},
                      THtmlCase{"EmptyParagraph", "T|", "<p><b>T</b><br></p><p></p>"}),
    test::CaseName);

TEST(ExtraHints, TableNamesAreUniqueAndTextsHaveTitles) {
    QSet<QString> Names;
    int WithText = 0;
    for (const TExtraHint& Hint : TExtraHints::Hints()) {
        // The name is converted with its explicit length rather than by looking for a terminator.
        const QString Name = QString::fromUtf8(Hint.Name.Name.data(), static_cast<qsizetype>(Hint.Name.Name.size()));
        EXPECT_FALSE(Names.contains(Name)) << Name.toStdString();
        Names.insert(Name);
        if (Hint.Text.empty()) continue;
        ++WithText;
        // A title is empty when the first non-space character is the bar: for " |x" both finds
        // return 1 and the check fails, while a text without a bar gets npos from find and passes.
        EXPECT_NE(Hint.Text.find_first_not_of(' '), Hint.Text.find('|')) << "empty title: " << Hint.Name.Name;
    }
    EXPECT_GE(WithText, 40);
}

// Variables are named "Section:Name"; the two AppBasic ones receive their table texts, StFtBase's
// old extra becomes an empty string, and the unlisted variable keeps its own.
TEST(ExtraHints, PrepareHintsSetsAndClearsOnlyListedVariables) {
    TVariableList List;
    TVariable* Cylinders = TByteVariable::Create(&List, "AppBasic:ConfigCylindersCount");
    TVariable* Fuel = TByteVariable::Create(&List, "AppBasic:ConfigFuelType");
    TVariable* StFtBase = TByteVariable::Create(&List, "OBDAdapt:OBDAdaptStFtBase_EE");
    TVariable* Other = TByteVariable::Create(&List, "Local:SomethingElse");
    StFtBase->SetVarExtra("old");
    Other->SetVarExtra("keep");

    ExtraHints().PrepareHints(List);

    EXPECT_EQ(Cylinders->VarExtra(), "Number of cylinders|Enter amount of cylinders.");
    EXPECT_EQ(Fuel->VarExtra(), "Fuel type|Determine the type of alternative fuel (LPG or CNG).");
    EXPECT_EQ(StFtBase->VarExtra(), "");
    EXPECT_EQ(Other->VarExtra(), "keep");

    TVariableList Empty;
    ExtraHints().PrepareHints(Empty);
}

TEST(ExtraHints, RichToolTipsKeepWithinTheirWidth) {
    const QString Short = TExtraHints::RichToolTip("<p>short</p>");
    EXPECT_FALSE(Short.contains("width=")) << Short.toStdString();
    EXPECT_TRUE(Short.contains("<p>short</p>"));
    // The repeated sentence is 40 characters long, so eight copies give a 320-character
    // description, long enough to get the width attribute that the short text lacks.
    const QString Long = TExtraHints::RichToolTip(
        TExtraHints::FormatHTMLHint("Title|" + QString("A rather long description of an option. ").repeated(8)));
    EXPECT_TRUE(Long.contains("width=\"320\"")) << Long.toStdString();
}

// A second CreateHTMLHint for the same owner returns the first object; creating it also marks the
// hints initialized and sets the global hide pause.
TEST(ExtraHints, OneRichHintObjectPerOwner) {
    QObject Owner;
    TExtraHints Hints;
    EXPECT_FALSE(Hints.Initialized());
    QObject* First = Hints.CreateHTMLHint(&Owner);
    ASSERT_NE(First, nullptr);
    EXPECT_EQ(First->objectName(), "MainHTMLHint");
    EXPECT_EQ(First->parent(), &Owner);
    EXPECT_EQ(Hints.CreateHTMLHint(&Owner), First);
    EXPECT_TRUE(Hints.Initialized());
    EXPECT_EQ(TAppHints::Instance().HintHidePause(), 10000);

    // Its handler turns a rich hint into the sized form and leaves plain ones alone.
    ASSERT_TRUE(TAppHints::Instance().OnShowHint());
    QString Rich = "<p><b>T</b><br></p><p>x</p>", Plain = "plain";
    bool CanShow = true;
    TAppHints::Instance().OnShowHint()(Rich, CanShow, nullptr);
    TAppHints::Instance().OnShowHint()(Plain, CanShow, nullptr);
    EXPECT_TRUE(Rich.startsWith("<table")) << Rich.toStdString();
    EXPECT_EQ(Plain, "plain");
    EXPECT_TRUE(CanShow);
    // TAppHints is a process-wide instance, so the handler is cleared to keep it out of later
    // tests.
    TAppHints::Instance().SetOnShowHint({});
}

}  // namespace
}  // namespace kestro
