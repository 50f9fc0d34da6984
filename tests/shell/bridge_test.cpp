// The page bridge's native end with the real command table behind it: argument
// decoding, rejections, byte hand-over, events, permissions.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "app/own_commands.h"
#include "asset_packs.h"
#include "main_queue.h"
#include "shell/bridge.h"
#include "shell/local_origin.h"
#include "shell/page_events.h"
#include "temp_dir.h"

namespace cantorio::shell {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

// Puts each program folder under one root, so commands work inside the test's temporary folder and
// not in the user's own. The "data" part must agree with the path that write_track builds.
class FolderPaths : public Paths {
 public:
  explicit FolderPaths(fs::path root) : root_(std::move(root)) {}
  Outcome<std::filesystem::path> app_data_dir() const override { return root_ / "data"; }
  Outcome<std::filesystem::path> app_local_data_dir() const override { return root_ / "local"; }
  Outcome<std::filesystem::path> resource_dir() const override { return root_ / "resources"; }
  Outcome<std::filesystem::path> download_dir() const override { return root_ / "Downloads"; }

 private:
  fs::path root_;
};

// Stands in for the window that holds the page. It keeps what the bridge hands over, so a test can
// look at it afterwards and decide when a dialog ends.
class FakeHost : public PageHost {
 public:
  // Tests set this to false to act as a page from a foreign origin.
  bool local = true;
  std::vector<std::string> delivered;
  std::optional<FileDialogOptions> dialog;
  // Held until the test calls it. This lets a test see that the bridge sends no reply while the
  // dialog is still open.
  std::function<void(ojson)> dialog_done;

  bool page_is_local() const override { return local; }
  void show_open_dialog(const FileDialogOptions& options, std::function<void(ojson)> done) override {
    dialog = options;
    dialog_done = std::move(done);
  }
  ojson window_query(std::string_view query) override {
    return query == "is_maximized" ? ojson(false) : ojson(nullptr);
  }
  void toggle_maximize() override {}
  void deliver_event(const std::string& event_json) override { delivered.push_back(event_json); }
};

// Wires the real command table, event sink and byte store to a bridge with a fake host. Work
// posted from any thread lands in queue_ and runs only when the test drains it, so the test thread
// plays the part of the main thread.
class BridgeTest : public ::testing::Test {
 protected:
  BridgeTest()
      : bytes_(std::make_shared<ByteStore>()),
        events_(std::make_shared<PageEventSink>([this](std::function<void()> fn) { queue_.post(std::move(fn)); })),
        commands_(std::make_shared<CommandTable>(std::make_shared<FolderPaths>(dir_.path()), events_)),
        bridge_(
            own_commands(commands_), host_, bytes_, [this](std::function<void()> fn) { queue_.post(std::move(fn)); },
            "main") {
    // Set in the body because the target calls bridge_, which is the last member to be
    // constructed. The sink has to exist earlier, since the command table takes it.
    events_->set_target([this](const std::string& e, const ojson& p) { bridge_.emit(e, p); });
  }

  // Sends one call and waits for its reply, as the page's promise would.
  json call(const std::string& cmd, const json& args = json::object()) {
    // Stays empty until the callback runs, which tells "no reply yet" apart from a reply with an
    // empty value.
    std::optional<std::string> reply;
    bridge_.handle(json{{"cmd", cmd}, {"args", args}}.dump(), [&](std::string r) { reply = std::move(r); });
    // A reply may come at once or through the queue from another thread, so the queue is drained
    // in rounds until it is there. The limit of 200 rounds turns a lost reply into an exception
    // instead of a test that hangs.
    for (int i = 0; i < 200 && !reply; ++i) queue_.wait_and_drain(0.05);
    if (!reply) throw std::runtime_error("no reply to " + cmd);
    return json::parse(*reply);
  }

  // A call that succeeded by mistake is reported with its whole reply. The empty default lets the
  // caller's comparison fail normally when the error key is absent.
  static std::string error_of(const json& reply) {
    EXPECT_FALSE(reply["ok"].get<bool>()) << reply.dump();
    return reply.value("error", "");
  }

