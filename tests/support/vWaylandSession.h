#pragma once

#include "vSessionBus.h"

#include <QDBusConnection>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

// A Wayland session of the test's own: weston drawing into the test's X
// server (its headless back end has no seat, so no keyboard and no
// clipboard), a private session bus, and on it the stand-in desktop portal
// offering the named interfaces (none: no portal at all).
class WaylandSession
{
public:
    WaylandSession();
    ~WaylandSession();

    // Without the compositor there is only the bus and the portal.
    bool start(const QStringList& portalInterfaces = {"Screenshot", "GlobalShortcuts"}, bool compositor = true);
    // Starts the stand-in portal again after it left the bus.
    bool startPortal();

    // What a program needs to run as a Wayland client of this session.
    QProcessEnvironment environment() const;
    QString busAddress() const { return address; }

    // Steering the stand-in portal (see tests/portal/main.cpp).
    void setScreenshot(const QString& behaviour, uint code = 0, const QString& uri = QString());
    void activate(const QString& shortcutId);
    // How BindShortcuts answers: the code, and how many of the shortcuts
    // the answer names bound (-1: all, -2: no list).
    void setBindAnswer(uint code, int count);
    QStringList sessionTokens();
    QStringList bindings();
    QStringList portalCalls();

    // The text on the Wayland clipboard, read with wl-paste.
    QString clipboardText() const;
    // Another program (wl-copy) puts text on the clipboard and serves it
    // until something else replaces it.
    bool copyText(const QString& text);

private:
    bool startCompositor();
    QVariant control(const QString& method, const QVariantList& arguments = {});

    QTemporaryDir runtime;
    QString socket;
    QString address;
    QStringList interfaces;
    QProcess weston;
    SessionBus bus;
    QProcess portal;
    QProcess copier;
    QString connectionName;
};
