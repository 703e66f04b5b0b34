#!/usr/bin/python3
"""Merges the per-binding WSDL files that soapcpp2 writes into one ilm.wsdl
with every operation (four port types; each bound for SOAP 1.1 and for SOAP
1.2; one service with a port per binding), and writes beside it the ilm.xsd
it imports.

soapcpp2's files import the WS-Security schemas by their namespace URIs (which
a client would try to fetch) and declare Security header and detail messages
that no operation uses; the merged description keeps only the light
service's own schema and the messages, port types and bindings of its
operations. soapcpp2 writes one binding per file and a SOAP version per run,
so the SOAP 1.2 bindings come from a second run (soapcpp2 -2 on
ilm_soap12.h), which also repeats the port types and messages: only its
bindings are taken.

Usage: merge_wsdl.py --xsd GEN/ilm.xsd --out-dir DIR --expect-operations N
                     --soap11 GEN/LightBinding.wsdl ...
                     --soap12 GEN12/LightSoap12Binding.wsdl ...
"""
import argparse
import sys

from lxml import etree

WSDL = "http://schemas.xmlsoap.org/wsdl/"
WSDL_SOAP11 = "http://schemas.xmlsoap.org/wsdl/soap/"
WSDL_SOAP12 = "http://schemas.xmlsoap.org/wsdl/soap12/"
XSD = "http://www.w3.org/2001/XMLSchema"
# Where a client reaches the service; the host rewrites it when it serves
# the WSDL.
DEFAULT_LOCATION = "http://127.0.0.1:8080/onvif/services"
KEPT_PREFIXES = ["tns", "ilm", "xsd", "SOAP", "SOAP12"]
# What a client needs to know that the bindings do not say (soapcpp2's own
# documentation elements name the module's handlers, and are dropped). The
# access check and its schemes belong to the host: the service names only
# the actions it asks about.
SERVICE_DOCUMENTATION = (
    "The light service: its operations are on four port types, each bound for SOAP 1.1 "
    "(%s) and for SOAP 1.2 (%s), with a port of the binding's name each, all at one "
    "address; bind the four ports of one SOAP version to reach every operation. Before "
    "an operation does anything, the service asks the host that serves it whether the "
    "request may perform the action named ilm: and the operation's name (for example "
    "ilm:SetManualIntensity); a refusal is the host's fault \"Sender not authorized\". "
    "How a request shows who sent it, and who may do what, is the host's to say.")


PARSER = etree.XMLParser(remove_blank_text=True, remove_comments=True)


def wsdl(tag):
    return "{%s}%s" % (WSDL, tag)


def local(qname):
    return qname.split(":")[-1]


def clean_schema(path):
    tree = etree.parse(path, PARSER)
    schema = tree.getroot()
    for imported in schema.findall("{%s}import" % XSD):
        schema.remove(imported)
    etree.cleanup_namespaces(schema, keep_ns_prefixes=["xsd", "ilm"])
    return schema


def soap_version(binding):
    """The namespace of the binding's SOAP:binding, which names its SOAP version."""
    for child in binding:
        if etree.QName(child).localname == "binding":
            return etree.QName(child).namespace
    sys.exit("merge_wsdl: binding %s has no SOAP binding element" % binding.get("name"))


def used_messages(port_types):
    names = set()
    for port_type in port_types:
        for operation in port_type.findall(wsdl("operation")):
            for use in operation:
                if use.get("message"):
                    names.add(local(use.get("message")))
    return names


