#pragma once

// A filled text field as the themes draw one: a rounded box in the fill colour, an optional
// icon before the text and button after it, a label that rests inside the empty box and
// floats onto its top border while the field has focus or text, and a message under it (a
// failed check) that turns the border red. With more than one line allowed, the text wraps and
// Enter starts a new line; the box grows with the text up to those lines, then scrolls.

#include <QIcon>
#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QToolButton;
class QVariantAnimation;

namespace brivana {

class BvTextField : public QWidget {
    Q_OBJECT
public:
    // `icon` names one of AppIcons; empty for none. Without a label nothing floats.
    explicit BvTextField(const QString &label = {}, const QString &icon = {},
                         QWidget *parent = nullptr);

    // Holds the text in every mode: with more lines it stays hidden and follows the editor
    // shown, both ways, so what reads or sets the text works the same.
    QLineEdit *lineEdit() const { return _edit; }
    QString label() const { return _label; }

    // Up to `lines` lines (at least 1); 1, the default, is the one-line field.
    void setMaxLines(int lines);
    int maxLines() const { return _maxLines; }
    // The editor shown for more than one line; none for one.
    QPlainTextEdit *multiLineEdit() const { return _multi; }

    // A button after the text (show/hide a password); the field takes it over.
    void setTrailing(QToolButton *button);
    QToolButton *trailing() const { return _trailing; }

    // Drawn while the field is empty, also while it has focus (a centred QLineEdit hides
    // its placeholder then); aligned as the text is.
    void setHint(const QString &hint, const QColor &color);

    // Empty: none.
    void setMessage(const QString &message);
    QString message() const;

    // The drawn box, below the room of the floated label; a box set beside it lines up.
    QRect boxRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    int _labelRoom() const;
    int _boxHeight() const;
    int _lineCount() const;
    QWidget *_editor() const;
    bool _editorHasFocus() const;
    int _contentLeft() const;
    bool _floated() const;
    void _place();
    void _placeIfShown();
    void _restyle();
    void _restyleAndPlace();
    void _syncFloat(bool animate);

    QString _label;
    QIcon _icon;
    QString _hint;
    QColor _hintColor;
    QLineEdit *_edit;
    QPlainTextEdit *_multi = nullptr;
    int _maxLines = 1;
    int _shownLines = 1;
    bool _syncing = false;
    QLabel *_message;
    QToolButton *_trailing = nullptr;
    QVariantAnimation *_floatAnim;
    qreal _float = 0;
};

} // namespace brivana
