/*
 * Loads libcurl at run time through QLibrary and fills the vCurlLibrary function table. instance()
 * tries the load once, in a function-local static initializer. On failure it deletes the
 * half-filled table and keeps null, with the reason in the string that loadError() returns. open()
 * finds the file and resolve() looks up one symbol. curl_global_init runs once, before any caller
 * gets the table.
 */
#include "vCurlLibrary.h"

#include <QLibrary>

namespace {

// Reason the single load attempt failed; stays empty when the load succeeded.
QString& failure()
{
    static QString text;
    return text;
}

// Where libcurl is found: under its versioned name on Linux, under the
// names MSYS2 and curl's own builds give it on Windows.
bool open(QLibrary* library, QString* error)
{
#ifdef Q_OS_WIN
    // Names are tried in order and the first that loads wins; when all fail, the error text is the
    // last attempt's.
    for (const char* name : {"libcurl-4", "libcurl-x64", "libcurl"}) {
        library->setFileName(name);
        if (library->load())
            return true;
    }
#else
    // Asks for the file with major version 4, e.g. libcurl.so.4 on Linux.
    library->setFileNameAndVersion("curl", 4);
    if (library->load())
        return true;
#endif
    *error = library->errorString();
    return false;
}

// Casts the symbol to the table entry's own pointer type; a null result names the symbol and file,
// and the return turns the pointer into a bool.
template <typename Function>
bool resolve(QLibrary* library, const char* name, Function* function, QString* error)
{
    *function = reinterpret_cast<Function>(library->resolve(name));
    if (!*function)
        *error = QString("%1 is missing from %2").arg(name, library->fileName());
    return *function;
}

} // namespace

const vCurlLibrary* vCurlLibrary::instance()
{
    // Runs once per process; later calls return the same pointer, null included, so a failed load
    // is never retried.
    static const vCurlLibrary* const loaded = []() -> const vCurlLibrary* {
        auto* library = new vCurlLibrary;
        if (library->load(&failure()))
            return library;
        delete library;
        return nullptr;
    }();
    return loaded;
}

QString vCurlLibrary::loadError()
{
    // Triggers the load attempt, so asking for the error before any transfer still yields a
    // reason.
    instance();
    return failure();
}

bool vCurlLibrary::load(QString* error)
{
    // Kept loaded until the process ends, as libcurl wants.
    auto* library = new QLibrary;
    // The chain stops at the first symbol not found, leaving error naming that one.
    const bool loaded = open(library, error) && resolve(library, "curl_global_init", &globalInit, error)
        && resolve(library, "curl_easy_init", &easyInit, error)
        && resolve(library, "curl_easy_setopt", &easySetopt, error)
        && resolve(library, "curl_easy_getinfo", &easyGetinfo, error)
        && resolve(library, "curl_easy_cleanup", &easyCleanup, error)
        && resolve(library, "curl_easy_strerror", &easyStrerror, error)
        && resolve(library, "curl_slist_append", &slistAppend, error)
        && resolve(library, "curl_slist_free_all", &slistFreeAll, error)
        && resolve(library, "curl_multi_init", &multiInit, error)
        && resolve(library, "curl_multi_setopt", &multiSetopt, error)
        && resolve(library, "curl_multi_add_handle", &multiAddHandle, error)
        && resolve(library, "curl_multi_remove_handle", &multiRemoveHandle, error)
        && resolve(library, "curl_multi_assign", &multiAssign, error)
        && resolve(library, "curl_multi_socket_action", &multiSocketAction, error)
        && resolve(library, "curl_multi_info_read", &multiInfoRead, error)
        && resolve(library, "curl_mime_init", &mimeInit, error) && resolve(library, "curl_mime_free", &mimeFree, error)
        && resolve(library, "curl_mime_addpart", &mimeAddpart, error)
        && resolve(library, "curl_mime_name", &mimeName, error)
        && resolve(library, "curl_mime_filename", &mimeFilename, error)
        && resolve(library, "curl_mime_type", &mimeType, error) && resolve(library, "curl_mime_data", &mimeData, error)
        && resolve(library, "curl_mime_data_cb", &mimeDataCb, error);
    if (loaded)
        globalInit(CURL_GLOBAL_DEFAULT);
    else
        delete library;
    return loaded;
}
