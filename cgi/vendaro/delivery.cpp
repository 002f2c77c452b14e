// Payment and delivery of the visitor's basket: its one DELIVERY row and one
// PAYMENT row, created with the defaults of the visitor's country, charged
// below the delivery's free threshold, kept compatible in their cash mode,
// chosen by the visitor (editorder) and refreshed after every basket change.
#include "csqltransaction.h"
#include "cvendaro.h"

namespace {

// The delivery row's charge. Scoped to the DELIVERY row: an article whose
// number equals the method's number keeps its own prices.
const char kPriceDelivery[] =
    "UPDATE basket SET PRICE=%s, TAXPRICE=%s, TAX=%s, NETTO=%s, BRUTTO=%s WHERE tracking='%s' "
    "AND user=%d AND ENTRYTYPE='DELIVERY'";
// A method counts for the visitor only where its country set names the
// visitor's country.
const char kDeliveryOffered[] =
    "SELECT COUNT(*) FROM delivery WHERE DELIVERY=%d AND FIND_IN_SET('%s', COUNTRY)>0";
const char kPaymentOffered[] =
    "SELECT COUNT(*) FROM payment WHERE PAYMENT=%d AND FIND_IN_SET('%s', COUNTRY)>0";
const char kAddressCountry[] = "SELECT COUNTRY FROM address WHERE ADDRESS=%d AND USER=%d";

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

// A method not offered in the visitor's country refuses the whole choice.
int CVendaro::ChooseFromRequest() {
    int payment = 0;
    int delivery = 0;
    RequestInteger("payment", payment);
    RequestInteger("delivery", delivery);
    if ((payment != 0 && !IsOffered(kPaymentOffered, payment)) ||
        (delivery != 0 && !IsOffered(kDeliveryOffered, delivery))) {
        LogFormat("Choice of payment %d and delivery %d refused for country '%s'", payment,
                  delivery, VisitorCountry().c_str());
        return 0;
    }
    if (payment != 0) ChoosePayment(payment);
    return delivery == 0 ? 1 : ChooseDelivery(delivery);
}

// A choice made before the basket has its order rows creates the row it
// goes into, so that the refresh after it keeps the choice.
void CVendaro::ChoosePayment(int number) {
    const CMyStr& id = m_profile->GetTrackingId();
    const int user = m_profile->GetUserId();
    if (StatementValue(57, {id, user}).IsEmpty()) ExecuteStatement(50, {id, user});
    SetPaymentRow(number);
}

int CVendaro::ChooseDelivery(int number) {
    const CMyStr& id = m_profile->GetTrackingId();
    const int user = m_profile->GetUserId();
    if (StatementValue(56, {id, user}).IsEmpty()) ExecuteStatement(58, {id, user});
    SetDeliveryRow(number);
    return RefreshOrderRows();
}

bool CVendaro::IsOffered(const char* statement, int number) {
    return OwnValue(statement, {number, VisitorCountry()}).ToInt() > 0;
}

bool CVendaro::HasOfferedMethods(bool missingCounts) {
    const CMyStr& id = m_profile->GetTrackingId();
    const int user = m_profile->GetUserId();
    const CMyStr delivery = StatementValue(56, {id, user});
    const CMyStr payment = StatementValue(57, {id, user});
    return ((missingCounts && delivery.IsEmpty()) ||
            IsOffered(kDeliveryOffered, delivery.ToInt())) &&
           ((missingCounts && payment.IsEmpty()) || IsOffered(kPaymentOffered, payment.ToInt()));
}

// The active delivery address decides where the parcel goes.
CMyStr CVendaro::VisitorCountry() {
    const CProfile::User& user = m_profile->GetUser();
    if (user.address != 0) {
        const CMyStr country = OwnValue(kAddressCountry, {user.address, user.id});
        if (!country.IsEmpty()) return country;
    }
    return m_profile->GetCountry();
}

// A DELIVERY row that still holds the default texts (its method is missing
// from table delivery) or a method of another country is set to the
// country's default again rather than joined by a second row.
int CVendaro::RefreshOrderRows() {
    if (m_profile == nullptr || !ProvisionTable("delivery") || !ProvisionTable("payment")) return 0;
    const CMyStr& id = m_profile->GetTrackingId();
    const int user = m_profile->GetUserId();
    const CMyStr current = StatementValue(56, {id, user});
    int cash = 0;
    if (!current.IsEmpty()) {
        const int number = current.ToInt();
        cash = SetDeliveryRow(IsOffered(kDeliveryOffered, number) ? number : DefaultDelivery());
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
    if (number == 0 || (StatementValue(64, {number}) == "T") != cash ||
        !IsOffered(kPaymentOffered, number))
        return 0;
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
        cash = Column(*m_table, "cash") == "T" ? 1 : 0;
        WriteDeliveryRow(value.ToDouble());
    } else {
        LogFormat("Delivery %d not found in table 'delivery'", number);
    }
    m_table = std::make_unique<CSqlTab>();
    return cash;
}

// The method of the current record and its charge are written in one
// transaction, so that the row never holds the one without the other.
void CVendaro::WriteDeliveryRow(double basketValue) {
    const CMyStr& id = m_profile->GetTrackingId();
    const int user = m_profile->GetUserId();
    double price = 0.0;
    double free = 0.0;
    m_table->GetDouble(m_priceField, price);
    m_table->GetDouble("deliv_free", free);
    CSqlTransaction transaction(m_db);
    ExecuteStatement(59, {Column(*m_table, "prod_no"), Column(*m_table, m_language), id, user});
    if (basketValue < free && price > 0.0) {
        const LinePrices line = PricesOfRecord(1);
        ExecuteOwn(kPriceDelivery,
                   {line.price, line.taxPrice, line.tax, line.net, line.gross, id, user});
    }
    transaction.Commit();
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
    const CMyStr country = VisitorCountry();
    const CMyStr number = StatementValue(60, {country});
    if (number.ToInt() == 0) return 1;
    LogFormat("Default Delivery for country '%s' is '%s'", country.c_str(), number.c_str());
    return number.ToInt();
}

int CVendaro::DefaultPayment(bool cash) {
    const CMyStr country = VisitorCountry();
    const CMyStr number = StatementValue(62, {cash ? "T" : "F", country});
    if (number.ToInt() == 0) return 1;
    LogFormat("Default payment for country '%s' is '%s'", country.c_str(), number.c_str());
    return number.ToInt();
}

void CVendaro::SetCashFlag(bool cash) {
    m_cashPayment = cash;
    SetValue("CASHPAYMENT", cash ? "T" : "F");
}
