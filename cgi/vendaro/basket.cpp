// The basket of the visitor and its pricing: the actions addbasket,
// editbasket and clearbasket, the prices of a basket line with the
// visitor's tax treatment, and the shop's answers to the template engine
// about totals, features and feature lists.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "cvendaro.h"
#include "cvisitorchange.h"
#include "general.h"

namespace {

// The shop's own statements beside the catalogue. Rows are read, changed
// and deleted only with the visitor's tracking id and user id, and only
// article rows. An amount is written together with the prices that follow
// from it, so that no row holds the one without the other.
const char kOwnArticle[] =
    "SELECT PROD_NO FROM basket WHERE RECNO=%d AND TRACKING='%s' AND USER=%d AND "
    "ENTRYTYPE='PRODUCT'";
const char kSetAmount[] =
    "UPDATE basket SET AMOUNT=%d, PRICE=%s, TAXPRICE=%s, TAX=%s, NETTO=%s, BRUTTO=%s WHERE "
    "RECNO=%d AND TRACKING='%s' AND USER=%d AND ENTRYTYPE='PRODUCT'";
const char kDeleteRow[] =
    "DELETE FROM basket WHERE RECNO=%d AND TRACKING='%s' AND USER=%d AND ENTRYTYPE='PRODUCT'";
const char kArticleRows[] =
    "SELECT RECNO, PROD_NO, AMOUNT FROM basket WHERE TRACKING='%s' AND USER=%d AND "
    "ENTRYTYPE='PRODUCT'";
// A new row with its prices: one statement, so no row is ever without them.
const char kInsertPricedRow[] =
    "INSERT INTO basket SET AMOUNT=%d, TRACKING='%s', USER=%d, PROD_NO='%s', CAPTION='%s', "
    "COLOR='%s', SIZE='%s', PRICE=%s, TAXPRICE=%s, TAX=%s, NETTO=%s, BRUTTO=%s";
// The row of one article in one colour and size: its number and amount.
const char kArticleRow[] =
    "SELECT RECNO, AMOUNT FROM basket WHERE TRACKING='%s' AND USER=%d AND PROD_NO='%s' AND "
    "COLOR='%s' AND SIZE='%s' AND ENTRYTYPE='PRODUCT'";
const char kCountArticleRows[] =
    "SELECT COUNT(*) FROM basket WHERE TRACKING='%s' AND USER=%d AND ENTRYTYPE='PRODUCT'";

constexpr char kFeatureList[] = "-FEATURELIST(";
constexpr char kFeatureListEnd[] = ")-";

CMyStr Money(double amount) { return CMyStr().Format("%.2f", amount); }

CMyStr Column(const CSqlTab& table, const char* name) {
    CMyStr value;
    table.GetString(name, value);
    return value;
}

}  // namespace

bool CVendaro::RequestInteger(const char* name, int& value) const {
    const CMyStr text = GetValue(name);
    if (!CSqlGuard::IsDecimalNumber(text) || text.Find('.') >= 0) return false;
    errno = 0;
    const long long number = std::strtoll(text, nullptr, 10);
    if (errno != 0 || number < INT_MIN || number > INT_MAX) return false;
    value = static_cast<int>(number);
    return true;
}

// ---- the actions ----

// Each change is one transaction of the visitor (see CVisitorChange): the
// amount read and the amount written, the delivery and payment rows that
// follow, all or nothing, run again from a fresh read after a conflict.
int CVendaro::BasketAction() {
    if (m_profile == nullptr || !ProvisionTable("basket")) return 0;
    ProvisionChangedTables(m_action == "sendorder");
    if (m_action == "sendorder") return SendOrder();
    int result = 0;
    CVisitorChange(*this, m_profile->GetTrackingId()).Run([this, &result] {
        result = ChangeBasket();
        return result != 0;
    });
    return result;
}

// Tables are made before the visitor's transaction begins: creating one
// inside it would commit the part of the transaction done so far.
void CVendaro::ProvisionChangedTables(bool ordering) {
    for (const char* table : {"basket", "delivery", "payment"}) ProvisionTable(table);
    if (!ordering) return;
    for (const char* table : {"orderid", "orditems"}) ProvisionTable(table);
}

int CVendaro::ChangeBasket() {
    if (m_action == "addbasket") return AddBasket();
    if (m_action == "editbasket") return EditBasket();
    if (m_action == "clearbasket") return ClearBasket();
    if (m_action == "editorder") return EditOrder();
    return RefreshOrderRows();
}

int CVendaro::AddBasket() { return UpdateBasket(GetValue("prod_no"), 1, 0); }

// The row must be an article row of the visitor's own basket, and both
// values whole numbers: anything else changes nothing.
int CVendaro::EditBasket() {
    int row = 0;
    int amount = 0;
    if (!RequestInteger("recno", row) || !RequestInteger("amount", amount)) {
        LogLine("editbasket: RECNO and AMOUNT must be whole numbers");
        if (!RequestInteger("amount", amount)) m_errorMessage = GetMessage("MSG_INVALID_AMOUNT");
        return 0;
    }
    if (amount != 0 && !IsAllowedAmount(amount)) return 0;
    const CMyStr article =
        OwnValue(kOwnArticle, {row, m_profile->GetTrackingId(), m_profile->GetUserId()});
    if (article.IsEmpty()) {
        LogFormat("Basket row %d is not in the visitor's basket", row);
        return 0;
    }
    return UpdateBasket(article, amount, row);
}

