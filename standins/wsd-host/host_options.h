/* The command line of wsd-host. */
#pragma once

#include <optional>
#include <string>

#include "access/access_control.h"
#include "http_server.h"
#include "malloc_arenas.h"

namespace wsd {

struct HostOptions {
  std::string module_path;
  std::string credentials_path;
  std::string policy_path;  // empty: the built-in policy
  std::string wsdl_path;
  std::string ready_file;
  bool log_to_stderr = false;
  bool tls_only = false;  // every registered service as if registered for TLS only
  int malloc_arenas = kDefaultMallocArenas;  // 0: glibc's own bound
  ServerSettings server;
  AccessSettings access;
};

enum class ParseResult { Run, Help, Error };

// On Error, `error` says what is wrong.
ParseResult parse_host_options (int argc, char **argv, HostOptions &options, std::string &error);
void print_host_usage (const char *program);

}  // namespace wsd
