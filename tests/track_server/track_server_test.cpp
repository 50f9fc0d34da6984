// The loopback track server: byte ranges, the run's token, and real HTTP requests (libcurl,
// and a plain socket where a library client would hide what matters) against the
// library's files: whole bodies, parts, HEAD, refusals, links, the size bound, names that
// look escaped, the Host check, and connections released under a low descriptor limit.

#include <curl/curl.h>
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <cctype>
#include <cstdio>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "audio_pack/pack_layout.h"
#include "raw_http.h"
#include "support.h"
#include "track_server/access_token.h"
#include "track_server/byte_range.h"
#include "track_server/track_server.h"

using namespace testing_support;
namespace ts = cantorio::track_server;
namespace ap = cantorio::audio_pack;

TEST(ByteRange, Table) {
  using K = ts::ByteRange::Kind;
  const struct {
    const char* header;  // nullptr: no header
    std::uint64_t size;
    K kind;
    // Inclusive offsets, so "bytes=-5" of 100 bytes is 95 to 99. They are compared only for kPart;
    // the zeros in the other rows are filler.
    std::uint64_t first, last;
  } cases[] = {
      {nullptr, 100, K::kWhole, 0, 0},
      {"bytes=0-", 100, K::kPart, 0, 99},
      {"bytes=10-19", 100, K::kPart, 10, 19},
      {"bytes=90-500", 100, K::kPart, 90, 99},
      {"bytes=99-99", 100, K::kPart, 99, 99},
      {"bytes=-5", 100, K::kPart, 95, 99},
      {"bytes=-500", 100, K::kPart, 0, 99},
      {"Bytes= 10 - 19 ", 100, K::kPart, 10, 19},
      {"bytes=0-99999999999999999999999", 100, K::kPart, 0, 99},
      {"bytes=100-", 100, K::kUnsatisfiable, 0, 0},
      {"bytes=100-200", 100, K::kUnsatisfiable, 0, 0},
      {"bytes=99999999999999999999999-", 100, K::kUnsatisfiable, 0, 0},
      {"bytes=-0", 100, K::kUnsatisfiable, 0, 0},
      {"bytes=0-", 0, K::kUnsatisfiable, 0, 0},
      {"bytes=-1", 0, K::kUnsatisfiable, 0, 0},
      // Ignored: the whole body.
      {"bytes=20-10", 100, K::kWhole, 0, 0},
      {"bytes=0-1,5-6", 100, K::kWhole, 0, 0},
      {"items=0-1", 100, K::kWhole, 0, 0},
      {"bytes=a-b", 100, K::kWhole, 0, 0},
      {"bytes=-", 100, K::kWhole, 0, 0},
      {"bytes=5", 100, K::kWhole, 0, 0},
      {"", 100, K::kWhole, 0, 0},
  };
  // The rows fix where the outcomes part. An end beyond the file is cut to size - 1, even when the
  // number is too big for 64 bits, whereas a start at or beyond the size can't be satisfied. An
  // empty file satisfies no range at all, and a header that doesn't parse as one single range is
  // ignored, not refused.
  for (const auto& c : cases) {
    // A missing header and an empty one are passed as different values, nullopt and "", and both
    // must give the whole body.
    const auto r = ts::byte_range(c.header ? std::optional<std::string_view>(c.header) : std::nullopt, c.size);
    SCOPED_TRACE(c.header ? c.header : "(none)");
    EXPECT_EQ(r.kind, c.kind);
    if (c.kind == K::kPart) {
      EXPECT_EQ(r.first, c.first);
      EXPECT_EQ(r.last, c.last);
    }
  }
}

