// Payment and delivery of the visitor's basket: its one DELIVERY row and one
// PAYMENT row, created with the defaults of the visitor's country, charged
// below the delivery's free threshold, kept compatible in their cash mode,
// chosen by the visitor (editorder) and refreshed after every basket change.
#include "cmoney.h"
#include "cvendaro.h"

namespace {

// The delivery row's method and charge in one statement, so that the row
// never holds the one without the other. Scoped to the DELIVERY row: an
// article whose number equals the method's number keeps its own prices.
const char kWriteDelivery[] =
    "UPDATE basket SET PROD_NO='%s', CAPTION='%s', PRICE=%s, TAXPRICE=%s, TAX=%s, NETTO=%s, "
    "BRUTTO=%s WHERE TRACKING='%s' AND USER=%d AND ENTRYTYPE='DELIVERY'";
// A method counts for the visitor only where its country set names the
// visitor's country.
const char kDeliveryOffered[] =
    "SELECT COUNT(*) FROM delivery WHERE DELIVERY=%d AND FIND_IN_SET('%s', COUNTRY)>0";
const char kPaymentOffered[] =
    "SELECT COUNT(*) FROM payment WHERE PAYMENT=%d AND FIND_IN_SET('%s', COUNTRY)>0";
// What a refresh needs of the basket, in one row: the columns of the
// DELIVERY row's method (all NULL when the basket has no such row or the
// method is unknown) with the number of DELIVERY rows and whether the
// method is offered in the country; the PAYMENT row's method (NULL when
// unknown) with its cash mode and whether it is offered; the value of the
// visitor's articles; and the count and gross sum of the rows beside the
// DELIVERY rows, with which the basket's totals are known once the
// DELIVERY row is written.
const char kOrderRows[] =
    "SELECT d.*, o.DELIVERY_ROWS, IFNULL(FIND_IN_SET('%s', d.COUNTRY)>0, 0) AS DELIVERY_OFFERED, "
    "p.PAYMENT AS PAYMENT_METHOD, p.CASH AS PAYMENT_CASH, FIND_IN_SET('%s', p.COUNTRY)>0 AS "
    "PAYMENT_OFFERED, o.BASKET_VALUE, o.OTHER_ROWS, o.OTHER_GROSS FROM (SELECT "
    "SUM(ENTRYTYPE='DELIVERY') AS DELIVERY_ROWS, MIN(IF(ENTRYTYPE='DELIVERY', PROD_NO, NULL)) AS "
    "DELIVERY_METHOD, MIN(IF(ENTRYTYPE='PAYMENT', PROD_NO, NULL)) AS PAYMENT_ROW_METHOD, "
    "IFNULL(SUM(IF(ENTRYTYPE='PRODUCT', BRUTTO, 0)), 0) AS BASKET_VALUE, COUNT(*) - "
    "IFNULL(SUM(ENTRYTYPE='DELIVERY'), 0) AS OTHER_ROWS, CAST(IFNULL(SUM(IF(ENTRYTYPE<>'DELIVERY', "
    "BRUTTO, 0)), 0) AS DECIMAL(10,2)) AS OTHER_GROSS FROM basket WHERE TRACKING='%s' AND USER=%d) "
    "o LEFT JOIN delivery d ON d.DELIVERY=o.DELIVERY_METHOD LEFT JOIN payment p ON "
    "p.PAYMENT=o.PAYMENT_ROW_METHOD";
// A delivery method with the value of the visitor's articles beside it.
const char kDeliveryAndValue[] =
    "SELECT *, (SELECT IFNULL(SUM(BRUTTO), 0) FROM basket WHERE TRACKING='%s' AND USER=%d AND "
    "ENTRYTYPE='PRODUCT') AS BASKET_VALUE FROM delivery WHERE DELIVERY=%d";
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
    const OrderRows rows = ReadOrderRows();
    const DeliveryCharge delivery = RefreshDeliveryRow(rows);
    NoteBasketTotals(rows, delivery);
    SetCashFlag(delivery.cash);
    int payment = FittingPayment(rows, delivery.cash);
    if (payment == 0) {
        const CMyStr& id = m_profile->GetTrackingId();
        ExecuteStatement(53, {id});
        if (ExecuteStatement(50, {id, m_profile->GetUserId()})) {
            payment = DefaultPayment(delivery.cash);
            SetPaymentRow(payment);
        }
    }
    if (payment != 0) SetValue("PAYMENT", payment);
    return payment;
}

