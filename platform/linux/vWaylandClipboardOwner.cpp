/*
 * Sets and reads the Wayland clipboard apart from Qt's own. It uses the data-control protocol when
 * the compositor offers it and the environment does not turn it off; otherwise it uses the seat's
 * data device, which hears of selections only while the program has focus. setContent makes a
 * source offering the content's types plus a marker unique to that setting. It then decides
 * whether the compositor took it: either an offer carrying the marker comes back through
 * selectionChanged, or the sync callback setDone infers the answer. Each outcome ends in
 * settled(number, taken). Earlier sources keep serving readers until confirmed replaced. Another
 * program's selection is read on demand through pipes.
 */
#include "vWaylandClipboardOwner.h"

#include "vWaylandOfferData.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMimeData>
#include <QtConcurrent>
#include <qpa/qplatformnativeinterface.h>

#include <wayland-client.h>
#include <wlr-data-control-unstable-v1-client-protocol.h>

#include <csignal>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

namespace {

// Only warnings and above are shown unless logging rules say otherwise.
Q_LOGGING_CATEGORY(log, "vsender.clipboard", QtWarningMsg)

// Selections kept while the compositor has not said which one it took.
const int keptUnconfirmed = 8;
// Reading another program's content gives up when it sends nothing for
// this long, or more than this much.
const int readStallMs = 3000;
// 1 GiB; a larger content is dropped whole rather than cut short.
const qint64 readLimit = qint64(1) << 30;

// Every one of these is served from the content's text as UTF-8, by dataOf.
const char* const textTypes[] = {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING", "STRING", "TEXT"};

// Every protocol object is a wl_proxy, so offers and sources of either protocol share the same
// maps.
template <typename T>
wl_proxy* proxyOf(T* object)
{
    return reinterpret_cast<wl_proxy*>(object);
}

// Writes the bytes to a program reading the clipboard, off the GUI thread:
// a reader that stops early must not stop this program.
void writeAndClose(int fd, const QByteArray& bytes)
{
    // Blocked on this worker thread only, so a reader that closes its end makes write fail instead
    // of ending the process.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    qint64 written = 0;
    while (written < bytes.size()) {
        const ssize_t step = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (step < 0 && errno == EINTR)
            continue;
        // A failed write or a zero-byte write stops writing; the descriptor is closed either way.
        if (step <= 0)
            break;
        written += step;
    }
    ::close(fd);
}

// Reads what a program writes into the pipe until it closes its end.
QByteArray readAll(int fd)
{
    QByteArray bytes;
    char buffer[65536];
    for (;;) {
        pollfd ready = {fd, POLLIN, 0};
        // Waits at most readStallMs for each chunk; a timeout or a poll error gives an empty
        // result.
        const int polled = ::poll(&ready, 1, readStallMs);
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0) {
            qCWarning(log) << "The program holding the clipboard stopped sending it";
            return QByteArray();
        }
        const ssize_t step = ::read(fd, buffer, sizeof buffer);
        if (step < 0 && errno == EINTR)
            continue;
        if (step < 0)
            return QByteArray();
        // The writer closed its end: everything it sent is returned.
        if (step == 0)
            return bytes;
        // Over the limit the whole read is discarded, not truncated.
        if (bytes.size() + step > readLimit) {
            qCWarning(log) << "The clipboard holds more than" << readLimit << "bytes";
            return QByteArray();
        }
        bytes.append(buffer, int(step));
    }
}

} // namespace

vWaylandClipboardOwner* vWaylandClipboardOwner::create()
{
    // Null unless Qt runs on a Wayland platform, gives out its display, and bind finds a seat and
    // one of the two managers.
    if (!QGuiApplication::platformName().startsWith("wayland"))
        return nullptr;
    auto* display = static_cast<wl_display*>(
        QGuiApplication::platformNativeInterface()->nativeResourceForIntegration("wl_display"));
    if (!display)
        return nullptr;
    auto* owner = new vWaylandClipboardOwner(display);
    if (owner->bind())
        return owner;
    qCWarning(log) << "The compositor offers no clipboard to programs";
    delete owner;
    return nullptr;
}

// Parented to the application, so it lives as long as that.
vWaylandClipboardOwner::vWaylandClipboardOwner(wl_display* display)
    : vClipboardOwner(QCoreApplication::instance())
    , display(display)
{
}

