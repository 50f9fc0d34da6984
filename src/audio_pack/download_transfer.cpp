#include "audio_pack/download_transfer.h"

#include <curl/curl.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>

#include "audio_pack/download_url.h"
#include "audio_pack/http_reason.h"
#include "audio_pack/progress.h"
#include "audio_pack/text.h"
#include "platform/files.h"

namespace fs = std::filesystem;

namespace cantorio::audio_pack {

namespace {

using Clock = std::chrono::steady_clock;

constexpr long kConnectTimeoutSeconds = 30;
constexpr int kMaxRedirects = 10;
constexpr auto kReportInterval = std::chrono::milliseconds(150);
constexpr long kReceiveBufferBytes = 512L * 1024;

struct EasyCleanup {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool is_followed_redirect(long code) { return code == 301 || code == 302 || code == 303 || code == 307 || code == 308; }

std::string curl_error_text(CURLcode rc, const char* buffer) {
  if (buffer && buffer[0] != '\0') return buffer;
  return curl_easy_strerror(rc);
}

std::string status_message(long code) {
  return "El servidor respondio HTTP " + std::to_string(code) + " " + std::string(http_reason_phrase(code));
}

// One GET transfer of the pack into the ".part" file. The response head of the final
// answer (after redirects) decides whether the body is written at all.
class Transfer {
 public:
  Transfer(const AppContext& app, CURL* curl, fs::path part, std::chrono::seconds stall_window)
      : app_(app), curl_(curl), part_(std::move(part)), stall_window_(stall_window) {}
  ~Transfer() { close_file(); }

  enum class Failure { none, status, create_part, write, stalled };

  // Per-request state, reset before each request of a redirect chain.
  void begin_request() {
    in_head_ = false;
    location_seen_ = false;
    redirect_ = false;
    window_start_ = Clock::now();
    window_received_ = 0;
  }

  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self) {
    return static_cast<Transfer*>(self)->header_line(std::string_view(data, size * count));
  }
  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self) {
    return static_cast<Transfer*>(self)->body_chunk(data, size * count);
  }
  // Called by the client at least once a second, also while nothing arrives.
  static int on_tick(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Transfer*>(self)->stall_check() ? 1 : 0;
  }

  // Called once the final response's head is known. False aborts the transfer.
  bool accept_head() {
    if (head_done_) return failure_ == Failure::none;
    head_done_ = true;
    curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status_);
    if (status_ < 200 || status_ > 299) {
      failure_ = Failure::status;
      return false;
    }
    curl_off_t length = -1;
    curl_easy_getinfo(curl_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    expected_ = length > 0 ? static_cast<std::uint64_t>(length) : 0;
    platform::OpenedFile created = platform::create_file(part_);
    if (!created.valid()) {
      failure_ = Failure::create_part;
      errno_ = created.error;
      return false;
    }
    file_ = std::move(created.handle);
    downloaded_ = 0;
    last_report_ = Clock::now();
    return true;
  }

  // Closes the ".part" file; returns 0 or the errno of a failed close.
  int close_file() { return file_.close(); }

  // Closes and deletes the ".part" file (a failed deletion is ignored).
  void discard_file() {
    close_file();
    platform::remove_file(part_);
  }

  bool head_done() const { return head_done_; }
  bool redirect() const { return redirect_; }
  Failure failure() const { return failure_; }
  long status() const { return status_; }
  int error_number() const { return errno_; }

 private:
  std::size_t header_line(std::string_view line) {
    const std::size_t n = line.size();
    window_received_ += n;
    if (line.starts_with("HTTP/")) {
      in_head_ = true;
      location_seen_ = false;
      return n;
    }
    if (line.size() >= 9 && iequals_ascii(line.substr(0, 9), "location:")) location_seen_ = true;
    if (in_head_ && (line == "\r\n" || line == "\n")) {
      in_head_ = false;
      long code = 0;
      curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &code);
      if (code < 200) return n;  // an interim answer; the real one follows
      if (is_followed_redirect(code) && location_seen_) {
        redirect_ = true;  // its body is ignored; the caller follows the new address
        return n;
      }
      if (!accept_head()) return 0;
    }
    return n;
  }

