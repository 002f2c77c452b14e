/* The replay of a captured list of round trips, shared by the floors that
 * send what the engine sent for one request (floor_replay.c as a CGI
 * program, floor_replay_fastcgi.c as a FastCGI responder). A list has one
 * round trip a line: the command as the server's general log names it, a
 * tab, and its argument with backslash, newline and tab written as \\, \n
 * and \t. The connection's own Connect and Quit lines are skipped: the
 * floor connects and closes as its mode requires.
 */
#include <mysql.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Undoes the escapes of the list in place; returns the argument's length,
 * which a statement needs because it may hold a zero byte. */
static size_t replay_unescape(char* text) {
    char* out = text;
    for (const char* in = text; *in != '\0'; ++in) {
        if (*in == '\\' && in[1] != '\0') {
            ++in;
            *out++ = *in == 'n' ? '\n' : *in == 't' ? '\t' : *in == '0' ? '\0' : *in;
        } else {
            *out++ = *in;
        }
    }
    *out = '\0';
    return (size_t)(out - text);
}

/* Sends one round trip of the list and reads its whole answer. A line whose
 * command the floor cannot send is a failure, so that a list it cannot
 * replay is never measured as if it had been. Returns 1 when it went
 * through. */
static int replay_line(MYSQL* db, char* line) {
    line[strcspn(line, "\n")] = '\0';
    char* argument = strchr(line, '\t');
    if (argument != NULL) *argument++ = '\0';
    else argument = line + strlen(line);
    const size_t length = replay_unescape(argument);
    if (strcmp(line, "Connect") == 0 || strcmp(line, "Quit") == 0 || line[0] == '\0') return 1;
    if (strcmp(line, "Query") == 0) {
        if (mysql_real_query(db, argument, length) != 0) return 0;
        MYSQL_RES* result = mysql_store_result(db);
        if (result != NULL) mysql_free_result(result);
        return 1;
    }
    if (strcmp(line, "Init DB") == 0) return mysql_select_db(db, argument) == 0;
    if (strcmp(line, "Ping") == 0) return mysql_ping(db) == 0;
    if (strcmp(line, "Reset connection") == 0) return mysql_reset_connection(db) == 0;
    fprintf(stderr, "floor: cannot replay '%s'\n", line);
    return 0;
}

/* Reads a whole file into a zero-terminated buffer the caller frees; NULL
 * when it cannot be read. */
static char* replay_read_file(const char* path, size_t* size) {
    FILE* file = fopen(path, "rb");
    if (file == NULL) return NULL;
    char* data = NULL;
    size_t used = 0, capacity = 0;
    for (;;) {
        if (capacity - used < 65536) {
            capacity = capacity * 2 + 65536;
            data = realloc(data, capacity + 1);
        }
        const size_t n = fread(data + used, 1, capacity - used, file);
        if (n == 0) break;
        used += n;
    }
    fclose(file);
    data[used] = '\0';
    *size = used;
    return data;
}

/* Replays every line of LIST (as read by replay_read_file; the lines are
 * changed in place, so a list is replayed from a fresh copy). Returns 1
 * when every line went through. */
static int replay_list(MYSQL* db, char* list) {
    for (char* line = list; line != NULL && *line != '\0';) {
        char* next = strchr(line, '\n');
        if (next != NULL) *next++ = '\0';
        if (!replay_line(db, line)) return 0;
        line = next;
    }
    return 1;
}
