#pragma once

// The two URL encodings of form data in use. The server sees the difference, so each
// caller picks the one its request is defined with.

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

namespace brivana {

using Field = std::pair<QString, QString>;
using Fields = QList<Field>;

namespace form {

// Letters, digits and -_.!~*'() kept, a space as "%20", an empty value as "name=".
QByteArray encodeComponent(const Fields &fields);
// Letters, digits and -._~ kept, a space as "+", an empty value as the bare name.
QByteArray encodeQuery(const Fields &fields);
// As encodeQuery, but an empty value still written as "name=".
QByteArray encodeQueryKeepEmpty(const Fields &fields);

// One value in each form (UTF-8, upper-case hex).
QByteArray componentEscape(const QString &text);
QByteArray queryEscape(const QString &text);

} // namespace form
} // namespace brivana
