#pragma once

#include "vClipboardOwner.h"

#include <QByteArray>
#include <QHash>
#include <QPointer>
#include <QSharedPointer>
#include <QStringList>

class vWaylandOfferData;
struct wl_callback;
struct wl_data_device;
struct wl_data_device_manager;
struct wl_data_offer;
struct wl_data_source;
struct wl_display;
struct wl_keyboard;
struct wl_pointer;
struct wl_proxy;
struct wl_seat;
struct zwlr_data_control_device_v1;
struct zwlr_data_control_manager_v1;
struct zwlr_data_control_offer_v1;
struct zwlr_data_control_source_v1;

// The clipboard of a Wayland session, spoken to directly on Qt's connection
// to the compositor. Where the compositor offers clipboard managers' data
// control (wlroots compositors, KWin), the clipboard is set and read through
// it: no input serial and no keyboard focus needed. Elsewhere (GNOME,
// weston) a selection is set with the seat's data device and the newest
// serial the compositor gave this program, including those of its windows
// gaining the keyboard or the pointer, as toolkits other than Qt do. Each
// selection offers a type of its own that tells whether the selection the
// program is told of is this one.
class vWaylandClipboardOwner : public vClipboardOwner
{
    Q_OBJECT

public:
    // Null when Qt does not run on Wayland or the compositor has no clipboard.
    static vWaylandClipboardOwner* create();
    ~vWaylandClipboardOwner() override;

    int setContent(QMimeData* content) override;
    const QMimeData* content() const override;
    const QMimeData* othersContent() override;

private:
    enum State { None, Pending, Held, Lost };
    struct Offer
    {
        QStringList types;
        bool ours = false;
    };

    explicit vWaylandClipboardOwner(wl_display* display);
    bool bind();
    void listenToInput();

    // The same steps on either protocol's objects.
    wl_proxy* createSource();
    void destroySource(wl_proxy* source);
    void destroyOffer(wl_proxy* offer);
    // Lets go of the selections this program offered, oldest first, until
    // kept are left.
    void dropOldestSources(int kept);
    void dropSource(wl_proxy* source);
    void settle(bool taken);
    QByteArray receive(wl_proxy* offer, const QString& type);
    // Types offered for content: its own, plus the names other programs ask
    // for text and pictures by.
    static QStringList offeredTypes(const QMimeData& content);
    static QByteArray dataOf(const QMimeData& content, const QString& type);

    void newOffer(wl_proxy* offer);
    void offerType(wl_proxy* offer, const char* type);
    void selectionChanged(wl_proxy* offer);
    void sendData(wl_proxy* source, const char* type, int32_t fd);
    void sourceCancelled(wl_proxy* source);

    // Listeners of the compositor's objects.
    static void seatCapabilities(void* self, wl_seat* seat, uint32_t capabilities);
    static void seatName(void*, wl_seat*, const char*) {}
    static void keyboardKeymap(void*, wl_keyboard*, uint32_t, int32_t fd, uint32_t);
    static void keyboardEnter(void* self, wl_keyboard*, uint32_t serial, struct wl_surface*, struct wl_array*);
    static void keyboardLeave(void* self, wl_keyboard*, uint32_t serial, struct wl_surface*);
    static void keyboardKey(void* self, wl_keyboard*, uint32_t serial, uint32_t, uint32_t, uint32_t);
    static void keyboardModifiers(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
    static void pointerEnter(void* self, wl_pointer*, uint32_t serial, struct wl_surface*, int32_t, int32_t);
    static void pointerLeave(void*, wl_pointer*, uint32_t, struct wl_surface*) {}
    static void pointerMotion(void*, wl_pointer*, uint32_t, int32_t, int32_t) {}
    static void pointerButton(void* self, wl_pointer*, uint32_t serial, uint32_t, uint32_t, uint32_t);
    static void pointerAxis(void*, wl_pointer*, uint32_t, uint32_t, int32_t) {}
    static void deviceDataOffer(void* self, wl_data_device*, wl_data_offer* offer);
    static void deviceEnter(void*, wl_data_device*, uint32_t, struct wl_surface*, int32_t, int32_t, wl_data_offer* offer);
    static void deviceLeave(void*, wl_data_device*) {}
    static void deviceMotion(void*, wl_data_device*, uint32_t, int32_t, int32_t) {}
    static void deviceDrop(void*, wl_data_device*) {}
    static void deviceSelection(void* self, wl_data_device*, wl_data_offer* offer);
    static void offerOffered(void* self, wl_data_offer* offer, const char* type);
    static void offerSourceActions(void*, wl_data_offer*, uint32_t) {}
    static void offerAction(void*, wl_data_offer*, uint32_t) {}
    static void sourceTarget(void*, wl_data_source*, const char*) {}
    static void sourceSend(void* self, wl_data_source* source, const char* type, int32_t fd);
    static void sourceGone(void* self, wl_data_source* source);
    static void sourceDndDropPerformed(void*, wl_data_source*) {}
    static void sourceDndFinished(void*, wl_data_source*) {}
    static void sourceAction(void*, wl_data_source*, uint32_t) {}
    static void controlDataOffer(void* self, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer);
    static void controlSelection(void* self, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer);
    static void controlFinished(void* self, zwlr_data_control_device_v1*);
    static void controlPrimarySelection(void* self, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer);
    static void controlOffered(void* self, zwlr_data_control_offer_v1* offer, const char* type);
    static void controlSend(void* self, zwlr_data_control_source_v1* source, const char* type, int32_t fd);
    static void controlCancelled(void* self, zwlr_data_control_source_v1* source);
    static void setDone(void* self, wl_callback* callback, uint32_t);

    wl_display* display;
    wl_seat* seat = nullptr;
    // Data control where the compositor offers it, else the seat's device.
    zwlr_data_control_manager_v1* controlManager = nullptr;
    zwlr_data_control_device_v1* controlDevice = nullptr;
    wl_data_device_manager* manager = nullptr;
    wl_data_device* device = nullptr;
    wl_keyboard* keyboard = nullptr;
    wl_pointer* pointer = nullptr;
    uint32_t serial = 0;
    bool focused = false;

    // Every selection offered and not yet let go, with its content: one
    // that the compositor refused keeps the one before on the clipboard.
    QHash<wl_proxy*, QSharedPointer<QMimeData>> sources;
    QList<wl_proxy*> order;
    wl_proxy* source = nullptr;
    wl_callback* setting = nullptr;
    QByteArray marker;
    int count = 0;
    State state = None;
    // Offers the compositor announced, with their types; the one that is
    // the clipboard now, and what reads it.
    QHash<wl_proxy*, Offer> offers;
    wl_proxy* selection = nullptr;
    QPointer<vWaylandOfferData> reader;
};
