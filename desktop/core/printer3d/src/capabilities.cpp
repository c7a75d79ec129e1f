/*
 * Tells the page what printing can use on this computer: the mesh helper, a slicer and the printer
 * catalog. When the request brings a verification address, the box is asked first and its
 * confirmation becomes the binding in the shared state. That binding is required before the
 * catalog is loaded and again afterwards, so a change of account in between withholds the record.
 */
#include "corvane/printer3d/capabilities.hpp"

#include "corvane/printer3d/task_store.hpp"

namespace corvane::printer3d {
namespace {

Result<void> check_status_url(const std::string& text, std::string_view relay_host) {
  const auto url = check_box_url(text, relay_host);
  if (!url) return std::unexpected(url.error());
  // The box check lets through other printer3d paths and queries, so the ending and the absent
  // query are tested on top of it.
  if (!url->path.ends_with("/api/printer3d/status") || url->query)
    return corvane::fail(status_url_invalid);
  return {};
}

// Drops the binding; the generation a probe started under.
Result<std::uint64_t> start_probe(PrinterState& state) {
  // Clearing and counting share one lock, so each probe gets a number of its own: from 4, the next
  // probe holds 5.
  const auto generation = state.preparation.with([](Preparation& preparation) {
    preparation.binding.reset();
    return ++preparation.generation;
  });
  if (!generation) return corvane::fail(state_broken);
  return *generation;
}

Result<void> confirm_with_box(const PrintCall& call, const std::string& url) {
  const auto& scope = call.request.scope;
  auto& state = *call.host.state;
  const auto access = call.host.box();
  // Comes before the binding is dropped, so an unacceptable address leaves an existing binding
  // alone. From `start_probe` on, a failure leaves this probe without a binding.
  if (auto checked = check_status_url(url, access.relay_host); !checked) return checked;
  const auto generation = start_probe(state);
  if (!generation) return std::unexpected(generation.error());
  const auto answer = download_from_box(*box_client(access), url, scope.accountUuid);
  if (!answer) return std::unexpected(answer.error());
  // The owner may stand in a `status` member or in the answer itself. An answer that is no object
  // is passed on whole and refused by `check_owner`.
  const auto status = answer->is_object() ? answer->find("status") : answer->end();
  if (auto owned = check_owner(status != answer->end() ? *status : *answer, scope); !owned)
    return owned;
  const auto bound = state.preparation.with([&](Preparation& preparation) {
    // If this probe holds 5 and another has since advanced the counter to 6, the late answer is
    // dropped and whatever binding the newer one made stays.
    if (preparation.generation != *generation) return false;
    preparation.binding = AccountBinding{scope.accountUuid, scope.deviceId};
    return true;
  });
  if (!bound) return corvane::fail(state_broken);
  if (!*bound) return corvane::fail(probe_overtaken);
  return {};
}

}  // namespace

// A missing helper or slicer, or a failed helper run, is no failure here: the record is still
// answered, with the reason in `message` and `slicerReady` false. An unavailable data folder does
// fail the call.
Result<nlohmann::ordered_json> load_catalog(const PrintHost& host) {
  const auto helper = host.mesh_helper();
  const bool worker = find_mesh_helper(helper.resource_dir()).has_value();
  const auto slicer = detect_slicer(host.folders(), host.environment);
  nlohmann::ordered_json record = {
      {"workerReady", worker},
      {"slicerReady", false},
      {"slicerPath", slicer ? nlohmann::ordered_json(path_text(*slicer)) : nullptr},
      {"printers", nlohmann::ordered_json::array()},
      {"message", ""}};
  if (!worker) {
    record["message"] = helper_not_installed;
    return record;
  }
  if (!slicer) {
    record["message"] = slicer_not_installed;
    return record;
  }
  // Held until the function returns, so the helper run below stays within the admitted job.
  auto job = begin_local_job(host.state, std::string(configuration_job));
  const auto root = data_folder(host);
  if (!root) return std::unexpected(root.error());
  // Without admission the helper must not be started; the catalog file in the data folder answers
  // instead, if it can be read.
  if (!job) {
    const auto cached = read_json_file(*root / catalog_file);
    if (!cached) {
      record["message"] = catalog_deferred;
      return record;
    }
    record["printers"] = *cached;
    record["slicerReady"] = true;
    return record;
  }
  const auto answer =
      run_mesh_helper(helper, *root, {{"action", "catalog"}, {"slicer", path_text(*slicer)}});
  if (!answer) {
    record["message"] = answer.error().text;
    return record;
  }
  const auto printers = answer->is_object() ? answer->find("printers") : answer->end();
  // Without a `printers` member this becomes null, replacing the empty array set above.
  record["printers"] = printers != answer->end() ? *printers : nlohmann::json();
  record["slicerReady"] = true;
  return record;
}

Result<nlohmann::ordered_json> printer_capabilities(const PrintCall& call) {
  const auto& scope = call.request.scope;
  auto& state = *call.host.state;
  if (auto page = require_app_main_page(call.caller); !page) return std::unexpected(page.error());
  if (auto valid = validate_scope(scope, false); !valid) return std::unexpected(valid.error());
  // Without a verification address no probe runs, and the call relies on a binding made earlier.
  if (call.request.verificationUrl)
    if (auto confirmed = confirm_with_box(call, *call.request.verificationUrl); !confirmed)
      return std::unexpected(confirmed.error());
  if (auto bound = require_bound_scope(state, call.caller, scope, false); !bound)
    return std::unexpected(bound.error());
  auto record = load_catalog(call.host);
  if (!record) return record;
  // The helper may have run long enough for the account to change.
  if (auto bound = require_bound_scope(state, call.caller, scope, false); !bound)
    return std::unexpected(bound.error());
  return record;
}

}  // namespace corvane::printer3d
