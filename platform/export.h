/* Marks the operation handlers, the only symbols the module exports. The
 * module is built with hidden visibility; everything else stays inside it. */
#pragma once

#define ILM_EXPORT extern "C" __attribute__ ((visibility ("default")))