  // Places a file where the commands look for installed audio. Binary mode keeps the content byte
  // for byte, which the size and byte comparisons rely on.
  void write_track(const std::string& kind, const std::string& name, const std::string& content) {
    const fs::path folder = dir_.path() / "data" / "cantorio" / kind;
    fs::create_directories(folder);
    std::ofstream(folder / name, std::ios::binary) << content;
  }

  // Members are built in this order and destroyed in reverse. The folder, queue and host come
  // first because the later members use them, and the bridge comes last, so it is destroyed while
  // everything it refers to still exists.
  test::TempDir dir_;
  test::MainQueue queue_;
  FakeHost host_;
  std::shared_ptr<ByteStore> bytes_;
  std::shared_ptr<PageEventSink> events_;
  std::shared_ptr<CommandTable> commands_;
  Bridge bridge_;
};

TEST_F(BridgeTest, RejectionTextsBeforeAnyCommandRuns) {
  struct Case {
    const char* cmd;
    json args;
    const char* error;
  };
  // A null error marks the rows where only the start of the text is checked. Keys are checked in a
  // fixed order: with no arguments hymnType is the one reported, and once it is given, filename
  // is.
  const Case cases[] = {
      {"read_hymn_audio",
       {{"hymnType", "cantado"}},
       "invalid args `filename` for command `read_hymn_audio`: command read_hymn_audio missing required key filename"},
      {"read_hymn_audio", json::object(),
       "invalid args `hymnType` for command `read_hymn_audio`: command read_hymn_audio missing required key hymnType"},
      {"download_audio_pack", {{"url", nullptr}}, nullptr},
      {"import_audio_zip", {{"zipPath", 42}}, nullptr},
      {"get_audio_statu", json::object(), "Command get_audio_statu not found"},
      {"GET_AUDIO_STATUS", json::object(), "Command GET_AUDIO_STATUS not found"},
      {"plugin:dialog|message", {{"message", "hola"}}, "Command plugin:dialog|message not allowed"},
      {"plugin:dialog|ask", json::object(), "Command plugin:dialog|ask not allowed"},
      {"plugin:dialog|confirm", json::object(), "Command plugin:dialog|confirm not allowed"},
      {"plugin:dialog|save", json::object(), "Command plugin:dialog|save not allowed"},
      {"plugin:window|set_title", {{"value", "x"}}, "Command plugin:window|set_title not allowed"},
      {"plugin:window|close", json::object(), "Command plugin:window|close not allowed"},
      {"plugin:fs|read_file", json::object(), "Command plugin:fs|read_file not found"},
  };
  for (const auto& c : cases) {
    const std::string error = error_of(call(c.cmd, c.args));
    // The null test has to come first, since comparing a std::string with a null char pointer is
    // undefined behaviour.
    if (c.error) {
      EXPECT_EQ(error, c.error) << c.cmd;
    } else {
      // Wrong JSON type: the key and the command are named, then the reader's detail.
      const std::string key = std::string(c.cmd) == "import_audio_zip" ? "zipPath" : "url";
      EXPECT_TRUE(error.starts_with("invalid args `" + key + "` for command `" + c.cmd + "`: ")) << error;
      EXPECT_EQ(error.find("missing required key"), std::string::npos) << error;
    }
  }
  // Nothing was imported or downloaded.
  EXPECT_FALSE(fs::exists(dir_.path() / "data" / "cantorio"));
}

TEST_F(BridgeTest, StatusRecordWithExtraKeyAndWithoutArguments) {
  // One file of three bytes, which gives the count of 1 and the 3 installed bytes expected below.
  write_track("cantado", "001.mp3", "abc");
  // Unknown keys are ignored, and null arguments count as none.
  for (const json& args : {json::object(), json{{"extra", 1}}, json(nullptr)}) {
    const json reply = call("get_audio_status", args);
    ASSERT_TRUE(reply["ok"].get<bool>()) << reply.dump();
    EXPECT_EQ(reply["value"]["cantadoCount"], 1);
    EXPECT_EQ(reply["value"]["installedBytes"], 3);
  }
  // Keys in the record's own order.
  std::optional<std::string> raw;
  // Goes around call(), whose json type sorts object keys and would hide the order. The message
  // also has no "args" key at all, which must work like an empty object.
  bridge_.handle(R"({"cmd":"get_audio_status"})", [&](std::string r) { raw = std::move(r); });
  queue_.drain();
  ASSERT_TRUE(raw);
  const auto value = ojson::parse(*raw)["value"];
  std::vector<std::string> keys;
  for (auto it = value.begin(); it != value.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"ready", "cantadoCount", "instrumentalCount", "acapellaCount", "totalCount",
                                            "installedBytes", "targetDir", "foundDownloadZip"}));
}

