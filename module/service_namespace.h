/* The light service's XML namespace, as the service schema (schema/ilm.h)
 * declares it for the prefix "ilm". */
#pragma once

#define ILM_NAMESPACE_PREFIX "ilm"
#define ILM_NAMESPACE_URI "http://www.example.com/pelzo/ws/light"
