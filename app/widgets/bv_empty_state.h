#pragma once

// The placeholder of an empty list: a gold icon on a soft gold disc, a message, and an
// outlined action button when both its label and its action are given.

#include <QIcon>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QPushButton;

namespace brivana {

class BvEmptyState : public QWidget {
    Q_OBJECT
public:
    BvEmptyState(const QIcon &icon, const QString &message,
                 std::optional<QString> actionLabel = std::nullopt,
                 std::function<void()> onAction = {}, QWidget *parent = nullptr);

    QString message() const { return _message; }
    // Null unless both the label and the action were given.
    QPushButton *actionButton() const { return _button; }

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    qreal _messageWidth(int width) const;
    qreal _messageHeight(int width) const;
    int _contentHeight(int width) const;
    void _placeButton();

    QIcon _icon;
    QString _message;
    std::function<void()> _onAction;
    QPushButton *_button = nullptr;
};

} // namespace brivana