TEST(AccessToken, RandomAndComparedWhole) {
  const std::string a = ts::new_access_token(), b = ts::new_access_token();
  // 64 lower-case hex digits, which is 32 bytes.
  EXPECT_TRUE(std::regex_match(a, std::regex("[0-9a-f]{64}"))) << a;
  EXPECT_NE(a, b);
  EXPECT_TRUE(ts::same_token(a, a));
  std::string last = a;
  // Swaps one digit for a different one, so the result is still well formed and differs from `a`
  // in exactly one place.
  last.back() = last.back() == '0' ? '1' : '0';
  std::string first = a;
  first.front() = first.front() == '0' ? '1' : '0';
  // A comparison that stopped early, skipped an end or looked at the shorter length only would
  // accept one of these: a change in the last or first digit, a 63-digit prefix, one digit too
  // many, or nothing.
  for (const std::string& other : {last, first, a.substr(0, 63), a + "0", std::string()}) {
    EXPECT_FALSE(ts::same_token(a, other)) << other;
  }
}

namespace {

struct Reply {
  // Stays 0 when no response arrived, so it can't be mistaken for a real status.
  long status = 0;
  std::string body;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string header(const std::string& name) const {
    const auto it = headers.find(name);
    // A marker and not an empty string, so that a failed check shows whether the header was
    // missing or merely blank.
    return it == headers.end() ? "<absent>" : it->second;
  }
};

std::size_t collect_body(char* data, std::size_t size, std::size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  // libcurl takes any other count than the one it passed in as an error and aborts the transfer.
  return size * n;
}

std::size_t collect_header(char* data, std::size_t size, std::size_t n, void* out) {
  std::string line(data, size * n);
  const auto colon = line.find(':');
  if (colon != std::string::npos) {
    std::string name = line.substr(0, colon);
    // The cast to unsigned char is needed because tolower is undefined for negative values.
    // Lower-casing lets the tests look names up however the server writes them.
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ')) value.erase(0, 1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.pop_back();
    (*static_cast<std::map<std::string, std::string>*>(out))[name] = value;
  }
  return size * n;
}

// One request with libcurl; `method` GET, HEAD or any other verb.
Reply request(const std::string& url, const std::string& method = "GET", const char* range = nullptr) {
  Reply r;
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
  // HEAD needs NOBODY: sent as a custom verb, libcurl would wait for the body that Content-Length
  // announces and that never comes.
  if (method == "HEAD") {
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else if (method != "GET") {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  curl_slist* headers = nullptr;
  // curl_slist_append copies the text, so the temporary string may go. The list itself isn't
  // copied by CURLOPT_HTTPHEADER and is freed only after the transfer.
  if (range) headers = curl_slist_append(headers, (std::string("Range: ") + range).c_str());
  headers = curl_slist_append(headers, "Origin: app://localhost");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &r.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &collect_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &r.headers);
  const CURLcode code = curl_easy_perform(curl);
  // EXPECT and not ASSERT, so that the handle and the list are still released after a failure and
  // the caller gets a Reply with status 0.
  EXPECT_EQ(code, CURLE_OK) << curl_easy_strerror(code) << " " << url;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &r.status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return r;
}

std::string pattern_bytes(std::size_t n) {
  std::string s;
  s.reserve(n);
  // The bytes begin 0, 131, 6. The i / 251 term breaks the period of 256: byte 0 is 0 and byte 256
  // is 1. The whole pattern repeats after 251 * 256 = 64256 bytes, which divides no power of two,
  // so chunks of such a size that are swapped or repeated show up in a comparison.
  for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>((i * 131 + i / 251) % 256));
  return s;
}

// The local addresses (kernel hex notation) of this process's listening TCP sockets on
// `port`, over IPv4 and IPv6.
std::vector<std::string> listening_addresses(int port) {
  char port_hex[8];
  // The kernel's tables write the port as four upper-case hex digits: 8080 is "1F90".
  std::snprintf(port_hex, sizeof port_hex, "%04X", port);
  std::vector<std::string> out;
  for (const char* table : {"/proc/self/net/tcp", "/proc/self/net/tcp6"}) {
    std::istringstream lines(read_file(table));
    std::string line;
    // The first line holds the column titles.
    std::getline(lines, line);
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      const auto colon = local.find(':');
      // State 0A is a listening socket; connections already accepted on the same port have other
      // states and are passed over. `local` reads address:port, both in hex.
      if (state == "0A" && local.substr(colon + 1) == port_hex) out.push_back(local.substr(0, colon));
    }
  }
  return out;
}

