/* The SOAP 1.2 bindings of the light service: the four bindings of ilm.h
 * under names of their own. soapcpp2 -2 on this file writes their WSDL, which
 * the build merges beside the SOAP 1.1 bindings; nothing else it generates is
 * used (the handlers, records and serialisers are ilm.h's). */

#import "ilm.h"

//gsoap ilm1 service name: LightSoap12Binding
//gsoap ilm2 service name: IntensitySoap12Binding
//gsoap ilm3 service name: AngleOfIlluminationSoap12Binding
//gsoap ilm4 service name: DayNightSoap12Binding
