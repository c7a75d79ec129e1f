#pragma once
// The settings of the build: which outside services the program talks to,
// and the limits its subsystems keep. One record, filled with the release
// values; tests change single members (a loopback peer's address, shorter
// waits).

#include <chrono>
#include <string>

#include "corvane/http_client.hpp"

namespace corvane::host {

// How long the local workbench service gets: to announce itself (polling
// the session in steps of `ready_poll`), and to end once its input closed
// (looking every `stop_poll`).
struct WorkbenchLimits {
  std::chrono::milliseconds ready_wait{45'000};
  std::chrono::milliseconds ready_poll{125};
  std::chrono::milliseconds stop_grace{7'000};
  std::chrono::milliseconds stop_poll{50};
};

struct Settings {
  // The computer-control relay, through which the user's device is reached;
  // print preparation reaches the print box through it too.
  std::string relay_host = "relay.harrowin.com";
  // The account services (https origins without a trailing "/"): the OpenID
  // Connect sign-in service; the token service, which also serves the model
  // endpoint; the model hub's base, ending in "/prod-api".
  std::string sign_in_service_url = "https://id.harrowin.com";
  std::string token_service_url = "https://api.harrowin.com";
  std::string model_hub_url = "https://hub.harrowin.com/prod-api";
  // The prefix of the model service's API keys, the program's public client
  // id at the sign-in service, and how long the sign-in page may take to load.
  std::string model_key_prefix = "sk-";
  std::string sign_in_client_id = "pelicorndesktop2024ab";
  std::chrono::milliseconds sign_in_page_timeout{30'000};
  WorkbenchLimits workbench_limits{};
  // How connections to outside services are made; tests route them to
  // loopback peers.
  http::NetworkSeam network{};
};

}  // namespace corvane::host
