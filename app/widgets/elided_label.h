#pragma once

// One line of plain text cut with an ellipsis at the label's width. It asks for the width of
// the whole text and can shrink to the ellipsis; by default its width is left to the layout.

#include <QLabel>

namespace brivana {

class ElidedLabel : public QLabel {
public:
    explicit ElidedLabel(const QString &text = {}, QWidget *parent = nullptr);

    void setFullText(const QString &text);
    const QString &fullText() const { return _full; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void _elide();
    int _frameWidth() const;

    QString _full;
};

} // namespace brivana
