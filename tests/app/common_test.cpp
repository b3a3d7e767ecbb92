/*
 * Tests the application's shared services: the message box wrappers with their captions, buttons,
 * default buttons and types, a count of open boxes that makes nested wrappers show nothing, the
 * warranty question, text input, waiting with a wait window, and language switching. Each test
 * goes through the CommonTest fixture, which installs a scripted IDialogs that records every box
 * and answers from a queue instead of showing anything. The fixture restores the previous dialogs
 * when it is destroyed. TCommon reaches the scripted dialogs only through that global setting, so
 * tests only need to fill Answers, WhileOpen or Fails before calling a wrapper.
 */
#include "app/common.h"

#include "support/case_name.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <utility>
#include <vector>

namespace kestro {
namespace {

// Shows nothing: records each box and answers from a queue (mrCancel when it is empty).
// WhileOpen runs once while the next box is "open", as a timer would.
class TScriptedDialogs : public IDialogs {
public:
    // One recorded MessageBox call with all its arguments, so tests can check caption, buttons,
    // default button and position afterwards.
    struct TBox {
        QString Text, Caption;
        TMsgDlgType Type;
        TMsgDlgButtons Buttons;
        int DefaultButton, X, Y;
    };

    // The box is recorded first, then WhileOpen runs, then Fails may throw, then an answer is
    // taken; so a failing box still appears in Boxes, and a nested box opened from WhileOpen would
    // be recorded after the outer one.
    int MessageBox(const QString& Text, const QString& Caption, TMsgDlgType Type, TMsgDlgButtons Buttons,
                   int DefaultButton, int X, int Y) override {
        Boxes.push_back({Text, Caption, Type, Buttons, DefaultButton, X, Y});
        // std::exchange empties WhileOpen before calling it, so a nested MessageBox reached from
        // inside the callback finds it empty and cannot recurse; each assignment runs once.
        if (auto Open = std::exchange(WhileOpen, {})) Open();
        if (Fails) throw std::runtime_error("no display");
        // With the queue used up every further box answers mrCancel.
        if (Answers.empty()) return mrCancel;
        const int Answer = Answers.front();
        Answers.pop_front();
        return Answer;
    }

    bool TextInput(QWidget*, const QString& Title, const QString& Text, QString& Value, int MaxLength,
                   const std::function<bool(const QString&)>& Validate) override {
        // The incoming Value is recorded before it is overwritten, and Validate is probed once
        // with "1234"; an empty function counts as not valid.
        Inputs.push_back({Title, Text, Value, MaxLength, Validate && Validate("1234")});
        // Every input is confirmed with the same text, so tests can check that the caller's Value
        // is replaced.
        Value = "typed";
        return true;
    }

    void Beep(unsigned Sound) override { Beeps.push_back(Sound); }

    struct TInput {
        QString Title, Text, Value;
        int MaxLength;
        bool Valid1234;
    };
    std::vector<TBox> Boxes;
    std::vector<TInput> Inputs;
    std::vector<unsigned> Beeps;
    // Consumed front to back, one answer per MessageBox call.
    std::deque<int> Answers;
    std::function<void()> WhileOpen;
    // When set, MessageBox throws after recording the box.
    bool Fails = false;
};

class CommonTest : public ::testing::Test {
protected:
    // Script is declared before Previous, so it is fully built when its address is installed;
    // Common is constructed only after the scripted dialogs are in place.
    CommonTest() : Previous(SetDialogs(&Script)) {}
    ~CommonTest() override { SetDialogs(Previous); }

