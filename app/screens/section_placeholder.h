#pragma once

// The page a section shows until its own screen is built: the section's name over a short
// note, centred.

#include <QString>

class QVBoxLayout;
class QWidget;

namespace brivana {

// Lays the placeholder out on `page` and returns its centred column, for any controls a
// section adds under the note.
QVBoxLayout *buildSectionPlaceholder(QWidget *page, const QString &title, const QString &icon);

} // namespace brivana