vWaylandClipboardOwner::~vWaylandClipboardOwner()
{
    // Sources and offers go first, then the devices, and the managers and seat they were made from
    // last.
    dropOldestSources(0);
    for (wl_proxy* offer : offers.keys())
        destroyOffer(offer);
    if (keyboard)
        wl_keyboard_destroy(keyboard);
    if (pointer)
        wl_pointer_destroy(pointer);
    if (device)
        wl_data_device_destroy(device);
    if (manager)
        wl_data_device_manager_destroy(manager);
    if (controlDevice)
        zwlr_data_control_device_v1_destroy(controlDevice);
    if (controlManager)
        zwlr_data_control_manager_v1_destroy(controlManager);
    if (seat)
        wl_seat_destroy(seat);
}

// The globals are looked up on a queue of this object's own, so that the
// round trip runs none of Qt's handlers; what is bound then moves to the
// queue Qt dispatches, and its events arrive on the GUI thread.
bool vWaylandClipboardOwner::bind()
{
    struct Globals {
        wl_seat* seat = nullptr;
        wl_data_device_manager* manager = nullptr;
        zwlr_data_control_manager_v1* controlManager = nullptr;
    } globals;
    // Binds only the first global of each kind; the data device manager is bound at version 3 at
    // most.
    static const wl_registry_listener registryListener = {
        [](void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
            auto* found = static_cast<Globals*>(data);
            wl_proxy* bound = nullptr;
            if (!found->seat && qstrcmp(interface, wl_seat_interface.name) == 0) {
                found->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
                bound = proxyOf(found->seat);
            } else if (!found->manager && qstrcmp(interface, wl_data_device_manager_interface.name) == 0) {
                found->manager = static_cast<wl_data_device_manager*>(
                    wl_registry_bind(registry, name, &wl_data_device_manager_interface, qMin(version, 3u)));
                bound = proxyOf(found->manager);
            } else if (!found->controlManager && qstrcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0
                       && qgetenv("VSENDER_WAYLAND_DATA_CONTROL") != "off") {
                found->controlManager = static_cast<zwlr_data_control_manager_v1*>(
                    wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1));
                bound = proxyOf(found->controlManager);
            }
            if (bound)
                wl_proxy_set_queue(bound, nullptr);
        },
        [](void*, wl_registry*, uint32_t) {},
    };
    wl_event_queue* queue = wl_display_create_queue(display);
    // The registry is made through a wrapper on the private queue, so its events are queued there
    // from the start.
    auto* wrapped = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
    wl_proxy_set_queue(proxyOf(wrapped), queue);
    wl_registry* registry = wl_display_get_registry(wrapped);
    wl_proxy_wrapper_destroy(wrapped);
    wl_registry_add_listener(registry, &registryListener, &globals);
    // Dispatches only the private queue, so just this listener runs, with globals on the stack.
    wl_display_roundtrip_queue(display, queue);
    // Globals announced after this round trip are not seen.
    wl_registry_destroy(registry);
    wl_event_queue_destroy(queue);
    seat = globals.seat;
    manager = globals.manager;
    controlManager = globals.controlManager;
    // The seat is needed in either case, plus at least one way to reach the clipboard.
    if (!seat || (!manager && !controlManager))
        return false;

    if (controlManager) {
        static const zwlr_data_control_device_v1_listener listener = {controlDataOffer, controlSelection,
                                                                      controlFinished, controlPrimarySelection};
        controlDevice = zwlr_data_control_manager_v1_get_data_device(controlManager, seat);
        zwlr_data_control_device_v1_add_listener(controlDevice, &listener, this);
    } else {
        // Without data control, setting the selection needs a recent input serial and focus
        // knowledge, which only input events give.
        listenToInput();
        static const wl_data_device_listener listener = {deviceDataOffer, deviceEnter, deviceLeave,
                                                         deviceMotion,    deviceDrop,  deviceSelection};
        device = wl_data_device_manager_get_data_device(manager, seat);
        wl_data_device_add_listener(device, &listener, this);
    }
    // Sends the requests now rather than waiting for Qt's next flush.
    wl_display_flush(display);
    return true;
}

