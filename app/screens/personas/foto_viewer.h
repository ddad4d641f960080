#pragma once

// A photo full size on black, nearly the whole window, fitted inside and zoomed with the wheel
// (or pinch) and panned by dragging; a white close button at the top right.

#include <QUrl>

#include <QCoro/QCoroTask>

class QWidget;

namespace brivana {

QCoro::Task<void> mostrarFotoViewer(QWidget *context, QUrl url);

} // namespace brivana
