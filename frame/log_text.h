/* Texts from a peer or a request, as they may go into a log line. */
#pragma once

/* A copy of `text` with every control character (and DEL) written as \n,
 * \r, \t or \xNN, so that no text can end a log line or start one of its
 * own; every other byte, UTF-8 included, as it is. NULL reads "(null)", as
 * printf would print it. Free with g_free. */
char *log_text (const char *text);
