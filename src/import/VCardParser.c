#include "VCardParser.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>

enum {
    STATE_NAME = 0,
    STATE_BEFORE_PARAM = 1,
    STATE_PARAM_NAME = 2,
    STATE_BEFORE_PARAM_VALUE = 3,
    STATE_PARAM_VALUE = 4,
    STATE_VALUE = 5,
    /* the line could not be read: everything up to its end is dropped */
    STATE_SKIP_LINE = 6
};

enum {
    ENCODING_NONE = 0,
    ENCODING_QUOTED_PRINTABLE = 1,
    ENCODING_BASE64 = 2,
    ENCODING_8BIT = 3
};

/* Offsets into buffer while a line is read; value 0 means the parameter has no value (offset 0
 * always holds the first byte of the property name, so no value can start there). */
typedef struct ParamOffsets {
    int name;
    int value;
} ParamOffsets;

struct VCardParser {
    int atLineStart;
    int folding;
    char *buffer;
    int capacity;
    int length;
    unsigned int state;
    int skipBlanks;
    ParamOffsets *params;
    int paramCount;
    int escaped;
    int quoted; /* inside a double-quoted parameter value */
    int encoding;
    int qpPending;
    char pending[4];
    int pendingCount;
    void *userData;
    VCardPropertyHandler propertyHandler;
    VCardValueHandler valueHandler;

    int paramCapacity;
    VCardParam *delivered; /* the parameters as pointers, handed to the property callback */
    int deliveredCapacity;
    int foldKeepsBlank;
    int lineErrors;
    int memoryFailed;
    long long fed;        /* bytes taken by earlier feeds */
    long long lineOffset; /* where the current line began */
    int afterCr;          /* the previous byte was a carriage return */
};

static int isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

/* The line buffer could not grow: it is released and feeding stops. */
static int failMemory(VCardParser *p)
{
    free(p->buffer);
    p->buffer = NULL;
    p->capacity = 0;
    p->length = 0;
    p->memoryFailed = -1;
    return 0;
}

static int appendByte(VCardParser *p, char c)
{
    if (p->length >= p->capacity) {
        /* Small steps keep ordinary lines in one small buffer; long lines (photos) grow by half
         * so that a large value is not copied over and over. */
        int grow = p->capacity / 2 > 128 ? p->capacity / 2 : 128;
        char *bigger;
        if (grow > INT_MAX - p->length)
            grow = INT_MAX - p->length;
        /* a line that no int can count is refused like one that does not fit in memory */
        bigger = grow > 0 ? (char *)realloc(p->buffer, (size_t)p->length + (size_t)grow) : NULL;
        if (!bigger)
            return failMemory(p);
        p->buffer = bigger;
        p->capacity = p->length + grow;
    }
    p->buffer[p->length++] = c;
    return -1;
}

static int appendBytes(VCardParser *p, const char *bytes, int count)
{
    if (count > p->capacity - p->length) {
        int grow = p->capacity / 2 > 128 ? p->capacity / 2 : 128;
        int wanted;
        char *bigger;
        /* a line that no int can count is refused like one that does not fit in memory */
        if (count > INT_MAX - p->length)
            return failMemory(p);
        wanted = p->length + count;
        if (grow > INT_MAX - p->capacity)
            grow = INT_MAX - p->capacity;
        if (wanted < p->capacity + grow)
            wanted = p->capacity + grow;
        bigger = (char *)realloc(p->buffer, (size_t)wanted);
        if (!bigger)
            return failMemory(p);
        p->buffer = bigger;
        p->capacity = wanted;
    }
    memcpy(p->buffer + p->length, bytes, (size_t)count);
    p->length += count;
    return -1;
}

static int startParam(VCardParser *p)
{
    if (p->paramCount >= p->paramCapacity) {
        ParamOffsets *bigger = (ParamOffsets *)realloc(p->params, sizeof(ParamOffsets) * (size_t)(p->paramCount + 1));
        if (!bigger) {
            p->memoryFailed = -1;
            return 0;
        }
        p->params = bigger;
        p->paramCapacity = p->paramCount + 1;
    }
    p->params[p->paramCount].name = p->length;
    p->params[p->paramCount].value = 0;
    p->paramCount++;
    return -1;
}