struct Served {
  // The order of the members matters. They are destroyed from the last to the first, so the server
  // stops before the context and the folder it serves from go away.
  TempDir root;
  Library library{root.path()};
  std::unique_ptr<ts::TrackServer> server = std::make_unique<ts::TrackServer>(library.app, "app://localhost");

  std::string url(std::string_view kind, std::string_view name) {
    // The track need not exist for an address to be made. A failure is reported here and gives an
    // empty string, so the test carries on to its own checks.
    auto u = server->track_url(kind, name);
    EXPECT_TRUE(u) << u.error();
    return u ? u.value() : std::string();
  }
};

}  // namespace

TEST(TrackServer, AddressesOnTheLoopbackWithTheRunsToken) {
  Served s;
  const std::string a = s.url("cantado", "001 - Santo, santo.mp3");
  const std::string b = s.url("acapella", "002.mp3");
  std::smatch m;
  // The groups are the port, the token and the escaped name. The second address is then rebuilt
  // from the first two, which proves that both calls share one server and one token.
  ASSERT_TRUE(std::regex_match(a, m, std::regex(R"(http://127\.0\.0\.1:(\d+)/([0-9a-f]{64})/cantado/(.*))"))) << a;
  EXPECT_EQ(m[3].str(), "001%20-%20Santo%2C%20santo.mp3");
  EXPECT_EQ(b, "http://127.0.0.1:" + m[1].str() + "/" + m[2].str() + "/acapella/002.mp3") << "one server, one token";
  EXPECT_EQ(listening_addresses(std::stoi(m[1].str())), std::vector<std::string>{"0100007F"})
      << "listens on 127.0.0.1 only";

  // Another run has another token.
  ts::TrackServer other(s.library.app, "app://localhost");
  auto c = other.track_url("cantado", "001.mp3");
  ASSERT_TRUE(c);
  // `other` runs beside the first server and over the same context, so the token belongs to the
  // server object and not to the library.
  EXPECT_EQ(c.value().find(m[2].str()), std::string::npos);
}