TEST_F(BridgeTest, TrackBytesCrossOnceByTokenAndOnlyToTheLocalOrigin) {
  std::string track(300000, '\0');
  // Since 31 is odd, the pattern runs through all 256 byte values before it repeats, starting 7,
  // 38, 69. Zero bytes and bytes above 127 are therefore included, and any handling of the track
  // as text would damage it visibly.
  for (std::size_t i = 0; i < track.size(); ++i) track[i] = static_cast<char>(i * 31 + 7);
  write_track("acapella", "042.mp3", track);

  // Neither argument matches the disk literally: "ACAPELLA" has to find the folder "acapella", and
  // "42.mp3" the file "042.mp3".
  const json reply = call("read_hymn_audio", {{"hymnType", "ACAPELLA"}, {"filename", "42.mp3"}});
  ASSERT_TRUE(reply["ok"].get<bool>()) << reply.dump();
  ASSERT_TRUE(reply.contains("bytes")) << "bytes must not travel as JSON";
  // The reply carries either a value or a token for the bytes, not both.
  EXPECT_FALSE(reply.contains("value"));
  EXPECT_EQ(reply["size"], track.size());
  const std::string token = reply["bytes"];
  EXPECT_EQ(token.size(), 32u);

  const auto assets_blob = test::make_pack({{"/index.html", "<h1>x</h1>"}});
  const AssetTable assets = AssetTable::parse(assets_blob);
  const std::string url = "app://localhost/__cantorio__/bytes/" + token;

  // A page of another origin is refused, and the refusal does not spend the token.
  EXPECT_EQ(serve_local(assets, *bytes_, url, "http://127.0.0.1:8000", std::nullopt).status, 403);
  EXPECT_EQ(serve_local(assets, *bytes_, url, "null", std::nullopt).status, 403);
  EXPECT_EQ(serve_local(assets, *bytes_, url, std::nullopt, "https://example.org/").status, 403);
  // With neither an origin nor a page address the request is refused as well: the private path
  // needs proof that the page is local.
  EXPECT_EQ(serve_local(assets, *bytes_, url, std::nullopt, std::nullopt).status, 403);

  // The page address alone is enough when no origin is sent. This is the first accepted request,
  // so it is the one that spends the token.
  const LocalResponse got = serve_local(assets, *bytes_, url, std::nullopt, "app://localhost/online/42");
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(got.content_type, "application/octet-stream");
  ASSERT_TRUE(got.body);
  EXPECT_EQ(std::string(got.body->begin(), got.body->end()), track);
  // Once only.
  EXPECT_EQ(serve_local(assets, *bytes_, url, "app://localhost", std::nullopt).status, 404);
  // The private path never falls back to the start page.
  EXPECT_EQ(
      serve_local(assets, *bytes_, "app://localhost/__cantorio__/bytes/nope", "app://localhost", std::nullopt).status,
      404);
}

TEST_F(BridgeTest, CommandErrorsKeepTheirOwnText) {
  // No track was written, so the arguments are valid and the command itself fails. Its text
  // reaches the page without the "invalid args" wording used for rejected arguments.
  const json reply = call("read_hymn_audio", {{"hymnType", "cantado"}, {"filename", "001.mp3"}});
  EXPECT_EQ(error_of(reply), "Audios locales no disponibles");
}

