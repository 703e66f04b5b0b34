/* Loading the WSDL and schema files, and pointing the WSDL's ports at the
 * address the client reached. */
#include "wsdl_documents.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace wsd {

// Both places are relative to the running executable, so that an installed
// host never takes the build tree's WSDL for its own, and the binary holds
// no path of the machine that built it.
std::string
default_wsdl_path ()
{
  char self[PATH_MAX];
  ssize_t length = readlink ("/proc/self/exe", self, sizeof self - 1);
  std::string directory = ".";
  if (length > 0) {
    directory.assign (self, length);
    directory.erase (directory.rfind ('/'));
  }
  std::string installed = directory + "/" WSD_HOST_INSTALLED_WSDL;
  std::string built = directory + "/" WSD_HOST_BUILD_WSDL;
  struct stat info;
  if (stat (installed.c_str (), &info) != 0 && stat (built.c_str (), &info) == 0)
    return built;
  return installed;
}

// Reads the WSDL and its schema whole into memory, then makes a copy of the WSDL text for a given
// endpoint. The rewriting is a plain text search, not XML parsing, so it depends on the exact
// spelling of the marker.
static std::optional<std::string>
read_file (const std::string &path)
{
  std::ifstream file (path, std::ios::binary);
  if (!file)
    return std::nullopt;
  std::stringstream text;
  text << file.rdbuf ();
  return text.str ();
}

std::optional<WsdlDocuments>
load_wsdl_documents (const std::string &wsdl_path, std::string &error)
{
  std::string directory = ".";
  size_t slash = wsdl_path.rfind ('/');
  if (slash != std::string::npos)
    directory = wsdl_path.substr (0, slash);
  // "/srv/a.wsdl" gives "/srv/ilm.xsd"; a bare "a.wsdl" gives "./ilm.xsd".
  std::string xsd_path = directory + "/ilm.xsd";
  std::optional<std::string> wsdl = read_file (wsdl_path);
  std::optional<std::string> xsd = read_file (xsd_path);
  if (!wsdl || !xsd) {
    // When both files are unreadable, the WSDL is the one named.
    error = "cannot read " + (wsdl ? xsd_path : wsdl_path) +
            ": build the target ilm_wsdl, or give the merged WSDL with --wsdl FILE "
            "(its ilm.xsd must lie beside it)";
    return std::nullopt;
  }
  if (wsdl->find ("<definitions") == std::string::npos) {
    error = wsdl_path + " is not a WSDL document";
    return std::nullopt;
  }
  return WsdlDocuments { *wsdl, *xsd };
}

std::string
wsdl_for_endpoint (const std::string &wsdl, const std::string &endpoint)
{
  static const std::string marker = "address location=\"";
  std::string out;
  size_t pos = 0;
  for (;;) {
    size_t found = wsdl.find (marker, pos);
    if (found == std::string::npos)
      break;
    size_t value = found + marker.size ();
    size_t end = wsdl.find ('"', value);
    if (end == std::string::npos)
      break;
    out.append (wsdl, pos, value - pos);
    out.append (endpoint);
    // Resumes on the closing quote, so the next append copies it. In <address location="old"/>,
    // value is 19 and end is 22: characters 0 to 18 are copied, the endpoint replaces "old", and
    // copying continues from 22.
    pos = end;
  }
  out.append (wsdl, pos, std::string::npos);
  return out;
}

}  // namespace wsd
