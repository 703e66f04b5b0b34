/* The service description that the host serves on GET: the merged WSDL of
 * the light service at <service path>?wsdl, and the schema it imports at
 * ilm.xsd beside the service path (or <service path>?xsd). */
#pragma once

#include <optional>
#include <string>

namespace wsd {

struct WsdlDocuments {
  std::string wsdl;
  std::string xsd;
};

// The build tree's WSDL while it exists, else the installed one.
std::string default_wsdl_path ();

// Reads `wsdl_path` and the ilm.xsd beside it.
std::optional<WsdlDocuments> load_wsdl_documents (const std::string &wsdl_path, std::string &error);

// The WSDL with every port's address set to `endpoint`.
std::string wsdl_for_endpoint (const std::string &wsdl, const std::string &endpoint);

}  // namespace wsd
