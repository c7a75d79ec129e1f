// The built-in commands of the main page through the real bridge of a real
// window: the page permissions in front, the window group answering from
// GTK, and a command outside the grant refused with the window unchanged.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "corvane/platform/linux/gtk_app.hpp"
#include "corvane/platform/linux/pixbuf_images.hpp"
#include "corvane/platform/linux/web_windows.hpp"
#include "corvane/platform/origin.hpp"
#include "corvane/shell/image_commands.hpp"
#include "corvane/shell/page_permissions.hpp"
#include "corvane/shell/window_commands.hpp"
#include "corvane/testing/folder_assets.hpp"
#include "corvane/testing/virtual_display.hpp"

namespace corvane::platform::linux_desktop {
namespace {

// Calls each command in turn once the page is ready and reports every
// outcome in one call: {name: {ok, value}}, a byte answer as a list. A name
// is the command, with "#" and a note after it when it is called twice.
// `after` runs last and may add outcomes of its own.
std::string call_all(const std::vector<std::pair<std::string, std::string>>& calls,
                     const std::string& after = "") {
  std::string script =
      "(async () => {"
      "while (document.readyState !== 'complete') await new Promise((r) => setTimeout(r, 10));"
      "const outcomes = {};"
      "const plain = (v) => v instanceof ArrayBuffer ? Array.from(new Uint8Array(v)) : v;";
  for (const auto& [name, args] : calls)
    script += "try { outcomes[" + nlohmann::json(name).dump() +
              "] = {ok: true, value: plain(await window.__CORVANE__.invoke(" +
              nlohmann::json(name.substr(0, name.find('#'))).dump() + ", " + args +
              "))}; } catch (error) { outcomes[" + nlohmann::json(name).dump() +
              "] = {ok: false, value: error}; }";
  return script + after + "await window.__CORVANE__.invoke('report', {outcomes}); })()";
}

// A PNG of two pixels, red and half-transparent blue, as GdkPixbuf saves it.
nlohmann::json two_pixel_png() {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 2, 1);
  const guint8 pixels[] = {255, 0, 0, 255, 0, 0, 255, 128};
  std::copy(std::begin(pixels), std::end(pixels), gdk_pixbuf_get_pixels(pixbuf));
  gchar* buffer = nullptr;
  gsize size = 0;
  EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr));
  nlohmann::json bytes(std::vector<std::uint8_t>(buffer, buffer + size));
  g_free(buffer);
  g_object_unref(pixbuf);
  return bytes;
}

