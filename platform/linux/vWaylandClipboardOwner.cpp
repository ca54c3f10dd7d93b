#include "vWaylandClipboardOwner.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMimeData>
#include <QtConcurrent>
#include <qpa/qplatformnativeinterface.h>

#include <wayland-client.h>

#include <csignal>
#include <errno.h>
#include <pthread.h>
#include <unistd.h>

namespace {

Q_LOGGING_CATEGORY(log, "vsender.clipboard", QtWarningMsg)

// Selections kept while the compositor has not said which one it took.
const int keptUnconfirmed = 8;

const char* const textTypes[] = {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING", "STRING", "TEXT"};

// Writes the bytes to a program reading the clipboard, off the GUI thread:
// a reader that stops early must not stop this program.
void writeAndClose(int fd, const QByteArray& bytes)
{
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    qint64 written = 0;
    while (written < bytes.size()) {
        const ssize_t step = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (step < 0 && errno == EINTR)
            continue;
        if (step <= 0)
            break;
        written += step;
    }
    ::close(fd);
}

} // namespace

vWaylandClipboardOwner* vWaylandClipboardOwner::create()
{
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

vWaylandClipboardOwner::vWaylandClipboardOwner(wl_display* display)
    : vClipboardOwner(QCoreApplication::instance())
    , display(display)
{
}

vWaylandClipboardOwner::~vWaylandClipboardOwner()
{
    dropOldestSources(0);
    for (wl_data_offer* offer : offers.keys())
        wl_data_offer_destroy(offer);
    if (keyboard)
        wl_keyboard_destroy(keyboard);
    if (pointer)
        wl_pointer_destroy(pointer);
    if (device)
        wl_data_device_destroy(device);
    if (manager)
        wl_data_device_manager_destroy(manager);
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
        wl_event_queue* queue = nullptr;
    } globals;
    static const wl_registry_listener registryListener = {
        [](void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
            auto* found = static_cast<Globals*>(data);
            if (!found->seat && qstrcmp(interface, wl_seat_interface.name) == 0) {
                found->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
                wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(found->seat), nullptr);
            } else if (!found->manager && qstrcmp(interface, wl_data_device_manager_interface.name) == 0) {
                found->manager = static_cast<wl_data_device_manager*>(
                    wl_registry_bind(registry, name, &wl_data_device_manager_interface, qMin(version, 3u)));
                wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(found->manager), nullptr);
            }
        },
        [](void*, wl_registry*, uint32_t) {},
    };
    globals.queue = wl_display_create_queue(display);
    auto* wrapped = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapped), globals.queue);
    wl_registry* registry = wl_display_get_registry(wrapped);
    wl_proxy_wrapper_destroy(wrapped);
    wl_registry_add_listener(registry, &registryListener, &globals);
    wl_display_roundtrip_queue(display, globals.queue);
    wl_registry_destroy(registry);
    wl_event_queue_destroy(globals.queue);
    seat = globals.seat;
    manager = globals.manager;
    if (!seat || !manager)
        return false;

    static const wl_seat_listener seatListener = {seatCapabilities, seatName};
    wl_seat_add_listener(seat, &seatListener, this);
    static const wl_data_device_listener deviceListener = {deviceDataOffer, deviceEnter, deviceLeave,
                                                           deviceMotion,    deviceDrop,  deviceSelection};
    device = wl_data_device_manager_get_data_device(manager, seat);
    wl_data_device_add_listener(device, &deviceListener, this);
    wl_display_flush(display);
    return true;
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
    owner->serial = serial;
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

void vWaylandClipboardOwner::deviceDataOffer(void* self, wl_data_device*, wl_data_offer* offer)
{
    static const wl_data_offer_listener listener = {offerType, offerSourceActions, offerAction};
    auto* owner = static_cast<vWaylandClipboardOwner*>(self);
    owner->offers.insert(offer, false);
    wl_data_offer_add_listener(offer, &listener, owner);
}

void vWaylandClipboardOwner::offerType(void* self, wl_data_offer* offer, const char* type)
{
    auto* owner = static_cast<vWaylandClipboardOwner*>(self);
    if (!owner->marker.isEmpty() && owner->marker == type)
        owner->offers[offer] = true;
}