void vcardParserReset(VCardParser *p)
{
    p->state = STATE_NAME;
    p->length = 0;
    if (p->capacity > 1024) {
        free(p->buffer);
        p->buffer = NULL;
        p->capacity = 0;
    }
    p->skipBlanks = -1;
    p->paramCount = 0;
    p->escaped = 0;
    p->quoted = 0;
    p->encoding = ENCODING_NONE;
    p->qpPending = 0;
    memset(p->pending, 0, sizeof(p->pending));
    p->pendingCount = 0;
}

VCardParser *vcardParserCreate(void)
{
    VCardParser *p = (VCardParser *)calloc(1, sizeof(VCardParser));
    if (!p)
        return NULL;
    p->atLineStart = -1;
    p->foldKeepsBlank = -1;
    vcardParserReset(p);
    return p;
}

void vcardParserFree(VCardParser *p)
{
    if (!p)
        return;
    free(p->buffer);
    free(p->params);
    free(p->delivered);
    free(p);
}

void vcardParserSetUserData(VCardParser *p, void *userData) { p->userData = userData; }
void *vcardParserGetUserData(VCardParser *p) { return p->userData; }
void vcardParserSetPropertyHandler(VCardParser *p, VCardPropertyHandler h) { p->propertyHandler = h; }
void vcardParserSetValueHandler(VCardParser *p, VCardValueHandler h) { p->valueHandler = h; }
void vcardParserSetFoldKeepsBlank(VCardParser *p, int keep) { p->foldKeepsBlank = keep ? -1 : 0; }
int vcardParserLineErrors(VCardParser *p) { return p->lineErrors; }

long long vcardParserLineOffset(VCardParser *p) { return p->lineOffset; }
const char *vcardParserVersion(void) { return "1.0"; }

static int equalsIgnoreCase(const char *a, const char *b)
{
    for (; *a && *b; ++a, ++b) {
        char ca = *a >= 'a' && *a <= 'z' ? (char)(*a - 32) : *a;
        char cb = *b >= 'a' && *b <= 'z' ? (char)(*b - 32) : *b;
        if (ca != cb)
            return 0;
    }
    return *a == *b ? -1 : 0;
}

static void takeEncodingWord(VCardParser *p, const char *word)
{
    if (!word)
        return;
    if (equalsIgnoreCase(word, "QUOTED-PRINTABLE"))
        p->encoding = ENCODING_QUOTED_PRINTABLE;
    else if (equalsIgnoreCase(word, "BASE64") || equalsIgnoreCase(word, "B"))
        p->encoding = ENCODING_BASE64;
    else if (equalsIgnoreCase(word, "8BIT"))
        p->encoding = ENCODING_8BIT;
}

/* On ":" after the name or a parameter: the value begins. */
static int deliverProperty(VCardParser *p)
{
    int i;
    if (!appendByte(p, '\0'))
        return 0;
    if (p->deliveredCapacity < p->paramCount + 1) {
        VCardParam *bigger = (VCardParam *)realloc(p->delivered, sizeof(VCardParam) * (size_t)(p->paramCount + 1));
        if (!bigger) {
            p->memoryFailed = -1;
            return 0;
        }
        p->delivered = bigger;
        p->deliveredCapacity = p->paramCount + 1;
    }
    for (i = 0; i < p->paramCount; ++i) {
        p->delivered[i].name = p->buffer + p->params[i].name;
        p->delivered[i].value = p->params[i].value ? p->buffer + p->params[i].value : NULL;
        /* The encoding decides how the value is read, with or without a property callback. */
        if (equalsIgnoreCase(p->delivered[i].name, "ENCODING"))
            takeEncodingWord(p, p->delivered[i].value);
        else
            takeEncodingWord(p, p->delivered[i].name);
    }
    p->delivered[p->paramCount].name = NULL;
    p->delivered[p->paramCount].value = NULL;
    if (p->propertyHandler)
        p->propertyHandler(p->userData, p->buffer, p->delivered);
    p->length = 0;
    p->state = STATE_VALUE;
    return -1;
}

