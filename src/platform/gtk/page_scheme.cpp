/*
 * Serves the pages of the app scheme from the application context. register_page_scheme installs
 * on_page_request as the scheme's handler, passing the context as raw callback data with no
 * destroy function, so the context must outlive the web context. It also marks the scheme secure
 * and display-isolated. Each request's full URI goes to serve_page, and the returned status,
 * content type, body and content-security policy become the WebKit response that finishes the
 * request.
 */
#include "platform/gtk/page_scheme.h"

#include <string>

#include "platform/glib_handles.h"
#include "platform/page_service.h"
#include "platform/trace.h"

namespace quillet::platform::gtk {

namespace {

void on_page_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto* ctx = static_cast<const context::AppContext*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  trace_mark("page request", path ? path : "");
  PageResponse page = serve_page(*ctx, webkit_uri_scheme_request_get_uri(request));

  gsize size = page.body.size();
  // page is destroyed when the handler returns, so the body is copied and the memory stream frees
  // the copy with g_free once WebKit has read it.
  gpointer bytes = g_memdup2(page.body.data(), size);
  const GObjectPtr<GInputStream> stream(
      g_memory_input_stream_new_from_data(bytes, static_cast<gssize>(size), g_free));
  const GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(page.status),
                                        page.status == 200 ? "OK" : "Not Found");
  webkit_uri_scheme_response_set_content_type(response.get(), page.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy", page.csp.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void register_page_scheme(WebKitWebContext* ctx, const context::AppContext& app_context) {
  const std::string scheme(kPageScheme);
  // GLib takes the callback data as a non-const gpointer, and on_page_request casts it back to
  // const. The null destroy notify means nothing is freed on unregistration.
  webkit_web_context_register_uri_scheme(ctx, scheme.c_str(), on_page_request,
                                         const_cast<context::AppContext*>(&app_context), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(ctx);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_display_isolated(security, scheme.c_str());
}

}  // namespace quillet::platform::gtk