void vWaylandClipboardOwner::listenToInput()
{
    static const wl_seat_listener seatListener = {seatCapabilities, seatName};
    wl_seat_add_listener(seat, &seatListener, this);
}

void vWaylandClipboardOwner::seatCapabilities(void* self, wl_seat* seat, uint32_t capabilities)
{
    auto* owner = static_cast<vWaylandClipboardOwner*>(self);
    if ((capabilities & WL_SEAT_CAPABILITY_KEYBOARD) && !owner->keyboard) {
        // The seat is bound in its first version: later events never come.
        static const wl_keyboard_listener listener = {keyboardKeymap,    keyboardEnter, keyboardLeave, keyboardKey,
                                                      keyboardModifiers, nullptr};
        owner->keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(owner->keyboard, &listener, owner);
    }
    if ((capabilities & WL_SEAT_CAPABILITY_POINTER) && !owner->pointer) {
        static const wl_pointer_listener listener = {pointerEnter, pointerLeave, pointerMotion, pointerButton,
                                                     pointerAxis,  nullptr,      nullptr,       nullptr,
                                                     nullptr,      nullptr};
        owner->pointer = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(owner->pointer, &listener, owner);
    }
}

void vWaylandClipboardOwner::keyboardKeymap(void*, wl_keyboard*, uint32_t, int32_t fd, uint32_t)
{
    ::close(fd);
}

void vWaylandClipboardOwner::keyboardEnter(void* self, wl_keyboard*, uint32_t serial, wl_surface*, wl_array*)
{
    auto* owner = static_cast<vWaylandClipboardOwner*>(self);
    // wl_data_device.set_selection must carry the serial of a recent input event; each handler
    // below keeps the latest one.
    owner->serial = serial;
    // setDone reads this to judge whether silence after a setting means refusal.
    owner->focused = true;
}

void vWaylandClipboardOwner::keyboardLeave(void* self, wl_keyboard*, uint32_t, wl_surface*)
{
    static_cast<vWaylandClipboardOwner*>(self)->focused = false;
}

void vWaylandClipboardOwner::keyboardKey(void* self, wl_keyboard*, uint32_t serial, uint32_t, uint32_t, uint32_t)
{
    static_cast<vWaylandClipboardOwner*>(self)->serial = serial;
}

void vWaylandClipboardOwner::pointerEnter(void* self, wl_pointer*, uint32_t serial, wl_surface*, int32_t, int32_t)
{
    static_cast<vWaylandClipboardOwner*>(self)->serial = serial;
}

void vWaylandClipboardOwner::pointerButton(void* self, wl_pointer*, uint32_t serial, uint32_t, uint32_t, uint32_t)
{
    static_cast<vWaylandClipboardOwner*>(self)->serial = serial;
}

// ------------------------------------------------ both protocols' events

void vWaylandClipboardOwner::newOffer(wl_proxy* offer)
{
    // An offer starts with no types and is not yet known to be ours.
    offers.insert(offer, Offer());
}

void vWaylandClipboardOwner::offerType(wl_proxy* offer, const char* type)
{
    auto found = offers.find(offer);
    // Offers already let go, such as those of a drag, are ignored.
    if (found == offers.end())
        return;
    // The marker of the latest setting is kept out of the type list and only marks the offer as
    // this program's own.
    if (!marker.isEmpty() && marker == type)
        found->ours = true;
    else
        found->types.append(QString::fromUtf8(type));
}

// The program hears of every new selection (through the seat's device only
// while it has the keyboard focus), and of the current one when it starts
// listening.
void vWaylandClipboardOwner::selectionChanged(wl_proxy* offer)
{
    // The previous selection's offer is destroyed, unless the same offer is announced again.
    if (selection && selection != offer && offers.contains(selection)) {
        offers.remove(selection);
        destroyOffer(selection);
    }
    // A reader of the former selection is let go, so othersContent makes a fresh one for the new
    // offer.
    if (reader) {
        reader->detach();
        reader->deleteLater();
        reader = nullptr;
    }
    selection = offer;
    // A null offer, an emptied clipboard, counts as not ours. An own offer while Pending confirms
    // the setting; any other while Held means another program took over.
    const bool ours = offer && offers.value(offer).ours;
    if (ours && state == Pending) {
        state = Held;
        dropOldestSources(1); // all but this one
        settle(true);
    } else if (!ours && state == Held) {
        state = Lost;
    }
    // While the new selection is on its way, older news says nothing of it.
}

