// Plain http is allowed only to the machine itself.
#pragma once

#include <QHostAddress>
#include <QString>

namespace gl {

inline bool isLoopbackHost(const QString &host) {
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0) return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

} // namespace gl
