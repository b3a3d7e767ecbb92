/*
 * Tests the dialog helpers: message boxes built from flag sets, the text input dialog with its
 * optional validator, and the switch that lets a different IDialogs implementation answer the
 * program's dialogs. MakeMessageBox is checked for default button, button count, icon and caption
 * without showing anything. TInputBoxDialog is checked for its layout, length limit and when
 * validation runs. The last test swaps in a scripted IDialogs and restores the built-in one.
 */
#include "app/dialogs.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <bit>
#include <utility>
#include <vector>

namespace kestro {
namespace {

TEST(MessageBoxTest, DefaultButtonCountsInTheOrderOfTheFlags) {
    struct TCase {
        TMsgDlgButtons Buttons;
        int DefaultButton;
        QMessageBox::StandardButton Default;
    };
    // The default index counts only the flags that are set, in flag order: with mbCancel | mbRetry
    // index 0 is Cancel and 1 is Retry, and with mbYes | mbNo | mbCancel index 2 is Cancel.
    const TCase Cases[] = {
        {mbOK, 0, QMessageBox::Ok},
        {mbOK | mbCancel, 1, QMessageBox::Cancel},
        {mbCancel | mbRetry, 0, QMessageBox::Cancel},
        {mbCancel | mbRetry, 1, QMessageBox::Retry},
        {mbYes | mbNo | mbCancel, 1, QMessageBox::No},
        {mbYes | mbNo | mbCancel, 2, QMessageBox::Cancel},
    };
    for (const TCase& Case : Cases) {
        const auto Box = MakeMessageBox("Text", "Caption", mtConfirmation, Case.Buttons, Case.DefaultButton, nullptr);
        ASSERT_NE(Box->defaultButton(), nullptr);
        EXPECT_EQ(Box->standardButton(Box->defaultButton()), Case.Default) << Case.Buttons << " " << Case.DefaultButton;
        // Each set flag gives exactly one button.
        EXPECT_EQ(Box->buttons().size(), std::popcount(Case.Buttons));
    }
}

TEST(MessageBoxTest, IconTextAndCaption) {
    const std::pair<TMsgDlgType, QMessageBox::Icon> Icons[] = {{mtWarning, QMessageBox::Warning},
                                                               {mtError, QMessageBox::Critical},
                                                               {mtInformation, QMessageBox::Information},
                                                               {mtConfirmation, QMessageBox::Question},
                                                               {mtCustom, QMessageBox::NoIcon}};
    // Each dialog type maps to one icon, and mtCustom shows none.
    for (const auto& [Type, Icon] : Icons) EXPECT_EQ(MakeMessageBox("T", "C", Type, mbOK, 0, nullptr)->icon(), Icon);

    const auto Box = MakeMessageBox("Text", "", mtError, mbOK, 0, nullptr);
    EXPECT_EQ(Box->text(), "Text");
    // An empty caption falls back to the application's display name.
    EXPECT_EQ(Box->windowTitle(), QGuiApplication::applicationDisplayName());
}

TEST(InputBoxTest, LayoutAndLimits) {
    // A maximum length of 4 cuts the initial "123456" down to "1234".
    TInputBoxDialog Dialog(nullptr, "Lock", "Code:", "123456", 4, nullptr);
    EXPECT_EQ(Dialog.windowTitle(), "Lock");
    EXPECT_EQ(Dialog.width(), 512);
    // The children are found by these object names.
    for (const char* Name : {"edt", "lbl", "btnOK", "btnCancel"})
        EXPECT_NE(Dialog.findChild<QWidget*>(Name), nullptr) << Name;
    EXPECT_EQ(Dialog.findChild<QLabel*>("lbl")->text(), "Code:");
    EXPECT_TRUE(Dialog.OkButton()->isDefault());
    EXPECT_EQ(Dialog.Edit()->maxLength(), 4);
    EXPECT_EQ(Dialog.Value(), "1234");
    EXPECT_TRUE(Dialog.OkButton()->isEnabled());  // no validation: every text will do
}

TEST(InputBoxTest, ValidatesBeforeShowingAndAfterEveryChange) {
    std::vector<QString> Asked;
    TInputBoxDialog Dialog(nullptr, "Lock", "Code:", "12", 4, [&](const QString& Text) {
        Asked.push_back(Text);
        return Text.size() == 4;
    });
    // Validation already runs in the constructor, so the OK button is disabled before the dialog
    // is ever shown.
    ASSERT_FALSE(Asked.empty());
    EXPECT_EQ(Asked.back(), "12");
    EXPECT_FALSE(Dialog.OkButton()->isEnabled());

    // Every edit passes the whole text to the validator, and the OK button follows its answer.
    Dialog.Edit()->insert("34");
    EXPECT_EQ(Asked.back(), "1234");
    EXPECT_TRUE(Dialog.OkButton()->isEnabled());

    Dialog.Edit()->backspace();
    EXPECT_EQ(Asked.back(), "123");
    EXPECT_FALSE(Dialog.OkButton()->isEnabled());
}

TEST(DialogsTest, SettingNoneBringsTheQtOnesBack) {
    // The built-in implementation is kept to compare against after each swap.
    IDialogs& Qt = Dialogs();
    struct TNone : IDialogs {
        int MessageBox(const QString&, const QString&, TMsgDlgType, TMsgDlgButtons, int, int, int) override {
            return mrOk;
        }
        bool TextInput(QWidget*, const QString&, const QString&, QString&, int,
                       const std::function<bool(const QString&)>&) override {
            return false;
        }
        void Beep(unsigned) override {}
    } Scripted;
    // SetDialogs returns the implementation it replaced.
    EXPECT_EQ(SetDialogs(&Scripted), &Qt);
    EXPECT_EQ(&Dialogs(), &Scripted);
    // Passing nullptr restores the built-in implementation rather than leaving none.
    EXPECT_EQ(SetDialogs(nullptr), &Scripted);
    EXPECT_EQ(&Dialogs(), &Qt);
}

}  // namespace
}  // namespace kestro
