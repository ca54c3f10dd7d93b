/*
 * Claims and releases edit a list of key combinations. Each edit schedules one bind for the next
 * turn of the event loop. That bind closes the previous portal session, opens a new one and binds
 * the whole list in it. Every bind starts a new round, and answers belonging to an older round are
 * dropped, so only the newest session's outcome counts. A failure reaches the program once,
 * through unavailable. Activated signals of the current session are mapped back to the claim's
 * code and emitted as pressed.
 */
#include "vPortalHotKeys.h"

#include "vHotKeyGrabber.h"
#include "vPortalRequest.h"
#include "vX11KeyTable.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QTimer>

#include <X11/Xlib.h>

namespace {

const char* const shortcutsInterface = "org.freedesktop.portal.GlobalShortcuts";
// The same at every start: desktops may know the program's shortcuts by the
// session's token, and keep what the user set for them.
const char* const sessionToken = "vsender";

// One element of BindShortcuts' a(sa{sv}).
struct Shortcut
{
    QString id;
    QVariantMap properties;
};

// Writes one shortcut as the struct (sa{sv}); the matching reader below lets qdbus_cast turn the
// portal's answer back into a list.
QDBusArgument& operator<<(QDBusArgument& argument, const Shortcut& shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, Shortcut& shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

} // namespace

// Needed for QVariant::fromValue on the list sent to BindShortcuts and for qdbus_cast in
// boundCount.
Q_DECLARE_METATYPE(Shortcut)
Q_DECLARE_METATYPE(QList<Shortcut>)

namespace {

// The portal documents the session handle as an object path but hands it
// back as a string.
QString pathOf(const QVariant& value)
{
    if (value.userType() == qMetaTypeId<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    return value.toString();
}

} // namespace

vPortalHotKeys::vPortalHotKeys(const QDBusConnection& bus, QObject* parent)
    : vHotKeyPortal(parent)
    , bus(bus)
{
    // Registered before any call, since bindShortcuts marshals QList<Shortcut> and boundCount
    // demarshals it.
    qDBusRegisterMetaType<Shortcut>();
    qDBusRegisterMetaType<QList<Shortcut>>();
    // Activated signals of every session of this interface arrive here; activated keeps only those
    // of the current session.
    this->bus.connect(vPortalRequest::service, vPortalRequest::path, shortcutsInterface, "Activated", this,
                      SLOT(activated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
}

QString vPortalHotKeys::triggerOf(uint virtualKey, uint modifiers)
{
    // A keysym without a name gives an empty trigger, which claim refuses.
    const char* name = XKeysymToString(vX11KeyTable::keysymOf(virtualKey));
    if (!name)
        return QString();
    QString trigger;
    if (modifiers & vHotKeyGrabber::ModControl)
        trigger += "CTRL+";
    if (modifiers & vHotKeyGrabber::ModAlt)
        trigger += "ALT+";
    if (modifiers & vHotKeyGrabber::ModShift)
        trigger += "SHIFT+";
    if (modifiers & vHotKeyGrabber::ModWin)
        trigger += "LOGO+";
    return trigger + QString::fromLatin1(name);
}

bool vPortalHotKeys::claim(uint virtualKey, uint modifiers, const QString& description)
{
    const QString trigger = triggerOf(virtualKey, modifiers);
    if (virtualKey == 0 || trigger.isEmpty())
        return false;
    // Packs the key above bit 16 and the modifiers below it, e.g. key 0x41 with modifiers 0x2
    // gives 0x410002; release and pressed use the same packing.
    const uint code = (virtualKey << 16) | modifiers;
    // Claiming a combination again binds nothing new; only a differing, non-empty description
    // triggers a rebind.
    for (Claim& claim : claims) {
        if (claim.code == code) {
            if (claim.description != description && !description.isEmpty()) {
                claim.description = description;
                scheduleBinding();
            }
            return true;
        }
    }
    // Without a description, the desktop shows the trigger text itself.
    claims.append({code, trigger, description.isEmpty() ? trigger : description});
    scheduleBinding();
    return true;
}

// An unknown combination returns false and leaves the session as it is.
bool vPortalHotKeys::release(uint virtualKey, uint modifiers)
{
    const uint code = (virtualKey << 16) | modifiers;
    for (int i = 0; i < claims.size(); ++i) {
        if (claims[i].code == code) {
            claims.remove(i);
            scheduleBinding();
            return true;
        }
    }
    return false;
}

void vPortalHotKeys::scheduleBinding()
{
    // Many claims in one event-loop turn lead to a single bind.
    if (bindingScheduled)
        return;
    bindingScheduled = true;
    QTimer::singleShot(0, this, &vPortalHotKeys::bind);
}

void vPortalHotKeys::bind()
{
    bindingScheduled = false;
    // Answers captured with an older round number are ignored, so a rebind started meanwhile wins.
    const int thisRound = ++round;
    // The portal binds a session's shortcuts only once, so any change means closing the old
    // session and starting over.
    if (!session.isEmpty()) {
        bus.send(QDBusMessage::createMethodCall(vPortalRequest::service, session,
                                                "org.freedesktop.portal.Session", "Close"));
        session.clear();
    }
    // With nothing left to claim, no new session is made.
    if (claims.isEmpty())
        return;
    // Binding may show the user a dialog: no deadline shorter than theirs.
    auto* request = new vPortalRequest(bus, 10 * 60 * 1000, this);
    connect(request, &vPortalRequest::failed, this, &vPortalHotKeys::giveUp);
    connect(request, &vPortalRequest::answered, this, [=](uint code, const QVariantMap& results) {
        if (thisRound != round)
            return;
        // Kept before the answer code is checked, so a refused session with a handle can still be
        // closed by the next bind.
        session = pathOf(results.value("session_handle"));
        if (code != 0 || session.isEmpty()) {
            giveUp(tr("it refused a session (answer %1)").arg(code));
            return;
        }
        bindShortcuts(thisRound);
    });
    // Creating the session is step one; bindShortcuts runs only after its Response arrives with
    // code 0.
    request->call(shortcutsInterface, "CreateSession", {}, {{"session_handle_token", QString(sessionToken)}});
}

void vPortalHotKeys::bindShortcuts(int thisRound)
{
    // The trigger serves as both the shortcut's id and its preferred trigger; activated and
    // boundCount match by that id.
    QList<Shortcut> shortcuts;
    for (const Claim& claim : claims)
        shortcuts.append({claim.trigger, {{"description", claim.description}, {"preferred_trigger", claim.trigger}}});
    auto* request = new vPortalRequest(bus, 10 * 60 * 1000, this);
    connect(request, &vPortalRequest::failed, this, &vPortalHotKeys::giveUp);
    // Captured now, because the claim list may change before the answer arrives.
    const int asked = shortcuts.size();
    connect(request, &vPortalRequest::answered, this, [=](uint code, const QVariantMap& results) {
        if (thisRound != round)
            return;
        // The user turning the shortcuts down in the desktop's dialog is
        // their answer, not a fault.
        if (code > 1) {
            giveUp(tr("it did not bind the shortcuts (answer %1)").arg(code));
            return;
        }
        // Code 1 is the user declining, so it counts as all bound. Code 0 counts what the results
        // list, e.g. 3 asked and 2 returned gives "bound 2 of the 3".
        const int bound = code == 0 ? boundCount(results) : asked;
        if (bound < asked)
            giveUp(tr("it bound %1 of the %2 shortcuts asked for").arg(bound).arg(asked));
    });
    request->call(shortcutsInterface, "BindShortcuts",
                  {QVariant::fromValue(QDBusObjectPath(session)), QVariant::fromValue(shortcuts), QString()});
}

// A desktop may answer success and bind none of them: what counts is the
// shortcuts it says it bound.
int vPortalHotKeys::boundCount(const QVariantMap& results) const
{
    // Each claim counts once, however many times its id appears in the answer.
    const QList<Shortcut> bound = qdbus_cast<QList<Shortcut>>(results.value("shortcuts"));
    int count = 0;
    for (const Claim& claim : claims) {
        for (const Shortcut& shortcut : bound) {
            if (shortcut.id == claim.trigger) {
                ++count;
                break;
            }
        }
    }
    return count;
}

void vPortalHotKeys::giveUp(const QString& reason)
{
    // Told at most once in this object's life, even across later rounds.
    if (toldUnavailable)
        return;
    toldUnavailable = true;
    emit unavailable(reason);
}

void vPortalHotKeys::activated(const QDBusObjectPath& activeSession, const QString& shortcutId, qulonglong,
                               const QVariantMap&)
{
    // Signals of sessions other than the current one, such as a closed earlier round's, are
    // ignored.
    if (activeSession.path() != session)
        return;
    for (const Claim& claim : claims) {
        if (claim.trigger == shortcutId) {
            emit pressed(claim.code);
            return;
        }
    }
}