TEST_F(BridgeTest, LocalOriginServesAssetsAndRealNotFound) {
  const auto blob = test::make_pack({{"/index.html", "<h1>x</h1>"}, {"/online/index.html", "<h1>o</h1>"}});
  const AssetTable assets = AssetTable::parse(blob);
  // Ordinary assets need no origin or page address, unlike the byte tokens.
  const LocalResponse online = serve_local(assets, *bytes_, "app://localhost/online/", std::nullopt, std::nullopt);
  EXPECT_EQ(online.status, 200);
  EXPECT_EQ(std::string(online.body->begin(), online.body->end()), "<h1>o</h1>");
  // An address without any path is served as the start page.
  EXPECT_EQ(serve_local(assets, *bytes_, "app://localhost", std::nullopt, std::nullopt).status, 200);

  // A pack without a start page, since otherwise the unknown path below would fall back to it and
  // give 200.
  const auto bare = test::make_pack({{"/a.js", "1"}});
  const AssetTable no_start = AssetTable::parse(bare);
  const LocalResponse missing = serve_local(no_start, *bytes_, "app://localhost/x?y", std::nullopt, std::nullopt);
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(std::string(missing.body->begin(), missing.body->end()), "asset not found: /x");
}

TEST_F(BridgeTest, ListenersReceiveEventsUntilUnlistened) {
  const json first = call("plugin:event|listen", {{"event", "audio-pack://progress"}});
  const json other = call("plugin:event|listen", {{"event", "something-else"}});
  ASSERT_TRUE(first["ok"].get<bool>());
  const auto id = first["value"].get<std::uint64_t>();
  // Ids differ between events too, so an id points to one listener.
  EXPECT_NE(id, other["value"].get<std::uint64_t>());

  // From a worker thread, in order, delivered on the main thread only.
  std::thread worker([&] {
    for (int i = 0; i < 50; ++i) {
      // Emitting on the worker only posts to the queue; the bridge is not entered from that
      // thread.
      events_->emit("audio-pack://progress", ojson{{"stage", "extracting"}, {"processed", i}});
    }
  });
  // After the join all 50 events are in the queue, so the empty check below shows that delivery
  // waits for the drain and is not merely late.
  worker.join();
  EXPECT_TRUE(host_.delivered.empty());
  queue_.drain();
  ASSERT_EQ(host_.delivered.size(), 50u);
  for (int i = 0; i < 50; ++i) {
    const json m = json::parse(host_.delivered[i]);
    EXPECT_EQ(m["event"], "audio-pack://progress");
    // An event is delivered once, with the ids of its listeners in a list, and not once per
    // listener.
    EXPECT_EQ(m["ids"], json::array({id}));
    EXPECT_EQ(m["payload"]["processed"], i);
  }

  // Cleared so that the later checks count only what arrives after this point.
  host_.delivered.clear();
  const json dropped = call("plugin:event|unlisten", {{"event", "audio-pack://progress"}, {"eventId", id}});
  EXPECT_TRUE(dropped["ok"].get<bool>());
  events_->emit("audio-pack://progress", ojson{{"stage", "done"}});
  queue_.drain();
  EXPECT_TRUE(host_.delivered.empty());

  // A new document drops every listener.
  events_->emit("something-else", ojson::object());
  queue_.drain();
  // The second listener survived the removal of the first. This delivery also proves that it
  // worked, which gives the unchanged count after the reset its meaning.
  EXPECT_EQ(host_.delivered.size(), 1u);
  bridge_.reset_page();
  events_->emit("something-else", ojson::object());
  queue_.drain();
  EXPECT_EQ(host_.delivered.size(), 1u);
  EXPECT_EQ(bridge_.listener_count(), 0u);
}

TEST_F(BridgeTest, APagesEventReachesItsListenersAsThePageWroteIt) {
  const json listened = call("plugin:event|listen", {{"event", "service://changed"}});
  ASSERT_TRUE(listened["ok"].get<bool>()) << listened.dump();
  // Keys in the page's order, and numbers as it wrote them: the payload is handed on, not
  // rebuilt in another order.
  std::optional<std::string> reply;
  // Written as raw text because building it with json would sort the keys before the bridge saw
  // them. The two adjacent literals join into one message.
  bridge_.handle(R"({"cmd":"plugin:event|emit","args":{"event":"service://changed",)"
                 R"("payload":{"zeta":1,"alpha":{"y":2.5,"b":[3,-4]},"mid":"x"}}})",
                 [&](std::string r) { reply = std::move(r); });
  // No drain comes before this: an event from the page is answered and delivered within handle
  // itself, unlike one emitted by a command.
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply, R"({"ok":true,"value":null})");
  ASSERT_EQ(host_.delivered.size(), 1u);
  // Compared as text, since parsing both sides would hide a change in key order or number format.
  EXPECT_EQ(host_.delivered[0],
            R"({"event":"service://changed","payload":{"zeta":1,"alpha":{"y":2.5,"b":[3,-4]},"mid":"x"},"ids":[)" +
                listened["value"].dump() + "]}");
}

