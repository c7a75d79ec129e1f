#include "bridge_script.hpp"

#include <nlohmann/json.hpp>

namespace corvane::platform::linux_desktop {
namespace {

// window.__CORVANE__.invoke(command, args) -> Promise; listen(event, handler)
// -> function that stops listening. The two "__" members are how the shell
// settles calls and delivers events; the object is frozen so that a page
// cannot put itself between.
constexpr std::string_view script_before_key = R"JS((function () {
  if (window.__CORVANE__) return;
  const key = )JS";
constexpr std::string_view script_after_key = R"JS(;
  const pending = new Map();
  const listeners = new Map();
  let next = 1;
  const bytes = (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0)).buffer;
  const bridge = {
    invoke(cmd, args) {
      return new Promise((resolve, reject) => {
        const id = next++;
        pending.set(id, { resolve, reject });
        window.webkit.messageHandlers.corvane.postMessage(
          JSON.stringify({ id, cmd, key, args: args === undefined ? {} : args }));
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

}  // namespace

std::string bridge_script(std::string_view invoke_key) {
  return std::string(script_before_key) + nlohmann::json(std::string(invoke_key)).dump() +
         std::string(script_after_key);
}

}  // namespace corvane::platform::linux_desktop
