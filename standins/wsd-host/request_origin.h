/* Where a request came from, for the answer path: whether it came over TLS,
 * and the client's address. */
#pragma once

#include <string>

namespace wsd {

struct RequestOrigin {
  bool tls = false;
  std::string peer_address;
};

}  // namespace wsd