TEST(TrackServer, WholeFilePartsAndHead) {
  Served s;
  // Several chunks long, and not a multiple of the chunk size.
  const std::string bytes = pattern_bytes(3 * 1024 * 1024 + 12345);
  write_file(s.library.library() / "cantado" / "001 - Santo.mp3", bytes);
  // The empty track for the checks at the end, where a plain GET and a range must differ.
  write_file(s.library.library() / "instrumental" / "002.mp3", "");
  const std::string url = s.url("cantado", "001 - Santo.mp3");
  const std::string size = std::to_string(bytes.size());

  const Reply whole = request(url);
  EXPECT_EQ(whole.status, 200);
  // Compared inside EXPECT_TRUE so that a mismatch prints a size and not three megabytes of bytes.
  EXPECT_TRUE(whole.body == bytes) << "body of " << whole.body.size() << " bytes";
  EXPECT_EQ(whole.header("content-length"), size);
  EXPECT_EQ(whole.header("content-type"), "audio/mpeg");
  EXPECT_EQ(whole.header("accept-ranges"), "bytes");
  EXPECT_EQ(whole.header("cache-control"), "no-store");
  EXPECT_EQ(whole.header("access-control-allow-origin"), "app://localhost");

  const struct {
    const char* range;
    std::size_t first, last;
  } parts[] = {
      {"bytes=0-0", 0, 0},
      {"bytes=100-199", 100, 199},
      {"bytes=1000000-", 1000000, bytes.size() - 1},
      {"bytes=-70000", bytes.size() - 70000, bytes.size() - 1},
  };
  // The four forms are one byte, a closed range, an open end and a suffix. The file has 3158073
  // bytes, so the suffix of 70000 starts at 3088073.
  for (const auto& p : parts) {
    SCOPED_TRACE(p.range);
    const Reply r = request(url, "GET", p.range);
    EXPECT_EQ(r.status, 206);
    EXPECT_TRUE(r.body == bytes.substr(p.first, p.last - p.first + 1)) << r.body.size();
    // For "bytes=100-199" this is "bytes 100-199/3158073" with a Content-Length of 100, as both
    // ends are included.
    EXPECT_EQ(r.header("content-range"),
              "bytes " + std::to_string(p.first) + "-" + std::to_string(p.last) + "/" + size);
    EXPECT_EQ(r.header("content-length"), std::to_string(p.last - p.first + 1));
    EXPECT_EQ(r.header("content-type"), "audio/mpeg");
  }

  // The first offset past the end, the smallest start that can't be satisfied. The reply names the
  // size after "*" so that a client can ask again.
  const Reply past = request(url, "GET", ("bytes=" + size + "-").c_str());
  EXPECT_EQ(past.status, 416);
  EXPECT_EQ(past.header("content-range"), "bytes */" + size);
  EXPECT_EQ(past.body, "");

  const Reply head = request(url, "HEAD");
  EXPECT_EQ(head.status, 200);
  // HEAD announces the length a GET would have, though no body follows.
  EXPECT_EQ(head.header("content-length"), size);
  EXPECT_EQ(head.header("accept-ranges"), "bytes");
  EXPECT_EQ(head.body, "");

  const Reply empty = request(s.url("instrumental", "002.mp3"));
  EXPECT_EQ(empty.status, 200);
  EXPECT_EQ(empty.header("content-length"), "0");
  // An empty file has no byte 0, so even the range that normally means "everything" is refused,
  // just as in the ByteRange table.
  EXPECT_EQ(request(s.url("instrumental", "002.mp3"), "GET", "bytes=0-").status, 416);
}

TEST(TrackServer, RefusesWhatIsNotATrackOfThisRun) {
  Served s;
  const auto lib = s.library.library();
  // Also creates lib/cantado, which has to be there before the link below can be put in it.
  write_file(lib / "cantado" / "001.mp3", "cantado 1");
  write_file(s.root / "secret.txt", "root:x:0:0");
  write_file(s.root / "outside" / "003.mp3", "outside");
  // Two ways out of the library: a track that is itself a link to a file outside, and a whole kind
  // folder that is a link. Both targets exist, so a 404 for them comes from the refusal to follow
  // the link.
  fs::create_symlink(s.root / "secret.txt", lib / "cantado" / "050.mp3");
  fs::create_symlink(s.root / "outside", lib / "acapella");
  write_file(lib / "cantado" / "002.mp3", "");
  // One byte over the bound. Growing the file this way sets its size without writing the content.
  fs::resize_file(lib / "cantado" / "002.mp3", ap::kMaxTrackBytes + 1);

  const std::string good = s.url("cantado", "001.mp3");
  // What remains ends in "/" right after the token, ready for other kinds and names to be
  // appended.
  const std::string base = good.substr(0, good.size() - std::string("cantado/001.mp3").size());
  std::string wrong_token = base;
  // The last character is that "/", so size() - 2 is the token's final digit, and changing it
  // leaves a well-formed token that is wrong in one place.
  wrong_token[wrong_token.size() - 2] = wrong_token[wrong_token.size() - 2] == 'a' ? 'b' : 'a';
  const std::string origin = base.substr(0, base.find('/', 7));

  // Shows that the unchanged address works, so each refusal below is due to what its row changed.
  EXPECT_EQ(request(good).body, "cantado 1");
  // The server turns away an escaped "/" or NUL in a path (400) before the track rules.
  const std::pair<std::string, long> refused[] = {
      {wrong_token + "cantado/001.mp3", 404},
      {origin + "/cantado/001.mp3", 404},
      {origin + "/", 404},
      {base + "Cantado/001.mp3", 404},
      {base + "cantado/001.mp3/x", 404},
      {base + "cantado/..%2F..%2Fsecret.txt", 400},
      {base + "cantado/%2E%2E", 404},
      {base + "cantado/001.mp3%00", 400},
      {base + "cantado/050.mp3", 404},
      {base + "acapella/003.mp3", 404},
      {base + "cantado/002.mp3", 404},
      {base + "cantado/404.mp3", 404},
  };
  for (const auto& [url, status] : refused) {
    const Reply r = request(url);
    EXPECT_EQ(r.status, status) << url;
    // Checked besides the status, so that an error reply can't carry the content of the file
    // outside the library.
    EXPECT_EQ(r.body.find("root:"), std::string::npos) << url;
  }
  // The number fallback applies to served names as well.
  EXPECT_EQ(request(base + "cantado/1.mp3").body, "cantado 1");

  // Any other method is refused before the address is looked at.
  for (const char* method : {"POST", "PUT", "DELETE", "OPTIONS"}) {
    // The wrong token must give 405 as well: a 404 here would mean the address was examined first
    // and would tell callers apart by their token.
    for (const std::string& url : {good, wrong_token + "cantado/001.mp3"}) {
      const Reply r = request(url, method);
      EXPECT_EQ(r.status, 405) << method;
      EXPECT_EQ(r.header("allow"), "GET, HEAD") << method;
      EXPECT_EQ(r.header("connection"), "close") << method;
    }
  }

  // A track removed since its address was handed out is gone.
  fs::remove(lib / "cantado" / "001.mp3");
  // This same address was served above, so the server looks at the disk for each request and
  // doesn't remember the earlier answer.
  EXPECT_EQ(request(good).status, 404);
}

