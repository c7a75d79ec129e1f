#include "promptless_secret_service.hpp"

namespace corvane::platform::linux_desktop {
namespace {

struct PromptlessService {
  SecretService parent;
};
struct PromptlessServiceClass {
  SecretServiceClass parent_class;
};

// The service keeps an unanswered prompt open until told: tell it.
void dismiss(SecretPrompt* prompt) {
  GVariant* reply = g_dbus_proxy_call_sync(G_DBUS_PROXY(prompt), "Dismiss", nullptr,
                                           G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (reply) g_variant_unref(reply);
}

GVariant* refuse_prompt_sync(SecretService*, SecretPrompt* prompt, GCancellable*,
                             const GVariantType*, GError** error) {
  dismiss(prompt);
  g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, prompt_refused);
  return nullptr;
}

void refuse_prompt_async(SecretService* self, SecretPrompt* prompt, const GVariantType*,
                         GCancellable*, GAsyncReadyCallback callback, gpointer user_data) {
  dismiss(prompt);
  g_task_report_new_error(self, callback, user_data,
                          reinterpret_cast<gpointer>(&refuse_prompt_async), G_IO_ERROR,
                          G_IO_ERROR_PERMISSION_DENIED, "%s", prompt_refused);
}

GVariant* refused_prompt_finish(SecretService*, GAsyncResult* result, GError** error) {
  return static_cast<GVariant*>(g_task_propagate_pointer(G_TASK(result), error));
}

}  // namespace
}  // namespace corvane::platform::linux_desktop

using corvane::platform::linux_desktop::PromptlessService;
using corvane::platform::linux_desktop::PromptlessServiceClass;

G_DEFINE_TYPE(PromptlessService, corvane_promptless_service, SECRET_TYPE_SERVICE)

static void corvane_promptless_service_init(PromptlessService*) {}

static void corvane_promptless_service_class_init(PromptlessServiceClass* type) {
  namespace here = corvane::platform::linux_desktop;
  type->parent_class.prompt_sync = here::refuse_prompt_sync;
  type->parent_class.prompt_async = here::refuse_prompt_async;
  type->parent_class.prompt_finish = here::refused_prompt_finish;
}

namespace corvane::platform::linux_desktop {

SecretService* open_promptless_secret_service(GError** error) {
  return secret_service_open_sync(corvane_promptless_service_get_type(), nullptr,
                                  SECRET_SERVICE_NONE, nullptr, error);
}

}  // namespace corvane::platform::linux_desktop
