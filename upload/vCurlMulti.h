#pragma once

#include <QObject>
#include <QTimer>

#include <curl/curl.h>

class vCurlLibrary;

// Runs libcurl transfers on the thread's Qt event loop: libcurl names the
// sockets to watch and one deadline, socket notifiers and a timer report
// them back. Nothing is called back into libcurl from its own callbacks:
// finished transfers and progress are announced after each step, once
// libcurl has returned.
class vCurlMulti : public QObject
{
    Q_OBJECT

public:
    // The one instance of the GUI thread, created on first use, once
    // libcurl is loaded.
    static vCurlMulti* instance();

    void add(CURL* easy);
    // Stops a transfer that is still running; no done() follows.
    void remove(CURL* easy);

signals:
    // A transfer ended; result is its CURLcode.
    void done(CURL* easy, int result);
    // libcurl has taken one step on some transfer.
    void stepped();

private:
    vCurlMulti();

    static int onSocket(CURL* easy, curl_socket_t socket, int what, void* self, void* watch);
    static int onTimer(CURLM* multi, long timeoutMs, void* self);
    void watch(curl_socket_t socket, int what, void* existing);
    void step(curl_socket_t socket, int events);
    void collectFinished();

    const vCurlLibrary* curl;
    CURLM* multi = nullptr;
    QTimer timer;
};
