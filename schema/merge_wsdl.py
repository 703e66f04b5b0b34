#!/usr/bin/python3
"""Merges the per-binding WSDL files that soapcpp2 writes into one ilm.wsdl
with every operation (four port types and bindings, one service with four
ports), and writes beside it the ilm.xsd it imports.

soapcpp2's files import the WS-Security schemas by their namespace URIs (which
a client would try to fetch) and declare the Security header and fault
messages against elements they do not define; the merged description keeps
only the light service's own schema, messages, port types and bindings.

Usage: merge_wsdl.py --xsd GEN/ilm.xsd --out-dir DIR --expect-operations N
                     GEN/LightBinding.wsdl ...
"""
import argparse
import sys

from lxml import etree

WSDL = "http://schemas.xmlsoap.org/wsdl/"
WSDL_SOAP = "http://schemas.xmlsoap.org/wsdl/soap/"
XSD = "http://www.w3.org/2001/XMLSchema"
# Where a client reaches the service; the host rewrites it when it serves
# the WSDL.
DEFAULT_LOCATION = "http://127.0.0.1:8080/onvif/services"
KEPT_PREFIXES = ["tns", "ilm", "xsd", "SOAP"]


PARSER = etree.XMLParser(remove_blank_text=True, remove_comments=True)


def wsdl(tag):
    return "{%s}%s" % (WSDL, tag)


def clean_schema(path):
    tree = etree.parse(path, PARSER)
    schema = tree.getroot()
    for imported in schema.findall("{%s}import" % XSD):
        schema.remove(imported)
    etree.cleanup_namespaces(schema, keep_ns_prefixes=["xsd", "ilm"])
    return schema


def merge(wsdl_paths, namespace):
    root = etree.Element(
        wsdl("definitions"),
        nsmap={None: WSDL, "tns": namespace, "ilm": namespace, "xsd": XSD, "SOAP": WSDL_SOAP},
    )
    root.set("name", "LightService")
    root.set("targetNamespace", namespace)

    types = etree.SubElement(root, wsdl("types"))
    wrapper = etree.SubElement(types, "{%s}schema" % XSD)
    etree.SubElement(
        wrapper, "{%s}import" % XSD, namespace=namespace, schemaLocation="ilm.xsd"
    )

    messages, port_types, bindings, ports = [], [], [], []
    seen_messages = set()
    for path in wsdl_paths:
        source = etree.parse(path, PARSER).getroot()
        for message in source.findall(wsdl("message")):
            name = message.get("name")
            # The header and fault messages name elements no schema here
            # defines, and no operation uses them.
            if name.endswith("Header") or name.endswith("Fault") or name in seen_messages:
                continue
            seen_messages.add(name)
            messages.append(message)
        port_types += source.findall(wsdl("portType"))
        for binding in source.findall(wsdl("binding")):
            bindings.append(binding)
            ports.append(binding.get("name"))

    for element in messages + port_types + bindings:
        root.append(element)
    service = etree.SubElement(root, wsdl("service"), name="LightService")
    for binding_name in ports:
        port = etree.SubElement(service, wsdl("port"), name=binding_name,
                                binding="tns:" + binding_name)
        etree.SubElement(port, "{%s}address" % WSDL_SOAP, location=DEFAULT_LOCATION)

    for documentation in root.iter(wsdl("documentation")):
        documentation.getparent().remove(documentation)
    etree.cleanup_namespaces(root, keep_ns_prefixes=KEPT_PREFIXES)
    return root


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--xsd", required=True)
    parser.add_argument("--out-dir", required=True)
    parser.add_argument("--expect-operations", type=int, required=True)
    parser.add_argument("wsdl", nargs="+")
    args = parser.parse_args()

    schema = clean_schema(args.xsd)
    namespace = schema.get("targetNamespace")
    merged = merge(args.wsdl, namespace)

    operations = merged.findall("%s/%s" % (wsdl("portType"), wsdl("operation")))
    bound = merged.findall("%s/%s" % (wsdl("binding"), wsdl("operation")))
    if len(operations) != args.expect_operations or len(bound) != args.expect_operations:
        sys.exit("merge_wsdl: %d operations in the port types and %d bound, expected %d"
                 % (len(operations), len(bound), args.expect_operations))
    for operation in operations:
        for direction in ("input", "output"):
            message = operation.find(wsdl(direction)).get("message").split(":")[-1]
            if message not in {m.get("name") for m in merged.findall(wsdl("message"))}:
                sys.exit("merge_wsdl: operation %s uses undefined message %s"
                         % (operation.get("name"), message))

    etree.indent(schema)
    etree.indent(merged)
    etree.ElementTree(schema).write("%s/ilm.xsd" % args.out_dir, xml_declaration=True,
                                    encoding="UTF-8", pretty_print=True)
    etree.ElementTree(merged).write("%s/ilm.wsdl" % args.out_dir, xml_declaration=True,
                                    encoding="UTF-8", pretty_print=True)


if __name__ == "__main__":
    main()
