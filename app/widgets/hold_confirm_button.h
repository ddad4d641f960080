#pragma once

// The confirmation control for actions that cannot be undone from the screen offering them:
// a bar fills up and only a full bar runs the action, exactly once. On the desktop one click
// fills the bar in a short run; the click cannot be taken back.
//
// showLogoutDialog is the sign-out sheet built around it.

#include <QAbstractButton>
#include <QColor>
#include <QIcon>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>

class QVariantAnimation;

namespace brivana {

class HoldConfirmButton : public QAbstractButton {
    Q_OBJECT

public:
    // The desktop run from empty to full.
    static constexpr std::chrono::milliseconds kClickRun{350};

    HoldConfirmButton(const QString &holdLabel, const QString &holdingLabel, const QIcon &icon,
                      std::function<void()> onConfirmed, std::chrono::milliseconds holdDuration,
                      const QColor &color, QWidget *parent = nullptr);

    // 0.0 (empty) to 1.0 (full).
    qreal progress() const { return _value; }
    bool isConfirmed() const { return _confirmado; }
    // The label drawn now.
    QString currentLabel() const;
    // The border is bright while the bar holds more than a sliver.
    bool isHolding() const { return _value > 0.02; }

    // The desktop label: the hold instruction removed from the front, the first letter
    // raised ("Mantén presionado para salir" gives "Salir").
    static QString labelClic(const QString &holdLabel);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void _clic();
    void _onFinished();

    QString _holdLabel;
    QString _holdingLabel; // the touch label; the desktop build shows the click label
    QIcon _icon;
    std::function<void()> _onConfirmed;
    QColor _color;

    QVariantAnimation *_ctrl = nullptr;
    std::chrono::milliseconds _fullRun;
    qreal _value = 0.0;
    bool _confirmado = false;
};

// Opens the sign-out sheet over `context` and completes when it is closed. Once its button
// confirms, the sheet shows a spinner, awaits `onLogout`, closes itself (unless the user
// already closed it) and calls `onDone`. Closed before that, it calls neither.
QCoro::Task<void> showLogoutDialog(QWidget *context, std::function<QCoro::Task<void>()> onLogout,
                                   std::function<void()> onDone);

} // namespace brivana
