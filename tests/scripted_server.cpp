/*
 * Runs a one-shot TCP server on a loopback port that the system picks. The constructor binds,
 * reads back the chosen port and starts a thread that accepts one connection, reads until the
 * request's header block ends, hands the socket to the script, then closes it. The destructor
 * raises the stop flag and connects to the server itself, so a thread still blocked in accept
 * wakes, sees the flag and drops that connection before the join.
 */
#include "scripted_server.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace quorvel::testing {

namespace {

#ifdef _WIN32
constexpr int noSignal = 0;  // Winsock raises no signal for a peer that has gone
void closeSocket(ScriptedServer::Socket socket) { closesocket(socket); }
#else
// Without MSG_NOSIGNAL, a send to a peer that has hung up raises SIGPIPE, which would end the
// whole test process.
constexpr int noSignal = MSG_NOSIGNAL;
void closeSocket(ScriptedServer::Socket socket) { close(socket); }
#endif

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  return address;
}

}  // namespace

ScriptedServer::ScriptedServer(std::function<void(int client)> script) : script_(std::move(script)) {
#ifdef _WIN32
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
#endif
  listener_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = loopback(0);
  bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  listen(listener_, 2);
  socklen_t length = sizeof address;
  // Port 0 asked the system for any free port; getsockname is the only way to learn which one, and
  // url() needs it.
  getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serveOnce(); });
}

ScriptedServer::~ScriptedServer() {
  // A connection of its own ends a wait in accept when no client came; one that came later waits in the
  // backlog until the listener closes.
  stopping_ = true;
  Socket waker = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = loopback(port_);
  connect(waker, reinterpret_cast<sockaddr*>(&address), sizeof address);
  thread_.join();
  closeSocket(waker);
  closeSocket(listener_);
#ifdef _WIN32
  WSACleanup();
#endif
}

void ScriptedServer::sendText(int client, std::string_view text) {
  send(static_cast<Socket>(client), text.data(), static_cast<int>(text.size()), noSignal);
}

void ScriptedServer::serveOnce() {
  Socket client = accept(listener_, nullptr, nullptr);
  if (client == invalidSocket) return;
  if (stopping_) {
    closeSocket(client);
    return;
  }
  std::string request;
  char buffer[4096];
  // One recv may return part of the header block, so the loop appends until the blank line
  // arrives. On close or error it stops early, and the script still runs.
  while (request.find("\r\n\r\n") == std::string::npos) {
    auto got = recv(client, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    request.append(buffer, static_cast<size_t>(got));
  }
  script_(static_cast<int>(client));
  closeSocket(client);
}

}  // namespace quorvel::testing
