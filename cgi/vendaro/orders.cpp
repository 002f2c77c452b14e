// The order of the shop engine (sendorder, with ENVIRONMENT "ORDERS" = 1):
// the checks before an order, the order itself (COrder) and the mails that
// confirm it.
#include "corder.h"
#include "cvendaro.h"
#include "cvisitorchange.h"
#include "general.h"

namespace {

// What the visitor's basket costs in all, delivery included.
const char kBasketGross[] = "SELECT SUM(BRUTTO) FROM basket WHERE TRACKING='%s' AND USER=%d";
// Articles first, then delivery and payment.
const char kOrderLines[] =
    "SELECT * FROM orditems WHERE ORDERID=%d ORDER BY ENTRYTYPE <> 'PRODUCT', RECNO";
const char kDefaultMailBody[] =
    "Order -ORDERID-\r\n<!---startlist--->-AMOUNT- x -CAPTION- -BRUTTO-\r\n<!---endlist--->";

CMyStr Money(double amount) { return CMyStr().Format("%.2f", amount); }

}  // namespace

bool CVendaro::OrdersEnabled() const {
    return m_config.ReadValue("ORDERS", "ENVIRONMENT").ToInt() == 1;
}

// The checks, the new prices they may write and the order are one
// transaction of the visitor (a refusal keeps the new prices, so that the
// visitor sees them); the mails go out once it is stored.
int CVendaro::SendOrder() {
    SetValue("ORDERID", 0);
    const char* refusal = nullptr;
    int order = 0;
    const bool stored =
        CVisitorChange(*this, m_profile->GetTrackingId()).Run([this, &refusal, &order] {
            double gross = 0.0;
            refusal = OrderRefusal(gross);
            order = refusal == nullptr ? PlaceOrder(gross) : 0;
            return refusal != nullptr || order != 0;
        });
    if (!stored || order == 0)
        return OrderRefused(stored && refusal ? refusal : "MSG_ORDER_FAILED");
    SetValue("ORDERID", order);
    SendOrderMails(order);
    return order;
}

// A delivery or payment of another country in the basket refuses the order;
// missing ones become the country's defaults with the new prices. The
// basket is priced again from the product table; the gross total the
// visitor last saw is what the basket rows held before that.
const char* CVendaro::OrderRefusal(double& gross) {
    const CMyStr& id = m_profile->GetTrackingId();
    const int user = m_profile->GetUserId();
    if (user == 0) return "MSG_NO_USER";
    if (StatementValue(51, {id, user}).IsEmpty()) return "MSG_BASKET_EMPTY";
    if (!HasOfferedMethods(true)) return "MSG_NO_DELIVERY";
    const CMyStr seen = Money(OwnValue(kBasketGross, {id, user}).ToDouble());
    RepriceBasket();
    if (!HasOfferedMethods(false)) return "MSG_NO_DELIVERY";
    gross = OwnValue(kBasketGross, {id, user}).ToDouble();
    return Money(gross) == seen ? nullptr : "MSG_PRICES_CHANGED";
}

int CVendaro::PlaceOrder(double gross) {
    if (!ProvisionTable("orderid") || !ProvisionTable("orditems")) return 0;
    const CMyStr& id = m_profile->GetTrackingId();
    const int user = m_profile->GetUserId();
    COrder::Choice choice;
    choice.payment = StatementValue(57, {id, user}).ToInt();
    choice.delivery = StatementValue(56, {id, user}).ToInt();
    choice.address = m_profile->GetUser().address;
    return COrder(*this, id, user).Place(choice, gross);
}

int CVendaro::OrderRefused(const char* key) {
    LogFormat("Order refused: %s", key);
    m_errorMessage = GetMessage(key);
    return 0;
}

// The order stands whatever the mails do; the page tells the customer when
// the confirmation could not be sent.
void CVendaro::SendOrderMails(int order) {
    const CMyStr body = OrderMailBody(order);
    bool sent = SendOrderMail(m_profile->GetUser().email, order, body);
    const CMyStr shop = m_config.ReadValue("ORDERADDRESS", "EMAIL");
    if (!shop.IsEmpty()) sent = SendOrderMail(shop, order, body) && sent;
    if (sent) return;
    LogFormat("Confirmation of order %d not sent", order);
    m_errorMessage = GetMessage("MSG_ORDER_MAIL_FAILED");
}

bool CVendaro::SendOrderMail(const CMyStr& to, int order, const CMyStr& body) {
    CMailMessage message;
    CMyStr server;
    int timeout = 0;
    MailParameters("EMAIL", message, server, timeout);
    message.SetFromName(m_config.ReadValue("FROMNAME", "EMAIL"));
    message.SetSubject(m_config.ReadValue("ORDERCAPTION", "EMAIL", "Order") + " " +
                       CMyStr::Str(order));
    message.SetTo(to);
    message.SetBody(body);
    return SendMail(message, server, timeout);
}

// The template expanded with the order's lines as its list, every line on
// one page.
CMyStr CVendaro::OrderMailBody(int order) {
    m_table = std::make_unique<CSqlTab>();
    const CMyStr sql = OwnStatement(kOrderLines, {order});
    if (!sql.IsEmpty()) m_table->Open(&m_db, "orditems", sql);
    const int limit = m_recordLimit;
    m_recordLimit = kUnlimitedLoop;
    const CMyStr body = OpenLiterals(Expand(OrderMailTemplate()));
    m_recordLimit = limit;
    m_table = std::make_unique<CSqlTab>();
    return body;
}

// EMAIL "ORDERMAILBODY" from the template folder of the visitor's language.
CMyStr CVendaro::OrderMailTemplate() {
    const CMyStr name = m_config.ReadValue("ORDERMAILBODY", "EMAIL");
    const CMyStr path = m_documentRoot + "/" + name;
    CMyStr text = kDefaultMailBody;
    if (!name.IsEmpty() && IsInsideRoot(m_documentRoot, path) && FileExists(path))
        text.LoadFile(path, false);
    return text;
}
