#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <vector>

class SwaySession;

// The desktop portal of a sway session as Debian packages it, on the
// session's bus: xdg-desktop-portal with its wlroots back end (screenshots
// and screen casts; it ends at once without PipeWire, so PipeWire runs too)
// and its GTK back end (the Access dialog, without which the portal offers no
// Screenshot interface). They run as the test's user, whose programs they
// serve: the portal learns who calls it from the caller's /proc entries.
class SwayPortals
{
public:
    enum BackEnd { Wlroots = 1, Gtk = 2 };
    Q_DECLARE_FLAGS(BackEnds, BackEnd)

    SwayPortals() = default;
    ~SwayPortals();

    // What is not installed here; empty when all is.
    static QString missing();
    // Starts the back ends given and then the portal, which knows of no
    // other back ends (KDE's, installed here for other tests, stays out).
    // Says why when it could not.
    bool start(const SwaySession& session, BackEnds backEnds);
    // What each part wrote last, and how those that ended did.
    QString logs() const;

private:
    bool startParts(const SwaySession& session, BackEnds backEnds);
    // Starts a part and waits until it is ready.
    bool startPart(const QString& program, const QStringList& arguments, const std::function<bool()>& ready);
    bool onBus(const QString& name) const;

    QTemporaryDir folder;
    QProcessEnvironment environment;
    QString busConnection;
    std::vector<std::unique_ptr<QProcess>> parts;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(SwayPortals::BackEnds)