void vWaylandClipboardOwner::sendData(wl_proxy* sent, const char* type, int32_t fd)
{
    // An unknown source gets empty bytes; the descriptor is still handed to the writer, which
    // closes it.
    const QSharedPointer<QMimeData> content = sources.value(sent);
    const QByteArray bytes = content ? dataOf(*content, QString::fromUtf8(type)) : QByteArray();
    // Bytes are built on the GUI thread and written on a pool thread, so a slow reader does not
    // block the program.
    QtConcurrent::run(writeAndClose, int(fd), bytes);
}

void vWaylandClipboardOwner::sourceCancelled(wl_proxy* cancelled)
{
    // Only the current source changes the state; an older one being cancelled just frees it.
    if (cancelled == source) {
        if (state == Pending) {
            qCWarning(log) << "The compositor refused the new clipboard content";
            settle(false);
        }
        state = Lost;
    }
    dropSource(cancelled);
}

// ------------------------------------------------ the seat's data device

void vWaylandClipboardOwner::deviceDataOffer(void* self, wl_data_device*, wl_data_offer* offer)
{
    static const wl_data_offer_listener listener = {offerOffered, offerSourceActions, offerAction};
    static_cast<vWaylandClipboardOwner*>(self)->newOffer(proxyOf(offer));
    wl_data_offer_add_listener(offer, &listener, self);
}

void vWaylandClipboardOwner::offerOffered(void* self, wl_data_offer* offer, const char* type)
{
    static_cast<vWaylandClipboardOwner*>(self)->offerType(proxyOf(offer), type);
}

// Dragging is Qt's business: the offers of a drag are let go at once.
void vWaylandClipboardOwner::deviceEnter(void* self, wl_data_device*, uint32_t, wl_surface*, int32_t, int32_t,
                                         wl_data_offer* offer)
{
    auto* owner = static_cast<vWaylandClipboardOwner*>(self);
    // remove returns the count, so only an offer this object holds is destroyed here.
    if (offer && owner->offers.remove(proxyOf(offer)))
        wl_data_offer_destroy(offer);
}

void vWaylandClipboardOwner::deviceSelection(void* self, wl_data_device*, wl_data_offer* offer)
{
    static_cast<vWaylandClipboardOwner*>(self)->selectionChanged(proxyOf(offer));
}

void vWaylandClipboardOwner::sourceSend(void* self, wl_data_source* source, const char* type, int32_t fd)
{
    static_cast<vWaylandClipboardOwner*>(self)->sendData(proxyOf(source), type, fd);
}

void vWaylandClipboardOwner::sourceGone(void* self, wl_data_source* source)
{
    static_cast<vWaylandClipboardOwner*>(self)->sourceCancelled(proxyOf(source));
}

// ------------------------------------------------ data control

void vWaylandClipboardOwner::controlDataOffer(void* self, zwlr_data_control_device_v1*,
                                              zwlr_data_control_offer_v1* offer)
{
    static const zwlr_data_control_offer_v1_listener listener = {controlOffered};
    static_cast<vWaylandClipboardOwner*>(self)->newOffer(proxyOf(offer));
    zwlr_data_control_offer_v1_add_listener(offer, &listener, self);
}

void vWaylandClipboardOwner::controlOffered(void* self, zwlr_data_control_offer_v1* offer, const char* type)
{
    static_cast<vWaylandClipboardOwner*>(self)->offerType(proxyOf(offer), type);
}

void vWaylandClipboardOwner::controlSelection(void* self, zwlr_data_control_device_v1*,
                                              zwlr_data_control_offer_v1* offer)
{
    static_cast<vWaylandClipboardOwner*>(self)->selectionChanged(proxyOf(offer));
}

// The compositor took the device away (its seat is gone): the clipboard
// cannot be reached any more.
void vWaylandClipboardOwner::controlFinished(void* self, zwlr_data_control_device_v1* device)
{
    auto* owner = static_cast<vWaylandClipboardOwner*>(self);
    qCWarning(log) << "The compositor closed the clipboard";
    // Afterwards setContent sees a manager without a device and reports every setting as not
    // taken.
    zwlr_data_control_device_v1_destroy(device);
    owner->controlDevice = nullptr;
}