bool CVendaro::IsAllowedAmount(int64_t amount) const {
    if (amount >= 1 && amount <= MaxAmount()) return true;
    LogFormat("Amount %lld refused: not between 1 and %d", static_cast<long long>(amount),
              MaxAmount());
    return false;
}

int CVendaro::MaxAmount() const { return SecurityLimit("MAXAMOUNT", 9999); }

int CVendaro::SecurityLimit(const char* key, int fallback) const {
    const int limit = m_config.ReadValue(key, "SECURITY").ToInt();
    return limit > 0 ? limit : fallback;
}

// Payment and delivery rows go with the articles.
int CVendaro::ClearBasket() {
    return ExecuteStatement(2, {m_profile->GetTrackingId(), m_profile->GetUserId()}) ? 1 : 0;
}

int CVendaro::UpdateBasket(const CMyStr& article, int amount, int row) {
    if (article.IsEmpty()) {
        LogLine("PROD_NO information missing");
        return 0;
    }
    int result = 0;
    if (row == 0) {
        result = AddToBasket(article, amount);
    } else if (amount == 0) {
        result = ExecuteOwn(kDeleteRow, {row, m_profile->GetTrackingId(), m_profile->GetUserId()})
                     ? 1
                     : 0;
    } else {
        result = OpenArticle(article) ? WriteRowAmount(amount, row) : 0;
    }
    if (result != 0) RefreshOrderRows();
    return result;
}

// Colour and size are part of the row's identity: the same article in
// another colour or size is another row. Only articles of the shop's
// product table enter a basket.
int CVendaro::AddToBasket(const CMyStr& article, int amount) {
    if (!OpenArticle(article)) return 0;
    const CMyStr& id = m_profile->GetTrackingId();
    const int user = m_profile->GetUserId();
    const CMyStr color = GetValue("COLOR");
    const CMyStr size = GetValue("SIZE");
    const std::vector<CMyStr> row = OwnRow(kArticleRow, {id, user, article, color, size});
    const int present = row.size() == 2 ? row[1].ToInt() : 0;
    if (!IsAllowedAmount(static_cast<int64_t>(present) + amount)) return 0;
    if (present == 0) return InsertRow(article, amount, color, size);
    return WriteRowAmount(present + amount, row[0].ToInt());
}

// The new row is written with its prices in one statement; a full basket
// takes no further row.
int CVendaro::InsertRow(const CMyStr& article, int amount, const CMyStr& color,
                        const CMyStr& size) {
    const CMyStr& id = m_profile->GetTrackingId();
    const int user = m_profile->GetUserId();
    const int limit = SecurityLimit("MAXBASKETROWS", 200);
    if (OwnValue(kCountArticleRows, {id, user}).ToInt() >= limit) {
        LogFormat("Basket of ID '%s' is full: %d rows", id.c_str(), limit);
        return 0;
    }
    const LinePrices line = PricesOfRecord(amount);
    return ExecuteOwn(kInsertPricedRow,
                      {amount, id, user, article, Column(*m_table, "CAPTION"), color, size,
                       line.price, line.taxPrice, line.tax, line.net, line.gross})
               ? 1
               : 0;
}

bool CVendaro::OpenArticle(const CMyStr& article) {
    m_table = std::make_unique<CSqlTab>();
    const CMyStr sql = FormatStatement(3, {article});
    if (!sql.IsEmpty() && m_table->Open(&m_db, "product", sql) && m_table->GetRecordCount() > 0)
        return true;
    LogFormat("Article '%s' not found in table 'product'", article.c_str());
    return false;
}

int CVendaro::PriceRow(const CMyStr& article, int amount, int row) {
    return OpenArticle(article) ? WriteRowPrices(amount, row) : 0;
}

int CVendaro::WriteRowPrices(int amount, int row) {
    const LinePrices line = PricesOfRecord(amount);
    return ExecuteStatement(76, {line.price, line.taxPrice, line.tax, line.net, line.gross, row})
               ? 1
               : 0;
}

int CVendaro::WriteRowAmount(int amount, int row) {
    const LinePrices line = PricesOfRecord(amount);
    return ExecuteOwn(kSetAmount,
                      {amount, line.price, line.taxPrice, line.tax, line.net, line.gross, row,
                       m_profile->GetTrackingId(), m_profile->GetUserId()})
               ? 1
               : 0;
}

void CVendaro::RepriceBasket() {
    if (m_profile == nullptr || !m_profile->HasBasket()) return;
    CSqlTab rows;
    const CMyStr sql =
        OwnStatement(kArticleRows, {m_profile->GetTrackingId(), m_profile->GetUserId()});
    if (sql.IsEmpty() || !rows.Open(&m_db, "basket", sql)) return;
    for (; !rows.IsEof(); rows.Skip(1)) {
        PriceRow(Column(rows, "PROD_NO"), Column(rows, "AMOUNT").ToInt(),
                 Column(rows, "RECNO").ToInt());
    }
    RefreshOrderRows();
}

