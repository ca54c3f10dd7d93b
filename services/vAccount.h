#pragma once

#include <QObject>
#include <QString>

// Who the user is to the account service and the image server: the account
// name and passkey after a login, the system's logon name otherwise. Not
// stored anywhere: every start begins logged out.
class vAccount : public QObject
{
    Q_OBJECT

public:
    static vAccount* instance();

    // The account name while logged in, else the logon name.
    QString clientId() const { return id; }
    QString passkey() const { return key; }
    bool isAuthorized() const { return authorized; }

    void setPasskey(const QString& passkey);
    // A name logs in under it; an empty one logs out.
    void setUserName(const QString& name);

signals:
    void changed();

private:
    vAccount();

    QString id;
    QString key;
    bool authorized = false;
};
