/* The floor of the request benchmarks: the least a CGI program can do to send
 * the round trips the engine sends for one request and answer its page. It
 * connects to the server, replays the list in the file FLOOR_STATEMENTS
 * (format in replay.h), and writes the file FLOOR_PAGE unchanged. Both files
 * were taken from a run of the engine; their paths and the connection are
 * compiled in (-DFLOOR_SOCKET=... and so on), so that it runs without
 * arguments, as a CGI program does.
 */
#include "replay.h"

/* A failed replay answers 500, so that a load counts it as an error. */
static int fail(MYSQL* db) {
    printf("Status: 500\r\nContent-Type: text/plain\r\n\r\n%s\n", mysql_error(db));
    mysql_close(db);
    return 0;
}

int main(void) {
    MYSQL* db = mysql_init(NULL);
    if (!mysql_real_connect(db, NULL, FLOOR_USER, FLOOR_PASSWORD, FLOOR_DATABASE, 0, FLOOR_SOCKET,
                            0)) {
        return fail(db);
    }
    size_t size;
    char* list = replay_read_file(FLOOR_STATEMENTS, &size);
    if (list == NULL) return fail(db);
    const int sent = replay_list(db, list);
    free(list);
    if (!sent) return fail(db);
    char* page = replay_read_file(FLOOR_PAGE, &size);
    if (page != NULL) fwrite(page, 1, size, stdout);
    free(page);
    mysql_close(db);
    return 0;
}