// ---- prices ----

// Stored prices are net when the tax value is 1 or more (a factor), gross
// when it is below 1 (a rate). Gross lines round the unit's net price and
// multiply it, unless TAX "ROUNDING" is "line": then net and tax come once
// from the line's gross total, as an invoice over the line shows them.
CVendaro::LinePrices CVendaro::PricesOfRecord(int amount) {
    LogFormat("Price Field is %s", m_priceField.c_str());
    const double rate = TaxValue(m_priceField);
    double price = 0.0;
    m_table->GetDouble(m_priceField, price);
    const double units = std::max(amount, 0);
    double unit = price;
    double taxed = price;
    double net = price * units;
    double gross = net;
    if (rate >= 1.0) {
        if (m_vat) {
            taxed = RoundTo(price * rate, 2);
            gross = RoundTo(net * rate, 2);
        }
    } else {
        unit = RoundTo(price / (1.0 + rate), 2);
        net = gross = unit * units;
        taxed = unit;
        if (m_vat) {
            const bool line = StrCompareI(m_config.ReadValue("ROUNDING", "TAX"), "line") == 0;
            taxed = price;
            gross = price * units;
            net = line ? RoundTo(gross / (1.0 + rate), 2) : unit * units;
        }
    }
    return {Money(unit), Money(taxed), Money(net), Money(gross), Money(gross - net)};
}

double CVendaro::TotalMultiplier(CMyStr& field) {
    bool gross = false;
    bool net = false;
    if (field.Find("-BRUTTO-") >= 2) {
        field = field.StrTran("-BRUTTO-", "");
        gross = true;
    } else if (field.Find("-NETTO-") >= 2) {
        field = field.StrTran("-NETTO-", "");
        net = true;
    }
    const bool tax = field.Find("-TAX-") >= 2;
    if (tax) field = field.StrTran("-TAX-", "");
    field = field.StrTran("-", "");
    if (!gross && !net && !tax) return 0.0;
    const double rate = m_vat ? TaxValue(field) : 0.0;
    if (rate == 0.0) return 0.0;
    if (rate >= 1.0) return gross ? rate : tax ? rate - 1.0 : 0.0;
    return net ? 1.0 / (rate + 1.0) : tax ? rate / (rate + 1.0) : 0.0;
}

// ---- features ----

int CVendaro::FeatureValue(const char* condition) {
    const bool known = m_profile != nullptr;
    const struct {
        const char* name;
        int value;
    } flags[] = {{"user", known ? m_profile->GetUserId() : 0},
                 {"admin", known && m_profile->GetUser().admin ? 1 : 0},
                 {"ccinfo", m_cardInfo},
                 {"bankinfo", m_bankInfo},
                 {"validinfo", 0},
                 {"cashpayment", m_cashPayment ? 1 : 0}};
    for (const auto& flag : flags) {
        if (StrCompareI(condition, flag.name) == 0) return flag.value;
    }
    const int count = HasFeatureCount(condition);
    if (count < 0) return CSqlCgi::FeatureValue(condition);
    LogFormat("HASFEATURE(%s) -> %d", condition, count);
    return count;
}

int CVendaro::HasFeatureCount(const char* expression) {
    const CMyStr text = expression;
    const int at = text.Find("HASFEATURE");
    if (at < 0) return -1;
    CMyStr arguments = text.SubStr(at + 1);
    arguments.Between('(', ')');
    const int comma = arguments.Find(',');
    if (comma < 0) return 0;
    CMyStr table = arguments.Left(comma);
    CMyStr column = arguments.SubStr(comma + 2);
    table.AllTrim();
    column.AllTrim();
    if (!IsTableOpen() || m_table->IsEof() || m_table->FindField(column) == 0) return 0;
    return StatementValue(71, {table, column, Column(*m_table, column)}).ToInt();
}

// The search goes on after each included text, so an included text that
// names a feature list again cannot make the expansion run for ever.
CMyStr CVendaro::ExpandFeatureLists(const CMyStr& text) {
    CMyStr result = text;
    const int open = static_cast<int>(std::strlen(kFeatureList));
    for (int p = result.Find(kFeatureList); p >= 0; p = result.Find(kFeatureList, p)) {
        const int close = result.Find(kFeatureListEnd, p + open);
        if (close < 0) {
            LogLine("<!---endlist---> missing");
            break;
        }
        const CMyStr argument = result.SubStr(p + open + 1, close - p - open);
        const int comma = argument.Find(',');
        if (comma < 0) break;
        CMyStr scope = argument.Left(comma);
        CMyStr file = argument.SubStr(comma + 2);
        LogFormat("Processing INCLUDE %s, scope %s", file.c_str(), scope.c_str());
        const CMyStr included = IncludeFile(file.AllTrim(), scope.AllTrim());
        result = result.Left(p) + included + result.SubStr(close + 3);
        p += included.GetLength();
    }
    return result;
}
