// The delivery addresses of the logged-in user: edit, activate, add, delete
// and list. Every action works on table "address" and on the user's own
// rows only; without a logged-in user nothing changes.
#include "cvendaro.h"

const char* const CVendaro::kAddressFields[] = {"FIRST", "LAST", "STREET",  "CITY",    "ZIP",
                                                "PHONE", "FAX",  "COUNTRY", "COMPANY", nullptr};

int CVendaro::EditAddress(int id) {
    const int user = m_profile != nullptr ? m_profile->GetUserId() : 0;
    if (user == 0) return 0;
    if (!StoreRequestInto("address", 8, {id}, kAddressFields, user)) return 0;
    if (GetValue("active") == "T") ActivateAddress(id);
    return 1;
}

// The user row names the active address, which the address placeholders of
// this very page show.
int CVendaro::ActivateAddress(int id) {
    const int user = m_profile != nullptr ? m_profile->GetUserId() : 0;
    if (user == 0) return 0;
    const bool done = ExecuteStatement(11, {user}) && ExecuteStatement(12, {user, id}) &&
                      ExecuteStatement(13, {m_profile->GetUserTable(), id, user});
    m_profile->ReloadUser();
    return done ? 1 : 0;
}

// A blank address of the user (empty city) is filled first; a new one becomes
// the active address.
int CVendaro::NewAddress() {
    const int user = m_profile != nullptr ? m_profile->GetUserId() : 0;
    if (user == 0 || !ProvisionTable("address")) return 0;
    const int blank = StatementValue(15, {user}).ToInt();
    if (blank != 0) return EditAddress(blank);
    if (!CheckRequiredFields()) return 0;
    if (!ExecuteStatement(9, {user})) return 0;
    const int id = StatementValue(15, {user}).ToInt();
    SetValue("active", "T");
    return EditAddress(id);
}

int CVendaro::DeleteAddress(int id) {
    const int user = m_profile != nullptr ? m_profile->GetUserId() : 0;
    if (user == 0) return 0;
    const bool done = ExecuteStatement(10, {user, id}) &&
                      ExecuteStatement(14, {m_profile->GetUserTable(), user, id});
    m_profile->ReloadUser();
    return done ? 1 : 0;
}

// A user without addresses gets the first one from the profile's own data.
int CVendaro::ShowAddresses() {
    const int user = m_profile != nullptr ? m_profile->GetUserId() : 0;
    if (user == 0 || !ProvisionTable("address")) return 0;
    if (StatementValue(16, {user}).ToInt() > 0) return 1;
    const CProfile::User& own = m_profile->GetUser();
    const struct {
        const char* name;
        const CMyStr& value;
    } fields[] = {{"country", own.country}, {"first", own.first}, {"last", own.last},
                  {"street", own.street},   {"city", own.city},   {"zip", own.zip},
                  {"phone", own.phone},     {"fax", own.fax}};
    for (const auto& field : fields) SetValue(field.name, field.value, 1, kVisitor);
    return NewAddress();
}
