/*
 * Holds the process-wide identity, starting from the logon name. Each setter replaces one part and
 * emits changed, so listeners read it again.
 */
#include "vAccount.h"

#include "vLogonName.h"

vAccount* vAccount::instance()
{
    static vAccount* const account = new vAccount;
    return account;
}

vAccount::vAccount()
    : id(vLogonName::current())
{
}

void vAccount::setPasskey(const QString& passkey)
{
    key = passkey;
    emit changed();
}

void vAccount::setUserName(const QString& name)
{
    authorized = !name.isEmpty();
    id = authorized ? name : vLogonName::current();
    emit changed();
}
