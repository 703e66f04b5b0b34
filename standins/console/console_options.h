/* The command line of ilm-console. */
#pragma once

#include <string>

namespace console {

struct ConsoleOptions {
  int port = 0;                  // 0: any free port on loopback
  std::string credentials_path;  // the host's users file
  std::string endpoint;          // the SOAP endpoint the page calls
  std::string page_dir;          // index.html, console.css, js/
  std::string ready_file;        // receives the console's address once it listens
  int max_feeds = 8;             // live feeds open at once
  int max_feeds_per_user = 2;    // of those, for one user
  int poll_ms = 150;             // how often the stand-ins are read while a feed is open
};

enum class ParseResult { Run, Help, Error };

ParseResult parse_console_options (int argc, char **argv, ConsoleOptions &options,
                                   std::string &error);
void print_console_usage (const char *program);

}  // namespace console