TEST_F(BridgeTest, ImportSendsProgressToTheListener) {
  // A pack made by the zip tool.
  const fs::path src = dir_.path() / "src";
  fs::create_directories(src / "cantado");
  std::ofstream(src / "cantado" / "001.mp3") << "one";
  std::ofstream(src / "cantado" / "002.mp3") << "two";
  const fs::path zip = dir_.path() / "cantorio-audios.zip";
  // Needs a zip program on the path. The archive is made from inside the source folder so that its
  // entries start with "cantado/" and not with the full path.
  ASSERT_EQ(std::system(("cd '" + src.string() + "' && zip -q -r '" + zip.string() + "' cantado").c_str()), 0);

  // No listener yet: nothing is kept for later.
  events_->emit("audio-pack://progress", ojson{{"stage", "downloading"}});
  // Drained while nobody listens, so the event is gone before the listener registers and cannot be
  // mistaken for a late one.
  queue_.drain();
  const json listen = call("plugin:event|listen", {{"event", "audio-pack://progress"}});
  EXPECT_TRUE(host_.delivered.empty());

  const json reply = call("import_audio_zip", {{"zipPath", zip.string()}, {"ignored", true}});
  ASSERT_TRUE(reply["ok"].get<bool>()) << reply.dump();
  EXPECT_EQ(reply["value"]["cantadoCount"], 2);
  // The reply can arrive while progress events are still queued, so the rest is drained before the
  // first and last are examined.
  queue_.drain();
  // Only the first and last stages are fixed; the number of progress events between them is left
  // open.
  ASSERT_GE(host_.delivered.size(), 2u);
  EXPECT_EQ(json::parse(host_.delivered.front())["payload"]["stage"], "extracting");
  EXPECT_EQ(json::parse(host_.delivered.back())["payload"]["stage"], "done");
  EXPECT_EQ(json::parse(host_.delivered.back())["payload"]["message"],
            "Audios importados correctamente para uso sin internet.");
}

TEST_F(BridgeTest, FileDialogOptionsAndResult) {
  std::optional<std::string> raw;
  const json options = {{"multiple", false},
                        {"directory", false},
                        {"title", "Seleccionar cantorio-audios.zip"},
                        {"filters", json::array({{{"name", "Archivo ZIP de audios"}, {"extensions", {"zip"}}}})}};
  // Sent directly, because call() would wait for a reply that comes only after the test ends the
  // dialog.
  bridge_.handle(json{{"cmd", "plugin:dialog|open"}, {"args", {{"options", options}}}}.dump(),
                 [&](std::string r) { raw = std::move(r); });
  ASSERT_TRUE(host_.dialog);
  EXPECT_EQ(host_.dialog->title, "Seleccionar cantorio-audios.zip");
  EXPECT_FALSE(host_.dialog->multiple);
  ASSERT_EQ(host_.dialog->filters.size(), 1u);
  EXPECT_EQ(host_.dialog->filters[0].name, "Archivo ZIP de audios");
  EXPECT_EQ(host_.dialog->filters[0].extensions, std::vector<std::string>{"zip"});
  EXPECT_FALSE(raw);
  // Cancelling is a normal outcome: the page gets ok with a null value and no error.
  host_.dialog_done(nullptr);  // cancelled
  ASSERT_TRUE(raw);
  EXPECT_EQ(json::parse(*raw), json({{"ok", true}, {"value", nullptr}}));

  // Odd values are ignored rather than failing the dialog.
  const FileDialogOptions odd = parse_file_dialog_options(
      {{"title", 5}, {"multiple", "yes"}, {"filters", {{{"name", "x"}, {"extensions", {1, "", "mp3"}}}, "bad"}}});
  EXPECT_EQ(odd.title, "");
  EXPECT_FALSE(odd.multiple);
  ASSERT_EQ(odd.filters.size(), 1u);
  EXPECT_EQ(odd.filters[0].extensions, std::vector<std::string>{"mp3"});
}

