/* The floor of the basket benchmarks: the least a CGI program can do to send
 * the statements the engine sends for one request and answer its page. It
 * connects to the server, sends every line of the file FLOOR_STATEMENTS as
 * one statement (reading each result completely, as the engine does), and
 * writes the file FLOOR_PAGE unchanged. Both files were taken from a run of
 * the engine; their paths and the connection are compiled in
 * (-DFLOOR_SOCKET=... and so on), so that it runs without arguments, as a
 * CGI program does.
 */
#include <mysql.h>
#include <stdio.h>
#include <string.h>

static int fail(MYSQL* db) {
    printf("Content-Type: text/html\r\n\r\n%s\n", mysql_error(db));
    mysql_close(db);
    return 0;
}

/* Sends one statement and receives its whole result, if it has one. */
static int send_statement(MYSQL* db, const char* sql) {
    if (mysql_query(db, sql) != 0) return 0;
    MYSQL_RES* result = mysql_store_result(db);
    if (result != NULL) mysql_free_result(result);
    return 1;
}

static void copy_page(void) {
    FILE* page = fopen(FLOOR_PAGE, "rb");
    if (page == NULL) return;
    char buffer[65536];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, page)) > 0;) fwrite(buffer, 1, n, stdout);
    fclose(page);
}

int main(void) {
    MYSQL* db = mysql_init(NULL);
    if (!mysql_real_connect(db, NULL, FLOOR_USER, FLOOR_PASSWORD, FLOOR_DATABASE, 0, FLOOR_SOCKET,
                            0)) {
        return fail(db);
    }
    FILE* statements = fopen(FLOOR_STATEMENTS, "r");
    if (statements == NULL) return fail(db);
    static char line[65536];
    while (fgets(line, sizeof line, statements) != NULL) {
        line[strcspn(line, "\n")] = '\0';
        if (line[0] != '\0' && !send_statement(db, line)) {
            fclose(statements);
            return fail(db);
        }
    }
    fclose(statements);
    copy_page();
    mysql_close(db);
    return 0;
}
