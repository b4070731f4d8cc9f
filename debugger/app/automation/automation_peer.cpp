#include "automation_peer.h"

#include <QFile>
#include <QList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {
// "0100007F:1F90": the address as the kernel prints the 32-bit network-order
// word in host order, then the port in hexadecimal.
bool ParseEndpoint(const QByteArray& text, quint32* address, quint16* port) {
    const QList<QByteArray> parts = text.split(':');
    if (parts.size() != 2) return false;
    bool okAddress = false, okPort = false;
    *address = parts[0].toUInt(&okAddress, 16);
    *port = quint16(parts[1].toUInt(&okPort, 16));
    return okAddress && okPort;
}
}  // namespace

long AutomationPeerUid(int sock, const QByteArray& tcpTable) {
    sockaddr_in local{}, peer{};
    socklen_t localLen = sizeof local, peerLen = sizeof peer;
    if (getsockname(sock, reinterpret_cast<sockaddr*>(&local), &localLen) != 0 ||
        getpeername(sock, reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0 || local.sin_family != AF_INET ||
        peer.sin_family != AF_INET)
        return -1;
    // The client's own socket: its local end is our peer, its remote end is us.
    const QList<QByteArray> rows = tcpTable.split('\n');
    for (qsizetype i = 1; i < rows.size(); ++i) {
        const QList<QByteArray> fields = rows[i].simplified().split(' ');
        if (fields.size() < 8) continue;
        quint32 la = 0, ra = 0;
        quint16 lp = 0, rp = 0;
        if (!ParseEndpoint(fields[1], &la, &lp) || !ParseEndpoint(fields[2], &ra, &rp)) continue;
        if (la == peer.sin_addr.s_addr && lp == ntohs(peer.sin_port) && ra == local.sin_addr.s_addr &&
            rp == ntohs(local.sin_port)) {
            bool ok = false;
            const long uid = fields[7].toLong(&ok);
            return ok ? uid : -1;
        }
    }
    return -1;
}

QByteArray ReadTcpTable() {
    QFile file(QStringLiteral("/proc/net/tcp"));
    if (!file.open(QIODevice::ReadOnly)) return QByteArray();
    return file.readAll();
}
