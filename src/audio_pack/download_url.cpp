/*
 * Decides whether an address may be fetched, first by comparing text and then, for plain HTTP, by
 * asking libcurl's parser which host the address names. Starting addresses and redirect targets go
 * through the same loopback test; redirects add the condition on where the download began.
 */
#include "audio_pack/download_url.h"

#include <curl/curl.h>

#include <memory>
#include <string>

namespace cantorio::audio_pack {

namespace {

constexpr std::string_view kLoopbackPrefixes[] = {"http://127.0.0.1", "http://localhost"};

struct UrlFree {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// The host as libcurl will connect to it. Guards against addresses such as
// "http://localhost:80@remote.example/" whose prefix looks local but whose host is not.
bool parsed_host_is_loopback(std::string_view url) {
  std::unique_ptr<CURLU, UrlFree> u(curl_url());
  if (!u) return false;
  // A string_view need not end in a zero byte, which libcurl's C interface requires.
  const std::string text(url);
  if (curl_url_set(u.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return false;
  char* host = nullptr;
  if (curl_url_get(u.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK || !host) return false;
  const std::string h(host);
  curl_free(host);
  return h == "127.0.0.1" || h == "localhost";
}

}  // namespace

bool is_loopback_http_url(std::string_view url) {
  for (std::string_view prefix : kLoopbackPrefixes) {
    if (!url.starts_with(prefix)) continue;
    if (url.size() == prefix.size()) return parsed_host_is_loopback(url);
    const char next = url[prefix.size()];
    if (next == ':' || next == '/' || next == '?' || next == '#') return parsed_host_is_loopback(url);
  }
  return false;
}

bool download_url_allowed(std::string_view url) {
  return (url.size() >= 8 && url.starts_with("https://")) || is_loopback_http_url(url);
}

bool redirect_allowed(bool started_on_loopback_http, std::string_view target) {
  if (target.starts_with("https://")) return true;
  return started_on_loopback_http && is_loopback_http_url(target);
}

}  // namespace cantorio::audio_pack
