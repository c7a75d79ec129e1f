#include "bridge_script.hpp"

#include "corvane/platform/bridge.hpp"
#include "corvane/platform/origin.hpp"

namespace corvane::platform::linux_desktop {
namespace {

// The two worlds talk on a node of their own that belongs to no document
// tree: the page's bridge makes it and offers it on the document, once at
// its start and once more when the bridge's world asks (whichever of the two
// scripts runs first), until the bridge's world has taken it; both run
// before any page script. No page script can reach the node, so none sees
// or sends the bridge's traffic. Text goes across as a custom
// event, one event of each kind filled anew for every text, so that no
// event and no wrapper of it is made per call.
constexpr std::string_view sender_source = R"JS(
  const sender = (type, wire) => {
    const apply = Reflect.apply;
    const init = CustomEvent.prototype.initCustomEvent;
    const dispatch = EventTarget.prototype.dispatchEvent;
    const event = new CustomEvent(type);
    return (text) => {
      apply(init, event, [type, false, false, text]);
      apply(dispatch, wire, [event]);
    };
  };)JS";

// Everything it uses is taken at start, before any page script has run.
// Only text crosses between the worlds; a detail of another kind is not a
// call. The page's call goes on as it came, behind the key: the shell takes
// the key off by its length and reads the call itself.
constexpr std::string_view world_template = R"JS((function () {
  if (globalThis.__corvaneEmit) return;
  const key = @KEY@;
  const apply = Reflect.apply;
  const stringify = JSON.stringify;
  const handler = window.webkit.messageHandlers.corvane;
  const post = handler.postMessage;
  const then = Promise.prototype.then;
  const listen = EventTarget.prototype.addEventListener;
  const detailOf = Object.getOwnPropertyDescriptor(CustomEvent.prototype, "detail").get;
  const relatedOf = Object.getOwnPropertyDescriptor(FocusEvent.prototype, "relatedTarget").get;
  const Node = window.Node;
  @SENDER@
  const dispatch = EventTarget.prototype.dispatchEvent;
  const Custom = CustomEvent;
  let tell = null;
  apply(listen, document, ["corvane:wire", (event) => {
    const wire = apply(relatedOf, event, []);
    if (tell || !(wire instanceof Node)) return;
    apply(dispatch, wire, [new Custom("corvane:wired")]);
    const answer = sender("corvane:answer", wire);
    const answered = (text) => { if (typeof text === "string") answer(text); };
    const unanswered = () => {};
    tell = sender("corvane:event", wire);
    apply(listen, wire, ["corvane:call", (call) => {
      const detail = apply(detailOf, call, []);
      if (typeof detail === "string") apply(then, apply(post, handler, [key + detail]), [answered, unanswered]);
    }]);
  }]);
  apply(dispatch, document, [new Custom("corvane:ready")]);
  Object.defineProperty(globalThis, "__corvaneEmit",
    { value: (event, payload) => { if (tell) tell(apply(stringify, JSON, [{ event, payload }])); } });
})();
)JS";

