// Payment and delivery of the visitor's basket: its one DELIVERY row and one
// PAYMENT row, created with the defaults of the visitor's country, charged
// below the delivery's free threshold, kept compatible in their cash mode,
// chosen by the visitor (editorder) and refreshed after every basket change.
#include "cvendaro.h"

namespace {

// The delivery row's charge. Scoped to the DELIVERY row: an article whose
// number equals the method's number keeps its own prices.
const char kPriceDelivery[] =
    "UPDATE basket SET PRICE=%s, TAXPRICE=%s, TAX=%s, NETTO=%s, BRUTTO=%s WHERE tracking='%s' "
    "AND user=%d AND ENTRYTYPE='DELIVERY'";

CMyStr Column(const CSqlTab& table, const char* name) {
    CMyStr value;
    table.GetString(name, value);
    return value;
}

}  // namespace

int CVendaro::EditOrder() {
    const CMyStr cargo = GetValue("cargo");
    return cargo.IsEmpty() ? ChooseFromRequest() : SetCargo(cargo);
}

int CVendaro::SetCargo(const CMyStr& cargo) {
    return ExecuteStatement(54, {cargo, m_profile->GetTrackingId(), m_profile->GetUserId()}) ? 1
                                                                                             : 0;
}

// A choice made before the basket has its order rows creates the row it
// goes into, so that the refresh after it keeps the choice.
int CVendaro::ChooseFromRequest() {
    const CMyStr& id = m_profile->GetTrackingId();
    const int user = m_profile->GetUserId();
    int payment = 0;
    if (RequestInteger("payment", payment) && payment != 0) {
        if (StatementValue(57, {id, user}).IsEmpty()) ExecuteStatement(50, {id, user});
        SetPaymentRow(payment);
    }
    int delivery = 0;
    if (!RequestInteger("delivery", delivery) || delivery == 0) return 1;
    if (StatementValue(56, {id, user}).IsEmpty()) ExecuteStatement(58, {id, user});
    SetDeliveryRow(delivery);
    return RefreshOrderRows();
}

// A DELIVERY row that still holds the default texts (its method is missing
// from table delivery) is set to the country's default again rather than
// joined by a second row.
int CVendaro::RefreshOrderRows() {
    if (m_profile == nullptr || !ProvisionTable("delivery") || !ProvisionTable("payment")) return 0;
    const CMyStr& id = m_profile->GetTrackingId();
    const int user = m_profile->GetUserId();
    const CMyStr current = StatementValue(56, {id, user});
    int cash = 0;
    if (!current.IsEmpty()) {
        cash = SetDeliveryRow(current.ToInt() != 0 ? current.ToInt() : DefaultDelivery());
    } else if (ExecuteStatement(58, {id, user})) {
        cash = SetDeliveryRow(DefaultDelivery());
    }
    SetCashFlag(cash != 0);
    int payment = FittingPayment(cash != 0);
    if (payment == 0) {
        ExecuteStatement(53, {id});
        if (ExecuteStatement(50, {id, user})) {
            payment = DefaultPayment(cash != 0);
            SetPaymentRow(payment);
        }
    }
    if (payment != 0) SetValue("PAYMENT", payment);
    return payment;
}

int CVendaro::FittingPayment(bool cash) {
    const int number =
        StatementValue(57, {m_profile->GetTrackingId(), m_profile->GetUserId()}).ToInt();
    if (number == 0 || (StatementValue(64, {number}) == "T") != cash) return 0;
    LogLine("Payment fits to Delivery!");
    return number;
}

// The method's number and caption (in the visitor's language) go into the
// row with zero prices; a charge is priced like an article of amount 1.
int CVendaro::SetDeliveryRow(int number) {
    const CMyStr& id = m_profile->GetTrackingId();
    const int user = m_profile->GetUserId();
    const CMyStr value = StatementValue(51, {id, user});
    LogFormat("Current basket value is %s", value.c_str());
    m_table = std::make_unique<CSqlTab>();
    const CMyStr sql = FormatStatement(61, {number});
    int cash = 0;
    if (!sql.IsEmpty() && m_table->Open(&m_db, "delivery", sql) && m_table->GetRecordCount() > 0) {
        double price = 0.0;
        double free = 0.0;
        m_table->GetDouble(m_priceField, price);
        m_table->GetDouble("deliv_free", free);
        cash = Column(*m_table, "cash") == "T" ? 1 : 0;
        ExecuteStatement(59, {Column(*m_table, "prod_no"), Column(*m_table, m_language), id, user});
        if (value.ToDouble() < free && price > 0.0) {
            const LinePrices line = PricesOfRecord(1);
            ExecuteOwn(kPriceDelivery,
                       {line.price, line.taxPrice, line.tax, line.net, line.gross, id, user});
        }
    } else {
        LogFormat("Delivery %d not found in table 'delivery'", number);
    }
    m_table = std::make_unique<CSqlTab>();
    return cash;
}

int CVendaro::SetPaymentRow(int number) {
    m_table = std::make_unique<CSqlTab>();
    const CMyStr sql = FormatStatement(1, {number});
    int result = 0;
    if (!sql.IsEmpty() && m_table->Open(&m_db, "payment", sql) && m_table->GetRecordCount() > 0) {
        SetCashFlag(Column(*m_table, "cash") == "T");
        result = ExecuteStatement(52, {Column(*m_table, "prod_no"), Column(*m_table, m_language),
                                       m_profile->GetTrackingId(), m_profile->GetUserId()})
                     ? 1
                     : 0;
    } else {
        LogFormat("Payment %d not found in table 'payment'", number);
    }
    m_table = std::make_unique<CSqlTab>();
    return result;
}

int CVendaro::DefaultDelivery() {
    const CMyStr& country = m_profile->GetCountry();
    const CMyStr number = StatementValue(60, {country});
    if (number.ToInt() == 0) return 1;
    LogFormat("Default Delivery for country '%s' is '%s'", country.c_str(), number.c_str());
    return number.ToInt();
}

int CVendaro::DefaultPayment(bool cash) {
    const CMyStr& country = m_profile->GetCountry();
    const CMyStr number = StatementValue(62, {cash ? "T" : "F", country});
    if (number.ToInt() == 0) return 1;
    LogFormat("Default payment for country '%s' is '%s'", country.c_str(), number.c_str());
    return number.ToInt();
}

void CVendaro::SetCashFlag(bool cash) {
    m_cashPayment = cash;
    SetValue("CASHPAYMENT", cash ? "T" : "F");
}
