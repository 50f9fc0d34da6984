/*
 * Checks how a packed copy of a built web site is read back and served. Most tests share one table
 * parsed from a fixture pack and compare it with the site folder it came from; the others build
 * small packs in memory to reach missing and damaged entries. A request goes through
 * percent-decoding, key lookup with fallbacks, reading of the entry and the choice of a media
 * type, and each step is also tested on its own. Direct reads throw on failure, while a load
 * reports failure in its result.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "asset_packs.h"
#include "base/media_types.h"
#include "shell/assets.h"

namespace cantorio::shell {
namespace {

std::string text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

class FixtureSite : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, so the blob is read and parsed a single time.
  // The tests may share the table because they only read from it.
  static void SetUpTestSuite() {
    blob_ = new std::vector<std::uint8_t>(test::read_file(CANTORIO_FIXTURE_BLOB));
    table_ = new AssetTable(AssetTable::parse(*blob_));
  }
  static void TearDownTestSuite() {
    // The table goes before the blob it was parsed from, so it never outlives those bytes.
    delete table_;
    delete blob_;
  }
  static std::vector<std::uint8_t>* blob_;
  static AssetTable* table_;
};
std::vector<std::uint8_t>* FixtureSite::blob_ = nullptr;
AssetTable* FixtureSite::table_ = nullptr;

TEST_F(FixtureSite, PackerKeepsEveryFileByteForByte) {
  // 15 files: a host's pre-compressed copy (data/himnos.json.gz) is left out, while a
  // compressed file that is not a copy of another (srt/notes.gz) is kept.
  EXPECT_EQ(table_->size(), 15u);
  // A direct read takes the exact key and throws when there is none. It does not fall back to the
  // start page as a request would.
  EXPECT_THROW(table_->read("/data/himnos.json.gz"), AssetTableError);
  EXPECT_EQ(table_->read("/srt/notes.gz"), test::read_file(std::string(CANTORIO_FIXTURE_SITE) + "/srt/notes.gz"));
  // The sample mixes a nested page, a binary image, a key with a non-ASCII letter and a name
  // without an extension. Each key starts with a slash, so it can be appended to the site folder
  // to give the path of the source file.
  for (const char* key : {"/index.html", "/online/613/index.html", "/logo.png", "/data/canción.txt", "/LICENSE"}) {
    EXPECT_EQ(table_->read(key), test::read_file(std::string(CANTORIO_FIXTURE_SITE) + key)) << key;
  }
}

TEST_F(FixtureSite, LookupFallbackChain) {
  struct Case {
    const char* request;
    const char* key;
  };
  // The chain ends at the start page, so an unknown route still resolves to a key. For example,
  // "/online//" loses one slash and becomes "/online/", which matches no entry, and the result is
  // "/index.html". "/online/" becomes "/online" and finds "/online/index.html".
  const Case cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index.html", "/index.html"},
      {"/online", "/online/index.html"},
      {"/online/", "/online/index.html"},
      {"/online/613", "/online/613/index.html"},
      {"/online/613/", "/online/613/index.html"},
      // No such hymn page: the start page, whose router shows the route.
      {"/online/614", "/index.html"},
      {"/sincronizar", "/index.html"},
      {"/docs/instalacion/", "/docs/instalacion/index.html"},
      // "key.html" comes before "key/index.html".
      {"/200", "/200.html"},
      // Query and fragment are ignored.
      {"/data/himnos.json?v=123", "/data/himnos.json"},
      {"/data/himnos.json#top", "/data/himnos.json"},
      {"/online?x=1", "/online/index.html"},
      // Percent-decoded before lookup.
      {"/data/canci%C3%B3n.txt", "/data/canción.txt"},
      {"/data/canci%c3%b3n.txt", "/data/canción.txt"},
      {"/docs/caf%C3%A9", "/index.html"},
      {"/%6Fnline/25", "/online/25/index.html"},
      // Only one trailing slash is dropped.
      {"/online//", "/index.html"},
      // A malformed escape stays as written.
      {"/data/%ZZ", "/index.html"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(table_->resolve(c.request), c.key) << c.request;
  }
}

TEST_F(FixtureSite, LoadServesBytesAndType) {
  AssetLookup start = table_->load("/");
  ASSERT_TRUE(start.found);
  EXPECT_EQ(start.asset.content_type, "text/html; charset=utf-8");
  EXPECT_NE(text(start.asset.bytes).find("<h1 id=\"page\">start</h1>"), std::string::npos);

  // The query is dropped before both the lookup and the choice of type, so "?x" hides neither the
  // entry nor its .json extension.
  AssetLookup catalogue = table_->load("/data/himnos.json?x");
  ASSERT_TRUE(catalogue.found);
  EXPECT_EQ(catalogue.asset.content_type, "application/json");
  EXPECT_EQ(text(catalogue.asset.bytes), "[{\"number\":1,\"title\":\"Santo, santo, santo\"}]\n");

  // The signature wins over the extension.
  EXPECT_EQ(table_->load("/data/picture.txt").asset.content_type, "image/png");
  EXPECT_EQ(table_->load("/_fonts/a.woff2").asset.content_type, "font/woff2");
  EXPECT_EQ(table_->load("/srt/1.srt").asset.content_type, "text/plain; charset=utf-8");
  // With neither a known signature nor an extension, the type falls back to a plain byte stream,
  // although the content is text.
  EXPECT_EQ(table_->load("/LICENSE").asset.content_type, "application/octet-stream");
}

// The start page is the last fallback, so only a pack without "/index.html" can make a lookup
// fail.
TEST(AssetLookup, NotFoundWhenEvenTheStartPageIsMissing) {
  const auto blob = test::make_pack({{"/data/himnos.json", "[]"}});
  const AssetTable table = AssetTable::parse(blob);
  EXPECT_TRUE(table.load("/data/himnos.json").found);
  const AssetLookup missing = table.load("/online/25?q=1");
  EXPECT_FALSE(missing.found);
  // The error names the path without its query: "/online/25?q=1" is reported as "/online/25".
  EXPECT_EQ(missing.error, "asset not found: /online/25");
}

TEST(AssetLookup, RejectsDamagedPacks) {
  // Not const, because one byte of the index is changed further down to make an entry that parses
  // but does not decode properly.
  auto blob = test::make_pack({{"/index.html", "<h1>hola</h1>"}});
  // Not a pack at all.
  EXPECT_THROW(AssetTable::parse(std::vector<std::uint8_t>{'n', 'o', 'p', 'e'}), AssetTableError);
  // Index cut short.
  EXPECT_THROW(AssetTable::parse(std::span(blob).first(20)), AssetTableError);
  // Data cut short: the entry points past the end.
  EXPECT_THROW(AssetTable::parse(std::span(blob).first(blob.size() - 3)), AssetTableError);
  // An entry that decodes to fewer bytes than the index promises fails the request
  // instead of serving a short file.
  blob[8 + 8 + 4 + 8 + 8] += 1;
  // Parsing still accepts the altered index. The mismatch shows only when the entry is decoded, so
  // it arrives as a failed load and not as an exception from parse.
  const AssetTable table = AssetTable::parse(blob);
  const AssetLookup damaged = table.load("/");
  EXPECT_FALSE(damaged.found);
  EXPECT_EQ(damaged.error, "embedded assets: damaged entry /index.html");
}

// One table for every file the built site holds; text carries its character set, and
// what the table does not know is an untyped byte stream, never a page.
TEST(MediaType, SignatureThenExtension) {
  auto bytes = [](std::string s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
  struct Case {
    const char* key;
    std::string head;
    const char* type;
  };
  // Heads that contain zero bytes are built with an explicit length, since a std::string made from
  // a bare literal would stop at the first zero. An icon head given without its 6 would be empty,
  // and the .ico extension would then hide that the signature was never tested.
  const Case cases[] = {
      {"/a.bin", std::string("\x89PNG\r\n\x1A\n", 8) + "xx", "image/png"},
      {"/a", "\xFF\xD8\xFF\xE0", "image/jpeg"},
      {"/a.html", "GIF89a...", "image/gif"},
      {"/a", std::string("RIFF\0\0\0\0WEBPVP8 ", 16), "image/webp"},
      {"/favicon.ico", std::string("\0\0\1\0\1\0", 6), "image/x-icon"},
      {"/f", "wOFFxxxx", "font/woff"},
      {"/f", "wOF2xxxx", "font/woff2"},
      {"/f", std::string("\0\1\0\0\0\x10", 6), "font/ttf"},
      {"/f", "OTTOxxxx", "font/otf"},
      {"/p.txt", "PK\x03\x04", "application/zip"},
      {"/d", "%PDF-1.7", "application/pdf"},
      {"/t.mp3", "ID3\x04", "audio/mpeg"},
      {"/w", std::string("\0asm\1\0\0\0", 8), "application/wasm"},
      {"/x.html", "<!doctype html>", "text/html; charset=utf-8"},
      {"/x.js", "export {}", "text/javascript; charset=utf-8"},
      {"/x.mjs", "export {}", "text/javascript; charset=utf-8"},
      {"/x.css", "body{}", "text/css; charset=utf-8"},
      {"/x.json", "{}", "application/json"},
      {"/_nuxt/x.js.map", "{}", "application/json"},
      {"/manifest.webmanifest", "{}", "application/manifest+json"},
      {"/x.svg", "<svg/>", "image/svg+xml"},
      {"/x.ico", "not an icon", "image/x-icon"},
      {"/x.jpg", "", "image/jpeg"},
      {"/x.webp", "", "image/webp"},
      {"/x.png", "", "image/png"},
      {"/x.ttf", "", "font/ttf"},
      {"/x.woff", "", "font/woff"},
      {"/x.mp3", "", "audio/mpeg"},
      {"/x.wasm", "", "application/wasm"},
      {"/srt/1.srt", "1\n", "text/plain; charset=utf-8"},
      {"/sitemap.xml", "<?xml", "application/xml; charset=utf-8"},
      {"/robots.txt", "User-agent", "text/plain; charset=utf-8"},
      {"/sitemap.css", "urlset {}", "text/css; charset=utf-8"},
      {"/UPPER.HTML", "<p>", "text/html; charset=utf-8"},
      {"/empty.js", "", "text/javascript; charset=utf-8"},
      {"/noext", "hello", "application/octet-stream"},
      {"/dir.d/noext", "hello", "application/octet-stream"},
      {"/.hidden", "hello", "application/octet-stream"},
      {"/x.unknown", "<html>", "application/octet-stream"},
      {"/x.exe", "MZ", "application/octet-stream"},
  };
  // The key is printed on failure. The last rows fix the limits of the extension rule: case is
  // ignored, a dot in a folder name or at the start of a file name gives no extension, and HTML
  // text under an unknown extension is not taken for a page.
  for (const auto& c : cases) {
    EXPECT_EQ(media_type_for(c.key, bytes(c.head)), c.type) << c.key;
  }
}

TEST(PercentDecode, Bytes) {
  EXPECT_EQ(percent_decode("a%20b"), "a b");
  // Decoding works on bytes: the two escapes give the two UTF-8 bytes of one letter.
  EXPECT_EQ(percent_decode("%C3%A1"), "\xC3\xA1");
  EXPECT_EQ(percent_decode("100%"), "100%");
  // An escape needs two hex digits, so a cut or invalid one is copied through unchanged instead of
  // failing.
  EXPECT_EQ(percent_decode("%4"), "%4");
  EXPECT_EQ(percent_decode("%G0"), "%G0");
  // A plus sign stays a plus sign; the form encoding of spaces does not apply to paths.
  EXPECT_EQ(percent_decode("a+b"), "a+b");
  // Hex digits count in either case, and the resulting dots are left in place: this function
  // decodes and does not normalise paths.
  EXPECT_EQ(percent_decode("%2e%2E/"), "../");
}

}  // namespace
}  // namespace cantorio::shell
