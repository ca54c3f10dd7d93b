// A stand-in for the desktop portal on a test's own session bus. It owns
// org.freedesktop.portal.Desktop and speaks the real Screenshot and
// GlobalShortcuts interfaces: each call gets a Request handle and its answer
// as that Request's Response signal. The test steers it through
// org.vsender.test.Portal on /control:
//   SetScreenshot(s behaviour, u code, s uri)  "answer" with the code and uri,
//       "silent" never answers, "vanish" leaves the bus once it has the call
//   Activate(s id)                             emits Activated for a bound id
//   SetBindAnswer(u code, i count)             BindShortcuts answers the code and
//       names the first count shortcuts bound (-1: all, -2: no list at all)
//   SessionTokens() -> as                      session_handle_token of each session
//   Bindings() -> as                           "id<TAB>trigger<TAB>description"
//   Calls() -> as                              "Interface.Method" so far
//
//   vsender_portal_standin [--interfaces Screenshot,GlobalShortcuts]
// Prints "ready" once the name is owned.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QDateTime>
#include <QFile>
#include <QTimer>

#include <cstdio>

namespace {

// One GlobalShortcuts entry: the shortcut id and its property map, such as "description" and
// "preferred_trigger".
struct Shortcut
{
    QString id;
    QVariantMap properties;
};

// Writes the entry as a D-Bus structure of a string and a variant map, so a list of them travels
// as "a(sa{sv})".
QDBusArgument& operator<<(QDBusArgument& argument, const Shortcut& shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

// Reads the fields in the same order the writer puts them; the qdbus_cast in bindShortcuts depends
// on this and on the registration in main.
const QDBusArgument& operator>>(const QDBusArgument& argument, Shortcut& shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

} // namespace

// These declarations let QVariant hold the types; main still has to register them with Qt D-Bus
// before the first BindShortcuts call is decoded.
Q_DECLARE_METATYPE(Shortcut)
Q_DECLARE_METATYPE(QList<Shortcut>)

namespace {

const QString desktopPath = "/org/freedesktop/portal/desktop";
const QString controlPath = "/control";

// Turns the caller's unique bus name into a path element by dropping the leading colon and
// replacing dots, so ":1.42" becomes "1_42".
QString senderElement(const QDBusMessage& message)
{
    QString sender = message.service().mid(1);
    return sender.replace('.', '_');
}

// One object serves both the desktop path tree and the control node, so whatever the control calls
// set shapes the next portal answers.
class Portal : public QDBusVirtualObject
{
public:
    explicit Portal(const QStringList& interfaces)
        : offered(interfaces)
    {
    }

    // Describes only the desktop path. It copies each offered interface's element out of the
    // system's portal XML files. An offered name whose file is missing or has no interface element
    // adds nothing.
    QString introspect(const QString& path) const override
    {
        if (path != desktopPath)
            return QString();
        QString xml;
        for (const QString& name : offered) {
            QFile file("/usr/share/dbus-1/interfaces/org.freedesktop.portal." + name + ".xml");
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QString text = QString::fromUtf8(file.readAll());
            const int start = text.indexOf("<interface");
            const int end = text.lastIndexOf("</interface>");
            if (start >= 0 && end > start)
                xml += text.mid(start, end - start + int(qstrlen("</interface>")));
        }
        return xml;
    }

    // Control messages go first and are never recorded. Every other call is recorded, then
    // checked, then dispatched by member name alone.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        // The connection is kept so that replies, Response signals and Activated all go out on the
        // bus the call came in on.
        bus = connection;
        const QString interface = message.interface();
        const QString member = message.member();
        if (message.path() == controlPath)
            return control(message);
        // Recording happens before the checks, so calls that end in UnknownMethod also show up in
        // Calls.
        calls << interface.section('.', -1) + "." + member;
        // Methods on Request and Session objects, such as Close, get an empty reply whatever the
        // path.
        if (interface == "org.freedesktop.portal.Request" || interface == "org.freedesktop.portal.Session")
            return reply(message, {});
        // Both the last element must be offered and the name must be a portal interface: with
        // "Screenshot" offered, "org.freedesktop.portal.Screenshot" passes.
        if (!offered.contains(interface.section('.', -1)) || !interface.startsWith("org.freedesktop.portal.")) {
            bus.send(message.createErrorReply("org.freedesktop.DBus.Error.UnknownMethod",
                                              "No such interface " + interface));
            return true;
        }
        if (member == "Screenshot")
            return screenshot(message);
        if (member == "CreateSession")
            return createSession(message);
        if (member == "BindShortcuts")
            return bindShortcuts(message);
        bus.send(message.createErrorReply("org.freedesktop.DBus.Error.UnknownMethod", "No such method " + member));
        return true;
    }

private:
    // Always returns true, so each handler can hand its result straight back as "handled".
    bool reply(const QDBusMessage& message, const QVariantList& arguments)
    {
        bus.send(message.createReply(arguments));
        return true;
    }

    // Replies with the Request handle the caller's token asks for and
    // returns it.
    QString replyWithRequest(const QDBusMessage& message, const QVariantMap& options)
    {
        // A caller with name ":1.42" and handle_token "t1" gets
        // "/org/freedesktop/portal/desktop/request/1_42/t1". Without a token, the last element is
        // empty.
        const QString handle =
            QString("%1/request/%2/%3").arg(desktopPath, senderElement(message), options.value("handle_token").toString());
        reply(message, {QVariant::fromValue(QDBusObjectPath(handle))});
        return handle;
    }

    // The signal is emitted from the Request path itself; callers match Response on that path, so
    // it must be the one replyWithRequest returned.
    void respond(const QString& handle, uint code, const QVariantMap& results)
    {
        QDBusMessage signal = QDBusMessage::createSignal(handle, "org.freedesktop.portal.Request", "Response");
        signal << code << results;
        bus.send(signal);
    }

    // The options are the second argument, after the parent window. The Request handle is always
    // sent before the behaviour decides anything, so under "silent" (or any other word) the caller
    // holds a handle that never answers.
    bool screenshot(const QDBusMessage& message)
    {
        const QVariantMap options = qdbus_cast<QVariantMap>(message.arguments().value(1));
        const QString handle = replyWithRequest(message, options);
        if (behaviour == "vanish") {
            // Releasing the name first and quitting on the next loop turn lets the caller see the
            // name vanish after its call was accepted.
            bus.unregisterService("org.freedesktop.portal.Desktop");
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        } else if (behaviour == "answer") {
            QVariantMap results;
            // With an empty uri, the results map stays empty: SetScreenshot("answer", 1, "")
            // yields Response code 1 and no "uri".
            if (!uri.isEmpty())
                results.insert("uri", uri);
            respond(handle, code, results);
        }
        return true;
    }

    bool createSession(const QDBusMessage& message)
    {
        // CreateSession's options are its only argument. The token is logged for SessionTokens,
        // and the session path is kept for Activate to name.
        const QVariantMap options = qdbus_cast<QVariantMap>(message.arguments().value(0));
        const QString handle = replyWithRequest(message, options);
        const QString token = options.value("session_handle_token").toString();
        sessionTokens << token;
        session = QString("%1/session/%2/%3").arg(desktopPath, senderElement(message), token);
        // The portal hands the session back as a string, not an object path.
        respond(handle, 0, {{"session_handle", session}});
        return true;
    }

    bool bindShortcuts(const QDBusMessage& message)
    {
        // The arguments are the session handle, the shortcuts, the parent window and the options,
        // so the token comes from index 3.
        const QList<QVariant> arguments = message.arguments();
        const QList<Shortcut> shortcuts = qdbus_cast<QList<Shortcut>>(arguments.value(1));
        const QString handle = replyWithRequest(message, qdbus_cast<QVariantMap>(arguments.value(3)));
        // Each call replaces the earlier bindings rather than adding to them.
        bindings.clear();
        QList<Shortcut> bound;
        for (const Shortcut& shortcut : shortcuts) {
            const QString trigger = shortcut.properties.value("preferred_trigger").toString();
            bindings << shortcut.id + "\t" + trigger + "\t" + shortcut.properties.value("description").toString();
            // Each bound shortcut reports its preferred trigger back as "trigger_description".
            bound << Shortcut{shortcut.id, {{"description", shortcut.properties.value("description")},
                                            {"trigger_description", trigger}}};
        }
        QVariantMap results;
        // With bindCount -2, the "shortcuts" key is left out entirely; with -1, every entry is
        // sent; with 1 and three requested, only the first is sent.
        if (bindCount != -2)
            results.insert("shortcuts", QVariant::fromValue(bindCount == -1 ? bound : bound.mid(0, bindCount)));
        respond(handle, bindCode, results);
        return true;
    }

    // Members it does not know return false and leave the message unhandled.
    bool control(const QDBusMessage& message)
    {
        const QList<QVariant> arguments = message.arguments();
        const QString member = message.member();
        if (member == "SetScreenshot") {
            behaviour = arguments.value(0).toString();
            code = arguments.value(1).toUInt();
            uri = arguments.value(2).toString();
            return reply(message, {});
        }
        if (member == "Activate") {
            QDBusMessage signal =
                QDBusMessage::createSignal(desktopPath, "org.freedesktop.portal.GlobalShortcuts", "Activated");
            // Activated names the last created session, the id, a timestamp in microseconds
            // (milliseconds times 1000) and empty options.
            signal << QVariant::fromValue(QDBusObjectPath(session)) << arguments.value(0).toString()
                   << qulonglong(QDateTime::currentMSecsSinceEpoch() * 1000) << QVariantMap();
            bus.send(signal);
            return reply(message, {});
        }
        if (member == "SetBindAnswer") {
            bindCode = arguments.value(0).toUInt();
            bindCount = arguments.value(1).toInt();
            return reply(message, {});
        }
        // Each list goes back as a single string-array argument.
        if (member == "SessionTokens")
            return reply(message, {sessionTokens});
        if (member == "Bindings")
            return reply(message, {bindings});
        if (member == "Calls")
            return reply(message, {calls});
        return false;
    }

    QStringList offered;
    // This connection is unconnected at first and is replaced by each incoming message's
    // connection in handleMessage.
    QDBusConnection bus = QDBusConnection(QString());
    // By default, Screenshot answers code 0 with no uri, and BindShortcuts answers code 0 listing
    // all shortcuts.
    QString behaviour = "answer";
    uint code = 0;
    QString uri;
    QString session;
    QStringList bindings;
    QStringList calls;
    QStringList sessionTokens;
    uint bindCode = 0;
    int bindCount = -1;
};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    // The types are registered before the loop runs, so the first BindShortcuts can be decoded.
    qDBusRegisterMetaType<Shortcut>();
    qDBusRegisterMetaType<QList<Shortcut>>();

    QCommandLineParser parser;
    parser.addOption({"interfaces", "Portal interfaces to offer.", "names", "Screenshot,GlobalShortcuts"});
    parser.process(application);

    // SkipEmptyParts means "--interfaces ''" offers nothing, and every portal call then gets
    // UnknownMethod.
    Portal portal(parser.value("interfaces").split(',', Qt::SkipEmptyParts));
    QDBusConnection bus = QDBusConnection::sessionBus();
    // SubPath lets Request and Session paths below the desktop path reach the same object. The
    // name is claimed only after both objects exist, so a client that sees it can call at once.
    if (!bus.registerVirtualObject(desktopPath, &portal, QDBusConnection::SubPath)
        || !bus.registerVirtualObject(controlPath, &portal, QDBusConnection::SingleNode)
        || !bus.registerService("org.freedesktop.portal.Desktop")) {
        std::fprintf(stderr, "cannot serve the portal: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    // Flushed so that a test reading the pipe sees "ready" right away.
    std::printf("ready\n");
    std::fflush(stdout);
    return application.exec();
}