/* A line that cannot be read: drop the rest of it, and tell the value callback when the
 * property has already been announced. */
static void failLine(VCardParser *p)
{
    if (p->state == STATE_VALUE && p->valueHandler)
        p->valueHandler(p->userData, NULL, -1);
    p->lineErrors++;
    p->state = STATE_SKIP_LINE;
}

static int base64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

/* Decodes the four characters in pending; 0 when they are not Base64. */
static int decodeBase64Group(VCardParser *p)
{
    int a = base64Value(p->pending[0]);
    int b = base64Value(p->pending[1]);
    int c, d;
    p->pendingCount = 0;
    if (a < 0 || b < 0)
        return 0;
    if (!appendByte(p, (char)((a << 2) | (b >> 4))))
        return 0;
    if (p->pending[2] == '=')
        return -1;
    c = base64Value(p->pending[2]);
    if (c < 0)
        return 0;
    if (!appendByte(p, (char)(((b & 0x0f) << 4) | (c >> 2))))
        return 0;
    if (p->pending[3] == '=')
        return -1;
    d = base64Value(p->pending[3]);
    if (d < 0)
        return 0;
    return appendByte(p, (char)(((c & 0x03) << 6) | d));
}

static int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

/* One character of the value, decoded by the line's transfer encoding. */
static int decodeValueChar(VCardParser *p, char c)
{
    switch (p->encoding) {
    case ENCODING_QUOTED_PRINTABLE:
        if (p->qpPending) {
            p->pending[p->pendingCount++] = c;
            if (p->pendingCount == 2) {
                /* read like "%X": stop at the first character that is no hexadecimal digit */
                int value = 0, i;
                for (i = 0; i < 2; ++i) {
                    int digit = hexDigit(p->pending[i]);
                    if (digit < 0)
                        break;
                    value = value * 16 + digit;
                }
                p->qpPending = 0;
                p->pendingCount = 0;
                return appendByte(p, (char)(value & 0xff));
            }
            return -1;
        }
        if (c == '=') {
            p->qpPending = -1;
            p->pendingCount = 0;
            memset(p->pending, 0, sizeof(p->pending));
            return -1;
        }
        return appendByte(p, c);
    case ENCODING_BASE64:
        if (isBlank(c))
            return -1;
        p->pending[p->pendingCount++] = c;
        if (p->pendingCount == 4 && !decodeBase64Group(p)) {
            if (p->memoryFailed)
                return 0;
            failLine(p);
        }
        return -1;
    default:
        return appendByte(p, c);
    }
}

static int endValue(VCardParser *p)
{
    if (p->valueHandler) {
        if (p->encoding == ENCODING_BASE64 && p->pendingCount > 0) {
            while (p->pendingCount < 4)
                p->pending[p->pendingCount++] = '=';
            if (!decodeBase64Group(p)) {
                if (p->memoryFailed)
                    return 0;
                failLine(p);
                vcardParserReset(p);
                return -1;
            }
        }
        if (p->length > 0)
            p->valueHandler(p->userData, p->buffer, p->length);
        p->valueHandler(p->userData, NULL, 0);
    }
    vcardParserReset(p);
    return -1;
}

/* A quoted-printable soft line break at the end of the current line: "=" alone, or "=" right
 * after the "=" of an escape whose two digits follow on the next line (some phones break there).
 * Returns -1 when the line end was taken as such a break. */
static int takeSoftBreak(VCardParser *p)
{
    if (p->state != STATE_VALUE || p->encoding != ENCODING_QUOTED_PRINTABLE || !p->qpPending)
        return 0;
    if (p->pendingCount == 0) {
        p->qpPending = 0;
        return -1;
    }
    if (p->pendingCount == 1 && p->pending[0] == '=') {
        /* the escape goes on: its digits are the first two characters of the next line */
        p->pendingCount = 0;
        p->pending[0] = 0;
        return -1;
    }
    return 0;
}

