#pragma once

// An application logic on its own device manager, with scripted message boxes, a configuration in
// a temporary folder and small fake pages and views.

#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/common.h"
#include "app/dialogs.h"
#include "app/logic.h"
#include "core/vexa/vexa_module.h"
#include "core/adapter/adapter_module.h"
#include "core/boot/bootloader_module.h"
#include "core/devices/manager.h"
#include "core/gasecu/kestro_module.h"
#include "core/obd/obd_module.h"

namespace kestro::test {

class TLogicDialogs : public IDialogs {
public:
    int MessageBox(const QString& Text, const QString&, TMsgDlgType, TMsgDlgButtons, int, int, int) override {
        Texts.push_back(Text.toStdString());
        if (auto Open = std::exchange(WhileOpen, {})) Open();
        if (Answers.empty()) return mrCancel;
        const int Answer = Answers.front();
        Answers.pop_front();
        return Answer;
    }
    bool TextInput(QWidget*, const QString&, const QString&, QString&, int,
                   const std::function<bool(const QString&)>&) override {
        return false;
    }
    void Beep(unsigned) override { ++Beeps; }

    std::vector<std::string> Texts;
    int Beeps = 0;
    std::deque<int> Answers;
    // Runs while the next box is open.
    std::function<void()> WhileOpen;
};

// What the logic did to a page or view, in order.
using TCallLog = std::vector<std::string>;

// A page or dialog that records what the logic asks of it.
template <class TBase>
class TRecording : public TBase {
public:
    void PrepareControls(QObject*) override { Log.push_back("PrepareControls"); }
    void UpdateControlColors() override { Log.push_back("UpdateControlColors"); }
    void UpdateControlSize(QWidget*) override { Log.push_back("UpdateControlSize"); }
    void RetranslateUI() override { Log.push_back("RetranslateUI"); }
    void SetThreadOptions(bool Active) override {
        Log.push_back(Active ? "SetThreadOptions(1)" : "SetThreadOptions(0)");
    }
    void UpdateCyclicValues() override {}
    bool SettingsAction(TSettingsButton Button, bool Perform) override {
        if (!Perform) return Supports[Button];
        Log.push_back("Perform(" + std::to_string(Button) + ")");
        return OnPerform ? OnPerform(Button) : true;
    }
    void UpdateGUIToHardware() override { Log.push_back("UpdateGUIToHardware"); }
    void UpdateUI(bool Active) override {
        Log.push_back(Active ? "UpdateUI(1)" : "UpdateUI(0)");
        if (OnUpdateUI) OnUpdateUI();
    }
    void UIStateChange(const TUIStateChange&) override {}
    TPendingSettingsWrite SettingsWrite() override { return Write; }

    bool Supports[3] = {true, true, true};
    // What the view queues under auto-save.
    TPendingSettingsWrite Write;
    std::function<bool(TSettingsButton)> OnPerform;
    std::function<void()> OnUpdateUI;
    TCallLog Log;
};

// A page: its page area holds the content panel, as the logic expects of a page.
class TFakePage : public TRecording<TBasePage> {
public:
    explicit TFakePage(const QString& Name) {
        setWindowTitle(Name);
        Area = new QWidget(this);
        Contents = new QWidget(Area);
    }
    QWidget* Area;
    QWidget* Contents;
};

class TViewBase : public QWidget, public IBaseView {};
// A settings dialog.
using TFakeView = TRecording<TViewBase>;

class LogicFixture : public ::testing::Test {
protected:
    LogicFixture() : Previous(SetDialogs(&Dialogs)) {}
    ~LogicFixture() override {
        Logic.reset();
        SetDialogs(Previous);
    }

    // Makes the logic; Arguments is its command line after the program's name.
    void MakeLogic(const QStringList& Arguments = {}, const QString& FileDescription = {}) {
        ASSERT_TRUE(Dir.isValid());
        Logic = std::make_unique<TLogicRuvazoRaziz>(Manager);
        Logic->SetConfigFolders(TConfigFolders{Dir.path(), "kestro", Dir.path() + "/local", Dir.path() + "/docs"});
        Logic->SetArguments(QStringList{"kestro"} + Arguments);
        Logic->SetFileDescription(FileDescription);
        Logic->SetOnUpdateSettingsActions([this](bool CheckSupport) { SettingsActions.push_back(CheckSupport); });
        Logic->Create();
    }

    // Registers a page whose view index is the number of pages before it.
    TFakePage& AddPage(const QString& Name) {
        Pages.push_back(std::make_unique<TFakePage>(Name));
        Logic->CreateBasePage(Pages.back().get());
        return *Pages.back();
    }

    // What the bootloader's test reply said: the family it serves and its main version.
    void SetBootloaderTest(int Family, int Main) {
        TAtomicSectionGuard Guard;
        Logic->ModuleBootloader().UIState().TestCompatibleApplicationFamily->SetIntValue(Family);
        Logic->ModuleBootloader().UIState().TestBootMainVersion->SetIntValue(Main);
    }

    // Makes the Gas ECU answer: compatible, with its test block.
    void ConnectGasEcu(char Release = 'C', int Type = 3, int Mask = 3, int CompatBoot = 4) {
        TModuleKestro& K = Logic->ModuleKestro();
        Manager.SetDeviceCompatible(true);
        K.SetInternalModuleCompatible(true);
        K.UIState().Var("TestAppReleaseVersion").SetIntValue(Release);
        K.UIState().Var("TestAppApplicationType").SetIntValue(Type);
        K.UIState().Var("TestAppSupportedModules").SetIntValue(Mask);
        K.UIState().Var("TestAppCompatBootVersion").SetIntValue(CompatBoot);
    }

    TLogicDialogs Dialogs;
    IDialogs* Previous;
    TCommon Common;
    QTemporaryDir Dir;
    TManager Manager;
    std::vector<std::unique_ptr<TFakePage>> Pages;  // outlive the logic's page list
    std::unique_ptr<TLogic> Logic;
    std::vector<bool> SettingsActions;
};

}  // namespace kestro::test
