// The command table: names, argument decoding, threads and results.

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

#include "audio_pack/pack_layout.h"
#include "base/arg_rejection.h"
#include "commands/command_args.h"
#include "commands/command_table.h"
#include "support.h"

using namespace testing_support;
using cantorio::CommandOutcome;
using cantorio::CommandTable;
using nlohmann::json;

namespace {

// Gives a test its own command table over a temporary folder: paths that point below root, a sink
// that records progress events, and the table built on both. Tests either go through call, which
// waits for the answer, or use table->invoke directly to see when and on which thread the callback
// runs. Members are destroyed in reverse order, so the table goes before the sink, the paths and
// the folder its commands work on; keep root first and table last.
struct Table {
  TempDir root;
  std::shared_ptr<FakePaths> paths = std::make_shared<FakePaths>();
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  std::unique_ptr<CommandTable> table;
  // Only sets the two paths and creates neither folder itself, so a test can take a missing data
  // folder as a sign that no command wrote anything. When events is given, the table reports there
  // and the sink member stays empty.
  explicit Table(const std::shared_ptr<cantorio::EventSink>& events = nullptr) {
    paths->data = root / "data";
    paths->downloads = root / "Downloads";
    table = std::make_unique<CommandTable>(paths, events ? events : sink);
  }
  // Turns the callback into a return value: the callback fills a promise and this thread blocks on
  // its future. That works for an answer given before invoke returns as well as for one from a
  // worker. The callback holds p by reference, which lasts because this method does not leave
  // before the answer is there; a command that never answers hangs the test here.
  CommandOutcome call(std::string_view name, const json& args) {
    std::promise<CommandOutcome> p;
    table->invoke(name, args, [&p](CommandOutcome o) { p.set_value(std::move(o)); });
    return p.get_future().get();
  }
};

}  // namespace

TEST(CommandTable, KnowsExactlyItsCommands) {
  for (const char* n :
       {"get_audio_status", "read_hymn_audio", "hymn_audio_url", "import_audio_zip", "download_audio_pack"}) {
    EXPECT_TRUE(CommandTable::has(n)) << n;
  }
  // Names match exactly: a capital letter, camel case, the empty name and one trailing space are
  // each refused, so nothing is folded or trimmed on lookup.
  for (const char* n : {"Get_audio_status", "getAudioStatus", "", "get_audio_status "})
    EXPECT_FALSE(CommandTable::has(n));
}

