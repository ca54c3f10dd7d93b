// libvSenderDll32.so: the media-player hook library of vSender on Linux.
//
// vSender loads it at run time by its bare name and calls its five exports
// from the GUI thread:
//
//   clearWatchingApps()        forget every player name
//   addWatchingApp(name)       watch players whose executable file is called
//                              name (NUL-terminated UTF-16, copied here)
//   hookInstall()              start watching (the first window may come later)
//   setHWND(window)            the X11 window that receives the files
//   hookUninstall()            stop watching
//
// A file is handed over by setting the property "_VSENDER_COPYDATA" on that
// window: 16-bit units, the four units "FILE" and then the file's full path
// in UTF-16, without a terminating NUL. The next file waits until vSender has
// taken (deleted) the property, for a second at most.
//
// How files are found. A thread of the library lists, once a second, the
// running processes of this user whose executable (the target of
// /proc/PID/exe, or the first word of the command line) has a watched name,
// and watches with inotify their working folders and the user's pictures
// folder (XDG_PICTURES_DIR from user-dirs.dirs, else ~/Pictures), looking
// again whenever a file is written there that no known player holds. A file
// that appears or changes there is a player's when one of those processes
// holds it open for writing; a picture file (png, jpg, jpeg, bmp, gif, webp,
// tif, tiff) is handed over once its writer closes it, also when it was
// written under another name and then renamed into place. Files of other
// processes, and files opened and closed again before the thread sees them
// open, are not reported.

#include <sys/eventfd.h>
#include <sys/inotify.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <mutex>
#include <poll.h>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#define HOOK_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

const char copyDataProperty[] = "_VSENDER_COPYDATA";
const char16_t prefix[] = u"FILE";
const int scanIntervalMs = 1000;
const int takeTimeoutMs = 1000;
const uint32_t watchMask = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO;
const size_t maxTemporaries = 64;
const size_t maxPending = 64;

// ---------------------------------------------------------------- text

std::string toUtf8(const char16_t* text)
{
    std::string out;
    for (; *text; ++text) {
        uint32_t c = *text;
        if (c >= 0xD800 && c < 0xDC00 && text[1] >= 0xDC00 && text[1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (*++text - 0xDC00);
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | c >> 6);
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | c >> 12);
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | c >> 18);
            out += char(0x80 | (c >> 12 & 0x3F));
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Bytes that are no UTF-8 become U+FFFD.
std::u16string toUtf16(const std::string& text)
{
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        const unsigned char lead = text[i];
        const int length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
        uint32_t c = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        bool valid = length > 0 && i + length <= text.size();
        for (int k = 1; valid && k < length; ++k) {
            const unsigned char next = text[i + k];
            valid = (next >> 6) == 2;
            c = c << 6 | (next & 0x3F);
        }
        if (!valid) {
            out += u'\uFFFD';
            ++i;
            continue;
        }
        if (c >= 0x10000) {
            out += char16_t(0xD800 + ((c - 0x10000) >> 10));
            out += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += char16_t(c);
        }
        i += length;
    }
    return out;
}

