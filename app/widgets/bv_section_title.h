#pragma once

// A section heading: a short gold bar, then the title in upper case in the display face.

#include <QString>
#include <QWidget>

namespace brivana {

class BvSectionTitle : public QWidget {
    Q_OBJECT
public:
    explicit BvSectionTitle(const QString &title, QWidget *parent = nullptr);

    QString title() const { return _title; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString _title;
};

} // namespace brivana
