"""Every answer the end-to-end tests get is checked against the schema that
the host serves: a SOAP envelope whose Body holds one element, either a
global element of ilm.xsd that validates, or a Fault whose detail elements
(if any) are global elements of ilm.xsd that validate.

The schema is read from the file the host serves (the ilm.xsd beside the
host's --wsdl, by default the build's), not fetched: a fetch would take one
of the host's connections, which tests of the connection bounds count.
test_host's Description checks that the host serves that file as it is.

e2e_stack checks the answers of post(), ResponseReader and every zeep
client through these functions; a test that needs a description's fault
declarations uses declared_fault()."""
import os

from lxml import etree

NS = "http://www.example.com/pelzo/ws/light"
SOAP11 = "http://schemas.xmlsoap.org/soap/envelope/"
SOAP12 = "http://www.w3.org/2003/05/soap-envelope"

_schemas = {}


class InvalidAnswer(AssertionError):
    pass


def built_schema_path():
    """The ilm.xsd that a host serves unless it is given --wsdl."""
    build_dir = os.environ.get("ILM_E2E_BUILD_DIR")
    if not build_dir:
        raise RuntimeError("ILM_E2E_BUILD_DIR is not set: run the end-to-end tests through ctest")
    return os.path.join(build_dir, "schema", "wsdl", "ilm.xsd")


def schema_path_of(host):
    """The ilm.xsd that host (an e2e_stack.Host, or None) serves."""
    command = list(getattr(host, "command", ()))
    if "--wsdl" in command:
        return os.path.join(os.path.dirname(command[command.index("--wsdl") + 1]), "ilm.xsd")
    return built_schema_path()


def schema_of(host):
    """The served schema of host, as an lxml XMLSchema, read once per file."""
    path = schema_path_of(host)
    if path not in _schemas:
        _schemas[path] = etree.XMLSchema(etree.parse(path))
    return _schemas[path]


def _validate(schema, element, what):
    if not schema.validate(element):
        raise InvalidAnswer(f"{what} <{etree.QName(element).localname}> does not validate against "
                            f"the served ilm.xsd: {schema.error_log.last_error}\n"
                            + etree.tostring(element, encoding="unicode"))


def check_envelope(schema, envelope):
    """Raises InvalidAnswer unless the envelope (an lxml element) is an answer
    that the schema allows; returns the Body's one child."""
    version = etree.QName(envelope).namespace
    if version not in (SOAP11, SOAP12) or etree.QName(envelope).localname != "Envelope":
        raise InvalidAnswer(f"the answer is not a SOAP envelope: <{envelope.tag}>")
    body = envelope.find(f"{{{version}}}Body")
    children = [] if body is None else [c for c in body if isinstance(c.tag, str)]
    if len(children) != 1:
        raise InvalidAnswer(f"the answer's Body holds {len(children)} elements, not one")
    answer = children[0]
    if answer.tag == f"{{{version}}}Fault":
        detail = answer.find("detail" if version == SOAP11 else f"{{{version}}}Detail")
        for element in ([] if detail is None else detail):
            if isinstance(element.tag, str):
                _validate(schema, element, "the fault detail element")
    else:
        _validate(schema, answer, "the answer")
    return answer


def check_answer(host, text):
    """Checks the text of one HTTP answer from host (None: a host serving
    the build's schema)."""
    try:
        envelope = etree.fromstring(text.encode() if isinstance(text, str) else text)
    except etree.XMLSyntaxError as error:
        raise InvalidAnswer(f"the answer is not XML ({error}): {text[:200]!r}")
    return check_envelope(schema_of(host), envelope)


def zeep_checker(host):
    """A zeep plugin that checks every answer zeep receives, faults included,
    and notes the SOAP version of each."""
    import zeep

    class Checker(zeep.Plugin):
        """versions: the SOAP envelope namespaces of the answers seen."""

        def __init__(self):
            self.versions = set()

        def ingress(self, envelope, http_headers, operation):
            check_envelope(schema_of(host), envelope)
            self.versions.add(etree.QName(envelope).namespace)
            return envelope, http_headers

    return Checker()


def declared_fault(zeep_client, port, operation, fault):
    """(name, type, value): the fault that the description declares for
    operation on port whose element the fault's detail holds, the QName of
    that element's declared type, and the detail decoded into it by zeep (None
    for the empty detail types). Raises AssertionError when the detail does
    not hold exactly one element or the operation declares none for it."""
    elements = [] if fault.detail is None else [e for e in fault.detail if isinstance(e.tag, str)]
    if len(elements) != 1:
        raise AssertionError(f"the fault's detail holds {len(elements)} elements, not one")
    detail = elements[0]
    binding = zeep_client.wsdl.services["LightService"].ports[port].binding
    declared = binding.get(operation).faults
    for name, message in declared.items():
        (part,) = message.abstract.parts.values()
        if part.element.qname == etree.QName(detail):
            return (name, etree.QName(part.element.type.qname),
                    part.element.parse(detail, zeep_client.wsdl.types))
    raise AssertionError(f"{operation} on {port} declares no fault with element {detail.tag}; "
                         f"it declares {sorted(declared)}")