std::string baseName(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool isPicture(const std::string& name)
{
    static const char* const extensions[] = {"png", "jpg", "jpeg", "bmp", "gif", "webp", "tif", "tiff"};
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return false;
    std::string extension = name.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return std::find(std::begin(extensions), std::end(extensions), extension) != std::end(extensions);
}

// ---------------------------------------------------------------- processes

std::string readLink(const std::string& path)
{
    char buffer[PATH_MAX];
    const ssize_t length = readlink(path.c_str(), buffer, sizeof buffer);
    return length > 0 ? std::string(buffer, size_t(length)) : std::string();
}

std::string executableName(const std::string& process)
{
    std::string name = baseName(readLink(process + "/exe"));
    const std::string deleted = " (deleted)";
    if (name.size() > deleted.size() && name.compare(name.size() - deleted.size(), deleted.size(), deleted) == 0)
        name.resize(name.size() - deleted.size());
    return name;
}

std::string commandName(const std::string& process)
{
    std::ifstream file(process + "/cmdline");
    std::string first;
    std::getline(file, first, '\0');
    return baseName(first);
}

std::vector<std::string> processesNamed(const std::set<std::string>& names)
{
    std::vector<std::string> found;
    DIR* proc = opendir("/proc");
    if (!proc)
        return found;
    while (const dirent* entry = readdir(proc)) {
        if (!std::isdigit(static_cast<unsigned char>(entry->d_name[0])))
            continue;
        const std::string process = std::string("/proc/") + entry->d_name;
        if (names.count(executableName(process)) || names.count(commandName(process)))
            found.push_back(process);
    }
    closedir(proc);
    return found;
}

// Whether the process holds the file open for writing.
bool writes(const std::string& process, const std::string& file)
{
    DIR* descriptors = opendir((process + "/fd").c_str());
    if (!descriptors)
        return false;
    bool writing = false;
    while (const dirent* entry = readdir(descriptors)) {
        if (entry->d_name[0] == '.' || readLink(process + "/fd/" + entry->d_name) != file)
            continue;
        std::ifstream info(process + "/fdinfo/" + entry->d_name);
        std::string key;
        std::string flags;
        while (info >> key >> flags && key != "flags:") {
        }
        const long mode = std::strtol(flags.c_str(), nullptr, 8) & O_ACCMODE;
        writing = mode == O_WRONLY || mode == O_RDWR;
        if (writing)
            break;
    }
    closedir(descriptors);
    return writing;
}

// Open files show in /proc under their canonical paths.
std::string canonical(const std::string& path)
{
    char* resolved = realpath(path.c_str(), nullptr);
    const std::string result = resolved ? resolved : path;
    free(resolved);
    return result;
}

std::string picturesFolder()
{
    const char* home = std::getenv("HOME");
    const std::string homeDir = home ? home : "";
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::ifstream dirs((config && *config ? std::string(config) : homeDir + "/.config") + "/user-dirs.dirs");
    std::string line;
    const std::string key = "XDG_PICTURES_DIR=\"";
    while (std::getline(dirs, line)) {
        if (line.compare(0, key.size(), key) != 0 || line.back() != '"')
            continue;
        std::string value = line.substr(key.size(), line.size() - key.size() - 1);
        if (value.compare(0, 5, "$HOME") == 0)
            value = homeDir + value.substr(5);
        return canonical(value);
    }
    return canonical(homeDir + "/Pictures");
}

// ---------------------------------------------------------------- X11

// Sets the property on the receiving window, one file at a time.
class Sender
{
public:
    ~Sender()
    {
        if (connection)
            xcb_disconnect(connection);
    }

    // False when the window or the display is gone; the file is dropped.
    bool send(uint32_t window, const std::string& path)
    {
        if (!connect())
            return false;
        waitUntilTaken(window);
        std::u16string text = prefix + toUtf16(path);
        xcb_void_cookie_t cookie =
            xcb_change_property_checked(connection, XCB_PROP_MODE_REPLACE, window, atom, XCB_ATOM_CARDINAL, 16,
                                        uint32_t(text.size()), text.data());
        xcb_generic_error_t* error = xcb_request_check(connection, cookie);
        free(error);
        return !error;
    }

private:
    bool connect()
    {
        if (connection && xcb_connection_has_error(connection)) {
            xcb_disconnect(connection);
            connection = nullptr;
        }
        if (!connection) {
            connection = xcb_connect(nullptr, nullptr);
            if (xcb_connection_has_error(connection)) {
                xcb_disconnect(connection);
                connection = nullptr;
                return false;
            }
            xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
                connection, xcb_intern_atom(connection, false, sizeof copyDataProperty - 1, copyDataProperty),
                nullptr);
            atom = reply ? reply->atom : XCB_NONE;
            free(reply);
        }
        return atom != XCB_NONE;
    }

    bool present(uint32_t window)
    {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            connection, xcb_get_property(connection, false, window, atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 0), nullptr);
        const bool found = reply && reply->type != XCB_NONE;
        free(reply);
        return found;
    }

    void waitUntilTaken(uint32_t window)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(takeTimeoutMs);
        while (present(window) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    xcb_connection_t* connection = nullptr;
    xcb_atom_t atom = XCB_NONE;
};

// ---------------------------------------------------------------- watching

class Watcher
{
public:
    void setNames(std::set<std::string> names)
    {
        std::lock_guard<std::mutex> lock(mutex);
        watchedNames = std::move(names);
        wake();
    }

    std::set<std::string> names()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return watchedNames;
    }

    void setWindow(uint32_t window)
    {
        std::lock_guard<std::mutex> lock(mutex);
        receiver = window;
        wake();
    }

    void start()
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (thread.joinable())
            return;
        stopping = false;
        wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        inotifyFd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        thread = std::thread([this] { run(); });
    }

    void stop()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (!thread.joinable())
                return;
            stopping = true;
            wake();
        }
        thread.join();
        lastScan = Clock::time_point();
        close(inotifyFd);
        std::lock_guard<std::mutex> lock(mutex);
        close(wakeFd);
        wakeFd = -1;
        folders.clear();
        writing.clear();
        checked.clear();
        closedTemporaries.clear();
        moved.clear();
    }

