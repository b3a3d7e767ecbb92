#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace kestro {

// A round RPM gauge: scale, needle and the value in an inner circle.
class TRpmGauge : public QWidget {
    Q_OBJECT
public:
    explicit TRpmGauge(QWidget* Parent = nullptr);
    void SetValue(int Rpm, const QString& Text);
    int Value() const { return FValue; }
    QString Text() const { return FText; }
    // The inner circle's colour.
    void SetInnerColor(const QColor& Color);
    QColor InnerColor() const { return FInner; }
    int Maximum() const { return FMaximum; }
    QSize sizeHint() const override { return {180, 180}; }
    QSize minimumSizeHint() const override { return {110, 110}; }

protected:
    void paintEvent(QPaintEvent* Event) override;

private:
    int FValue = 0;
    int FMaximum = 8000;
    QString FText = QStringLiteral("0");
    QColor FInner = Qt::white;
};

}  // namespace kestro
