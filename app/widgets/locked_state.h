#pragma once

// What covers a whole screen that the user's role may not use: a gold lock on a soft gold
// disc, a title and a line of text, on the background.

#include <QWidget>

class QLabel;

namespace brivana {

class LockedState : public QWidget {
public:
    LockedState(const QString &title, const QString &text, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void _restyle();

    QLabel *_disc;
    QLabel *_titulo;
};

} // namespace brivana
