/* The FastCGI floor of the whole-request benchmark: floor.c as a FastCGI
 * responder. It connects once, keeps the connection, and answers every
 * request with the same two statements and the same page as floor.c. The
 * connection and the page are compiled in, as for floor.c.
 */
#include <fcgiapp.h>
#include <mysql.h>
#include <stdio.h>
#include <stdlib.h>

static void answer(MYSQL* db, FCGX_Stream* out) {
    const long page = FLOOR_PAGE;
    const long size = FLOOR_SIZE;
    char sql[128];
    snprintf(sql, sizeof sql, "SELECT * FROM product  LIMIT %ld, %ld", (page - 1) * size, size);
    if (mysql_query(db, sql) != 0) {
        FCGX_FPrintF(out, "Content-Type: text/html; charset=UTF-8\r\n\r\n%s\n", mysql_error(db));
        return;
    }
    MYSQL_RES* rows = mysql_store_result(db);
    if (mysql_query(db, "SELECT COUNT(RECNO)  FROM product ") != 0) {
        mysql_free_result(rows);
        FCGX_FPrintF(out, "Content-Type: text/html; charset=UTF-8\r\n\r\n%s\n", mysql_error(db));
        return;
    }
    MYSQL_RES* count = mysql_store_result(db);
    const long total = atol(mysql_fetch_row(count)[0]);
    mysql_free_result(count);
    FCGX_PutS("Content-Type: text/html; charset=UTF-8\r\n\r\n<html>\n<body>\n<table>\n", out);
    for (MYSQL_ROW row; (row = mysql_fetch_row(rows)) != NULL;) {
        FCGX_FPrintF(out, "<tr><td>%s</td><td>%s</td><td>%s</td><td>%s</td></tr>\n", row[0],
                     row[1], row[2], row[4]);
    }
    FCGX_FPrintF(out, "</table>\n<p>page %ld of %ld</p>\n</body>\n</html>\n", page,
                 (total + size - 1) / size);
    mysql_free_result(rows);
}

int main(void) {
    MYSQL* db = mysql_init(NULL);
    if (!mysql_real_connect(db, NULL, FLOOR_USER, FLOOR_PASSWORD, FLOOR_DATABASE, 0, FLOOR_SOCKET,
                            0)) {
        return 1;
    }
    FCGX_Request request;
    FCGX_Init();
    FCGX_InitRequest(&request, 0, 0);
    while (FCGX_Accept_r(&request) >= 0) {
        answer(db, request.out);
        FCGX_Finish_r(&request);
    }
    mysql_close(db);
    return 0;
}