private:
    void wake()
    {
        if (wakeFd >= 0) {
            const uint64_t one = 1;
            (void)!write(wakeFd, &one, sizeof one);
        }
    }

    void run()
    {
        for (;;) {
            if (Clock::now() - lastScan >= std::chrono::milliseconds(scanIntervalMs)) {
                // A rename's two halves come in one read; a lone half is left over.
                moved.clear();
                scan();
            }
            pollfd fds[2] = {{wakeFd, POLLIN, 0}, {inotifyFd, POLLIN, 0}};
            poll(fds, 2, scanIntervalMs);
            if (fds[0].revents & POLLIN) {
                uint64_t count;
                (void)!read(wakeFd, &count, sizeof count);
                // New names or a new window: look again at once.
                lastScan = Clock::time_point();
            }
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (stopping)
                    return;
            }
            if (fds[1].revents & POLLIN)
                readEvents();
            deliver();
        }
    }

    // Finds the running players and watches their folders.
    void scan()
    {
        lastScan = Clock::now();
        players = processesNamed(names());
        std::set<std::string> wanted;
        for (const std::string& player : players) {
            const std::string folder = readLink(player + "/cwd");
            if (!folder.empty())
                wanted.insert(folder);
        }
        if (!players.empty())
            wanted.insert(picturesFolder());

        for (auto it = folders.begin(); it != folders.end();) {
            if (wanted.erase(it->second)) {
                ++it;
            } else {
                inotify_rm_watch(inotifyFd, it->first);
                it = folders.erase(it);
            }
        }
        for (const std::string& folder : wanted) {
            const int wd = inotify_add_watch(inotifyFd, folder.c_str(), watchMask);
            if (wd >= 0)
                folders[wd] = folder;
        }
    }

    void readEvents()
    {
        alignas(inotify_event) char buffer[16384];
        ssize_t length;
        while ((length = read(inotifyFd, buffer, sizeof buffer)) > 0) {
            for (char* p = buffer; p < buffer + length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(p);
                p += sizeof(inotify_event) + event->len;
                const auto folder = folders.find(event->wd);
                if (folder != folders.end() && event->len > 0 && !(event->mask & IN_ISDIR))
                    handle(*event, folder->second + "/" + event->name);
            }
        }
    }

    void handle(const inotify_event& event, const std::string& path)
    {
        if ((event.mask & (IN_CREATE | IN_MODIFY)) && !writing.count(path) && checked.insert(path).second
            && writtenByPlayer(path))
            writing.insert(path);
        if (event.mask & IN_CLOSE_WRITE)
            checked.erase(path);
        if ((event.mask & IN_CLOSE_WRITE) && writing.erase(path))
            finished(path);
        if (event.mask & IN_MOVED_FROM) {
            const auto file = std::find(closedTemporaries.begin(), closedTemporaries.end(), path);
            if (file != closedTemporaries.end()) {
                moved[event.cookie] = path;
                closedTemporaries.erase(file);
            }
        }
        if ((event.mask & IN_MOVED_TO) && moved.erase(event.cookie) && isPicture(path))
            report(path);
    }

    // A player's file is complete: a picture goes out, anything else may
    // be a picture's temporary name.
    void finished(const std::string& path)
    {
        if (isPicture(path)) {
            report(path);
            return;
        }
        closedTemporaries.push_back(path);
        if (closedTemporaries.size() > maxTemporaries)
            closedTemporaries.pop_front();
    }

    // A player started since the last scan is not known yet, so a file
    // that no known player writes makes a new scan.
    bool writtenByPlayer(const std::string& path)
    {
        for (int round = 0; round < 2; ++round) {
            if (round == 1)
                scan();
            for (const std::string& player : players) {
                if (writes(player, path))
                    return true;
            }
        }
        return false;
    }

    void report(const std::string& path)
    {
        // Without a window to hand them to, only the latest are kept.
        pending.push_back(path);
        if (pending.size() > maxPending)
            pending.pop_front();
    }

    void deliver()
    {
        uint32_t window;
        {
            std::lock_guard<std::mutex> lock(mutex);
            window = receiver;
        }
        // Kept until vSender has told its window.
        if (window == 0)
            return;
        while (!pending.empty()) {
            sender.send(window, pending.front());
            pending.pop_front();
        }
    }

    std::mutex mutex;
    // Guarded by the mutex.
    std::set<std::string> watchedNames;
    uint32_t receiver = 0;
    bool stopping = false;
    int wakeFd = -1;

    // The thread's own.
    using Clock = std::chrono::steady_clock;
    std::thread thread;
    Clock::time_point lastScan;
    int inotifyFd = -1;
    std::vector<std::string> players;
    std::map<int, std::string> folders;
    // Files that a player has open for writing.
    std::set<std::string> writing;
    // Files looked at since they were last closed, so that each write of
    // another process's file does not look again.
    std::set<std::string> checked;
    std::deque<std::string> closedTemporaries;
    // Renames under way, by inotify cookie.
    std::map<uint32_t, std::string> moved;
    std::deque<std::string> pending;
    Sender sender;
};

// Never destroyed: the thread may still run while the process exits.
Watcher& watcher()
{
    static Watcher* const instance = new Watcher;
    return *instance;
}

std::set<std::string> names;

} // namespace

HOOK_EXPORT void hookInstall()
{
    watcher().start();
}

HOOK_EXPORT void hookUninstall()
{
    watcher().stop();
}

HOOK_EXPORT void clearWatchingApps()
{
    names.clear();
    watcher().setNames(names);
}

HOOK_EXPORT void addWatchingApp(const char16_t* name)
{
    if (!name)
        return;
    names.insert(toUtf8(name));
    watcher().setNames(names);
}

HOOK_EXPORT void setHWND(uint32_t window)
{
    watcher().setWindow(window);
}
