/* Forgets the IR-cut backend, so that the next call probes again. For tests,
 * which need a fresh probe per case; the module itself never forgets. Not
 * exported from the module: callers link its objects. Must not race any
 * other IR-cut call. */
#pragma once

void reset_ir_cut_backend (void);
