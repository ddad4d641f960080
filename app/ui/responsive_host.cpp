#include "ui/responsive_host.h"

#include "utils/responsive.h"

#include <QResizeEvent>
#include <QVBoxLayout>

namespace brivana::ui {

ResponsiveHost::ResponsiveHost(Builder build, QWidget *parent)
    : QWidget(parent)
    , _build(std::move(build))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

QWidget *ResponsiveHost::content()
{
    // Asked before any size is known: built for the current width.
    if (_builds == 0)
        rebuild(isMobileWidth(width()));
    return _content;
}

void ResponsiveHost::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The first build waits for the real size, so the content is not built twice.
    const bool narrow = isMobileWidth(event->size().width());
    if (_builds == 0 || narrow != _narrow)
        rebuild(narrow);
}

void ResponsiveHost::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (_builds == 0)
        rebuild(isMobileWidth(width()));
}

void ResponsiveHost::rebuild(bool narrow)
{
    const bool first = _builds == 0;
    _narrow = narrow;
    if (_content) {
        _content->hide();
        _content->deleteLater();
    }
    _content = _build ? _build(narrow, this) : nullptr;
    ++_builds;
    if (_content) {
        layout()->addWidget(_content);
        _content->show();
    }
    if (!first)
        emit sideChanged(narrow);
}

} // namespace brivana::ui
