// "Program information": the controller's product captions, the program's folders, and "Copy".

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

#include "../app/logic_fixture.h"
#include "app/config.h"
#include "app/controller.h"
#include "ui/dlg_status.h"

namespace kestro::test {
namespace {

class StatusDialogTest : public LogicFixture {
protected:
    void SetUp() override {
        MakeLogic();
        Controller = std::make_unique<TController>(*Logic);
        Dialog = std::make_unique<TDlgStatus>(*Controller);
        Controller->PrepareProductInfo(Info);
    }
    void TearDown() override {
        // The dialog is destroyed before the controller it was built over, the reverse of the
        // order in SetUp.
        Dialog.reset();
        Controller.reset();
    }
    QLabel* Label(const char* Name) const {
        // A missing label is a non-fatal failure that names it, and the method then returns null,
        // so callers must check before they dereference the result.
        auto* L = Dialog->findChild<QLabel*>(Name);
        EXPECT_NE(L, nullptr) << Name;
        return L;
    }

    std::unique_ptr<TController> Controller;
    std::unique_ptr<TDlgStatus> Dialog;
    TProductInfoArray Info;
};

// These are paired with Info's entries by position, so there must be at least as many names as
// Info has entries.
constexpr const char* ValueLabels[] = {"LblSWVer", "LblFWVer", "LblFWInfo", "LblADVer", "LblADInfo"};

TEST_F(StatusDialogTest, ShowsTheProductCaptionsInTheirColours) {
    EXPECT_EQ(Dialog->windowTitle(), "Program information");
    for (std::size_t I = 0; I < Info.size(); ++I) {
        QLabel* L = Label(ValueLabels[I]);
        ASSERT_NE(L, nullptr);
        EXPECT_EQ(L->text(), Info[I].Caption) << ValueLabels[I];
        EXPECT_EQ(L->palette().color(QPalette::WindowText), Info[I].Color) << ValueLabels[I];
        // Texts from the device are shown as they are, never as markup.
        EXPECT_EQ(L->textFormat(), Qt::PlainText);
    }
    // An empty Info or empty captions would let the loop above pass without checking anything;
    // this requires that at least the software version caption has text.
    EXPECT_FALSE(Info[piSWVer].Caption.isEmpty());
    EXPECT_EQ(Label("LblIniFile")->text(), QDir::toNativeSeparators(Config().IniFile()));
    EXPECT_EQ(Label("LblDataDir")->text(), QDir::toNativeSeparators(Config().DataDir()));
}

TEST_F(StatusDialogTest, GoodBackupHasNoLine) {
    // With no backup problem the controller's status is empty, so the value label stays hidden and
    // the copied text leaves out the caption line.
    ASSERT_TRUE(Controller->BackupStatus().isEmpty());
    EXPECT_TRUE(Label("LblBackupStatus")->isHidden());
    EXPECT_FALSE(Dialog->Text().contains(Label("LblCaptionBackupStatus")->text()));
}

TEST_F(StatusDialogTest, CopyPutsEverythingOnTheClipboard) {
    // The clipboard is cleared first, so text left over from an earlier run cannot match.
    QApplication::clipboard()->clear();
    auto* Copy = Dialog->findChild<QPushButton*>("BtnCopy");
    ASSERT_NE(Copy, nullptr);
    Copy->click();
    const QString Text = QApplication::clipboard()->text();
    EXPECT_EQ(Text, Dialog->Text());
    EXPECT_TRUE(Text.startsWith("Program information\n"));
    for (const char* Name : ValueLabels) {
        // Each caption label's name is the value label's name with Lbl replaced by LblCaption, so
        // LblSWVer becomes LblCaptionSWVer. The copied text must hold a line made of the caption,
        // a space and the value, trimmed so that an empty value still matches.
        const QString Caption = Label(QByteArray(Name).replace("Lbl", "LblCaption").constData())->text();
        EXPECT_TRUE(Text.split('\n').contains((Caption + " " + Label(Name)->text()).trimmed())) << Name;
    }
    EXPECT_TRUE(Text.contains(QDir::toNativeSeparators(Config().IniFile())));
    EXPECT_TRUE(Text.contains(QDir::toNativeSeparators(Config().DataDir())));
}

TEST_F(StatusDialogTest, RefreshRereadsTheFolders) {
    const QString Before = Config().DataDir();
    Config().SetDataDir(Dir.path() + "/elsewhere/");
    Dialog->Refresh();
    EXPECT_EQ(Label("LblDataDir")->text(), QDir::toNativeSeparators(Dir.path() + "/elsewhere/"));
    // The setting is put back so later tests see the folder as it was; the EXPECT above is
    // non-fatal, so this line still runs after a mismatch.
    Config().SetDataDir(Before);
}

TEST_F(StatusDialogTest, CloseClosesTheDialog) {
    // The dialog is shown first, so that isVisible turning false proves the button closed it.
    Dialog->show();
    auto* Close = Dialog->findChild<QPushButton*>("BtnClose");
    ASSERT_NE(Close, nullptr);
    Close->click();
    EXPECT_FALSE(Dialog->isVisible());
    EXPECT_EQ(Dialog->result(), QDialog::Accepted);
}

}  // namespace
}  // namespace kestro::test
