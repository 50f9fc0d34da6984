#include "http_server/listener.h"

#ifdef __linux__
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#endif

#include <utility>

namespace cantorio::http_server {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

void open_listener(tcp::acceptor& acceptor, const tcp::endpoint& where, boost::system::error_code& ec) {
  ec = {};
#ifdef __linux__
  // Asio opens without SOCK_CLOEXEC; setting it afterwards would leave a moment in which
  // another thread's child could inherit the socket.
  const int fd = ::socket(where.protocol().family(), SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) {
    ec.assign(errno, boost::system::system_category());
    return;
  }
  acceptor.assign(where.protocol(), fd, ec);
  if (ec) {
    ::close(fd);
    return;
  }
  // accept4 is called once the socket is readable; a client gone in between must not
  // block the server's thread.
  acceptor.non_blocking(true, ec);
  if (ec) {
    acceptor.close();
    return;
  }
#else
  acceptor.open(where.protocol(), ec);
  if (ec) return;
#endif
#ifndef _WIN32
  // Only for the TIME_WAIT of earlier connections: a port another socket listens on is
  // still refused. (Windows' SO_REUSEADDR would take a port in use, and Windows does not
  // hold a port for its TIME_WAIT connections, so it is left alone there.)
  acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
#endif
  if (!ec) acceptor.bind(where, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    boost::system::error_code ignored;
    acceptor.close(ignored);
  }
}

void accept_one(tcp::acceptor& acceptor, Accepted accepted) {
#ifdef __linux__
  acceptor.async_wait(
      tcp::acceptor::wait_read, [&acceptor, accepted = std::move(accepted)](boost::system::error_code ec) mutable {
        tcp::socket socket(acceptor.get_executor());
        if (ec) return accepted(ec, std::move(socket));
        const int fd = ::accept4(acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
          const int error = errno;
          // Gone before it was taken, or taken by nobody yet: wait for the next.
          if (error == EAGAIN || error == EWOULDBLOCK || error == ECONNABORTED || error == EINTR || error == EPROTO) {
            return accept_one(acceptor, std::move(accepted));
          }
          return accepted(boost::system::error_code(error, boost::system::system_category()), std::move(socket));
        }
        // The server listens on IPv4 only.
        socket.assign(tcp::v4(), fd, ec);
        if (ec) ::close(fd);
        accepted(ec, std::move(socket));
      });
#else
  acceptor.async_accept(std::move(accepted));
#endif
}

}  // namespace cantorio::http_server