TEST(TrackServer, StopsWithItsOwner) {
  std::string url;
  {
    // The inner block ends the server's life, while `url` is declared outside it so that the
    // address can be tried afterwards.
    Served s;
    write_file(s.library.library() / "cantado" / "001.mp3", "x");
    url = s.url("cantado", "001.mp3");
    EXPECT_EQ(request(url).status, 200);
  }
  // Uses libcurl directly because request() counts a failed transfer as a test failure, and here
  // the failure is what's wanted.
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  // A refused connection means that the listening socket was already closed when the destructor
  // returned. A timeout or an HTTP error would give another code.
  EXPECT_EQ(curl_easy_perform(curl), CURLE_COULDNT_CONNECT);
  curl_easy_cleanup(curl);
}

TEST(TrackServer, NamesAreDecodedOnce) {
  Served s;
  const auto cantado = s.library.library() / "cantado";
  // "pct%41.mp3" and "pctA.mp3" exist side by side on purpose: decoding the first name twice would
  // silently serve the second file.
  const struct {
    const char* name;
    const char* escaped;  // nullptr: whatever the address says, it must lead back
  } names[] = {
      {"500 100%.mp3", "500%20100%25.mp3"},     {"pct%41.mp3", "pct%2541.mp3"},         {"pctA.mp3", "pctA.mp3"},
      {"501 Señor, ¿quién? #2+3.mp3", nullptr}, {"502 a%2Fb.mp3", "502%20a%252Fb.mp3"},
  };
  // All the files are written before the first request, each with its own name as content, so the
  // body tells which one was served.
  for (const auto& n : names) write_file(cantado / n.name, std::string("track ") + n.name);
  for (const auto& n : names) {
    SCOPED_TRACE(n.name);
    const std::string url = s.url("cantado", n.name);
    if (n.escaped) {
      // A "%" in a name must itself be escaped as "%25", so "a%2Fb" travels as "a%252Fb" and never
      // turns into a path separator.
      EXPECT_EQ(url.substr(url.rfind('/') + 1), n.escaped);
    }
    const Reply r = request(url);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, std::string("track ") + n.name);
  }
  // An escape is undone once: "%2541" is the text "%41", and "%41" is the letter A.
  const std::string base = s.url("cantado", "x").substr(0, s.url("cantado", "x").size() - 1);
  EXPECT_EQ(request(base + "pct%2541.mp3").body, "track pct%41.mp3");
  EXPECT_EQ(request(base + "pct%41.mp3").body, "track pctA.mp3");
}

