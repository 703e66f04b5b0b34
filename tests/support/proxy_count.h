/* Counts the GDBusProxy instances alive in this process, so that a test can
 * see a proxy that was made and never dropped.
 *
 * GLib's own count (g_type_get_instance_count under
 * GOBJECT_DEBUG=instance-count) exists only in GLib built with debugging,
 * which Debian's is not: there it always reads 0. So the count is kept here,
 * by wrapping the constructed and finalize functions of the GDBusProxy
 * class: every proxy passes through both, however it was made. */
#pragma once

/* Starts counting; call before the first proxy is made. Later calls do
 * nothing. */
void count_dbus_proxies ();

/* Proxies constructed and not finalized since counting started. */
int live_dbus_proxies ();