TEST_F(BridgeTest, DialogsOnlyWhenRegistered) {
  // Without dialogs the call is unknown ("not found"), which differs from one that exists but is
  // refused ("not allowed"). The host is not asked either way.
  bridge_.set_dialogs_registered(false);
  EXPECT_EQ(error_of(call("plugin:dialog|open", {{"options", json::object()}})),
            "Command plugin:dialog|open not found");
  EXPECT_FALSE(host_.dialog);
}

TEST_F(BridgeTest, ForeignPageReachesNothing) {
  // The origin is checked before the command, so even commands that exist are refused, and no
  // listener is left behind by the refused call.
  host_.local = false;
  EXPECT_EQ(error_of(call("get_audio_status")), "Command get_audio_status not allowed");
  EXPECT_EQ(error_of(call("plugin:event|listen", {{"event", "audio-pack://progress"}})),
            "Command plugin:event|listen not allowed");
  EXPECT_EQ(bridge_.listener_count(), 0u);
}

// Stands in for the backend's audience window: records what the page asked.
class FakeProjection : public ProjectionControl {
 public:
  std::vector<std::string> calls;
  // Overwritten by each open, so it shows the latest request; empty means that no monitor was
  // named.
  std::optional<MonitorDescription> wanted;
  ojson status() override { return state("status"); }
  ojson open(const std::optional<MonitorDescription>& w) override {
    wanted = w;
    return state("open");
  }
  ojson close() override { return state("close"); }

 private:
  // Records the call by name and reports active only for open, so the replies can be told apart
  // without a real window.
  ojson state(const std::string& call) {
    calls.push_back(call);
    return ojson{{"active", call == "open"}};
  }
};

TEST_F(BridgeTest, ProjectionFacilityReachesTheAudienceWindow) {
  EXPECT_EQ(error_of(call("plugin:projection|open")), "Command plugin:projection|open not found") << "not registered";
  FakeProjection projection;
  // The bridge is given a bare pointer and does not own the object, which must exist for as long
  // as projection calls are made.
  bridge_.set_projection(&projection);
  EXPECT_EQ(call("plugin:projection|status")["value"], json({{"active", false}}));
  EXPECT_EQ(call("plugin:projection|open")["value"], json({{"active", true}}));
  EXPECT_FALSE(projection.wanted);
  // A null monitor means the same as a missing one.
  call("plugin:projection|open", {{"monitor", nullptr}});
  EXPECT_FALSE(projection.wanted);
  // The additional "label" key is ignored; only model and connector are passed on.
  call("plugin:projection|open", {{"monitor", {{"model", "DELL U2415"}, {"connector", "HDMI-1"}, {"label", "x"}}}});
  EXPECT_EQ(projection.wanted, (MonitorDescription{"DELL U2415", "HDMI-1"}));
  call("plugin:projection|close");
  EXPECT_EQ(projection.calls, (std::vector<std::string>{"status", "open", "open", "open", "close"}));

  // A monitor that is not {model, connector} texts is refused before the window is touched.
  for (const json& monitor :
       {json("HDMI-1"), json{{"connector", "HDMI-1"}}, json{{"model", 5}, {"connector", "HDMI-1"}}}) {
    EXPECT_EQ(error_of(call("plugin:projection|open", {{"monitor", monitor}})),
              "invalid args `monitor` for command `plugin:projection|open`: expected an object with the texts model "
              "and connector")
        << monitor.dump();
  }
  // Still the five calls counted above, so none of the three refused monitors reached the window.
  EXPECT_EQ(projection.calls.size(), 5u);
  EXPECT_EQ(error_of(call("plugin:projection|move")), "Command plugin:projection|move not found");
}

