#pragma once

// A select with its label on the box's top border, where BvTextField floats its label: the
// selects of a form read like its text fields.

#include <QString>
#include <QWidget>

class QComboBox;

namespace brivana {

class BvSelectField : public QWidget {
    Q_OBJECT
public:
    // Takes `combo` over.
    BvSelectField(const QString &label, QComboBox *combo, QWidget *parent = nullptr);

    QComboBox *comboBox() const { return _combo; }
    QString label() const { return _label; }
    // Where the label is drawn, in this widget.
    QRect labelRect() const;
    // The select's box, below the room of the label.
    QRect boxRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    class Etiqueta;

    QString _label;
    QComboBox *_combo;
    Etiqueta *_etiqueta;
};

} // namespace brivana
