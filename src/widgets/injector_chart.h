#pragma once

#include <QWidget>

#include <span>
#include <vector>

namespace kestro {

// The bars of the cylinders' inverse cycle counts: the longer a bar, the faster the injector. Once
// evaluated, a bar takes its cylinder's class colour, so the injector to look at stands out.
class TInjectorChart : public QWidget {
public:
    explicit TInjectorChart(QWidget* Parent);
    // The first Cylinders of Values are drawn, scaled to the largest of all Values. Classes
    // 1..3 per cylinder; 0 before an evaluation.
    void SetValues(std::span<const double> Values, int Cylinders, std::span<const int> Classes);

protected:
    void paintEvent(QPaintEvent* Event) override;

private:
    std::vector<double> FValues;
    int FCylinders = 0;
    std::vector<int> FClasses;
};

}  // namespace kestro
