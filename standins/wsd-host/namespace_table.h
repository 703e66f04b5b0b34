/* The namespace table for parsing the light service's messages.
 *
 * soapcpp2's table lists the four binding prefixes (ilm1 ... ilm4) before
 * ilm, all with the same URI. gSOAP maps a received namespace URI to the
 * first table entry that has it, so every received element would be taken as
 * ilm1:..., and no ilm:... tag of the generated code would match. This table
 * is the generated one with ilm moved ahead of its aliases. */
#pragma once

struct Namespace;

namespace wsd {

// Built once from `generated` (the nsmap's table); lives for the process.
const struct Namespace *service_namespace_table (const struct Namespace *generated);

}  // namespace wsd