  std::size_t body_chunk(const char* data, std::size_t n) {
    window_received_ += n;
    if (redirect_) return n;
    if (!head_done_ && !accept_head()) return 0;
    if (failure_ != Failure::none) return 0;
    if (const int err = platform::write_all(file_, data, n); err != 0) {
      failure_ = Failure::write;
      errno_ = err;
      return 0;
    }
    downloaded_ += n;
    const auto now = Clock::now();
    if (now - last_report_ >= kReportInterval) {
      emit_progress(app_, "downloading", downloaded_, expected_, download_message(downloaded_, expected_));
      last_report_ = now;
    }
    return n;
  }

  // True when a whole stall window went by with less than kStallBytes received (head
  // lines and body alike); otherwise a window that is over starts the next one.
  bool stall_check() {
    const auto now = Clock::now();
    if (now - window_start_ < stall_window_) return false;
    if (window_received_ < kStallBytes) {
      failure_ = Failure::stalled;
      return true;
    }
    window_start_ = now;
    window_received_ = 0;
    return false;
  }

  const AppContext& app_;
  CURL* curl_;
  fs::path part_;
  std::chrono::seconds stall_window_;
  platform::FileHandle file_;
  bool in_head_ = false;
  bool location_seen_ = false;
  bool redirect_ = false;
  bool head_done_ = false;
  Failure failure_ = Failure::none;
  long status_ = 0;
  int errno_ = 0;
  std::uint64_t downloaded_ = 0;
  std::uint64_t expected_ = 0;
  Clock::time_point last_report_{};
  Clock::time_point window_start_{};
  std::uint64_t window_received_ = 0;
};

// The message of a transfer that ended in a failure of ours (status, file, stall), or
// nothing when the transfer's own outcome decides.
std::optional<std::string> own_failure(Transfer& transfer, std::chrono::seconds stall_window) {
  switch (transfer.failure()) {
    case Transfer::Failure::status: return status_message(transfer.status());
    case Transfer::Failure::create_part:
      return "Error creando archivo temporal: " + errno_text(transfer.error_number());
    case Transfer::Failure::write:
      transfer.discard_file();
      return "Error escribiendo descarga en disco: " + errno_text(transfer.error_number());
    case Transfer::Failure::stalled: transfer.discard_file(); return stall_message(stall_window);
    case Transfer::Failure::none: break;
  }
  return std::nullopt;
}

}  // namespace

std::string stall_message(std::chrono::seconds window) {
  return "Descarga interrumpida: el servidor no responde (menos de 1 KB recibido en " + std::to_string(window.count()) +
         " segundos).";
}