/* The character step: returns 0 only when memory ran out. */
static int step(VCardParser *p, char c)
{
    switch (p->state) {
    case STATE_NAME:
        if (c == '\r')
            return -1;
        if (c == '\n') {
            vcardParserReset(p); /* a line without ":" is dropped */
            return -1;
        }
        if (c == ':')
            return deliverProperty(p);
        if (c == ';') {
            if (!appendByte(p, '\0'))
                return 0;
            p->state = STATE_BEFORE_PARAM;
            return -1;
        }
        if (isBlank(c))
            return -1;
        return appendByte(p, c);
    case STATE_BEFORE_PARAM:
        if (c == ':') {
            failLine(p);
            return -1;
        }
        if (isBlank(c))
            return -1;
        if (!startParam(p))
            return 0;
        p->state = STATE_PARAM_NAME;
        return appendByte(p, c);
    case STATE_PARAM_NAME:
        if (c == ';') {
            if (!appendByte(p, '\0'))
                return 0;
            p->state = STATE_BEFORE_PARAM;
            return -1;
        }
        if (c == '=') {
            if (!appendByte(p, '\0'))
                return 0;
            p->state = STATE_BEFORE_PARAM_VALUE;
            return -1;
        }
        if (c == ':')
            return deliverProperty(p);
        if (isBlank(c))
            return -1;
        return appendByte(p, c);
    case STATE_BEFORE_PARAM_VALUE:
        if (c == ':' || c == ';') {
            failLine(p);
            return -1;
        }
        if (isBlank(c))
            return -1;
        p->params[p->paramCount - 1].value = p->length;
        p->state = STATE_PARAM_VALUE;
        if (c == '"') {
            /* the quote opens the value and is not kept */
            p->quoted = -1;
            return -1;
        }
        return appendByte(p, c);
    case STATE_PARAM_VALUE:
        if (p->quoted) {
            /* ":", ";" and "," are text inside quotes; the quotes themselves are not kept. A line
             * end closes a quote left open, so that one stray quote cannot swallow the file. */
            if (c == '"' || c == '\n') {
                p->quoted = 0;
                return -1;
            }
            return appendByte(p, c);
        }
        if (c == '"' && p->length > 0 && p->buffer[p->length - 1] == ',') {
            /* each word of a list may be quoted on its own: TYPE="home","voice" */
            p->quoted = -1;
            return -1;
        }
        if (c == ':') {
            p->escaped = 0;
            return deliverProperty(p);
        }
        if (c == ';') {
            if (p->escaped) {
                p->escaped = 0;
                return appendByte(p, ';');
            }
            if (!appendByte(p, '\0'))
                return 0;
            p->state = STATE_BEFORE_PARAM;
            return -1;
        }
        if (isBlank(c))
            return -1;
        if (c == '\\') {
            if (p->escaped) {
                p->escaped = 0;
                return appendByte(p, '\\');
            }
            p->escaped = -1;
            return -1;
        }
        return appendByte(p, c);
    case STATE_VALUE:
        if (c == '\n') {
            /* Quoted-printable soft line break: "=" ends the line and the value goes on in the
             * next one, which old phones do not indent. */
            if (takeSoftBreak(p))
                return -1;
            return endValue(p);
        }
        if (c == '\r')
            return -1;
        if (p->skipBlanks && isBlank(c))
            return -1;
        p->skipBlanks = 0;
        if (!p->valueHandler)
            return -1;
        return decodeValueChar(p, c);
    default: /* STATE_SKIP_LINE */
        if (c == '\n')
            vcardParserReset(p);
        return -1;
    }
}

