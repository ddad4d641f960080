#pragma once

// A pill as a widget, and a one-line row of them that fits its width (see fitTags).

#include "widgets/card_paint.h"

#include <QList>
#include <QWidget>

namespace brivana {

class Pill : public QWidget {
public:
    Pill(const QString &text, PillStyle style, QWidget *parent = nullptr);

    const QString &text() const { return _text; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString _text;
    PillStyle _style;
};

class TagRow : public QWidget {
public:
    explicit TagRow(QWidget *parent = nullptr);

    // `shrinkFirst`: the pill cut first when they do not all fit.
    void add(Pill *pill, bool shrinkFirst = false);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QList<Pill *> _pills;
    int _shrinkFirst = -1;
};

} // namespace brivana
