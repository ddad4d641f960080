#pragma once

// Finding the controls a test presses.

#include <QPushButton>
#include <QString>
#include <QWidget>

namespace brivana::test {

// The first push button inside `in` whose text is `text`, or none.
inline QPushButton *boton(QWidget *in, const QString &text)
{
    for (auto *b : in->findChildren<QPushButton *>())
        if (b->text() == text)
            return b;
    return nullptr;
}

} // namespace brivana::test