// Pins the full text of each refusal, since callers get it as is. Arguments are decoded in a fixed
// order and the first problem wins: an empty object lacks both keys of read_hymn_audio but is
// blamed on hymnType, and {"hymnType": 1} gets the type error although filename is missing too.
// Null arguments count as an object without keys, and key names are case-sensitive.
TEST(CommandTable, Rejections) {
  Table t;
  // The numeric rows separate the kinds of JSON number: 5 and -5 are integers, while 2.0 stays a
  // floating point and keeps its ".0" in the message.
  const struct {
    const char* name;
    json args;
    const char* error;
  } cases[] = {
      {"get_audio_stats", json::object(), "Command get_audio_stats not found"},
      {"read_hymn_audio",
       {{"hymnType", "cantado"}},
       "invalid args `filename` for command `read_hymn_audio`: command read_hymn_audio missing required key filename"},
      {"read_hymn_audio", json::object(),
       "invalid args `hymnType` for command `read_hymn_audio`: command read_hymn_audio missing required key hymnType"},
      {"read_hymn_audio", nullptr,
       "invalid args `hymnType` for command `read_hymn_audio`: command read_hymn_audio missing required key hymnType"},
      {"read_hymn_audio",
       {{"hymntype", "cantado"}, {"filename", "001.mp3"}},
       "invalid args `hymnType` for command `read_hymn_audio`: command read_hymn_audio missing required key hymnType"},
      {"import_audio_zip",
       {{"zipPath", 5}},
       "invalid args `zipPath` for command `import_audio_zip`: invalid type: integer `5`, expected a string"},
      {"import_audio_zip",
       {{"zipPath", -5}},
       "invalid args `zipPath` for command `import_audio_zip`: invalid type: integer `-5`, expected a string"},
      {"import_audio_zip",
       {{"zipPath", 1.5}},
       "invalid args `zipPath` for command `import_audio_zip`: invalid type: floating point `1.5`, expected a string"},
      {"import_audio_zip",
       {{"zipPath", 2.0}},
       "invalid args `zipPath` for command `import_audio_zip`: invalid type: floating point `2.0`, expected a string"},
      {"import_audio_zip",
       {{"zipPath", nullptr}},
       "invalid args `zipPath` for command `import_audio_zip`: invalid type: null, expected a string"},
      {"import_audio_zip",
       {{"zipPath", true}},
       "invalid args `zipPath` for command `import_audio_zip`: invalid type: boolean `true`, expected a string"},
      {"import_audio_zip",
       {{"zipPath", json::object()}},
       "invalid args `zipPath` for command `import_audio_zip`: invalid type: map, expected a string"},
      {"import_audio_zip",
       {{"zipPath", json::array({"a"})}},
       "invalid args `zipPath` for command `import_audio_zip`: invalid type: sequence, expected a string"},
      {"download_audio_pack",
       {{"URL", "https://x"}},
       "invalid args `url` for command `download_audio_pack`: command download_audio_pack missing required key url"},
      {"read_hymn_audio",
       {{"hymnType", 1}},
       "invalid args `hymnType` for command `read_hymn_audio`: invalid type: integer `1`, expected a string"},
      {"hymn_audio_url",
       {{"hymnType", "cantado"}},
       "invalid args `filename` for command `hymn_audio_url`: command hymn_audio_url missing required key filename"},
      {"hymn_audio_url",
       {{"hymnType", "cantado"}, {"filename", nullptr}},
       "invalid args `filename` for command `hymn_audio_url`: invalid type: null, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    // Rejections answer at once, on the calling thread, before any command body runs.
    bool called = false;
    const auto caller = std::this_thread::get_id();
    t.table->invoke(c.name, c.args, [&](const CommandOutcome& o) {
      called = true;
      EXPECT_EQ(std::this_thread::get_id(), caller);
      EXPECT_FALSE(o.ok());
      EXPECT_EQ(o.error(), c.error);
    });
    // Without this check a callback that never ran would pass, because the expectations inside it
    // would not be evaluated.
    EXPECT_TRUE(called);
  }
  // One Table serves all the cases, so these two checks at the end cover every refusal above.
  EXPECT_FALSE(fs::exists(t.root / "data")) << "nothing was imported or downloaded";
  EXPECT_TRUE(t.sink->events().empty());
}

// A float is written out in plain digits with at least one decimal: 1e21 becomes a 1 with 21 zeros
// and ".0", with no exponent, and 0.1 stays "0.1".
TEST(CommandTable, FloatTextLikeTheJsonReader) {
  EXPECT_EQ(cantorio::json_unexpected(json(1e21)), "floating point `1000000000000000000000.0`");
  EXPECT_EQ(cantorio::json_unexpected(json(0.1)), "floating point `0.1`");
  // This is 2^64 - 1, the largest value the JSON library keeps as an unsigned integer; it must not
  // turn into a negative number or a float on its way into the message.
  EXPECT_EQ(cantorio::json_unexpected(json::parse("18446744073709551615")), "integer `18446744073709551615`");
}

// The byte 0xFF occurs nowhere in UTF-8, and 0xC3 announces a second byte that does not follow.
// Each must come out as the replacement character U+FFFD, bytes EF BF BD. The JSON library's
// dump() throws on such text by default, so its default error handling will not do here.
TEST(CommandTable, ARejectionQuotesATextThatIsNoUtf8WithoutThrowing) {
  // A caller in the program may hand over any bytes; the refusal still has its words.
  EXPECT_EQ(cantorio::json_unexpected(nlohmann::ordered_json(std::string("a\xff"))), "string \"a\xEF\xBF\xBD\"");
  EXPECT_EQ(cantorio::wrong_type_text("network_share_set_enabled", "enabled", std::string("\xc3"), "a boolean"),
            "invalid args `enabled` for command `network_share_set_enabled`: invalid type: string \"\xEF\xBF\xBD\", "
            "expected a boolean");
}

TEST(CommandTable, StatusRunsInlineAndIgnoresExtraKeys) {
  Table t;
  for (const json& args : {json::object(), json{{"extra", 1}}, json(nullptr)}) {
    bool called = false;
    // Nothing waits for this callback: called is a plain bool checked right after invoke, so the
    // test holds only while status answers on the calling thread. Moving the command to a worker
    // would break it, and the references to locals with it.
    t.table->invoke("get_audio_status", args, [&](CommandOutcome o) {
      called = true;
      ASSERT_TRUE(o.ok()) << o.error();
      const auto& v = std::get<nlohmann::ordered_json>(o.value());
      EXPECT_EQ(v["targetDir"], (t.root / "data" / "cantorio").string());
      // The first key shows that the fields keep the order they were inserted in; a sorted JSON
      // object would begin with acapellaCount.
      EXPECT_EQ(v.begin().key(), "ready");
    });
    EXPECT_TRUE(called) << "the answer comes before invoke returns";
  }
  // The table shares this FakePaths object, so clearing the folder now reaches a table that has
  // already answered. The folder is therefore asked for per command, not remembered from the first
  // answer.
  t.paths->data.reset();
  const auto o = t.call("get_audio_status", json::object());
  EXPECT_EQ(o.error(), "No se pudo resolver app_data_dir: sin carpeta");
}

TEST(CommandTable, AsyncCommandsRunOnWorkers) {
  Table t;
  // The length 3 is given explicitly because the text starts with a NUL byte, where a string built
  // from the bare literal would end. Together with 0xFF it shows that tracks pass through as raw
  // bytes.
  write_file(t.root / "data" / "cantorio" / "cantado" / "001.mp3", std::string("\x00\xff\x10", 3));
  make_zip_py(t.root / "pack.zip", json::array({{{"name", "acapella/002.mp3"}, {"text", "zz"}}}));

  std::promise<std::thread::id> where;
  // The placeholder is a failure, so an answer that never got stored fails the ok() check below.
  CommandOutcome read = cantorio::Failure{"no answer"};
  t.table->invoke("read_hymn_audio", {{"hymnType", "cantado"}, {"filename", "001.mp3"}, {"extra", true}},
                  [&](CommandOutcome o) {
                    // Store the answer first, then fulfil the promise: the waiting thread reads
                    // read as soon as the future is ready, with no lock. The other order would be
                    // a data race.
                    read = std::move(o);
                    where.set_value(std::this_thread::get_id());
                  });
  EXPECT_NE(where.get_future().get(), std::this_thread::get_id());
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(std::get<std::vector<std::uint8_t>>(read.value()), (std::vector<std::uint8_t>{0x00, 0xff, 0x10}));

  const auto imported = t.call("import_audio_zip", {{"zipPath", (t.root / "pack.zip").string()}});
  ASSERT_TRUE(imported.ok()) << imported.error();
  // The count covers the library, not just the pack: one track written by hand above plus one
  // imported makes 2.
  EXPECT_EQ(std::get<nlohmann::ordered_json>(imported.value())["totalCount"], 2);
  EXPECT_EQ(t.sink->events().back().name, "audio-pack://progress");
  EXPECT_EQ(t.sink->events().back().payload["stage"], "done");

  const auto refused = t.call("download_audio_pack", {{"url", "http://example.com/cantorio-audios.zip"}});
  EXPECT_EQ(refused.error(), "URL de descarga no permitida (debe usar HTTPS).");
  const auto missing = t.call("read_hymn_audio", {{"hymnType", "cantado"}, {"filename", "404.mp3"}});
  EXPECT_EQ(missing.error(),
            "Archivo no encontrado: " + (t.root / "data" / "cantorio" / "cantado" / "404.mp3").string());
}

TEST(CommandTable, TwoImportsAtOnce) {
  // The first import holds at its first progress record until the second has answered.
  struct GateSink final : cantorio::EventSink {
    std::promise<void> reached, open;
    // Initialised from open, so it has to stay declared after it.
    std::shared_future<void> opened = open.get_future().share();
    std::atomic<bool> first{true};
    void emit(std::string_view, const nlohmann::ordered_json&) noexcept override {
      // exchange yields true once, so one emit stops at the gate and later ones pass straight
      // through. Without it the second emit would set reached again, and the exception from that
      // would end the program, as emit is noexcept.
      if (!first.exchange(false)) return;
      reached.set_value();
      opened.wait();
    }
  };
  auto gate = std::make_shared<GateSink>();
  Table t(gate);
  make_zip_py(t.root / "pack.zip", json::array({{{"name", "cantado/001.mp3"}, {"text", "x"}}}));
  const json args = {{"zipPath", (t.root / "pack.zip").string()}};

  std::promise<CommandOutcome> first;
  t.table->invoke("import_audio_zip", args, [&](CommandOutcome o) { first.set_value(std::move(o)); });
  // From here the first import is known to be under way and held, so the second meets it every
  // time instead of by luck of timing.
  gate->reached.get_future().wait();
  const auto second = t.call("import_audio_zip", args);
  // The gate has to open before the wait for the first answer; the other way round, both sides
  // would wait for ever.
  gate->open.set_value();
  const auto a = first.get_future().get();

  EXPECT_EQ(second.error(), "Ya hay una descarga o importacion de audios en curso.");
  ASSERT_TRUE(a.ok()) << a.error();
  EXPECT_EQ(std::get<nlohmann::ordered_json>(a.value())["cantadoCount"], 1);
  // Once the first has finished, a new import runs.
  EXPECT_TRUE(t.call("import_audio_zip", args).ok());
}

TEST(CommandTable, DestructionWaitsForRunningCommands) {
  auto t = std::make_unique<Table>();
  make_zip_py(t->root / "pack.zip", json::array({{{"name", "cantado/001.mp3"}, {"size", 100000}}}));
  std::atomic<bool> done{false};
  t->table->invoke("import_audio_zip", {{"zipPath", (t->root / "pack.zip").string()}},
                   [&](const CommandOutcome& o) { done = o.ok(); });
  // Destroys the command table alone; the Table around it keeps the folder and the sink for the
  // import still running. A destructor that came back early would leave done false, and the
  // callback would later write to a local that is gone.
  t->table.reset();
  EXPECT_TRUE(done);
}

// hymn_audio_url finds the track by the rules of read_hymn_audio, fails with its messages,
// and answers the address the track server streams it from.
TEST(CommandTable, HymnAudioUrl) {
  TempDir root;
  auto paths = std::make_shared<FakePaths>();
  paths->data = root / "data";
  const auto lib = root / "data" / "cantorio";
  write_file(lib / "cantado" / "007 - Titulo.mp3", "cantado 7");
  write_file(lib / "acapella" / "001.mp3", "");
  // Grows the empty file to one byte over the limit, the smallest size that must be refused,
  // without the test writing out all that data.
  fs::resize_file(lib / "acapella" / "001.mp3", cantorio::audio_pack::kMaxTrackBytes + 1);
  // The link leads to a valid track in the same folder and is still reported as not found below:
  // links are not accepted as tracks.
  fs::create_symlink(lib / "cantado" / "007 - Titulo.mp3", lib / "cantado" / "008.mp3");
  std::vector<std::string> asked;
  std::mutex mutex;
  // Stands in for the track server and records what it is asked. The lock is there because a
  // command may call it from another thread. The table is declared after asked and mutex, so it is
  // destroyed, and its commands ended, before they are.
  CommandTable table(paths, nullptr, [&](std::string_view kind, std::string_view name) {
    std::lock_guard lock(mutex);
    asked.push_back(std::string(kind) + "|" + std::string(name));
    return cantorio::Outcome<std::string>("http://127.0.0.1:1/t/" + std::string(kind) + "/x");
  });
  auto call = [&](const json& args) {
    std::promise<CommandOutcome> p;
    table.invoke("hymn_audio_url", args, [&p](CommandOutcome o) { p.set_value(std::move(o)); });
    return p.get_future().get();
  };

  // "CANTADA" is mapped to the folder cantado, the "../" is dropped, and 7 finds "007 -
  // Titulo.mp3" by its number. The server is asked with the resolved folder and file name, not
  // with the caller's text.
  const auto found = call({{"hymnType", "CANTADA"}, {"filename", "../7.mp3"}});
  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_EQ(std::get<nlohmann::ordered_json>(found.value()), "http://127.0.0.1:1/t/cantado/x");
  EXPECT_EQ(asked, std::vector<std::string>{"cantado|007 - Titulo.mp3"});

  EXPECT_EQ(call({{"hymnType", "cantado"}, {"filename", "008.mp3"}}).error(),
            "Archivo no encontrado: " + (lib / "cantado" / "008.mp3").string());
  EXPECT_EQ(call({{"hymnType", "acapella"}, {"filename", "001.mp3"}}).error(),
            "Pista de audio demasiado grande (más de 200 MB): " + (lib / "acapella" / "001.mp3").string());
  EXPECT_EQ(call({{"hymnType", "cantado"}, {"filename", ".."}}).error(), "Nombre de archivo invalido");
  // Still the one request from the first call: the three failures end before the server is asked.
  EXPECT_EQ(asked.size(), 1u) << "no address for a track that is not there";

  // Without a track server (headless runs) the command says so.
  Table headless;
  write_file(headless.root / "data" / "cantorio" / "cantado" / "001.mp3", "x");
  EXPECT_EQ(headless.call("hymn_audio_url", {{"hymnType", "cantado"}, {"filename", "001.mp3"}}).error(),
            "Servidor de pistas no disponible");
  // A missing track gets its own message even with no server, which shows that the lookup runs
  // before the server is needed.
  EXPECT_EQ(headless.call("hymn_audio_url", {{"hymnType", "cantado"}, {"filename", "002.mp3"}}).error(),
            "Archivo no encontrado: " + (headless.root / "data" / "cantorio" / "cantado" / "002.mp3").string());
}
