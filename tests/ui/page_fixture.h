/*
 * Gives page tests a page of type TPage built on first use against the fixture's logic. It adds
 * access to UI-state variables by name under an atomic section guard, child-widget lookup that
 * fails the test when the child is absent, and page screenshots. TearDown disables the timer
 * thread and waits for it.
 */
#pragma once

// A page made on demand against the application logic, for the offscreen page tests.

#include <memory>
#include <string>

#include "../app/logic_fixture.h"
#include "support/page_shots.h"

namespace kestro::test {

template <class TPage>
class TPageFixture : public LogicFixture {
protected:
    void SetUp() override { MakeLogic(); }
    void TearDown() override {
        Manager.TimerThread().SetEnabled(false);
        Manager.TimerThread().WaitFor();
    }

    TVariable& Var(const std::string& Name) { return Logic->UIState().RequireVariable(Name); }
    void SetUi(const std::string& Name, double Value) {
        TAtomicSectionGuard Guard;
        Var(Name).SetDoubleValue(Value);
    }
    int UiInt(const std::string& Name) {
        TAtomicSectionGuard Guard;
        return Var(Name).IntValue();
    }

    TPage& Page() {
        if (!FPage) {
            // Built only on first use, so a test can set state or connect a device before the page
            // exists; the new page is then passed to the logic's CreateBasePage.
            FPage = std::make_unique<TPage>(*Logic);
            Logic->CreateBasePage(FPage.get());
        }
        return *FPage;
    }
    template <class W>
    W* Find(const char* Name) {
        auto* Found = Page().template findChild<W*>(Name);
        EXPECT_NE(Found, nullptr) << Name;
        return Found;
    }
    void Shot(const char* File) { SavePageShots(Page(), File); }

    // Freed before the logic it is bound through.
    std::unique_ptr<TPage> FPage;
};

}  // namespace kestro::test
