// Holds a port of the service the way another program would: listens on TCP 0.0.0.0:PORT (8765
// unless given), prints "held" once it does (or "failed" and exits 1), and lets go when its
// standard input ends.
#include <winsock2.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  const int port = argc > 1 ? static_cast<int>(std::wcstol(argv[1], nullptr, 10)) : 8765;
  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return 1;
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<u_short>(port));
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  if (s == INVALID_SOCKET || bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(s, 4) != 0) {
    std::printf("failed\n");
    std::fflush(stdout);
    return 1;
  }
  std::printf("held\n");
  std::fflush(stdout);
  while (std::getchar() != EOF) {
  }
  closesocket(s);
  WSACleanup();
  return 0;
}