void vWaylandClipboardOwner::controlPrimarySelection(void* self, zwlr_data_control_device_v1*,
                                                     zwlr_data_control_offer_v1* offer)
{
    auto* owner = static_cast<vWaylandClipboardOwner*>(self);
    // The primary selection is not used; its offers are destroyed at once.
    if (offer && owner->offers.remove(proxyOf(offer)))
        zwlr_data_control_offer_v1_destroy(offer);
}

void vWaylandClipboardOwner::controlSend(void* self, zwlr_data_control_source_v1* source, const char* type,
                                         int32_t fd)
{
    static_cast<vWaylandClipboardOwner*>(self)->sendData(proxyOf(source), type, fd);
}

void vWaylandClipboardOwner::controlCancelled(void* self, zwlr_data_control_source_v1* source)
{
    static_cast<vWaylandClipboardOwner*>(self)->sourceCancelled(proxyOf(source));
}

// ------------------------------------------------ setting and reading

wl_proxy* vWaylandClipboardOwner::createSource()
{
    // controlManager is set once in bind, so the protocol chosen here matches the one
    // destroySource and destroyOffer later assume.
    if (controlManager) {
        static const zwlr_data_control_source_v1_listener listener = {controlSend, controlCancelled};
        zwlr_data_control_source_v1* created = zwlr_data_control_manager_v1_create_data_source(controlManager);
        zwlr_data_control_source_v1_add_listener(created, &listener, this);
        return proxyOf(created);
    }
    static const wl_data_source_listener listener = {sourceTarget,           sourceSend,        sourceGone,
                                                     sourceDndDropPerformed, sourceDndFinished, sourceAction};
    wl_data_source* created = wl_data_device_manager_create_data_source(manager);
    wl_data_source_add_listener(created, &listener, this);
    return proxyOf(created);
}

void vWaylandClipboardOwner::destroySource(wl_proxy* destroyed)
{
    if (controlManager)
        zwlr_data_control_source_v1_destroy(reinterpret_cast<zwlr_data_control_source_v1*>(destroyed));
    else
        wl_data_source_destroy(reinterpret_cast<wl_data_source*>(destroyed));
}

void vWaylandClipboardOwner::destroyOffer(wl_proxy* offer)
{
    if (controlManager)
        zwlr_data_control_offer_v1_destroy(reinterpret_cast<zwlr_data_control_offer_v1*>(offer));
    else
        wl_data_offer_destroy(reinterpret_cast<wl_data_offer*>(offer));
}

int vWaylandClipboardOwner::setContent(QMimeData* content)
{
    // Unique per setting, through the process id and the counter, so only the newest setting's
    // offer is recognised as ours.
    marker = QString("application/x-vsender-selection-%1-%2")
                 .arg(QCoreApplication::applicationPid())
                 .arg(++count)
                 .toLatin1();
    // The device is gone. The content is freed, and settled(false) is queued so the caller has the
    // number before the signal arrives.
    if (controlManager && !controlDevice) {
        delete content;
        state = Lost;
        QMetaObject::invokeMethod(this, [this, number = count] { emit settled(number, false); }, Qt::QueuedConnection);
        return count;
    }
    source = createSource();
    // The source owns the content from here on, until it is dropped.
    sources.insert(source, QSharedPointer<QMimeData>(content));
    order.append(source);
    QStringList types = offeredTypes(*content);
    // Added last, so the type a compositor keeps a copy of stays first.
    types << QString::fromLatin1(marker);
    for (const QString& type : types) {
        const QByteArray name = type.toUtf8();
        if (controlManager)
            zwlr_data_control_source_v1_offer(reinterpret_cast<zwlr_data_control_source_v1*>(source), name.constData());
        else
            wl_data_source_offer(reinterpret_cast<wl_data_source*>(source), name.constData());
    }
    if (controlDevice)
        zwlr_data_control_device_v1_set_selection(controlDevice, reinterpret_cast<zwlr_data_control_source_v1*>(source));
    else
        wl_data_device_set_selection(device, reinterpret_cast<wl_data_source*>(source), serial);
    state = Pending;
    // Once the compositor answered this, it has told the program of the new
    // selection if it took it (through the seat's device: if it has the focus).
    static const wl_callback_listener done = {setDone};
    // Its done event comes once the compositor has handled every request sent before it.
    setting = wl_display_sync(display);
    wl_callback_add_listener(setting, &done, this);
    wl_display_flush(display);
    return count;
}

