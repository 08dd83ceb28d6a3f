/*
 * Serves the page's files to WebKit under a custom URI scheme. register_page_scheme installs
 * on_request as the handler and marks the scheme secure and CORS-enabled. Each request is then
 * answered at once from the AssetServer, with its status, content type and extra headers.
 */
#include "scheme.hpp"

#include <libsoup/soup.h>

namespace shell::os {

namespace {

void on_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto* assets = static_cast<const AssetServer*>(data);
  const gchar* path = webkit_uri_scheme_request_get_path(request);
  // A request without a path is served as the root.
  ServedFile file = assets->serve(path ? path : "/");

  // g_bytes_new copies the body, so the response does not depend on file once this call returns.
  GBytes* bytes = g_bytes_new(file.body.data(), file.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(file.body.size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(file.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, file.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The content type goes into the HTTP headers as well as the response's own field.
  soup_message_headers_append(headers, "Content-Type", file.content_type.c_str());
  for (const auto& [name, value] : file.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  // Only this function's own references are dropped here, after the response has been handed to
  // WebKit.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

void register_page_scheme(WebKitWebContext* context, const AssetServer* assets, const std::string& scheme) {
  // WebKit's user data is a plain pointer; the handler only reads through it.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_request, const_cast<AssetServer*>(assets),
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // The scheme is registered as secure and CORS-enabled on this context's security manager.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace shell::os
