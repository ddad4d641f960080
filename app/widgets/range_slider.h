#pragma once

// A slider with two handles over a range in equal steps, each handle labelled with its
// rounded value. The mouse moves the handle nearest to the press; the keyboard moves the
// current handle (Tab goes from the start handle to the end handle before leaving).

#include <QWidget>

namespace brivana {

class RangeSlider : public QWidget {
    Q_OBJECT
public:
    enum class Handle { Start, End };

    RangeSlider(double minimum, double maximum, int divisions, QWidget *parent = nullptr);

    double minimum() const { return _min; }
    double maximum() const { return _max; }
    int divisions() const { return _divisions; }
    double start() const { return _start; }
    double end() const { return _end; }
    Handle currentHandle() const { return _current; }
    void setCurrentHandle(Handle h);

    // Snapped to the steps, clamped to the bounds, start never above end. Not reported.
    void setValues(double start, double end);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // Every change made by the user.
    void valuesChanged(double start, double end);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void focusInEvent(QFocusEvent *event) override;

private:
    double _step() const;
    double _snap(double v) const;
    QRectF _track() const;
    double _xOf(double v) const;
    double _valueAt(double x) const;
    void _move(Handle h, double v);

    double _min;
    double _max;
    int _divisions;
    double _start;
    double _end;
    Handle _current = Handle::Start;
    bool _dragging = false;
};

} // namespace brivana