def merge(soap11_paths, soap12_paths, namespace):
    root = etree.Element(
        wsdl("definitions"),
        nsmap={None: WSDL, "tns": namespace, "ilm": namespace, "xsd": XSD,
               "SOAP": WSDL_SOAP11, "SOAP12": WSDL_SOAP12},
    )
    root.set("name", "LightService")
    root.set("targetNamespace", namespace)

    types = etree.SubElement(root, wsdl("types"))
    wrapper = etree.SubElement(types, "{%s}schema" % XSD)
    etree.SubElement(
        wrapper, "{%s}import" % XSD, namespace=namespace, schemaLocation="ilm.xsd"
    )

    messages, port_types, bindings = {}, [], []
    for path in soap11_paths:
        source = etree.parse(path, PARSER).getroot()
        for message in source.findall(wsdl("message")):
            messages.setdefault(message.get("name"), message)
        port_types += source.findall(wsdl("portType"))
        bindings += source.findall(wsdl("binding"))
    for path in soap12_paths:
        bindings += etree.parse(path, PARSER).getroot().findall(wsdl("binding"))

    wanted = used_messages(port_types)
    for name, message in messages.items():
        if name in wanted:
            root.append(message)
    for element in port_types + bindings:
        root.append(element)
    service = etree.SubElement(root, wsdl("service"), name="LightService")
    for binding in bindings:
        port = etree.SubElement(service, wsdl("port"), name=binding.get("name"),
                                binding="tns:" + binding.get("name"))
        etree.SubElement(port, "{%s}address" % soap_version(binding), location=DEFAULT_LOCATION)

    for documentation in list(root.iter(wsdl("documentation"))):
        documentation.getparent().remove(documentation)
    documentation = etree.Element(wsdl("documentation"))
    documentation.text = SERVICE_DOCUMENTATION % tuple(
        ", ".join(b.get("name") for b in bindings if soap_version(b) == version)
        for version in (WSDL_SOAP11, WSDL_SOAP12))
    service.insert(0, documentation)
    etree.cleanup_namespaces(root, top_nsmap={"SOAP": WSDL_SOAP11, "SOAP12": WSDL_SOAP12},
                             keep_ns_prefixes=KEPT_PREFIXES)
    return root


def check(merged, schema, expected_operations):
    """Every problem of the merged description, as text; none when it is whole."""
    problems = []
    operations = merged.findall("%s/%s" % (wsdl("portType"), wsdl("operation")))
    if len(operations) != expected_operations:
        problems.append("%d operations in the port types, expected %d"
                        % (len(operations), expected_operations))
    port_types = {p.get("name"): p for p in merged.findall(wsdl("portType"))}
    versions = {}
    for binding in merged.findall(wsdl("binding")):
        version = soap_version(binding)
        versions.setdefault(version, 0)
        port_type = port_types.get(local(binding.get("type")))
        if port_type is None:
            problems.append("binding %s has no port type %s" % (binding.get("name"), binding.get("type")))
            continue
        declared = {o.get("name"): sorted(f.get("name") for f in o.findall(wsdl("fault")))
                    for o in port_type.findall(wsdl("operation"))}
        for operation in binding.findall(wsdl("operation")):
            versions[version] += 1
            faults = sorted(f.get("name") for f in operation.findall(wsdl("fault")))
            if declared.get(operation.get("name")) != faults:
                problems.append("binding %s binds %s with faults %s, its port type declares %s"
                                % (binding.get("name"), operation.get("name"), faults,
                                   declared.get(operation.get("name"))))
    for version in (WSDL_SOAP11, WSDL_SOAP12):
        if versions.get(version) != expected_operations:
            problems.append("%d operations bound for %s, expected %d"
                            % (versions.get(version, 0), version, expected_operations))

    elements = {e.get("name") for e in schema.findall("{%s}element" % XSD)}
    messages = {m.get("name"): m for m in merged.findall(wsdl("message"))}
    for operation in operations:
        for use in operation:
            name = local(use.get("message"))
            if name not in messages:
                problems.append("operation %s uses undefined message %s"
                                % (operation.get("name"), name))
                continue
            for part in messages[name].findall(wsdl("part")):
                if local(part.get("element")) not in elements:
                    problems.append("message %s names element %s, which ilm.xsd does not declare"
                                    % (name, part.get("element")))
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--xsd", required=True)
    parser.add_argument("--out-dir", required=True)
    parser.add_argument("--expect-operations", type=int, required=True)
    parser.add_argument("--soap11", nargs="+", required=True,
                        help="soapcpp2's WSDL files of the SOAP 1.1 bindings")
    parser.add_argument("--soap12", nargs="+", required=True,
                        help="soapcpp2 -2's WSDL files of the SOAP 1.2 bindings")
    args = parser.parse_args()

    schema = clean_schema(args.xsd)
    namespace = schema.get("targetNamespace")
    merged = merge(args.soap11, args.soap12, namespace)
    problems = check(merged, schema, args.expect_operations)
    if problems:
        sys.exit("merge_wsdl: the merged WSDL is not whole:\n  " + "\n  ".join(problems))

    etree.indent(schema)
    etree.indent(merged)
    etree.ElementTree(schema).write("%s/ilm.xsd" % args.out_dir, xml_declaration=True,
                                    encoding="UTF-8", pretty_print=True)
    etree.ElementTree(merged).write("%s/ilm.wsdl" % args.out_dir, xml_declaration=True,
                                    encoding="UTF-8", pretty_print=True)


if __name__ == "__main__":
    main()
