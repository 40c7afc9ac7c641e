#include "fake/fake_win.h"
#include "win/net.h"

FakeNet fakeNet;
FakeShell fakeShell;

void setTcpKeepAlive(asio::ip::tcp::socket::native_handle_type) { ++fakeNet.keepAliveSet; }
void disableUdpConnReset(asio::ip::udp::socket::native_handle_type) { ++fakeNet.connResetDisabled; }
// Native sockets wake on shutdown, which the server does first.
void interruptSocketCalls(asio::ip::tcp::socket::native_handle_type) {}
