// Which entries of a pack are tracks, and their destination and temporary names.

#include <gtest/gtest.h>

#include "audio_pack/pack_layout.h"

namespace ap = cantorio::audio_pack;

// A row passes when the folder directly above the file is a kind, in any letter case, and no other
// kind stands higher up. So "a/b/c/acapella/Himno 7.mp3" is a track, while "cantado/extra/001.mp3"
// and "instrumental/cantado/001.mp3" are skipped. The expected kind is lower case, but the file
// name keeps its own case, as in "001.MP3".
TEST(PackLayout, InstallableEntries) {
  const struct {
    const char* name;
    const char* kind;  // nullptr: skipped
    const char* file;
  } cases[] = {
      {"cantado/001.mp3", "cantado", "001.mp3"},
      {"Pack/Instrumental/001.MP3", "instrumental", "001.MP3"},
      {"./acapella/./042.mp3", "acapella", "042.mp3"},
      {"Pack/CANTADO/001.MP3", "cantado", "001.MP3"},
      {"a/b/c/acapella/Himno 7.mp3", "acapella", "Himno 7.mp3"},
      {"cantado\\002.mp3", "cantado", "002.mp3"},
      {"Pack\\ACAPELLA\\003.mp3", "acapella", "003.mp3"},
      {"cantado//004.mp3", "cantado", "004.mp3"},
      {"cantado/extra/001.mp3", nullptr, nullptr},
      {"instrumental/cantado/001.mp3", nullptr, nullptr},
      {"cantado/._001.mp3", nullptr, nullptr},
      {"cantado/.mp3", nullptr, nullptr},
      {"cantado/001.wav", nullptr, nullptr},
      {"cantado/001.mp3.txt", nullptr, nullptr},
      {"portada.jpg", nullptr, nullptr},
      {"001.mp3", nullptr, nullptr},
      {"../cantado/001.mp3", nullptr, nullptr},
      {"cantado/../cantado/001.mp3", nullptr, nullptr},
      {"/cantado/001.mp3", nullptr, nullptr},
      {"\\cantado\\001.mp3", nullptr, nullptr},
      {"C:/cantado/001.mp3", nullptr, nullptr},
      {"c:cantado/001.mp3", nullptr, nullptr},
      {"cantado/", nullptr, nullptr},
      {"cantado/001.mp3/", nullptr, nullptr},
      {"cantado\\", nullptr, nullptr},
      {"cantados/001.mp3", nullptr, nullptr},
      {"cantado", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto t = ap::pack_track(c.name);
    // A skipped row has no track to compare, so the loop moves on before t is dereferenced.
    if (!c.kind) {
      EXPECT_FALSE(t.has_value());
      continue;
    }
    // Must be an ASSERT: the next lines dereference t. A failure here also ends the test, leaving
    // the later rows unchecked.
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->kind, c.kind);
    EXPECT_EQ(t->file_name, c.file);
  }
  EXPECT_FALSE(ap::pack_track(std::string_view("cantado/0\0"
                                               "1.mp3",
                                               14))
                   .has_value());
}

TEST(PackLayout, DestinationAndTemporaryNames) {
  const auto t = ap::pack_track("Pack/CANTADO/001.MP3");
  ASSERT_TRUE(t);
  EXPECT_EQ(ap::track_destination("/lib/cantorio", *t), "/lib/cantorio/cantado/001.MP3");
  const cantorio::FileNameLimit limit("/");
  EXPECT_EQ(ap::track_temporary("/lib/cantorio", *t, 5, limit), "/lib/cantorio/cantado_001.MP3.5.tmp");
  // The file name alone is 251 + 4 = 255 bytes. With "acapella_" (9) and ".12.tmp" (7) it would
  // come to 271, past the limit, so the short form is expected, which keeps only the number 12.
  const auto longest = ap::pack_track("acapella/" + std::string(251, 'x') + ".mp3");
  ASSERT_TRUE(longest);
  EXPECT_EQ(ap::track_temporary("/lib/cantorio", *longest, 12, limit), "/lib/cantorio/.install-12.tmp");
}

// Both forms that track_temporary builds must match, and near misses must not. The number is
// required and all digits, up to the largest 64-bit value here, and the long form must start with
// a kind, which "otros" is not.
TEST(PackLayout, InstallTemporaries) {
  const struct {
    const char* name;
    bool temporary;
  } cases[] = {
      {".install-0.tmp", true},
      {".install-18446744073709551615.tmp", true},
      {"cantado_001.mp3.5.tmp", true},
      {"acapella_Pack_x.mp3.12.tmp", true},
      {".install-.tmp", false},
      {".install-1a.tmp", false},
      {"install-1.tmp", false},
      {"cantado_001.mp3.tmp", false},
      {"otros_001.mp3.5.tmp", false},
      {"notas.tmp", false},
      {"001.mp3", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ap::is_install_temporary(c.name), c.temporary) << c.name;
}
