#pragma once

// A one-line search field: a search icon in front and, while there is text, a clear button
// at the end. Every user edit is reported by changed(); clearing reports "" once.

#include <QIcon>
#include <QString>
#include <QWidget>

class QLineEdit;
class QToolButton;

namespace brivana {

class BvSearchBar : public QWidget {
    Q_OBJECT
public:
    explicit BvSearchBar(const QString &hint, QWidget *parent = nullptr);

    QLineEdit *lineEdit() const { return _edit; }
    QToolButton *clearButton() const { return _clear; }
    QString text() const;
    // Sets the text without reporting it, as a program change.
    void setText(const QString &text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void changed(const QString &text);
    void submitted(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _refreshIcons();
    QIcon _searchIcon;
    void _syncClear();

    QLineEdit *_edit;
    QToolButton *_clear;
};

} // namespace brivana
