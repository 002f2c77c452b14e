/* The floor of the whole-request benchmark: the least a CGI program can do
 * to answer the product page that the engine answers. It connects to the
 * server, sends the engine's two statements for page FLOOR_PAGE of FLOOR_SIZE
 * records (the paged SELECT and, the page being full, its COUNT), and prints
 * the same rows as the benchmark's template. The connection and the page are
 * compiled in (-DFLOOR_SOCKET=... and so on), so that it runs without
 * arguments, as a CGI program does.
 */
#include <mysql.h>
#include <stdio.h>
#include <stdlib.h>

static int fail(MYSQL* db) {
    printf("Content-Type: text/html; charset=UTF-8\r\n\r\n%s\n", mysql_error(db));
    mysql_close(db);
    return 0;
}

int main(void) {
    const long page = FLOOR_PAGE;
    const long size = FLOOR_SIZE;
    MYSQL* db = mysql_init(NULL);
    if (!mysql_real_connect(db, NULL, FLOOR_USER, FLOOR_PASSWORD, FLOOR_DATABASE, 0, FLOOR_SOCKET,
                            0)) {
        return fail(db);
    }
    char sql[128];
    snprintf(sql, sizeof sql, "SELECT * FROM product  LIMIT %ld, %ld", (page - 1) * size, size);
    if (mysql_query(db, sql) != 0) return fail(db);
    MYSQL_RES* rows = mysql_store_result(db);
    if (mysql_query(db, "SELECT COUNT(RECNO)  FROM product ") != 0) return fail(db);
    MYSQL_RES* count = mysql_store_result(db);
    const long total = atol(mysql_fetch_row(count)[0]);
    mysql_free_result(count);
    fputs("Content-Type: text/html; charset=UTF-8\r\n\r\n<html>\n<body>\n<table>\n", stdout);
    for (MYSQL_ROW row; (row = mysql_fetch_row(rows)) != NULL;) {
        printf("<tr><td>%s</td><td>%s</td><td>%s</td><td>%s</td></tr>\n", row[0], row[1], row[2],
               row[4]);
    }
    printf("</table>\n<p>page %ld of %ld</p>\n</body>\n</html>\n", page, (total + size - 1) / size);
    mysql_free_result(rows);
    mysql_close(db);
    return 0;
}