// A byte body (ArrayBuffer or typed array) travels as base64 under "bytes"
// instead of "args", so that the shell can tell it from a JSON value. The
// object is frozen so that a page cannot put itself between.
constexpr std::string_view page_template = R"JS((function () {
  if (window.__CORVANE__) return;
  const osName = @OS@;
  const channelDataCommand = @CHANNEL@;
  const channelDataUrl = @ORIGIN@ + "/" + channelDataCommand + "/";
  const fetchOf = window.fetch;
  const apply = Reflect.apply;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const listen = EventTarget.prototype.addEventListener;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const Focus = FocusEvent;
  const root = document;
  const detailOf = Object.getOwnPropertyDescriptor(CustomEvent.prototype, "detail").get;
  const wire = document.createElement("span");
  @SENDER@
  const send = sender("corvane:call", wire);
  const pending = new Map();
  const listeners = new Map();
  let next = 1;
  const base64 = (view) => {
    let text = "";
    for (const byte of view) text += String.fromCharCode(byte);
    return btoa(text);
  };
  // A byte answer waits in the shell under a token, served once.
  const channelData = (token) => apply(fetchOf, window, [channelDataUrl + token]).then(
    (response) => response.arrayBuffer(), () => Promise.reject("channel data not found"));
  const pack = (id, cmd, args) => {
    const view = args instanceof ArrayBuffer ? new Uint8Array(args)
      : ArrayBuffer.isView(args) ? new Uint8Array(args.buffer, args.byteOffset, args.byteLength) : null;
    if (view) return apply(stringify, JSON, [{ id, cmd, bytes: base64(view) }]);
    return apply(stringify, JSON, [{ id, cmd, args: args === undefined ? {} : args }]);
  };
  const heard = (type, take) => apply(listen, wire, [type, (event) => {
    const detail = apply(detailOf, event, []);
    if (typeof detail === "string") take(apply(parse, JSON, [detail]));
  }]);
  heard("corvane:answer", ({ id, ok, value, raw }) => {
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    if (!ok) call.reject(value);
    else if (raw) channelData(value).then(call.resolve, call.reject);
    else call.resolve(value);
  });
  heard("corvane:event", ({ event, payload }) => {
    for (const handler of listeners.get(event) || []) {
      try { handler({ event, payload }); } catch (error) { console.error(error); }
    }
  });
  const bridge = {
    osName,
    channelDataCommand,
    invoke(cmd, args) {
      return new Promise((resolve, reject) => {
        const id = next++;
        pending.set(id, { resolve, reject });
        send(pack(id, cmd, args));
      });
    },
    listen(event, handler) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event).add(handler);
      return () => listeners.get(event).delete(handler);
    },
  };
  Object.defineProperty(window, "__CORVANE__", { value: Object.freeze(bridge) });
  let taken = false;
  apply(listen, wire, ["corvane:wired", () => { taken = true; }]);
  const offer = () => {
    if (!taken) apply(dispatch, root, [new Focus("corvane:wire", { relatedTarget: wire })]);
  };
  apply(listen, root, ["corvane:ready", offer]);
  offer();
})();
)JS";

// confirm answers whether OK was chosen.
constexpr std::string_view dialog_page_script = R"JS((function () {
  const bridge = window.__CORVANE__;
  if (!bridge) return;
  window.alert = (message) => {
    bridge.invoke("plugin:dialog|message", { message: String(message) }).catch(() => {});
  };
  window.confirm = (message) =>
    bridge.invoke("plugin:dialog|message", { message: String(message), buttons: "OkCancel" });
})();
)JS";

// Listens on the window in the bubbling phase, so the page's own handlers
// have had their say (a cancelled click is left alone). The bridge is taken
// at start: a foreign page cannot have made one by then.
constexpr std::string_view opener_page_script = R"JS((function () {
  const bridge = window.__CORVANE__;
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
    if (bridge) bridge.invoke("plugin:opener|open_url", { url: url.href }).catch(() => {});
  });
})();
)JS";

void fill(std::string& script, std::string_view place, std::string_view value) {
  script.replace(script.find(place), place.size(), value);
}

std::string json_text(std::string_view text) {
  return nlohmann::json(std::string(text)).dump();
}

}  // namespace

std::string bridge_world_script(std::string_view invoke_key) {
  std::string script(world_template);
  fill(script, "@KEY@", json_text(invoke_key));
  fill(script, "@SENDER@", sender_source);
  return script;
}

std::string page_bridge_script() {
  std::string script(page_template);
  fill(script, "@OS@", json_text(page_os_name));
  fill(script, "@CHANNEL@", json_text(channel_data_command));
  fill(script, "@ORIGIN@", json_text(local_origin));
  fill(script, "@SENDER@", sender_source);
  return script;
}

std::string answer_text(long long id, bool ok, std::string_view value_json, bool raw) {
  std::string text;
  text.reserve(value_json.size() + 64);
  text.append("{\"id\":").append(std::to_string(id));
  text.append(ok ? ",\"ok\":true,\"value\":" : ",\"ok\":false,\"value\":").append(value_json);
  text.append(raw ? ",\"raw\":true}" : ",\"raw\":false}");
  return text;
}

std::string emit_script(const std::string& event, const nlohmann::json& payload) {
  return "globalThis.__corvaneEmit&&__corvaneEmit(" + nlohmann::json(event).dump() + "," +
         payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ")";
}

std::string_view dialog_script() {
  return dialog_page_script;
}
std::string_view opener_script() {
  return opener_page_script;
}

}  // namespace corvane::platform::linux_desktop
