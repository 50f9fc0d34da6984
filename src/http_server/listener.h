#pragma once
// The server's listening socket and what it accepts, opened so that neither outlives the
// program nor leaks into it: close-on-exec from the start on Linux (a browser or file
// dialog the program starts holds none of them), and the port taken again at once while
// connections of an earlier listener are in TIME_WAIT, so a page's origin and the
// phones' addresses stay the same when the server is started again.

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include <functional>

namespace cantorio::http_server {

// Opens, binds and listens on `where`; `acceptor` stays closed on failure.
void open_listener(boost::asio::ip::tcp::acceptor& acceptor, const boost::asio::ip::tcp::endpoint& where,
                   boost::system::error_code& ec);

using Accepted = std::function<void(boost::system::error_code, boost::asio::ip::tcp::socket)>;

// Accepts the next connection (close-on-exec as it is made); `accepted` runs on the
// acceptor's I/O context. A connection given up by its client before it was taken is
// skipped without an error.
void accept_one(boost::asio::ip::tcp::acceptor& acceptor, Accepted accepted);

}  // namespace cantorio::http_server
