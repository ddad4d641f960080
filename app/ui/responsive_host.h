#pragma once

// Builds its content for the narrow or the wide side of the breakpoint (its own width),
// first when its size is known, and again only when the side changes. The builder makes
// the content as a child of the parent it is given: a finished tree moved under another
// parent would have its style worked out again, widget by widget.

#include <QWidget>

#include <functional>

namespace brivana::ui {

class ResponsiveHost : public QWidget {
    Q_OBJECT
public:
    using Builder = std::function<QWidget *(bool narrow, QWidget *parent)>;
    explicit ResponsiveHost(Builder build, QWidget *parent = nullptr);

    bool isNarrow() const { return _narrow; }
    QWidget *content();
    int builds() const { return _builds; }

signals:
    void sideChanged(bool narrow);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void rebuild(bool narrow);

    Builder _build;
    QWidget *_content = nullptr;
    bool _narrow = false;
    int _builds = 0;
};

} // namespace brivana::ui
