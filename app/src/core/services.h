// App-wide services: a service is a QObject child of the widget that provides it;
// everything below that widget finds the nearest one with lookupService<T>(this)
// (the equivalent of "X.of(context)"). Services signal their changes; dependents
// connect to those signals instead of being rebuilt.
#pragma once

#include <QObject>
#include <QWidget>

#include <stdexcept>

namespace gl {

template <typename T>
T *lookupService(const QObject *from) {
    for (const QObject *o = from; o; o = o->parent()) {
        if (auto *service = o->findChild<T *>(QString(), Qt::FindDirectChildrenOnly)) return service;
        if (auto *self = qobject_cast<T *>(const_cast<QObject *>(o))) return self;
    }
    return nullptr;
}

// For services that are always present below the application frame.
template <typename T>
T &requireService(const QObject *from) {
    if (auto *service = lookupService<T>(from)) return *service;
    throw std::logic_error(std::string("no ") + T::staticMetaObject.className() + " above this widget");
}

} // namespace gl
