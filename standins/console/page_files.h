/* The page's own files, served from one directory: index.html at "/",
 * console.css, and the scripts under js/. Only plain names with those
 * endings are served, so no request reaches outside the directory. */
#pragma once

#include <libsoup/soup.h>

#include <string>

namespace console {

// Answers GET `path` from `dir` (404 for anything else), under the
// Content-Security-Policy `policy`.
void serve_page_file (SoupServerMessage *message, const std::string &dir, const char *path,
                      const std::string &policy);

// A policy that lets the page load only its own files and connect only to
// itself and to `service_origin` ("http://127.0.0.1:8080").
std::string page_policy (const std::string &service_origin);

// The content type of a servable path, or null when it is not one.
const char *page_file_type (const std::string &path);

}  // namespace console
