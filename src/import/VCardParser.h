#pragma once

/* A streaming parser of vCard content lines (versions 2.1 and 3.0) with a callback interface:
 * feed it bytes in pieces of any size; for every line it reports the property name with its
 * parameters, then the value with the transfer encoding (quoted-printable, Base64) undone.
 * Lines end with LF, CR LF or a lone CR. A parameter value in double quotes may hold ":", ";"
 * and ","; the quotes are not reported.
 * It knows nothing of cards or character sets. Truth values are -1 (true) and 0 (false). */

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VCardParser VCardParser;

/* One parameter; value is null for a parameter written without "=". The array handed to the
 * property callback ends with an entry whose name is null. */
typedef struct VCardParam {
    const char *name;
    const char *value;
} VCardParam;

/* The pointers handed to a callback stay valid only until it returns. */
typedef void (*VCardPropertyHandler)(void *userData, const char *name, const VCardParam *params);
/* Called with the whole decoded value (when not empty), then once with (null, 0) to mark its end.
 * A value that cannot be decoded (broken Base64) is reported as (null, -1) instead, and nothing
 * else follows for that line: the caller should drop the property. */
typedef void (*VCardValueHandler)(void *userData, const char *data, int length);

/* Null when memory is exhausted. Free with vcardParserFree. */
VCardParser *vcardParserCreate(void);
void vcardParserFree(VCardParser *parser);
void vcardParserReset(VCardParser *parser);
void vcardParserSetUserData(VCardParser *parser, void *userData);
void *vcardParserGetUserData(VCardParser *parser);
void vcardParserSetPropertyHandler(VCardParser *parser, VCardPropertyHandler handler);
void vcardParserSetValueHandler(VCardParser *parser, VCardValueHandler handler);

/* How a folded line is joined to the previous one: -1 (vCard 2.1) puts one space in place of the
 * line break and the first blank (none where the fold cuts a UTF-8 character in two); 0 (vCard
 * 3.0, RFC 2425) removes both. Takes effect from the
 * next line end on, so a callback may switch it when it sees the card's VERSION. */
void vcardParserSetFoldKeepsBlank(VCardParser *parser, int keep);

/* Processes length bytes; with final non-zero also ends the last line. A line whose buffer
 * would pass what an int counts stops the parser as running out of memory does. A line that cannot be
 * read (":" right after ";", an empty parameter value, broken Base64) is skipped and counted,
 * and parsing goes on with the next line. Returns 0 only when memory ran out (stop and free the
 * parser then), -1 otherwise. */
int vcardParserFeed(VCardParser *parser, const char *data, int length, int final);

/* The input offset (counted over all feeds) of the first byte of the line being read; in a
 * property callback, the start of that property's line. */
long long vcardParserLineOffset(VCardParser *parser);

/* Lines skipped as unreadable since the parser was created. */
int vcardParserLineErrors(VCardParser *parser);

const char *vcardParserVersion(void);

#ifdef __cplusplus
}
#endif