namespace {

// The client's settings for the whole transfer; the first failure is returned.
CURLcode configure_client(CURL* curl, Transfer& transfer, char* error_buffer, const DownloadOptions& options) {
  CURLcode rc = CURLE_OK;
  auto set = [&](CURLoption opt, auto value) {
    if (rc == CURLE_OK) rc = curl_easy_setopt(curl, opt, value);
  };
  set(CURLOPT_ERRORBUFFER, error_buffer);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  // Redirects are followed here, one hop at a time, so each new address passes the rule.
  set(CURLOPT_FOLLOWLOCATION, 0L);
  // Only the server's own answers reach the header callback, never a proxy's CONNECT reply.
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  set(CURLOPT_HEADERFUNCTION, &Transfer::on_header);
  set(CURLOPT_HEADERDATA, static_cast<void*>(&transfer));
  set(CURLOPT_WRITEFUNCTION, &Transfer::on_body);
  set(CURLOPT_WRITEDATA, static_cast<void*>(&transfer));
  set(CURLOPT_XFERINFOFUNCTION, &Transfer::on_tick);
  set(CURLOPT_XFERINFODATA, static_cast<void*>(&transfer));
  set(CURLOPT_NOPROGRESS, 0L);
  // Bigger pieces than the client's 16 KiB default: a 1 GiB pack is 2,048 body callbacks
  // and file writes instead of 65,536.
  set(CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  // The client opens the file by a narrow name: the system's own encoding of the path
  // (on Windows the ANSI code page, which libcurl's file opening uses).
  const std::string ca_file = options.ca_file ? options.ca_file->string() : std::string();
  if (options.ca_file) set(CURLOPT_CAINFO, ca_file.c_str());
  return rc;
}

// Points the client at `address`, allowing only that address's own protocol.
CURLcode aim_client(CURL* curl, const std::string& address) {
  const CURLcode rc = curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
  if (rc != CURLE_OK) return rc;
  return curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, address.starts_with("https://") ? "https" : "http");
}

// Requests `url` and each redirect the rule allows, until the final answer's body is in
// the ".part" file.
Outcome<Done> follow_to_final_answer(CURL* curl, Transfer& transfer, char* error_buffer, const std::string& url,
                                     const DownloadOptions& options) {
  const bool started_on_loopback_http = !url.starts_with("https://");
  const std::string connect_prefix = "Error al conectar con " + url + ": ";
  std::string current = url;
  for (int hops = 0;; ++hops) {
    error_buffer[0] = '\0';
    transfer.begin_request();
    if (const CURLcode aimed = aim_client(curl, current); aimed != CURLE_OK) {
      return Failure{connect_prefix + curl_error_text(aimed, error_buffer)};
    }
    const CURLcode rc = curl_easy_perform(curl);

    if (auto failed = own_failure(transfer, options.stall_window)) return Failure{*failed};
    if (rc != CURLE_OK) {
      if (transfer.head_done()) {
        transfer.discard_file();
        return Failure{"Descarga interrumpida: " + curl_error_text(rc, error_buffer)};
      }
      return Failure{connect_prefix + curl_error_text(rc, error_buffer)};
    }
    if (!transfer.redirect()) break;
    char* target = nullptr;
    curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &target);
    if (!target) return Failure{connect_prefix + "redireccion sin destino valido"};
    if (hops + 1 > kMaxRedirects) return Failure{connect_prefix + "demasiadas redirecciones"};
    if (!redirect_allowed(started_on_loopback_http, target)) {
      return Failure{connect_prefix + "redireccion no permitida a " + std::string(target) + " (debe usar HTTPS)"};
    }
    current = target;
  }
  // A final answer without body bytes (for example an empty 200) still needs its head.
  if (!transfer.accept_head()) {
    if (auto failed = own_failure(transfer, options.stall_window)) return Failure{*failed};
  }
  return Done{};
}

}  // namespace

Outcome<Done> fetch_pack(const AppContext& app, const std::string& url, const fs::path& part,
                         const DownloadOptions& options) {
  init_curl_once();
  std::unique_ptr<CURL, EasyCleanup> curl(curl_easy_init());
  if (!curl) return Failure{"Error iniciando cliente HTTP: curl_easy_init failed"};
  char error_buffer[CURL_ERROR_SIZE] = {};
  Transfer transfer(app, curl.get(), part, options.stall_window);
  if (const CURLcode setup = configure_client(curl.get(), transfer, error_buffer, options); setup != CURLE_OK) {
    return Failure{"Error iniciando cliente HTTP: " + curl_error_text(setup, error_buffer)};
  }
  if (auto fetched = follow_to_final_answer(curl.get(), transfer, error_buffer, url, options); !fetched) {
    return fetched;
  }
  if (const int err = transfer.close_file()) {
    return Failure{"Error finalizando escritura del ZIP: " + errno_text(err)};
  }
  return Done{};
}

}  // namespace cantorio::audio_pack
