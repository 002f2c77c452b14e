/* floor_replay.c as a FastCGI responder: it connects once and keeps the
 * connection; a request names its list by its query string NAME, and the
 * responder replays FLOOR_DIR/NAME.list (format in replay.h) and writes
 * FLOOR_DIR/NAME.page unchanged. Both files are read at the first request of
 * a name and kept, so that a request costs only its round trips and its
 * writing. The folder and the connection are compiled in.
 */
#include <fcgiapp.h>

#include "replay.h"

/* One list and its page, kept for the process's life. */
struct floor_entry {
    char name[64];
    char* list;
    size_t list_size;
    char* page;
    size_t page_size;
};

static struct floor_entry entries[32];
static int entry_count;

/* The entry of NAME, read at its first use; NULL when its files are
 * missing or the table is full. */
static struct floor_entry* find_entry(const char* name) {
    for (int i = 0; i < entry_count; ++i) {
        if (strcmp(entries[i].name, name) == 0) return &entries[i];
    }
    if (entry_count == (int)(sizeof entries / sizeof entries[0]) ||
        strlen(name) >= sizeof entries[0].name || strchr(name, '/') != NULL) {
        return NULL;
    }
    struct floor_entry* entry = &entries[entry_count];
    char path[4096];
    snprintf(path, sizeof path, "%s/%s.list", FLOOR_DIR, name);
    entry->list = replay_read_file(path, &entry->list_size);
    snprintf(path, sizeof path, "%s/%s.page", FLOOR_DIR, name);
    entry->page = replay_read_file(path, &entry->page_size);
    if (entry->list == NULL || entry->page == NULL) {
        free(entry->list);
        free(entry->page);
        return NULL;
    }
    snprintf(entry->name, sizeof entry->name, "%s", name);
    ++entry_count;
    return entry;
}

static void answer(MYSQL* db, FCGX_Request* request) {
    const char* name = FCGX_GetParam("QUERY_STRING", request->envp);
    struct floor_entry* entry = find_entry(name == NULL ? "" : name);
    if (entry == NULL) {
        FCGX_PutS("Status: 404\r\nContent-Type: text/plain\r\n\r\nno such list\n", request->out);
        return;
    }
    /* The replay changes its list in place. */
    char* list = malloc(entry->list_size + 1);
    memcpy(list, entry->list, entry->list_size + 1);
    const int sent = replay_list(db, list);
    free(list);
    if (!sent) {
        FCGX_FPrintF(request->out, "Status: 500\r\nContent-Type: text/plain\r\n\r\n%s\n",
                     mysql_error(db));
        return;
    }
    FCGX_PutStr(entry->page, (int)entry->page_size, request->out);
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
        answer(db, &request);
        FCGX_Finish_r(&request);
    }
    mysql_close(db);
    return 0;
}
