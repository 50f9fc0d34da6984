// Text rules shared by the library: lossy UTF-8, megabytes, download messages.

#include <gtest/gtest.h>

#include "audio_pack/download.h"
#include "audio_pack/http_reason.h"
#include "audio_pack/text.h"

namespace ap = cantorio::audio_pack;

// A truncated sequence that began correctly is replaced as a unit: E2 82 gives one U+FFFD. ED
// can't be followed by A0, so in ED A0 80 each byte is invalid by itself and gives three.
TEST(Utf8Lossy, ReplacesEachMaximalInvalidSubpart) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"\xC3\xB1", "\xC3\xB1"},  // valid two-byte
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},                         // invalid byte
      {"\xE2\x82", "\xEF\xBF\xBD"},  // truncated three-byte: one U+FFFD
      {"\xE2\x82"
       "x",
       "\xEF\xBF\xBD"
       "x"},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate: three bytes replaced one by one
      {"\xF0\x9F\x8E\xB5", "\xF0\x9F\x8E\xB5"},                  // valid four-byte
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cantorio::utf8_lossy(c.in), c.out) << c.in;
    // Text is valid exactly when the lossy conversion leaves it unchanged, so the two functions
    // must agree on every row.
    EXPECT_EQ(cantorio::is_valid_utf8(c.in), c.in == c.out) << c.in;
  }
}

// Exact halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4 and 0.5 gives 0, while a single
// byte above 0.5 gives 1. An expected size of 0 leaves out the total.
TEST(DownloadMessage, MegabytesRoundHalfToEven) {
  constexpr std::uint64_t MiB = 1048576;
  const struct {
    std::uint64_t downloaded, expected;
    const char* message;
  } cases[] = {
      {MiB * 5 / 2, 10 * MiB, "Descargando audios: 2 MB / 10 MB"},
      {MiB * 7 / 2, 10 * MiB, "Descargando audios: 4 MB / 10 MB"},
      {12 * MiB, 0, "Descargando audios: 12 MB"},
      {MiB / 2, 0, "Descargando audios: 0 MB"},
      {MiB * 3 / 2, 0, "Descargando audios: 2 MB"},
      {MiB / 2 + 1, 0, "Descargando audios: 1 MB"},
      {0, 3680000000ull, "Descargando audios: 0 MB / 3510 MB"},
  };
  // In the last row 3680000000 / 1048576 is about 3509.52, hence 3510.
  for (const auto& c : cases) EXPECT_EQ(ap::download_message(c.downloaded, c.expected), c.message);
}

// Codes without a standard phrase, such as 299 and 599, get the placeholder, not a phrase for
// their class.
TEST(HttpReasonPhrase, StandardPhrasesAndUnknownCodes) {
  EXPECT_EQ(ap::http_reason_phrase(404), "Not Found");
  EXPECT_EQ(ap::http_reason_phrase(500), "Internal Server Error");
  EXPECT_EQ(ap::http_reason_phrase(503), "Service Unavailable");
  EXPECT_EQ(ap::http_reason_phrase(302), "Found");
  EXPECT_EQ(ap::http_reason_phrase(599), "<unknown status code>");
  EXPECT_EQ(ap::http_reason_phrase(299), "<unknown status code>");
}
