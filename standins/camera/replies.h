/* Sending a service's answer, now or after a delay. The answer is built as a
 * reply message of our own rather than through the invocation's return
 * functions, so a service may answer with a type other than the one it
 * declares (GetZoomValue can be made to). */
#pragma once

#include <gio/gio.h>

#include <string>

#include "call_rules.h"

// Both take the invocation (and a floating body); delay_ms 0 answers now.
void send_reply(GDBusMethodInvocation *invocation, GVariant *body, unsigned delay_ms);
void send_error(GDBusMethodInvocation *invocation, const std::string &error_name,
                const std::string &message, unsigned delay_ms);

// Applies a failure rule: true when the call was answered with its error.
bool answer_failure(GDBusMethodInvocation *invocation, const CallDecision &decision);
