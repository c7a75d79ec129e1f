#include "corvane/fabrisk/service.hpp"

#include <pthread.h>

#include <array>
#include <stdexcept>
#include <thread>

#include "corvane/fabrisk/main_page.hpp"
#include "corvane/fabrisk/session.hpp"
#include "corvane/hex.hpp"
#include "corvane/json_text.hpp"
#include "corvane/platform/origin.hpp"
#include "corvane/random.hpp"

namespace corvane::fabrisk {
namespace {

// A fresh password per role: 32 random bytes as 64 lower-case hex digits.
RolePasswords make_role_passwords() {
  RolePasswords passwords;
  for (const char* role : {"workspace", "ssh", "ble"}) {
    std::array<std::uint8_t, 32> bytes{};
    // The generator only fails when the system has none to give: that ends
    // the launch abnormally rather than starting a service without secrets.
    if (auto filled = random_bytes(bytes); !filled) throw std::runtime_error(filled.error().text);
    passwords[role] = lower_hex(bytes);
  }
  return passwords;
}

platform::ProcessSpec service_process(const std::filesystem::path& install_dir,
                                      const std::string& account) {
  const auto folder = install_dir / "fabrisk-runtime" / "fabrisk-service";
  platform::ProcessSpec spec;
  spec.program = folder / "fabrisk-service.exe";
  spec.args = {"--port",
               "0",
               "--parent-origin",
               std::string(platform::local_origin),
               "--archive-account",
               account,
               "--stop-on-stdin-close"};
  spec.working_dir = folder;
  spec.input = platform::StreamUse::piped;
  spec.output = platform::StreamUse::piped;
  return spec;
}

Result<void> write_handshake(RunningService& fresh, const RolePasswords& passwords) {
  if (!fresh.input) return corvane::fail(handshake_failed);
  nlohmann::json line(nlohmann::json::value_t::object);
  for (const auto& [role, password] : passwords) line[role] = password;
  const auto text = json_text(line);
  if (!text || !fresh.input->write(*text + "\n")) return corvane::fail(handshake_failed);
  return {};
}

// With the service lock held: reuse, or replace and start.
Result<SessionJson> launch_locked(platform::Processes& processes,
                                  const std::filesystem::path& install_dir,
                                  const std::string& account,
                                  std::optional<RunningService>& recorded,
                                  Guarded<Session>& session, std::uint64_t generation,
                                  const Limits& limits) {
  if (!is_current_generation(session, generation)) return corvane::fail(launch_cancelled);
  if (recorded) {
    if (recorded->generation == generation) {
      if (const auto ended = recorded->child->has_ended(); ended && !*ended)
        return recorded->session_json;
    }
    RunningService old = std::move(*recorded);
    recorded.reset();
    stop_service(std::move(old), limits);
  }
  if (!is_current_generation(session, generation)) return corvane::fail(launch_cancelled);

  auto started = processes.start(service_process(install_dir, account));
  if (!started) return corvane::fail(cannot_start);
  RunningService fresh;
  fresh.child = std::move(*started);
  fresh.input = fresh.child->take_input();
  fresh.generation = generation;
  auto passwords = make_role_passwords();
  if (auto written = write_handshake(fresh, passwords); !written) {
    stop_service(std::move(fresh), limits);
    return std::unexpected(written.error());
  }

  auto [sender, receiver] = one_shot<Result<ServiceReady>>();
  // Without an output to read the reader is never started; its channel then
  // tells the wait that it ended without a result.
  if (auto output = fresh.child->take_output()) {
    fresh.reader =
        std::jthread(stdout_reader, std::move(output), std::move(passwords), std::move(sender));
    pthread_setname_np(fresh.reader.native_handle(), "fabrisk-reader");
  } else [[maybe_unused]]
    const auto dropped = std::move(sender);

  auto ready = await_ready(receiver, session, generation, limits);
  if (!ready) {
    stop_service(std::move(fresh), limits);
    return std::unexpected(ready.error());
  }
  fresh.session_json = SessionJson{ready->url, account, ready->workspace_realm};
  fresh.ports = std::move(ready->ports);
  recorded = std::move(fresh);
  return recorded->session_json;
}

}  // namespace

nlohmann::ordered_json SessionJson::json() const {
  return {{"url", url}, {"account", account}, {"generation", generation}};
}

Result<ServiceReady> await_ready(OneShotReceiver<Result<ServiceReady>>& reader,
                                 Guarded<Session>& session, std::uint64_t generation,
                                 const Limits& limits) {
  const auto deadline = std::chrono::steady_clock::now() + limits.ready_wait;
  while (true) {
    if (!is_current_generation(session, generation)) return corvane::fail(launch_cancelled);
    if (std::chrono::steady_clock::now() >= deadline) return corvane::fail(ready_timeout);
    switch (reader.wait_for(limits.ready_poll)) {
      case Arrival::nothing_yet:
        continue;
      case Arrival::sender_gone:
        return corvane::fail(service_exited);
      case Arrival::value:
        if (!is_current_generation(session, generation)) return corvane::fail(launch_cancelled);
        return reader.take();
    }
  }
}

Result<SessionJson> launch_service(platform::Processes& processes,
                                   const std::filesystem::path& install_dir,
                                   const std::string& account,
                                   Guarded<std::optional<RunningService>>& service,
                                   Guarded<Session>& session, std::uint64_t generation,
                                   const Limits& limits) {
  if (!service_exe_path_exists(install_dir)) return corvane::fail(not_shipped);
  auto answer = service.with([&](std::optional<RunningService>& recorded) {
    return launch_locked(processes, install_dir, account, recorded, session, generation, limits);
  });
  if (!answer) return corvane::fail(state_unavailable);
  return std::move(*answer);
}

}  // namespace corvane::fabrisk
