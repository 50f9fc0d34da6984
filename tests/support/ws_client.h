#pragma once
// A WebSocket client for the server tests (Boost.Beast): opens a socket on 127.0.0.x with
// the Host and Origin asked, sends text, reads text with a bounded wait, and tells how the
// server closed it.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

class WsClient {
 public:
  // Opens the socket at `path` of 127.0.0.1:<port> (or another loopback address), from
  // `from` when given (another host, as the server sees it); false when the connection or
  // the handshake fails.
  bool open(int port, const std::string& path, const std::string& origin, const std::string& host = {},
            const std::string& address = "127.0.0.1", const std::string& from = {}) {
    namespace asio = boost::asio;
    boost::beast::error_code ec;
    if (!from.empty()) {
      ws_.next_layer().open(asio::ip::tcp::v4(), ec);
      if (!ec) ws_.next_layer().bind({asio::ip::make_address_v4(from), 0}, ec);
      if (ec) return false;
    }
    ws_.next_layer().connect({asio::ip::make_address_v4(address), static_cast<unsigned short>(port)}, ec);
    if (ec) return false;
    ws_.set_option(
        boost::beast::websocket::stream_base::decorator([origin](boost::beast::websocket::request_type& req) {
          if (!origin.empty()) req.set(boost::beast::http::field::origin, origin);
        }));
    ws_.read_message_max(0);
    ws_.handshake(host.empty() ? address + ":" + std::to_string(port) : host, path, ec);
    return !ec;
  }

  bool send(const std::string& text) {
    boost::beast::error_code ec;
    ws_.text(true);
    ws_.write(boost::asio::buffer(text), ec);
    return !ec;
  }

  // The next text message, or nothing when none comes within `wait` or the socket ends.
  // A read not finished in time stays pending for the next call.
  std::optional<std::string> next(std::chrono::milliseconds wait = std::chrono::seconds(10)) {
    if (!reading_ && !ended_) {
      reading_ = true;
      ws_.async_read(buffer_, [this](boost::beast::error_code ec, std::size_t) {
        reading_ = false;
        if (ec) {
          ended_ = true;
        } else {
          arrived_.push_back(boost::beast::buffers_to_string(buffer_.data()));
        }
        buffer_.consume(buffer_.size());
      });
    }
    io_.restart();
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (arrived_.empty() && !ended_ && std::chrono::steady_clock::now() < deadline) io_.run_one_until(deadline);
    if (arrived_.empty()) return std::nullopt;
    std::string text = std::move(arrived_.front());
    arrived_.erase(arrived_.begin());
    return text;
  }

  // The close code the server ended the socket with (reading past any messages), or
  // nothing when it did not end within `wait`.
  std::optional<int> close_code(std::chrono::milliseconds wait = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (!ended_ && std::chrono::steady_clock::now() < deadline) {
      next(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
    }
    if (!ended_) return std::nullopt;
    return static_cast<int>(ws_.reason().code);
  }

 private:
  boost::asio::io_context io_;
  boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws_{io_};
  boost::beast::flat_buffer buffer_;
  bool reading_ = false;
  bool ended_ = false;
  std::vector<std::string> arrived_;
};

}  // namespace testing_support
