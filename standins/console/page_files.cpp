/* The page's files (page_files.h). */
#include "page_files.h"

#include <regex>

namespace console {

// The pattern has to match the whole path: "/js/feed.js" passes, while "/js/a/b.js", "/../x.js"
// and "/Index.html" give null. The results are literals and are not freed.
const char *
page_file_type (const std::string &path)
{
  static const std::regex kServable ("/(js/)?[a-z][a-z0-9_]*\\.(html|css|js)");
  std::smatch match;
  if (!std::regex_match (path, match, kServable))
    return nullptr;
  // Group 1 is the optional "js/", so the ending is group 2.
  std::string ending = match[2];
  if (ending == "html")
    return "text/html; charset=utf-8";
  if (ending == "css")
    return "text/css; charset=utf-8";
  return "text/javascript; charset=utf-8";
}

std::string
page_policy (const std::string &service_origin)
{
  // connect-src replaces default-src for connections, so 'self' has to be repeated there or the
  // page could not open its own feed.
  return "default-src 'self'; connect-src 'self' " + service_origin +
         "; img-src 'self' data:; frame-ancestors 'none'; form-action 'none'";
}

void
serve_page_file (SoupServerMessage *message, const std::string &dir, const char *request_path,
                 const std::string &policy)
{
  std::string path = g_str_equal (request_path, "/") ? "/index.html" : request_path;
  const char *type = page_file_type (path);
  char *contents = nullptr;
  gsize size = 0;
  // The type is tested first, so a path that is not servable is never opened.
  if (!type || !g_file_get_contents ((dir + path).c_str (), &contents, &size, nullptr)) {
    soup_server_message_set_status (message, SOUP_STATUS_NOT_FOUND, nullptr);
    return;
  }
  SoupMessageHeaders *headers = soup_server_message_get_response_headers (message);
  soup_message_headers_replace (headers, "Cache-Control", "no-store");
  soup_message_headers_replace (headers, "Content-Security-Policy", policy.c_str ());
  soup_server_message_set_status (message, SOUP_STATUS_OK, nullptr);
  // libsoup takes over the buffer and frees it; on the 404 path nothing was allocated.
  soup_server_message_set_response (message, type, SOUP_MEMORY_TAKE, contents, size);
}

}  // namespace console
