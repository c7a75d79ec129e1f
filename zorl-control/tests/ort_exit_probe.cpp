// Loads the policy named by its argument a few times, steps each once and
// exits with one model still open in `main`: the exit tests watch it end
// cleanly while the runtime's own thread is alive.
#include <cstdio>
#include <vector>

#include "zorl_control/policy/policy_model.hpp"

int main(int argc, char** argv) {
  using namespace zorl_control::policy;
  if (argc != 2) {
    std::fputs("usage: ort_exit_probe <model.onnx>\n", stderr);
    return 2;
  }
  std::vector<LoadedModel> models;
  for (int i = 0; i < 4; ++i) {
    auto model = load_model(argv[1], Observation{});
    if (!model) {
      std::fprintf(stderr, "%s\n", model.error().text().c_str());
      return 1;
    }
    if (auto step = model->step(Observation{}); !step) {
      std::fprintf(stderr, "%s\n", step.error().text().c_str());
      return 1;
    }
    models.push_back(std::move(*model));
    // Every second one closes before the end, as a mode switch does.
    if (i % 2 == 1) models.erase(models.begin());
  }
  std::puts("stepped");
  return 0;
}
