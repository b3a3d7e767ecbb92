#pragma once

// For programs with nobody at the screen (benchmarks): every box is answered at once, "Yes"
// where it is offered, else "OK"; no text box is ever accepted.

#include <functional>

#include "app/dialogs.h"

namespace kestro::test {

class TNoDialogs : public IDialogs {
public:
    int MessageBox(const QString&, const QString&, TMsgDlgType, TMsgDlgButtons Buttons, int, int, int) override {
        return Buttons & mbYes ? mrYes : mrOk;
    }
    bool TextInput(QWidget*, const QString&, const QString&, QString&, int,
                   const std::function<bool(const QString&)>&) override {
        return false;
    }
    void Beep(unsigned) override {}
};

}  // namespace kestro::test
