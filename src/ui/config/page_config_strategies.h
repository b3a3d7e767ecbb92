#pragma once

#include "ui/config/config_page.h"

#include <memory>
#include <span>

namespace Ui {
class TPageConfigStrategiesForm;
}

namespace kestro {

// The Gas ECU's advanced configuration: the strategies that leave or help gas injection (cut-off,
// petrol at high load, return to petrol, limits) and the corrections it applies.
class TPageConfigStrategies : public TConfigPage {
    Q_OBJECT
public:
    explicit TPageConfigStrategies(TLogic& Logic, QWidget* Parent = nullptr);
    ~TPageConfigStrategies() override;

    static std::span<const TConfigRow> Rows();
    Ui::TPageConfigStrategiesForm& Form() const { return *ui; }

private:
    std::unique_ptr<Ui::TPageConfigStrategiesForm> ui;
};

}  // namespace kestro
