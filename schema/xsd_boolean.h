/* xsd:boolean as the records hold it: 32 bits, with the int's whole range.
 *
 * A flag read from the platform is answered as it is read, and the platform
 * counts any non-zero flag as true, so the records must be able to hold 2 or
 * -1 as well as 0 and 1: an enum without a fixed underlying type cannot.
 * soapcpp2 writes no fixed type of 32 bits, so ilm.h declares the enum
 * volatile (not written by soapcpp2) and its generated header includes this
 * one. The serialiser writes any non-zero value as "true". */
#pragma once

#include <cstdint>

enum xsd__boolean : int32_t { false_, true_ };