TEST(TrackServer, AnswersOnlyItsOwnHost) {
  Served s;
  write_file(s.library.library() / "cantado" / "001.mp3", "the recording");
  const std::string url = s.url("cantado", "001.mp3");
  const int port = port_of(url);
  const std::string target = url.substr(url.find('/', 7));
  const std::string p = std::to_string(port);
  // A page of another site whose name resolves to 127.0.0.1 sends its own name.
  for (const std::string& host :
       std::vector<std::string>{"localhost:" + p, "evil.example:" + p, "127.0.0.1", "127.0.0.2:" + p}) {
    // The hosts differ from the server's own in one way each: the name localhost, a foreign name,
    // a missing port, and another loopback address.
    SCOPED_TRACE(host);
    RawConnection conn(port);
    std::string text = "GET " + target;
    text.append(" HTTP/1.1\r\nHost: ").append(host).append("\r\n\r\n");
    ASSERT_TRUE(conn.send(text));
    const auto reply = conn.read_reply();
    ASSERT_TRUE(reply);
    // 421 with an empty body: the right token doesn't help when the request is addressed to
    // another host.
    EXPECT_EQ(reply->status, 421);
    EXPECT_EQ(reply->body, "");
    EXPECT_EQ(reply->header("content-length"), "0");
  }
  // The same target on a new connection is served through raw_get, so the refusals above came from
  // the Host line.
  RawConnection conn(port);
  ASSERT_TRUE(conn.send(raw_get(port, target)));
  const auto reply = conn.read_reply();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, "the recording");
}

namespace {

// This process's soft limit on open descriptors, lowered while the guard lives. Windows
// has no such limit: there the handle count alone shows what stays open.
#ifdef _WIN32
class LoweredDescriptorLimit {
 public:
  // Takes the same argument as the POSIX class, so the test needs no #ifdef of its own.
  explicit LoweredDescriptorLimit(int) {}
  bool ok() const { return true; }
};
#else
class LoweredDescriptorLimit {
 public:
  explicit LoweredDescriptorLimit(rlim_t soft) {
    getrlimit(RLIMIT_NOFILE, &saved_);
    // Starts from the saved values and lowers only the soft limit. The hard limit stays, which is
    // what allows the destructor to raise the soft one again without privileges.
    rlimit lowered = saved_;
    lowered.rlim_cur = soft;
    // Fails when `soft` is above the hard limit. Descriptors already open stay open, and the limit
    // only stops new ones from being numbered at or above it.
    ok_ = setrlimit(RLIMIT_NOFILE, &lowered) == 0;
  }
  ~LoweredDescriptorLimit() { setrlimit(RLIMIT_NOFILE, &saved_); }
  // A copy would restore the limit when it went, while the original still needs it lowered.
  LoweredDescriptorLimit(const LoweredDescriptorLimit&) = delete;
  LoweredDescriptorLimit& operator=(const LoweredDescriptorLimit&) = delete;
  bool ok() const { return ok_; }

 private:
  rlimit saved_{};
  bool ok_ = false;
};
#endif

}  // namespace