// Dragging is Qt's business: the offers of a drag are let go at once.
void vWaylandClipboardOwner::deviceEnter(void* self, wl_data_device*, uint32_t, wl_surface*, int32_t, int32_t,
                                         wl_data_offer* offer)
{
    auto* owner = static_cast<vWaylandClipboardOwner*>(self);
    if (offer && owner->offers.remove(offer))
        wl_data_offer_destroy(offer);
}

// A focused program hears of every new selection, and of the current one
// when it gains the focus.
void vWaylandClipboardOwner::deviceSelection(void* self, wl_data_device*, wl_data_offer* offer)
{
    auto* owner = static_cast<vWaylandClipboardOwner*>(self);
    if (owner->selection && owner->selection != offer && owner->offers.remove(owner->selection))
        wl_data_offer_destroy(owner->selection);
    owner->selection = offer;
    const bool ours = offer && owner->offers.value(offer);
    if (ours && owner->state == Pending) {
        owner->state = Held;
        owner->dropOldestSources(1); // all but this one
    } else if (!ours && owner->state == Held)
        owner->state = Lost;
    // While the new selection is on its way, older news says nothing of it.
}

void vWaylandClipboardOwner::setContent(QMimeData* content)
{
    marker = QString("application/x-vsender-selection-%1-%2")
                 .arg(QCoreApplication::applicationPid())
                 .arg(++count)
                 .toLatin1();
    static const wl_data_source_listener listener = {sourceTarget,           sourceSend,         sourceCancelled,
                                                     sourceDndDropPerformed, sourceDndFinished, sourceAction};
    source = wl_data_device_manager_create_data_source(manager);
    sources.insert(source, QSharedPointer<QMimeData>(content));
    order.append(source);
    wl_data_source_add_listener(source, &listener, this);
    for (const QString& type : offeredTypes(*content))
        wl_data_source_offer(source, type.toUtf8().constData());
    wl_data_source_offer(source, marker.constData());
    wl_data_device_set_selection(device, source, serial);
    state = Pending;
    // Once the compositor answered this, it has told a focused program of
    // the new selection if it took it.
    static const wl_callback_listener done = {setDone};
    setting = wl_display_sync(display);
    wl_callback_add_listener(setting, &done, this);
    wl_display_flush(display);
}

void vWaylandClipboardOwner::setDone(void* self, wl_callback* callback, uint32_t)
{
    auto* owner = static_cast<vWaylandClipboardOwner*>(self);
    wl_callback_destroy(callback);
    if (callback != owner->setting)
        return;
    owner->setting = nullptr;
    if (owner->state != Pending)
        return;
    if (owner->focused) {
        qCWarning(log) << "The compositor refused the new clipboard content";
        owner->dropSource(owner->source);
        owner->state = Lost;
    } else {
        // Only the focused program hears of the selection: assume it was
        // taken, but keep serving the ones before until the compositor says
        // they are replaced, in case it was not.
        owner->state = Held;
        owner->dropOldestSources(keptUnconfirmed);
    }
}

const QMimeData* vWaylandClipboardOwner::content() const
{
    return state == Pending || state == Held ? sources.value(source).data() : nullptr;
}

void vWaylandClipboardOwner::dropOldestSources(int kept)
{
    while (order.size() > kept)
        dropSource(order.first());
}

void vWaylandClipboardOwner::dropSource(wl_data_source* dropped)
{
    if (!sources.remove(dropped))
        return;
    order.removeOne(dropped);
    wl_data_source_destroy(dropped);
    if (dropped == source)
        source = nullptr;
}

QStringList vWaylandClipboardOwner::offeredTypes(const QMimeData& content)
{
    // The first type is the one a compositor keeps a copy of when the
    // program goes away.
    QStringList types;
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
    for (const char* textType : textTypes) {
        if (type == textType && content.hasText())
            return content.text().toUtf8();
    }
    return content.data(type);
}

void vWaylandClipboardOwner::sourceSend(void* self, wl_data_source* source, const char* type, int32_t fd)
{
    auto* owner = static_cast<vWaylandClipboardOwner*>(self);
    const QSharedPointer<QMimeData> content = owner->sources.value(source);
    const QByteArray bytes = content ? dataOf(*content, QString::fromUtf8(type)) : QByteArray();
    QtConcurrent::run(writeAndClose, int(fd), bytes);
}

void vWaylandClipboardOwner::sourceCancelled(void* self, wl_data_source* source)
{
    auto* owner = static_cast<vWaylandClipboardOwner*>(self);
    if (source == owner->source)
        owner->state = Lost;
    owner->dropSource(source);
}
