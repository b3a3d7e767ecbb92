#pragma once

#include "ui/config/config_page.h"

#include <memory>
#include <span>

namespace Ui {
class TPageConfigBasicForm;
}

namespace kestro {

// The Gas ECU's basic configuration: the car, its injectors and sensors, and when the
// controller switches between petrol and gas.
class TPageConfigBasic : public TConfigPage {
    Q_OBJECT
public:
    explicit TPageConfigBasic(TLogic& Logic, QWidget* Parent = nullptr);
    ~TPageConfigBasic() override;

    static std::span<const TConfigRow> Rows();
    Ui::TPageConfigBasicForm& Form() const { return *ui; }

protected:
    void PageCyclicValues() override;

private:
    bool CheckCylinders(int Count, const QString& Text);
    bool CheckRpmSource(int Source, const QString& Text);
    void ShowRpmSourceRows();

    std::unique_ptr<Ui::TPageConfigBasicForm> ui;
    int FInjectorsCountHW = -1;
};

}  // namespace kestro
