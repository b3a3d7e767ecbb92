/*
 * Test base that builds a base logic over a manager and a Gas ECU protocol module without opening
 * a port, plus a parent widget on which tests create named controls. The members are declared so
 * that the manager exists before the protocol, logic and module that take it. The constructor then
 * builds the module over the logic's UI state and calls Create. The destructor unbinds every
 * control under the page and clears the UI state's modified callback before any member is
 * destroyed.
 */
#pragma once

// A base logic over a Gas ECU module (no port opened), and what the binding tests share.

#include "app/base_logic.h"
#include "core/devices/manager.h"
#include "core/gasecu/kestro_module.h"
#include "core/gasecu/kestro_state.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace kestro::test {

// Port and timer hooks do nothing, and the stop hooks report each timer as stopped by clearing its
// flag. UIStateModified only counts notices, so tests can compare the count before and after an
// action.
class TTestLogic : public TBaseLogic {
public:
    using TBaseLogic::TBaseLogic;
    void InitPort(int, bool) override {}
    void StopTimerMain(bool& bMainTimer, QObject*) override { bMainTimer = false; }
    void StopTimerThread(bool& bThreadTimer, QObject*) override { bThreadTimer = false; }
    void RestoreTimerMain(bool, QObject*) override {}
    void RestoreTimerThread(bool, QObject*) override {}
    void UIStateModified(const TUIStateChange&) override { ++Modified; }

    // Number of UI state change notices received, read by tests to tell a refresh from an edit.
    std::atomic<int> Modified{0};
};

class TLogicFixture : public ::testing::Test {
protected:
    TLogicFixture() {
        // The module needs the logic's UI state and the protocol, so it is built here, after those
        // members exist, and before Create.
        Module = std::make_unique<TModuleKestro>(M, Logic.UIState(), Protocol.get());
        Logic.Create();
        Page.setObjectName("PageTest");
    }
    ~TLogicFixture() override {
        // Page is destroyed after this body runs, so unbinding here leaves the logic with no
        // binding to a control that is about to be deleted.
        Logic.UnbindControls(&Page);
        Logic.UIState().SetOnModified({});
    }

    TVariable& Var(const char* Name) { return Logic.UIState().RequireVariable(Name); }
    TVariable& DevVar(const char* Name) { return M.InternalDevState().RequireVariable(Name); }

    template <class W>
    W* Make(const char* Name) {
        // The page owns the widget through its Qt parent and deletes it.
        auto* Widget = new W(&Page);
        Widget->setObjectName(Name);
        return Widget;
    }
    QComboBox* Combo(const char* Name, int Items) {
        auto* C = Make<QComboBox>(Name);
        // Item texts are "0" to "Items-1", so an item's index equals its text.
        for (int I = 0; I < Items; ++I) C->addItem(QString::number(I));
        return C;
    }

    TManager M;
    // Uses M, which is declared above, so this member must stay after it.
    std::unique_ptr<TDataProtocol> Protocol = CreateProtocol(piGasEcu, &M.ComPort(), &M);
    TTestLogic Logic{M};
    std::unique_ptr<TModuleKestro> Module;
    QWidget Page;
    // Holds the variables that tests create with CreateLocal.
    TVariableList Locals;
};

}  // namespace kestro::test
