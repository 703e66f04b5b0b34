/* The namespace table of the light service's messages, for host and client.
 *
 * soapcpp2's table lists the four binding prefixes (ilm1 ... ilm4) before
 * ilm, all with the same URI. gSOAP maps a received namespace URI to the
 * first table entry that has it, so every received element would be taken as
 * ilm1:..., and no ilm:... tag of the generated code would match. This table
 * is the generated one with ilm moved ahead of its aliases, and with the
 * camera clients' error namespace "ter" (the subcode ter:NotAuthorized of a
 * refused access), which no record of the schema uses, so soapcpp2 leaves
 * it out. */
#pragma once

struct Namespace;

namespace wsd {

// Built once from `generated` (the nsmap's table); lives for the process.
// A server answers in the version of each request; a client sends in the
// table's: SOAP 1.1, or SOAP 1.2 with `soap12`.
const struct Namespace *service_namespace_table (const struct Namespace *generated,
                                                 bool soap12 = false);

}  // namespace wsd
