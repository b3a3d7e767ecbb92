#pragma once

#include <QWidget>

#include <functional>

namespace kestro {

// The built-in driver-panel switch: the fuel LED (coloured by the system state) and the five
// level LEDs of the Gas ECU's panel outputs. Left button: soft switch; right button: hard switch.
class TDriverPanelSwitch : public QWidget {
    Q_OBJECT
public:
    explicit TDriverPanelSwitch(QWidget* Parent = nullptr);
    void SetState(int SystemState, int PanelOutputs);
    int SystemState() const { return FSystemState; }
    int PanelOutputs() const { return FPanelOutputs; }
    void RetranslateUI();
    std::function<void(bool Hard)> OnMouseDown;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;

private:
    int FSystemState = 0;
    int FPanelOutputs = 0;
};

}  // namespace kestro
