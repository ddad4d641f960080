#pragma once

// A small indeterminate circular progress indicator in the gold accent, and a push button
// that shows one in place of its text while its action runs (and is disabled meanwhile).

#include <QPushButton>
#include <QWidget>

class QVariantAnimation;

namespace brivana {

class ProgressSpinner : public QWidget {
    Q_OBJECT
public:
    explicit ProgressSpinner(int diameter = 18, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {_diameter, _diameter}; }
    // Invalid: the theme's gold.
    void setColor(const QColor &color);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    int _diameter;
    QColor _color;
    QVariantAnimation *_turn;
};

class BusyButton : public QPushButton {
    Q_OBJECT
public:
    explicit BusyButton(const QString &text, QWidget *parent = nullptr);
    bool isBusy() const { return _busy; }
    void setBusy(bool busy);
    ProgressSpinner *spinner() const { return _spinner; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QString _label;
    bool _busy = false;
    ProgressSpinner *_spinner;
};

} // namespace brivana