TEST(TrackServer, ReleasesConnectionsTheClientCloses) {
  Served s;
  write_file(s.library.library() / "cantado" / "001.mp3", pattern_bytes(100000));
  const std::string url = s.url("cantado", "001.mp3");
  const int port = port_of(url);
  const std::string target = url.substr(url.find('/', 7));
  // Keeps the token and the kind and changes the name, so the 404 comes from the track lookup.
  const std::string missing = target.substr(0, target.rfind('/') + 1) + "404.mp3";
  ASSERT_EQ(request(url).status, 200);

  // Far more connections, one after another, than descriptors allowed: each answered
  // once per kind of answer, keep-alive, then closed by the client.
  const LoweredDescriptorLimit limit(64);
  // Without the lower limit the loop would prove much less, so the test stops here if it couldn't
  // be set.
  ASSERT_TRUE(limit.ok());
  const int at_start = open_descriptors();
  // Client and server share this process, so both ends of a connection count against the 64.
  // Leaking one descriptor per round would use them up long before round 400. `conn` closes at the
  // end of each round.
  for (int i = 0; i < 400; ++i) {
    SCOPED_TRACE("connection " + std::to_string(i));
    RawConnection conn(port);
    ASSERT_TRUE(conn.connected());
    // All three requests go out in one write, so the server has to answer them in order on the
    // same connection, and the replies are read in that order.
    ASSERT_TRUE(conn.send(raw_get(port, missing) + raw_get(port, target, "", "HEAD") +
                          raw_get(port, target, "Range: bytes=10-19\r\n")));
    const auto not_found = conn.read_reply();
    // A HEAD reply announces a length but has no body, so it is read with the flag set; otherwise
    // the next reply could be taken for its body.
    const auto head = conn.read_reply(true);
    const auto part = conn.read_reply();
    ASSERT_TRUE(not_found && head && part);
    ASSERT_EQ(not_found->status, 404);
    ASSERT_EQ(head->status, 200);
    ASSERT_EQ(part->status, 206);
    ASSERT_EQ(part->body.size(), 10u);
  }
  RawConnection last(port);
  ASSERT_TRUE(last.send(raw_get(port, target)));
  const auto reply = last.read_reply();
  ASSERT_TRUE(reply);
  // After 400 connections a full body must still get through, not just the short answers.
  EXPECT_EQ(reply->body.size(), 100000u);
  last.close();
  // The server lets go of each closed connection as soon as it sees the close (the count
  // at the start may still hold the first request's).
  int now = open_descriptors();
  // The server notices a close on its own time, so the count is polled for up to 100 * 50 ms, five
  // seconds, and the loop stops as soon as it is back down.
  for (int i = 0; i < 100 && now > at_start; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    now = open_descriptors();
  }
  // "At most" and not "equal", since the starting count may include a connection that has closed
  // in the meantime.
  EXPECT_LE(now, at_start);
}

// Another local process holding more idle connections than the server's cap keeps the
// page's own track requests (they carry the run's token) neither out nor cut off.
TEST(TrackServer, ThePagesRequestsGetPastIdleConnectionsOfAnotherProcess) {
  Served s;
  write_file(s.library.library() / "cantado" / "001.mp3", pattern_bytes(1000));
  const std::string url = s.url("cantado", "001.mp3");
  const int port = port_of(url);
  const std::string target = url.substr(url.find('/', 7));

  // Opened before the crowd and used once with the right token, so the server has reason to tell
  // it from the idle ones.
  RawConnection page(port);
  ASSERT_TRUE(page.send(raw_get(port, target)));
  ASSERT_TRUE(page.read_reply());
  // These connect and send nothing. The vector holds them open until the test ends, so they are
  // there during all the requests below.
  std::vector<std::unique_ptr<RawConnection>> idle(40);
  for (auto& conn : idle) conn = std::make_unique<RawConnection>(port);
  // New connections that arrive while the 40 are held must be accepted and answered within five
  // seconds each.
  for (int i = 0; i < 5; ++i) {
    RawConnection fresh(port);
    ASSERT_TRUE(fresh.send(raw_get(port, target, "Range: bytes=0-9\r\n")));
    const auto part = fresh.read_reply(false, std::chrono::seconds(5));
    ASSERT_TRUE(part) << "call " << i;
    EXPECT_EQ(part->status, 206);
  }
  // Sent on the first connection, not on a new one: an answer proves that the server didn't drop
  // it to make room.
  ASSERT_TRUE(page.send(raw_get(port, target, "Range: bytes=10-19\r\n")));
  const auto again = page.read_reply();
  ASSERT_TRUE(again) << "the page's own idle connection was kept";
  EXPECT_EQ(again->body.size(), 10u);
}