TEST_F(BridgeTest, PrintReachesTheBackendOnlyWhereItPrints) {
  // Without a printing backend (the app window's engine prints on its own) the page is told
  // the call is unknown, and prints by itself.
  EXPECT_EQ(error_of(call("plugin:webview|print")), "Command plugin:webview|print not found");
  int printed = 0;
  // Registering the callback is what makes the command known; the same call was "not found" just
  // before.
  bridge_.set_print([&] { ++printed; });
  EXPECT_EQ(call("plugin:webview|print")["value"], json(nullptr));
  EXPECT_EQ(printed, 1);
  EXPECT_EQ(error_of(call("plugin:webview|print_to_file")), "Command plugin:webview|print_to_file not found");
  EXPECT_EQ(printed, 1);
}

// Stands in for the network share: records the commands and answers or refuses them.
class FakeNetworkShare : public NetworkShareControl {
 public:
  std::vector<std::string> calls;
  cantorio::Outcome<ojson> answer(std::string_view command, const ojson& args) override {
    calls.emplace_back(command);
    if (command == "network_share_status") return ojson{{"enabled", false}};
    // Puts the arguments into the refusal, so one error text shows both that they arrived intact
    // and that a failure reaches the page unchanged.
    return cantorio::Failure{"refused " + args.dump()};
  }
};

TEST_F(BridgeTest, NetworkShareCommandsReachTheShare) {
  EXPECT_EQ(error_of(call("network_share_status")), "Command network_share_status not found") << "not registered";
  FakeNetworkShare share;
  bridge_.set_network_share(&share);
  EXPECT_EQ(call("network_share_status")["value"], json({{"enabled", false}}));
  EXPECT_EQ(error_of(call("network_share_set_pin", {{"pin", 5}})), R"(refused {"pin":5})");
  EXPECT_EQ(share.calls, (std::vector<std::string>{"network_share_status", "network_share_set_pin"}));

  // Not from the audience window's page.
  Bridge audience(
      OwnCommands{[](std::string_view) { return false; },
                  [](std::string_view, const ojson&, const cantorio::CommandCallback&) {}},
      host_, bytes_, [this](std::function<void()> fn) { queue_.post(std::move(fn)); }, "projection");
  // The share is registered here too, so the refusal below comes from the label "projection" and
  // not from a missing facility.
  audience.set_network_share(&share);
  std::optional<std::string> reply;
  audience.handle(R"({"cmd":"network_share_set_enabled","args":{"enabled":true}})",
                  [&](std::string r) { reply = std::move(r); });
  ASSERT_TRUE(reply);
  EXPECT_EQ(json::parse(*reply)["error"], "Command network_share_set_enabled not allowed");
  // The count from the main window's two calls has not moved, so the refused command never got to
  // the share.
  EXPECT_EQ(share.calls.size(), 2u);
}

// The audience window's page: its own bridge under the label "projection", granted nothing.
TEST_F(BridgeTest, AudienceWindowReachesNothing) {
  FakeProjection projection;
  // The name check accepts the real commands, so a refusal cannot be explained by an unknown name.
  // The runner fails the test if it is ever reached.
  Bridge audience(
      OwnCommands{
          [](std::string_view n) { return CommandTable::has(n); },
          [](std::string_view, const ojson&, const cantorio::CommandCallback&) { ADD_FAILURE() << "a command ran"; }},
      host_, bytes_, [this](std::function<void()> fn) { queue_.post(std::move(fn)); }, "projection");
  audience.set_projection(&projection);
  const std::pair<const char*, json> calls[] = {
      {"get_audio_status", json::object()},
      {"read_hymn_audio", {{"hymnType", "cantado"}, {"filename", "001.mp3"}}},
      {"plugin:event|listen", {{"event", "audio-pack://progress"}}},
      {"plugin:projection|close", json::object()},
      {"plugin:window|is_maximized", json::object()},
      {"plugin:dialog|open", {{"options", json::object()}}},
  };
  for (const auto& [cmd, args] : calls) {
    std::optional<std::string> reply;
    // Uses handle directly because call() speaks to the main window's bridge. The reply must be
    // there on return, as nothing drains the queue here.
    audience.handle(json{{"cmd", cmd}, {"args", args}}.dump(), [&](std::string r) { reply = std::move(r); });
    ASSERT_TRUE(reply) << cmd;
    EXPECT_EQ(json::parse(*reply)["error"], std::string("Command ") + cmd + " not allowed");
  }
  // The error text alone would not prove that nothing happened, so the side effects are checked
  // too: no projection call, no listener and no dialog on the shared host.
  EXPECT_TRUE(projection.calls.empty());
  EXPECT_EQ(audience.listener_count(), 0u);
  EXPECT_FALSE(host_.dialog);
}