void vWaylandClipboardOwner::setDone(void* self, wl_callback* callback, uint32_t)
{
    auto* owner = static_cast<vWaylandClipboardOwner*>(self);
    wl_callback_destroy(callback);
    // The callback is destroyed in every case; one from a setting already superseded decides
    // nothing.
    if (callback != owner->setting)
        return;
    owner->setting = nullptr;
    // Already settled by selectionChanged or sourceCancelled.
    if (owner->state != Pending)
        return;
    // Through the seat's device the program hears of selections while the
    // compositor has it active, with or without a keyboard.
    if (owner->controlDevice || owner->focused || QGuiApplication::focusWindow()) {
        qCWarning(log) << "The compositor refused the new clipboard content";
        owner->dropSource(owner->source);
        owner->state = Lost;
        owner->settle(false);
    } else {
        // Only the focused program hears of the selection: assume it was
        // taken, but keep serving the ones before until the compositor says
        // they are replaced, in case it was not.
        owner->state = Held;
        owner->dropOldestSources(keptUnconfirmed);
        owner->settle(true);
    }
}

void vWaylandClipboardOwner::settle(bool taken)
{
    emit settled(count, taken);
}

const QMimeData* vWaylandClipboardOwner::content() const
{
    // A dropped current source leaves source null, which gives null here too.
    return state == Pending || state == Held ? sources.value(source).data() : nullptr;
}

const QMimeData* vWaylandClipboardOwner::othersContent()
{
    // Reading another program's content needs data control, a current selection, and that
    // selection not being this program's own.
    if (!controlDevice || !selection || offers.value(selection).ours)
        return nullptr;
    // One reader per selection, reused until selectionChanged lets it go.
    if (!reader) {
        wl_proxy* offer = selection;
        reader = new vWaylandOfferData(offers.value(offer).types,
                                       [this, offer](const QString& type) { return receive(offer, type); });
        reader->setParent(this);
    }
    return reader;
}

QByteArray vWaylandClipboardOwner::receive(wl_proxy* offer, const QString& type)
{
    int fds[2];
    // Close-on-exec keeps child processes from holding the pipe's write end open.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return QByteArray();
    const QByteArray name = type.toUtf8();
    zwlr_data_control_offer_v1_receive(reinterpret_cast<zwlr_data_control_offer_v1*>(offer), name.constData(),
                                       fds[1]);
    ::close(fds[1]);
    // The receive request must go out before this thread blocks in readAll, up to readStallMs per
    // silent stretch.
    wl_display_flush(display);
    const QByteArray bytes = readAll(fds[0]);
    ::close(fds[0]);
    return bytes;
}

void vWaylandClipboardOwner::dropOldestSources(int kept)
{
    // order holds sources oldest first; keeping 0 drops them all.
    while (order.size() > kept)
        dropSource(order.first());
}

void vWaylandClipboardOwner::dropSource(wl_proxy* dropped)
{
    // A source already dropped is left alone, so a second cancellation does nothing.
    if (!sources.remove(dropped))
        return;
    order.removeOne(dropped);
    destroySource(dropped);
    if (dropped == source)
        source = nullptr;
}

QStringList vWaylandClipboardOwner::offeredTypes(const QMimeData& content)
{
    // The first type is the one a compositor keeps a copy of when the
    // program goes away.
    QStringList types;
    // With an image, PNG comes first; then the text types; then the content's other formats,
    // skipping Qt's internal image format and any already listed.
    if (content.hasImage())
        types << "image/png";
    if (content.hasText()) {
        for (const char* type : textTypes)
            types << type;
    }
    for (const QString& format : content.formats()) {
        if (format != "application/x-qt-image" && !types.contains(format))
            types << format;
    }
    return types;
}

QByteArray vWaylandClipboardOwner::dataOf(const QMimeData& content, const QString& type)
{
    // A text type asked for is answered from the text, whatever bytes the content holds under that
    // format.
    for (const char* textType : textTypes) {
        if (type == textType && content.hasText())
            return content.text().toUtf8();
    }
    return content.data(type);
}