    TScriptedDialogs Script;
    IDialogs* Previous;
    TCommon Common;
};

// The global Common() accessor returns the fixture's object, and switching the adapter to
// standalone changes both the about text and the caption of later boxes.
TEST_F(CommonTest, ProductNameAndVersion) {
    EXPECT_EQ(&kestro::Common(), &Common);
    EXPECT_FALSE(Common.CurrentVersion().isEmpty());
    EXPECT_EQ(Common.FormatProgramVersion(TProgramVersionFormatOption::pfoFull),
              "Lumra_Brelt - " + Common.CurrentVersion());
    EXPECT_EQ(Common.FormatProgramVersion(TProgramVersionFormatOption::pfoProduction), Common.CurrentVersion());
    Common.SetAdapterStandalone(true);
    EXPECT_EQ(Common.FormatProgramVersion(TProgramVersionFormatOption::pfoAbout),
              "Vididor IVOv2 " + Common.CurrentVersion());
    Common.InformationMessage("Hello");
    EXPECT_EQ(Script.Boxes.at(0).Caption, "Vididor IVOv2");
}

// One enumerator per wrapper, so the parameterised tests can call each of them through Call.
enum class TWrapper { Information, Warning, Error, OkCancel, RetryCancel, YesNo, YesNoCancel };

// Marks a wrapper that returns nothing, and a busy result that does not apply.
constexpr int None = -1;

struct TWrapperCase {
    const char* Name;
    TWrapper Wrapper;
    TMsgDlgButtons Buttons;
    TMsgDlgType Type;  // when not asked as a warning
    int DefaultOn;     // the default button's place with the Default argument true
    int DefaultOff;    // and false
    int Answer;        // the box's answer
    int Result;        // what the wrapper makes of it (None: returns nothing, 1/0: true/false)
    int Busy;          // what it returns while another box is open
};

// Lets gtest print a case by its name in failure messages.
void PrintTo(const TWrapperCase& Case, std::ostream* Os) { *Os << Case.Name; }

// Folds the different return types into one int: void wrappers give None, YesNoQuestion's bool
// becomes 1 or 0, and the other questions return their modal result. Default and Warning reach
// only the question wrappers.
int Call(TCommon& Common, TWrapper Wrapper, const QString& Text, bool Default, bool Warning) {
    switch (Wrapper) {
        case TWrapper::Information: Common.InformationMessage(Text); return None;
        case TWrapper::Warning: Common.WarningMessage(Text); return None;
        case TWrapper::Error: Common.ErrorMessage(Text); return None;
        case TWrapper::OkCancel: return Common.OkCancelQuestion(Text, {}, Default, Warning);
        case TWrapper::RetryCancel: return Common.RetryCancelQuestion(Text, {}, Default, Warning);
        case TWrapper::YesNo: return Common.YesNoQuestion(Text, {}, Default, Warning) ? 1 : 0;
        case TWrapper::YesNoCancel: return Common.YesNoCancelQuestion(Text, {}, Default, Warning);
    }
    return None;
}

class WrapperTest : public CommonTest, public ::testing::WithParamInterface<TWrapperCase> {};

TEST_P(WrapperTest, ShowsItsBox) {
    const TWrapperCase& Case = GetParam();
    // Only the plain message cases have None as their busy result, so this tells questions apart
    // from messages.
    const bool Question = Case.Busy != None;
    // Two answers, one for each of the two calls below.
    Script.Answers = {Case.Answer, Case.Answer};

    // The first call asks with Default true and no warning, the second flips both, which is why
    // box 0 carries DefaultOn and the case's type and box 1 carries DefaultOff.
    EXPECT_EQ(Call(Common, Case.Wrapper, "Text", true, false), Case.Result);
    EXPECT_EQ(Call(Common, Case.Wrapper, "Text", false, true), Case.Result);

    ASSERT_EQ(Script.Boxes.size(), 2u);
    for (const auto& Box : Script.Boxes) {
        EXPECT_EQ(Box.Text, "Text");
        EXPECT_EQ(Box.Caption, "Lumra_Brelt");
        EXPECT_EQ(Box.Buttons, Case.Buttons);
        EXPECT_EQ(Box.X, -1);
        EXPECT_EQ(Box.Y, -1);
    }
    EXPECT_EQ(Script.Boxes[0].Type, Case.Type);
    // The warning flag turns only questions into mtWarning; plain messages keep their own type.
    EXPECT_EQ(Script.Boxes[1].Type, Question ? mtWarning : Case.Type);
    EXPECT_EQ(Script.Boxes[0].DefaultButton, Case.DefaultOn);
    EXPECT_EQ(Script.Boxes[1].DefaultButton, Case.DefaultOff);
    // The open-box count is back at zero once each wrapper has returned.
    EXPECT_EQ(Common.MessageCount(), 0);
}

TEST_P(WrapperTest, ShowsNothingWhileAnotherBoxIsOpen) {
    const TWrapperCase& Case = GetParam();
    // A value no wrapper returns, so a callback that never ran is noticed.
    int Inside = 12345;
    int CountInside = 0;
    // Runs while the outer YesNoQuestion box is open: the count is 1 there, and the nested wrapper
    // must return its busy result without recording a box, e.g. mrNoAnswer for OkCancel or false
    // (0) for YesNo.
    Script.WhileOpen = [&] {
        CountInside = Common.MessageCount();
        Inside = Call(Common, Case.Wrapper, "Nested", true, false);
    };
    Script.Answers = {mrYes};

    EXPECT_TRUE(Common.YesNoQuestion("Outer"));
    EXPECT_EQ(CountInside, 1);
    EXPECT_EQ(Inside, Case.Busy);
    ASSERT_EQ(Script.Boxes.size(), 1u);
    EXPECT_EQ(Script.Boxes[0].Text, "Outer");
    EXPECT_EQ(Common.MessageCount(), 0);
}

// DefaultOn and DefaultOff are button positions: OkCancel defaults to OK (0) or Cancel (1).
INSTANTIATE_TEST_SUITE_P(
    Wrappers, WrapperTest,
    ::testing::Values(TWrapperCase{"Information", TWrapper::Information, mbOK, mtInformation, 0, 0, mrOk, None, None},
                      TWrapperCase{"Warning", TWrapper::Warning, mbOK, mtWarning, 0, 0, mrOk, None, None},
                      TWrapperCase{"Error", TWrapper::Error, mbOK, mtError, 0, 0, mrOk, None, None},
                      TWrapperCase{"OkCancel", TWrapper::OkCancel, mbOK | mbCancel, mtConfirmation, 0, 1, mrCancel,
                                   mrCancel, mrNoAnswer},
                      // The box's own order puts Cancel before Retry.
                      TWrapperCase{"RetryCancel", TWrapper::RetryCancel, mbCancel | mbRetry, mtConfirmation, 1, 0,
                                   mrRetry, mrRetry, mrNoAnswer},
                      TWrapperCase{"YesNoAnsweredYes", TWrapper::YesNo, mbYes | mbNo, mtConfirmation, 0, 1, mrYes, 1,
                                   0},
                      TWrapperCase{"YesNoAnsweredNo", TWrapper::YesNo, mbYes | mbNo, mtConfirmation, 0, 1, mrNo, 0, 0},
                      TWrapperCase{"YesNoCancel", TWrapper::YesNoCancel, mbYes | mbNo | mbCancel, mtConfirmation, 0, 1,
                                   mrNo, mrNo, mrNoAnswer}),
    test::CaseName);

// After the dialogs throw, the count still returns to zero, otherwise the next question would be
// treated as nested and shown nowhere; the second box proves it was shown.
TEST_F(CommonTest, CountIsRestoredWhenTheBoxFails) {
    Script.Fails = true;
    EXPECT_THROW(Common.YesNoQuestion("Fails"), std::runtime_error);
    EXPECT_EQ(Common.MessageCount(), 0);
    Script.Fails = false;
    Script.Answers = {mrYes};
    EXPECT_TRUE(Common.YesNoQuestion("Shown again"));
    EXPECT_EQ(Script.Boxes.size(), 2u);
}

// MessageBoxPos passes caption and position through unchanged and beeps with a sound chosen by the
// box type.
TEST_F(CommonTest, MessageBoxPosPassesItsArgumentsAndPlaysTheSoundOfItsType) {
    const std::pair<TMsgDlgType, unsigned> Sounds[] = {
        {mtWarning, 0x30}, {mtError, 0x10}, {mtInformation, 0x40}, {mtConfirmation, 0}, {mtCustom, 0}};
    for (const auto& [Type, Sound] : Sounds) {
        Script.Answers = {mrRetry};
        EXPECT_EQ(Common.MessageBoxPos("M", "", Type, mbCancel | mbRetry, mbDefButton2, 10, -1), mrRetry);
        const auto& Box = Script.Boxes.back();
        EXPECT_EQ(Box.Caption, "");  // the dialogs show the application's name
        EXPECT_EQ(Box.Type, Type);
        // mbDefButton2 arrives at the dialogs as the button index 1.
        EXPECT_EQ(Box.DefaultButton, 1);
        EXPECT_EQ(Box.X, 10);
        EXPECT_EQ(Box.Y, -1);
        EXPECT_EQ(Script.Beeps.back(), Sound) << Type;
    }
    EXPECT_EQ(Common.MessageCount(), 0);  // not one of the wrappers: not counted
}

TEST_F(CommonTest, WrapperKeepsAGivenCaption) {
    Common.ErrorMessage("Text", "Caption");
    EXPECT_EQ(Script.Boxes.at(0).Caption, "Caption");
}

const QString Warranty = "Changing settings may invalidate warranty.\r\n\r\n";

// Answers No, Yes, Yes: box 0 warns and returns false, leaving the flag unset; box 1 warns,
// returns true and sets the flag; box 2 asks the plain confirmation without the warranty text.
TEST_F(CommonTest, WarrantyQuestionWarnsUntilAnsweredYes) {
    Script.Answers = {mrNo, mrYes, mrYes};
    EXPECT_FALSE(Common.WarrantyYesNoQuestion(""));
    EXPECT_FALSE(Common.WarrantyWarningShown());
    EXPECT_TRUE(Common.WarrantyYesNoQuestion(""));
    EXPECT_TRUE(Common.WarrantyWarningShown());
    EXPECT_TRUE(Common.WarrantyYesNoQuestion(""));

    ASSERT_EQ(Script.Boxes.size(), 3u);
    for (int I : {0, 1}) {
        EXPECT_EQ(Script.Boxes[I].Text, Warranty + "Continue and write changes to device?") << I;
        EXPECT_EQ(Script.Boxes[I].Type, mtWarning) << I;
    }
    EXPECT_EQ(Script.Boxes[2].Text, "Settings have been changed. Write to device?");
    EXPECT_EQ(Script.Boxes[2].Type, mtConfirmation);
}

// Cancel and No both leave the flag unset; after the first Yes the caller's text is shown alone,
// and a question asked with Warning true stays mtWarning.
TEST_F(CommonTest, WarrantyQuestionWithTextAndCancel) {
    Script.Answers = {mrCancel, mrNo, mrYes, mrYes};
    EXPECT_EQ(Common.WarrantyYesNoCancelQuestion("Write the map?"), mrCancel);
    EXPECT_EQ(Common.WarrantyYesNoCancelQuestion("Write the map?"), mrNo);
    EXPECT_FALSE(Common.WarrantyWarningShown());
    EXPECT_EQ(Common.WarrantyYesNoCancelQuestion("Write the map?"), mrYes);
    EXPECT_TRUE(Common.WarrantyWarningShown());
    EXPECT_EQ(Common.WarrantyYesNoCancelQuestion("Write the map?", {}, true, true), mrYes);

    ASSERT_EQ(Script.Boxes.size(), 4u);
    EXPECT_EQ(Script.Boxes[0].Text, Warranty + "Write the map?");
    EXPECT_EQ(Script.Boxes[2].Text, Warranty + "Write the map?");
    EXPECT_EQ(Script.Boxes[3].Text, "Write the map?");
    EXPECT_EQ(Script.Boxes[3].Type, mtWarning);  // the caller's own warning is kept

    // A new connection brings the warning back.
    Common.SetWarrantyWarningShown(false);
    // Out parameter that is set to true while the warranty text is still being prefixed.
    bool Warning = false;
    EXPECT_EQ(Common.WarrantyQuestionString("", Warning), Warranty + "Continue and write changes to device?");
    EXPECT_TRUE(Warning);
}

// Nested inside another box, both warranty questions answer as refused, record no box and leave
// the flag unset.
TEST_F(CommonTest, WarrantyQuestionWhileAnotherBoxIsOpenIsNoAnswer) {
    Script.WhileOpen = [&] {
        EXPECT_FALSE(Common.WarrantyYesNoQuestion(""));
        EXPECT_EQ(Common.WarrantyYesNoCancelQuestion(""), mrNoAnswer);
    };
    Common.InformationMessage("Busy");
    EXPECT_EQ(Script.Boxes.size(), 1u);
    EXPECT_FALSE(Common.WarrantyWarningShown());
}

// TextInputBox hands every argument to the dialogs and returns their result, with Value replaced
// by what the dialog wrote back.
TEST_F(CommonTest, TextInputBoxGoesThroughTheDialogs) {
    QString Value = "12";
    EXPECT_TRUE(
        Common.TextInputBox(nullptr, "Lock", "Code:", Value, 4, [](const QString& Text) { return Text.size() == 4; }));
    EXPECT_EQ(Value, "typed");
    ASSERT_EQ(Script.Inputs.size(), 1u);
    EXPECT_EQ(Script.Inputs[0].Title, "Lock");
    EXPECT_EQ(Script.Inputs[0].Text, "Code:");
    EXPECT_EQ(Script.Inputs[0].Value, "12");
    EXPECT_EQ(Script.Inputs[0].MaxLength, 4);
    EXPECT_TRUE(Script.Inputs[0].Valid1234);
}

// Records what a wait does with its window; finished after FinishAfter updates.
class TScriptedWaitForm : public IWaitForm {
public:
    // FinishAfter is how many Update calls it takes to finish; the log is held by reference and
    // must outlive the form.
    explicit TScriptedWaitForm(std::vector<QString>& Log, int FinishAfter = 1) : FLog(Log), FLeft(FinishAfter) {}
    // Logging here shows when a form made by the factory is destroyed.
    ~TScriptedWaitForm() override { FLog.push_back("freed"); }
    void Start(int TimeoutMs, int IntervalMs) override {
        FLog.push_back(QString("start %1 %2").arg(TimeoutMs).arg(IntervalMs));
    }
    // With the default of 1 the first Update already reports the wait finished.
    bool Update() override { return --FLeft <= 0; }
    void Cancel() override { FLog.push_back("cancel"); }

private:
    std::vector<QString>& FLog;
    int FLeft;
};

// A form in use blocks replacement with EWaitFormError; clearing it with nullptr cancels the old
// form, after which a new one may be set.
TEST_F(CommonTest, WaitFormCannotBeReplacedWhileInUse) {
    std::vector<QString> Log;
    TScriptedWaitForm First(Log), Second(Log);
    Common.SetWaitForm(&First);
    try {
        Common.SetWaitForm(&Second);
        FAIL() << "replaced";
    } catch (const EWaitFormError& Error) {
        EXPECT_STREQ(Error.what(), "Cannot change WaitForm, while current one is still in use");
    }
    EXPECT_EQ(Common.WaitForm(), &First);
    Common.SetWaitForm(nullptr);
    EXPECT_EQ(Log, std::vector<QString>{"cancel"});
    Common.SetWaitForm(&Second);
    EXPECT_EQ(Common.WaitForm(), &Second);
    Common.SetWaitForm(nullptr);
}

// The first wait starts the window with its 1500 ms timeout and a 200 ms interval; every start is
// followed by a cancel, and only three of the four waits log a start. A form set by the caller is
// never freed by Wait.
TEST_F(CommonTest, WaitUsesTheWindowInUseOrMakesOne) {
    std::vector<QString> Log;
    TScriptedWaitForm InUse(Log);
    Common.SetWaitForm(&InUse);
    Common.Wait(1500, true, true);
    Common.Wait(60000, true, true);  // ends when the window has finished
    Common.Wait(60000, true, false);
    Common.Wait(1, false, true);  // no window at all
    EXPECT_EQ(Log,
              (std::vector<QString>{"start 1500 200", "cancel", "start 60000 500", "cancel", "start 0 0", "cancel"}));
    Common.SetWaitForm(nullptr);

    Log.clear();
    // Factory-made forms finish on their second Update; after the wait the form is freed and
    // WaitForm is empty again.
    Common.SetWaitFormFactory([&] { return std::make_unique<TScriptedWaitForm>(Log, 2); });
    Common.Wait(60000, true, true);
    EXPECT_EQ(Log, (std::vector<QString>{"start 60000 500", "cancel", "freed"}));
    EXPECT_EQ(Common.WaitForm(), nullptr);
}

}  // namespace
}  // namespace kestro

namespace kestro {
namespace {

// Setting the current language again returns true without a signal, while a path-like name is
// refused and leaves the language unchanged.
TEST_F(CommonTest, LanguageChangeIsSignalledOncePerRealChange) {
    int Changes = 0;
    QObject::connect(&Common, &TCommon::LanguageChange, [&] { ++Changes; });
    ASSERT_TRUE(Common.SetLanguage("de"));
    EXPECT_EQ(Common.Language(), "de");
    EXPECT_TRUE(Common.SetLanguage("de"));
    EXPECT_EQ(Changes, 1) << "the same language again is no change";
    EXPECT_FALSE(Common.SetLanguage("../de"));
    EXPECT_EQ(Common.Language(), "de");
    EXPECT_TRUE(Common.SetLanguage("en"));
    EXPECT_EQ(Changes, 2);
    EXPECT_EQ(Common.LanguageShort(), "en");
}

}  // namespace
}  // namespace kestro