TEST_F(BridgeTest, MalformedMessages) {
  // Nested far deeper than any call, yet well under the size bound of one: refused as
  // any other message that is no call, where copying its arguments would overflow the stack.
  constexpr std::size_t kDeep = 300000;
  // The brackets are balanced, so this is well-formed JSON of a little over 600,000 bytes, and
  // depth is the only ground for refusing it.
  const std::string deep = R"({"cmd":"plugin:event|emit","args":{"event":"x","payload":)" + std::string(kDeep, '[') +
                           std::string(kDeep, ']') + "}}";
  for (const std::string& message : {std::string(), std::string("not json"), std::string("[]"),
                                     std::string(R"({"args":{}})"), std::string(R"({"cmd":5})"), deep}) {
    std::optional<std::string> raw;
    bridge_.handle(message, [&](std::string r) { raw = std::move(r); });
    // Only the first 80 characters are printed, which keeps a failure on the deep message
    // readable.
    ASSERT_TRUE(raw) << message.substr(0, 80);
    EXPECT_EQ(json::parse(*raw)["error"], "invalid bridge message") << message.substr(0, 80);
  }
  // A message that is well formed but lacks an argument gets the error for that argument, not the
  // general one.
  EXPECT_EQ(error_of(call("plugin:event|listen", json::object())),
            "invalid args `event` for command `plugin:event|listen`: command plugin:event|listen missing required key "
            "event");
}

// The shell's facilities name a value of the wrong type as the program's commands do.
TEST_F(BridgeTest, FacilityArgumentTextsMatchTheCommands) {
  // Values are not converted: the text "7" is no id, and neither is 1.5. The last row goes through
  // the program's command table and the others through the shell, which ties the two wordings
  // together.
  const std::pair<std::pair<const char*, json>, const char*> cases[] = {
      {{"plugin:event|listen", {{"event", 5}}},
       "invalid args `event` for command `plugin:event|listen`: invalid type: integer `5`, expected a string"},
      {{"plugin:event|unlisten", {{"event", "e"}, {"eventId", "7"}}},
       "invalid args `eventId` for command `plugin:event|unlisten`: invalid type: string \"7\", expected u64"},
      {{"plugin:event|unlisten", {{"event", "e"}, {"eventId", 1.5}}},
       "invalid args `eventId` for command `plugin:event|unlisten`: invalid type: floating point `1.5`, expected u64"},
      {{"read_hymn_audio", {{"hymnType", 5}, {"filename", "001.mp3"}}},
       "invalid args `hymnType` for command `read_hymn_audio`: invalid type: integer `5`, expected a string"},
  };
  for (const auto& [request, error] : cases) {
    EXPECT_EQ(error_of(call(request.first, request.second)), error) << request.first;
  }
}

TEST(ByteStore, TokensAreSingleUseAndExpire) {
  // A lifetime of 50 ms keeps the test short; the 80 ms sleep below is safely past it.
  ByteStore store(std::chrono::milliseconds(50));
  const std::string a = store.put({1, 2, 3});
  const std::string b = store.put({4});
  EXPECT_NE(a, b);
  auto got = store.take(a);
  ASSERT_TRUE(got);
  // Two steps of access: the optional says whether the token was valid, and the pointer inside it
  // leads to the bytes.
  EXPECT_EQ(**got, (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_FALSE(store.take(a));
  std::this_thread::sleep_for(std::chrono::milliseconds(80));
  EXPECT_FALSE(store.take(b));
  // Nothing is left behind: the first entry went when it was taken, the second when it expired.
  EXPECT_EQ(store.size(), 0u);
}

}  // namespace
}  // namespace cantorio::shell
