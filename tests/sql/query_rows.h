// The rows of a query, for tests that check what a table holds.
#pragma once

#include <string>
#include <vector>

#include "cmysql.h"

namespace sqltest {

// Each row as its columns joined by "|" (NULL as "NULL"); one "error: ..."
// row when the query fails.
inline std::vector<std::string> QueryRows(CMySql& db, const std::string& sql) {
    std::vector<std::string> rows;
    MysqlResult result = db.Query(sql.c_str());
    if (result == nullptr) return {"error: " + std::string(db.GetError())};
    const unsigned columns = mysql_num_fields(result.get());
    while (MYSQL_ROW row = mysql_fetch_row(result.get())) {
        std::string text;
        for (unsigned i = 0; i < columns; ++i)
            text += (i ? "|" : "") + std::string(row[i] ? row[i] : "NULL");
        rows.push_back(text);
    }
    return rows;
}

}  // namespace sqltest
