// Where a window's page may go, and the password challenges of the servers
// it loads from.
#include "challenged_document.hpp"
#include "gtk_web_view.hpp"

namespace corvane::platform::linux_desktop {
namespace {

// The name a challenge of `scheme` begins with; nothing for what is no
// server's password challenge (certificates, PINs, proxies' own).
const char* challenge_scheme(WebKitAuthenticationScheme scheme) {
  switch (scheme) {
    case WEBKIT_AUTHENTICATION_SCHEME_HTTP_BASIC:
      return "Basic";
    case WEBKIT_AUTHENTICATION_SCHEME_HTTP_DIGEST:
      return "Digest";
    case WEBKIT_AUTHENTICATION_SCHEME_NTLM:
      return "NTLM";
    case WEBKIT_AUTHENTICATION_SCHEME_NEGOTIATE:
      return "Negotiate";
    default:
      return nullptr;
  }
}

}  // namespace

gboolean GtkWebView::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<GtkWebView*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION || !self->handlers_.navigation)
    return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (self->handlers_.navigation(uri ? uri : "")) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

gboolean GtkWebView::on_authenticate(WebKitWebView* view, WebKitAuthenticationRequest* request,
                                     gpointer data) {
  auto* self = static_cast<GtkWebView*>(data);
  const char* scheme = challenge_scheme(webkit_authentication_request_get_scheme(request));
  if (!self->handlers_.basic_auth || !scheme || webkit_authentication_request_is_for_proxy(request))
    return FALSE;
  WebViewHandlers::AuthRequest asked;
  asked.document_url = challenged_document(view);
  WebKitSecurityOrigin* origin = webkit_authentication_request_get_security_origin(request);
  const char* protocol = webkit_security_origin_get_protocol(origin);
  const char* host = webkit_security_origin_get_host(origin);
  const guint16 port = webkit_security_origin_get_port(origin);
  asked.request_url = std::string(protocol ? protocol : "") + "://" + (host ? host : "") +
                      (port != 0 ? ":" + std::to_string(port) : "") + "/";
  webkit_security_origin_unref(origin);
  const char* realm = webkit_authentication_request_get_realm(request);
  asked.challenge = std::string(scheme) + " realm=\"" + (realm ? realm : "") + "\"";
  const auto answer = self->handlers_.basic_auth(asked);
  if (const auto* given = std::get_if<WebViewHandlers::Credentials>(&answer)) {
    WebKitCredential* credential = webkit_credential_new(
        given->user.c_str(), given->password.c_str(), WEBKIT_CREDENTIAL_PERSISTENCE_NONE);
    webkit_authentication_request_authenticate(request, credential);
    webkit_credential_free(credential);
    return TRUE;
  }
  if (std::holds_alternative<WebViewHandlers::CancelAuth>(answer)) {
    webkit_authentication_request_cancel(request);
    return TRUE;
  }
  return FALSE;  // the web view's own handling
}

}  // namespace corvane::platform::linux_desktop
