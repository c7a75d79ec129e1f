#include "bridge_script.hpp"

#include <nlohmann/json.hpp>

#include "corvane/platform/bridge.hpp"

namespace corvane::platform::linux_desktop {
namespace {

// A call becomes one JSON text for the message handler; a byte body
// (ArrayBuffer or typed array) travels as base64 under "bytes" instead of
// "args", so that the shell can tell it from a JSON value.
constexpr std::string_view pack_function = R"JS(function (id, cmd, key, args) {
    const view = args instanceof ArrayBuffer ? new Uint8Array(args)
      : ArrayBuffer.isView(args) ? new Uint8Array(args.buffer, args.byteOffset, args.byteLength) : null;
    if (!view) return JSON.stringify({ id, cmd, key, args: args === undefined ? {} : args });
    let text = "";
    for (const byte of view) text += String.fromCharCode(byte);
    return JSON.stringify({ id, cmd, key, bytes: btoa(text) });
  })JS";

// window.__CORVANE__.invoke(command, args) -> Promise; listen(event, handler)
// -> function that stops listening. The two "__" members are how the shell
// settles calls and delivers events; the object is frozen so that a page
// cannot put itself between.
constexpr std::string_view script_template = R"JS((function () {
  if (window.__CORVANE__) return;
  const pack = @PACK@;
  const osName = @OS@;
  const channelDataCommand = @CHANNEL@;
  const key = @KEY@;
  const pending = new Map();
  const listeners = new Map();
  let next = 1;
  const bytes = (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0)).buffer;
  const bridge = {
    osName,
    channelDataCommand,
    invoke(cmd, args) {
      return new Promise((resolve, reject) => {
        const id = next++;
        pending.set(id, { resolve, reject });
        window.webkit.messageHandlers.corvane.postMessage(pack(id, cmd, key, args));
      });
    },
    listen(event, handler) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event).add(handler);
      return () => listeners.get(event).delete(handler);
    },
    __settle(id, ok, value, raw) {
      const call = pending.get(id);
      if (!call) return;
      pending.delete(id);
      if (ok) call.resolve(raw ? bytes(value) : value); else call.reject(value);
    },
    __emit(event, payload) {
      for (const handler of listeners.get(event) || []) {
        try { handler({ event, payload }); } catch (error) { console.error(error); }
      }
    },
  };
  Object.defineProperty(window, "__CORVANE__", { value: Object.freeze(bridge) });
})();
)JS";

constexpr std::string_view dialog_page_script = R"JS((function () {
  const bridge = window.__CORVANE__;
  if (!bridge) return;
  window.alert = (message) => {
    bridge.invoke("plugin:dialog|message", { message: String(message) }).catch(() => {});
  };
  window.confirm = (message) => bridge.invoke("plugin:dialog|confirm", { message: String(message) });
})();
)JS";

// Listens on the window in the bubbling phase, so the page's own handlers
// have had their say (a cancelled click is left alone).
constexpr std::string_view opener_page_script = R"JS((function () {
  const bridge = window.__CORVANE__;
  if (!bridge) return;
  const schemes = ["http:", "https:", "mailto:", "tel:"];
  window.addEventListener("click", (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = event.composedPath().find((node) => node instanceof HTMLAnchorElement);
    if (!link || !link.hasAttribute("href") || !link.href) return;
    if (link.target !== "_blank" && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try { url = new URL(link.href, window.location.href); } catch (error) { return; }
    if (!schemes.includes(url.protocol)) return;
    event.preventDefault();
    bridge.invoke("plugin:opener|open_url", { url: url.href }).catch(() => {});
  });
})();
)JS";

void fill(std::string& script, std::string_view place, std::string_view value) {
  script.replace(script.find(place), place.size(), value);
}

}  // namespace

std::string bridge_script(std::string_view invoke_key) {
  std::string script(script_template);
  fill(script, "@PACK@", pack_function);
  fill(script, "@OS@", nlohmann::json(std::string(page_os_name)).dump());
  fill(script, "@CHANNEL@", nlohmann::json(std::string(channel_data_command)).dump());
  fill(script, "@KEY@", nlohmann::json(std::string(invoke_key)).dump());
  return script;
}

std::string_view dialog_script() { return dialog_page_script; }
std::string_view opener_script() { return opener_page_script; }

}  // namespace corvane::platform::linux_desktop
