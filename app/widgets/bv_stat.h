#pragma once

// A tile for one figure: an upper-case caption, the figure in the display face (shrunk to
// fit, never enlarged) and an optional note of up to two lines.

#include <QString>
#include <QWidget>

#include <optional>

namespace brivana {

struct TextStyle;

class BvStat : public QWidget {
    Q_OBJECT
public:
    BvStat(const QString &label, const QString &value, std::optional<QString> note = std::nullopt,
           QWidget *parent = nullptr);

    QString label() const { return _label; }
    QString value() const { return _value; }
    std::optional<QString> note() const { return _note; }
    // The figure's scale in a tile this wide: 1, or less when it would not fit.
    qreal valueScale(int width) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TextStyle _valueStyle(int width) const;

    QString _label;
    QString _value;
    std::optional<QString> _note;
};

} // namespace brivana
