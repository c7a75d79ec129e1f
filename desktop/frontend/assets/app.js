// The shell's own page: every command the shell offers, with its page
// arguments, and a form that calls one through the bridge.
const commands = {
  app_version: {}, device_info: {}, meeting_capture_activity: { active: false },
  sign_in: {}, sign_out: {},
  account_request: { options: {} }, reserve_account_request: { id: "" }, cancel_account_request: { id: "" },
  download_file: { url: "", name: "" }, cancel_knowledge_download: { key: "" },
  get_downloaded_file: { downloadId: "" }, reveal_downloaded_file: { downloadId: "" },
  save_text_file: { name: "", content: "" }, reveal_in_folder: { path: "" },
  read_dropped_file: { path: "" }, read_clipboard_files: {}, open_link: { url: "" },
  share_file: { url: "", name: "" }, open_external_file: { url: "", name: "" },
  update_listing: {}, download_update: { url: "", name: "" }, pending_update: { name: "" },
  apply_update: { path: "", expectedVersion: "" }, set_automatic_updates: { enabled: false },
  set_update_candidate: { candidate: null }, set_update_activity: { snapshot: {} },
  update_capabilities: {}, h5_update_status: {}, prepare_h5_update: {},
  activate_h5_update: { automatic: false }, h5_boot_ready: {},
  computer_control: { payload: { operation: "status" } }, printer_lan: { request: {} },
  printer_capabilities: { request: {} }, printer_configure: { request: {} },
  printer_prepare: { request: {} }, printer_status: { request: {} },
  printer_painting: { request: {} }, printer_save_painting: { request: {} },
  printer_asset: { request: {} }, printer_slice: { request: {} }, printer_export: { request: {} },
  fabrisk_runtime_available: {}, fabrisk_runtime_start: {},
  fabrisk_runtime_alive: { account: "", generation: "" }, fabrisk_runtime_stop: {},
};

const $ = (id) => document.getElementById(id);

function show(state, text) {
  $("output").dataset.state = state;
  $("output").textContent = text;
}

function describe(value) {
  if (value instanceof ArrayBuffer) return `${value.byteLength} bytes`;
  return JSON.stringify(value, null, 2);
}

async function call() {
  let args;
  try {
    args = JSON.parse($("args").value || "{}");
  } catch (error) {
    return show("failed", `参数不是 JSON：${error.message}`);
  }
  show("busy", "…");
  try {
    show("ok", describe(await window.__CORVANE__.invoke($("command").value, args)));
  } catch (error) {
    show("failed", String(error));
  }
}

function pick(name) {
  $("command").value = name;
  $("args").value = JSON.stringify(commands[name], null, 2);
}

for (const name of Object.keys(commands)) {
  const option = document.createElement("option");
  option.value = name;
  $("commands").append(option);
  const item = document.createElement("li");
  item.textContent = name;
  item.addEventListener("click", () => pick(name));
  $("command-list").append(item);
}
$("call").addEventListener("click", call);
if (window.__CORVANE__) {
  for (const event of ["download-progress", "update-progress", "printer-lan-event", "meeting-foreground",
                       "corvane-computer-state"]) {
    window.__CORVANE__.listen(event, ({ payload }) => {
      $("events").textContent = `${event} ${JSON.stringify(payload)}\n` + $("events").textContent;
    });
  }
}
// Module scripts may run after the load event; say when the page can be used.
document.documentElement.dataset.ready = "yes";