// The row goes into the current table, where the DELIVERY row's method is
// the record; a failed read is a basket without order rows.
CVendaro::OrderRows CVendaro::ReadOrderRows() {
    const CMyStr country = VisitorCountry();
    m_table = std::make_unique<CSqlTab>();
    const CMyStr sql = OwnStatement(
        kOrderRows, {country, country, m_profile->GetTrackingId(), m_profile->GetUserId()});
    OrderRows rows;
    if (sql.IsEmpty() || !m_table->Open(&m_db, "delivery", sql) || m_table->GetRecordCount() == 0)
        return rows;
    rows.deliveryRows = Column(*m_table, "DELIVERY_ROWS").ToInt();
    rows.deliveryOffered = Column(*m_table, "DELIVERY_OFFERED") == "1";
    rows.payment = Column(*m_table, "PAYMENT_METHOD").ToInt();
    rows.cashPayment = Column(*m_table, "PAYMENT_CASH") == "T";
    rows.paymentOffered = Column(*m_table, "PAYMENT_OFFERED") == "1";
    rows.basketValue = Column(*m_table, "BASKET_VALUE");
    rows.otherRows = Column(*m_table, "OTHER_ROWS").ToInt();
    rows.otherGross = Column(*m_table, "OTHER_GROSS");
    return rows;
}

CVendaro::DeliveryCharge CVendaro::RefreshDeliveryRow(const OrderRows& rows) {
    if (rows.deliveryOffered) return WriteDeliveryOfRecord(rows.basketValue);
    m_table = std::make_unique<CSqlTab>();
    if (rows.deliveryRows == 0 &&
        !ExecuteStatement(58, {m_profile->GetTrackingId(), m_profile->GetUserId()}))
        return {};
    return SetDeliveryRow(DefaultDelivery());
}

// Nothing but the one DELIVERY row was written since the rows beside it
// were read: the basket holds them and that row with its new charge.
void CVendaro::NoteBasketTotals(const OrderRows& rows, const DeliveryCharge& delivery) {
    CMoney others;
    CMoney charge;
    if (rows.deliveryRows > 1 || !CMoney::Parse(rows.otherGross, others) ||
        !CMoney::Parse(delivery.gross, charge))
        return;
    m_profile->SetBasketTotals(rows.otherRows + 1, (others + charge).Text());
}

int CVendaro::FittingPayment(const OrderRows& rows, bool cash) {
    if (rows.payment == 0 || rows.cashPayment != cash || !rows.paymentOffered) return 0;
    LogLine("Payment fits to Delivery!");
    return rows.payment;
}

CVendaro::DeliveryCharge CVendaro::SetDeliveryRow(int number) {
    m_table = std::make_unique<CSqlTab>();
    const CMyStr sql = OwnStatement(
        kDeliveryAndValue, {m_profile->GetTrackingId(), m_profile->GetUserId(), number});
    if (!sql.IsEmpty() && m_table->Open(&m_db, "delivery", sql) && m_table->GetRecordCount() > 0)
        return WriteDeliveryOfRecord(Column(*m_table, "BASKET_VALUE"));
    LogFormat("Delivery %d not found in table 'delivery'", number);
    m_table = std::make_unique<CSqlTab>();
    return {};
}

// The current table is left empty afterwards, as the delivery's record is
// no record of the page.
CVendaro::DeliveryCharge CVendaro::WriteDeliveryOfRecord(const CMyStr& basketValue) {
    LogFormat("Current basket value is %s", basketValue.c_str());
    const bool cash = Column(*m_table, "cash") == "T";
    const CMyStr gross = WriteDeliveryRow(basketValue.ToDouble());
    m_table = std::make_unique<CSqlTab>();
    return {cash, gross};
}

// The method of the current record, charged like an article of amount 1
// while the basket's value is below its free threshold.
CMyStr CVendaro::WriteDeliveryRow(double basketValue) {
    double price = 0.0;
    double free = 0.0;
    m_table->GetDouble(m_priceField, price);
    m_table->GetDouble("deliv_free", free);
    const LinePrices line =
        basketValue < free && price > 0.0 ? PricesOfRecord(1) : LinePrices{"0", "0", "0", "0", "0"};
    const bool written =
        ExecuteOwn(kWriteDelivery, {Column(*m_table, "prod_no"), Column(*m_table, m_language),
                                    line.price, line.taxPrice, line.tax, line.net, line.gross,
                                    m_profile->GetTrackingId(), m_profile->GetUserId()});
    return written ? line.gross : CMyStr();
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
