#pragma once

// One line of plain text cut with an ellipsis at the label's width.

#include <QLabel>

namespace brivana {

class ElidedLabel : public QLabel {
public:
    explicit ElidedLabel(const QString &text = {}, QWidget *parent = nullptr);

    void setFullText(const QString &text);
    const QString &fullText() const { return _full; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void _elide();

    QString _full;
};

} // namespace brivana
