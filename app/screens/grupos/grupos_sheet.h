#pragma once

// The body of the groups' form sheets (the navigator draws their drag handle): a title in the
// display face and a column of content that scrolls when the window is shorter than the sheet.

#include <QWidget>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace brivana {

class GruposSheet : public QWidget {
    Q_OBJECT
public:
    explicit GruposSheet(const QString &title, QWidget *parent = nullptr);

    QVBoxLayout *column() const { return _column; }
    QSize sizeHint() const override;

    // A caption in the overline style, upper case as given.
    static QLabel *caption(const QString &text, QWidget *drawnIn);

private:
    QScrollArea *_scroll;
    QWidget *_inner;
    QVBoxLayout *_column;
};

} // namespace brivana
