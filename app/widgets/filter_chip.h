#pragma once

// A filter chip: an icon, a count in bold and a label in a pill; gold while selected, the
// change eased.

#include "theme/styled_text.h"

#include <QAbstractButton>
#include <QVariantAnimation>

namespace brivana {

class FilterChip : public QAbstractButton {
public:
    static constexpr int kHeight = 34;

    FilterChip(const QString &label, const QString &icon, QWidget *parent = nullptr);

    void setCount(const QString &count);
    QString count() const { return _count; }
    void setSelected(bool selected);
    bool selected() const { return _selected; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

private:
    TextStyle _estilo(bool cuenta) const;

    QString _icono;
    QString _count;
    bool _selected = false;
    // The focus came from the keyboard: only then is the ring drawn.
    bool _ring = false;
    QVariantAnimation _anim;
};

} // namespace brivana