/* The last bytes of the line buffer are the start of a UTF-8 character that is not complete. */
static int endsInsideUtf8(const VCardParser *p)
{
    int back;
    for (back = 1; back <= 3 && back <= p->length; ++back) {
        unsigned char b = (unsigned char)p->buffer[p->length - back];
        if ((b & 0xC0) == 0x80)
            continue; /* a continuation byte: look further back for the lead byte */
        if ((b & 0xE0) == 0xC0)
            return back < 2 ? -1 : 0;
        if ((b & 0xF0) == 0xE0)
            return back < 3 ? -1 : 0;
        if ((b & 0xF8) == 0xF0)
            return -1; /* at most three bytes are looked at, so a four-byte lead is incomplete */
        return 0;
    }
    return 0;
}

/* The line break before a folded continuation line that starts with next. */
static int joinFoldedLine(VCardParser *p, char next)
{
    if (takeSoftBreak(p))
        return -1; /* "=" line break blank: nothing at all goes into the value */
    if (p->state == STATE_VALUE && p->encoding == ENCODING_QUOTED_PRINTABLE && p->qpPending) {
        /* an escape cut by the line break is dropped */
        p->qpPending = 0;
        p->pendingCount = 0;
    }
    if (!p->foldKeepsBlank)
        return -1;
    /* Writers that fold at a byte count may cut a character in two: no blank goes between its
     * bytes. */
    if (p->state == STATE_VALUE && ((unsigned char)next & 0xC0) == 0x80 && endsInsideUtf8(p))
        return -1;
    return step(p, ' ');
}

int vcardParserFeed(VCardParser *p, const char *data, int length, int final)
{
    int i;
    if (p->memoryFailed)
        return 0;
    for (i = 0; i < length; ++i) {
        char c = data[i];
        /* A carriage return ends a line like a line feed (old Mac files end lines with it
         * alone); a line feed right after it belongs to the same line end. */
        if (c == '\n' && p->afterCr) {
            p->afterCr = 0;
            continue;
        }
        p->afterCr = c == '\r';
        if (c == '\r')
            c = '\n';
        if (p->atLineStart) {
            if (c == '\n') {
                /* an empty line after a quoted-printable soft break ends the value */
                if (!p->folding)
                    takeSoftBreak(p);
                continue;
            }
            if ((c == ' ' || c == '\t' || c == '\v' || c == '\f') && !p->folding) {
                p->folding = -1;
                continue;
            }
            p->atLineStart = 0;
            if (p->folding) {
                if (!joinFoldedLine(p, c))
                    return 0;
            } else if (!step(p, '\n')) {
                return 0;
            } else if (p->state == STATE_NAME && p->length == 0) {
                /* the previous line has ended (an open parameter list or a soft line break
                 * would have kept it going): this byte starts a line */
                p->lineOffset = p->fed + i;
            }
            if (!step(p, c))
                return 0;
        } else if (c == '\n') {
            p->atLineStart = -1;
            p->folding = 0;
        } else if (p->state == STATE_SKIP_LINE) {
            /* the rest of a line that could not be read is passed over in one go */
            const char *lineFeed = (const char *)memchr(data + i, '\n', (size_t)(length - i));
            int end = lineFeed ? (int)(lineFeed - data) : length;
            const char *carriageReturn = (const char *)memchr(data + i, '\r', (size_t)(end - i));
            if (carriageReturn)
                end = (int)(carriageReturn - data);
            i = end - 1;
        } else if (p->state == STATE_VALUE && !p->skipBlanks && p->valueHandler
                   && (p->encoding == ENCODING_NONE || p->encoding == ENCODING_8BIT)) {
            /* A plain value is copied as it stands up to the line end: the same as taking its
             * bytes one by one, without the per-byte dispatch. */
            int end = i;
            while (end < length && data[end] != '\n' && data[end] != '\r')
                ++end;
            if (!appendBytes(p, data + i, end - i))
                return 0;
            i = end - 1;
        } else if (!step(p, c)) {
            return 0;
        }
    }
    p->fed += length;
    if (final) {
        /* a soft line break at the very end of the input still ends the value (the second line
         * end takes the break, a third the break inside an escape) */
        int ends;
        for (ends = 0; ends < 3 && (ends == 0 || p->state != STATE_NAME); ++ends) {
            if (!step(p, '\n'))
                return 0;
        }
        p->afterCr = 0;
    }
    return -1;
}
