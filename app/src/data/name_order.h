// The application's shared name-then-id order of listed records: names compared code unit
// by code unit (UTF-16, case-sensitive, a text before every longer text it begins), ids
// only between equal names.
#pragma once

#include <QString>

namespace gl {

inline bool nameThenIdLess(const QString &nameA, const QString &idA, const QString &nameB, const QString &idB) {
    const int byName = QString::compare(nameA, nameB, Qt::CaseSensitive);
    if (byName != 0) return byName < 0;
    return QString::compare(idA, idB, Qt::CaseSensitive) < 0;
}

// For records with name() and id().
template <typename T>
bool nameThenIdLess(const T &a, const T &b) {
    return nameThenIdLess(a.name(), a.id(), b.name(), b.id());
}

} // namespace gl