TEST(BuiltInCommandsEndToEnd, TheMainPageReadsItsWindowAndImagesAndCannotChangeTheWindow) {
  auto display = testing::VirtualDisplay::start();
  ASSERT_TRUE(display.has_value()) << display.error().text;
  auto app = GtkApp::open();
  ASSERT_TRUE(app.has_value()) << app.error().text;
  testing::FolderAssets assets(CORVANE_FRONTEND_DIR);

  const auto permissions = shell::PagePermissions::granted();
  Bridge bridge("e2e-key", [&](const Call& call) { return shell::refusal(permissions, call); });
  std::optional<nlohmann::json> outcomes;
  ASSERT_TRUE(bridge
                  .add({"report",
                        {{"outcomes", ArgKind::object}},
                        [&](const Invocation& call, Reply reply) {
                          outcomes = call.args["outcomes"];
                          reply.resolve(nlohmann::ordered_json());
                          (*app)->quit();
                        }})
                  .has_value());
  WebWindows windows(**app, assets, bridge);
  ASSERT_TRUE(shell::add_window_commands(bridge, [&] {
                return static_cast<Windows*>(&windows);
              }).has_value());
  ASSERT_TRUE(
      shell::add_image_commands(bridge, std::make_shared<shell::ResourceTable>(), decode_image)
          .has_value());
  const std::string png = nlohmann::json{{"bytes", two_pixel_png()}}.dump();

  WindowConfig config;
  config.label = "main";
  config.url = std::string(local_origin) + "/index.html";
  config.title = "Pelicorn";
  config.width = 640;
  config.height = 480;
  auto window = windows.create(config);
  ASSERT_TRUE(window.has_value());
  WebViewHandlers handlers;
  handlers.loaded = [&](const std::string&, std::optional<int>) {
    (void)(*window)->evaluate_script(call_all(
        {
            {"plugin:window|inner_size", "{}"},
            {"plugin:window|scale_factor", "{}"},
            {"plugin:window|title", "{}"},
            {"plugin:window|is_visible", "{}"},
            {"plugin:window|is_maximized", "{}"},
            {"plugin:window|primary_monitor", "{}"},
            {"plugin:window|get_all_windows", "{}"},
            {"plugin:window|outer_size", R"({"label": "nowhere"})"},
            {"plugin:window|set_title", R"({"title": "changed"})"},
            {"plugin:window|activity_name", "{}"},
            {"plugin:webview|webview_size", "{}"},
            // A fresh table: the first image is 1.
            {"plugin:image|from_bytes", png},
            {"plugin:image|size", R"({"rid": 1})"},
            {"plugin:image|rgba", R"({"rid": 1})"},
            {"plugin:resources|close", R"({"rid": 1})"},
            {"plugin:image|from_path", R"({"path": "/nowhere.png"})"},
            // A megabyte of pixels comes back through the scheme, not a script.
            {"plugin:image|new#big",
             R"({rgba: Array.from({length: 1 << 20}, (_, i) => i % 251), width: 512, height: 512})"},
            {"plugin:image|rgba#big", R"({"rid": 2})"},
        },
        // Nothing is served under a token never given out.
        "outcomes.unknownToken = await fetch("
        "'" +
            std::string(local_origin) + "/" + std::string(channel_data_command) +
            "/made-up').then(() => 'served', () => "
            "'refused');"));
  };
  (*window)->set_handlers(handlers);
  const guint guard = g_timeout_add_seconds(
      90,
      [](gpointer data) -> gboolean { return static_cast<GtkApp*>(data)->quit(), G_SOURCE_REMOVE; },
      &**app);
  (*app)->run();
  ASSERT_TRUE(outcomes.has_value()) << "the page never reported";
  g_source_remove(guard);

  const auto state = (*window)->window_state();
  ASSERT_TRUE(state.has_value()) << state.error().text;
  const nlohmann::json size = {{"width", state->inner_width}, {"height", state->inner_height}};
  EXPECT_EQ((*outcomes)["plugin:window|inner_size"],
            (nlohmann::json{{"ok", true}, {"value", size}}));
  EXPECT_EQ(state->inner_width, std::uint32_t(640 * state->scale));
  EXPECT_EQ((*outcomes)["plugin:window|scale_factor"]["value"], state->scale);
  EXPECT_EQ((*outcomes)["plugin:window|title"]["value"], "Pelicorn");
  EXPECT_EQ((*outcomes)["plugin:window|is_visible"]["value"], true);
  EXPECT_EQ((*outcomes)["plugin:window|is_maximized"]["value"], false);
  const auto primary = windows.primary_monitor();
  ASSERT_TRUE(primary.has_value());
  EXPECT_EQ((*outcomes)["plugin:window|primary_monitor"]["value"]["size"],
            (nlohmann::json{{"width", primary->width}, {"height", primary->height}}));
  EXPECT_EQ((*outcomes)["plugin:window|get_all_windows"]["value"], nlohmann::json::array({"main"}));
  EXPECT_EQ((*outcomes)["plugin:window|outer_size"],
            (nlohmann::json{{"ok", false}, {"value", "window not found: nowhere"}}));
  EXPECT_EQ((*outcomes)["plugin:window|set_title"],
            (nlohmann::json{{"ok", false},
                            {"value", "Command plugin:window|set_title not allowed by ACL"}}));
  EXPECT_EQ(state->title, "Pelicorn") << "the refused change left the title alone";
  EXPECT_EQ((*outcomes)["plugin:window|activity_name"]["ok"], false);
  EXPECT_EQ((*outcomes)["plugin:webview|webview_size"]["value"], size);
  EXPECT_EQ((*outcomes)["plugin:image|from_bytes"]["value"], 1);
  EXPECT_EQ((*outcomes)["plugin:image|size"]["value"],
            (nlohmann::json{{"width", 2}, {"height", 1}}));
  EXPECT_EQ((*outcomes)["plugin:image|rgba"]["value"],
            (nlohmann::json{255, 0, 0, 255, 0, 0, 255, 128}));
  EXPECT_EQ((*outcomes)["plugin:resources|close"],
            (nlohmann::json{{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ((*outcomes)["plugin:image|new#big"]["value"], 2);
  const auto& big = (*outcomes)["plugin:image|rgba#big"]["value"];
  ASSERT_EQ(big.size(), 1u << 20);
  bool same = true;
  for (std::size_t i = 0; i < big.size(); ++i) same = same && big[i] == i % 251;
  EXPECT_TRUE(same) << "the pixels came back as they were given";
  EXPECT_EQ((*outcomes)["unknownToken"], "refused");
  EXPECT_EQ((*outcomes)["plugin:image|from_path"],
            (nlohmann::json{{"ok", false},
                            {"value", "cannot read /nowhere.png: No such file or directory"}}));
}

}  // namespace
}  // namespace corvane::platform::linux_desktop
