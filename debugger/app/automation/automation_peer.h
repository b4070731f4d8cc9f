#pragma once
/// Who is on the other end of an automation connection. The port takes
/// commands that can run programs, so only a client of the same user as the
/// debugger may use it: on Linux the kernel's TCP table (/proc/net/tcp) names
/// the user owning each end of a loopback connection.

#include <QString>

/// The user id owning the client end of the accepted socket `sock`, or -1 when
/// it cannot be found (then the client is refused). `tcpTable` is the table's
/// text (the contents of /proc/net/tcp), read by the caller.
long AutomationPeerUid(int sock, const QByteArray& tcpTable);
/// The contents of /proc/net/tcp.
QByteArray ReadTcpTable();
