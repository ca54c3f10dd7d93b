#pragma once

#include <QString>

#include <curl/curl.h>

// libcurl, loaded when the first transfer starts rather than with the
// program: a program at rest then keeps libcurl and everything it pulls in
// (TLS and the other protocols' libraries, some of which set themselves up
// as they load) out of its memory. The functions are called through this
// table.
class vCurlLibrary
{
public:
    // The loaded library, loading it on the first call; null when it cannot
    // be loaded, with loadError() saying why.
    static const vCurlLibrary* instance();
    static QString loadError();

    decltype(&curl_global_init) globalInit = nullptr;
    decltype(&curl_easy_init) easyInit = nullptr;
    decltype(&curl_easy_setopt) easySetopt = nullptr;
    decltype(&curl_easy_getinfo) easyGetinfo = nullptr;
    decltype(&curl_easy_cleanup) easyCleanup = nullptr;
    decltype(&curl_easy_strerror) easyStrerror = nullptr;
    decltype(&curl_slist_append) slistAppend = nullptr;
    decltype(&curl_slist_free_all) slistFreeAll = nullptr;
    decltype(&curl_multi_init) multiInit = nullptr;
    decltype(&curl_multi_setopt) multiSetopt = nullptr;
    decltype(&curl_multi_add_handle) multiAddHandle = nullptr;
    decltype(&curl_multi_remove_handle) multiRemoveHandle = nullptr;
    decltype(&curl_multi_assign) multiAssign = nullptr;
    decltype(&curl_multi_socket_action) multiSocketAction = nullptr;
    decltype(&curl_multi_info_read) multiInfoRead = nullptr;
    decltype(&curl_mime_init) mimeInit = nullptr;
    decltype(&curl_mime_free) mimeFree = nullptr;
    decltype(&curl_mime_addpart) mimeAddpart = nullptr;
    decltype(&curl_mime_name) mimeName = nullptr;
    decltype(&curl_mime_filename) mimeFilename = nullptr;
    decltype(&curl_mime_type) mimeType = nullptr;
    decltype(&curl_mime_data) mimeData = nullptr;
    decltype(&curl_mime_data_cb) mimeDataCb = nullptr;

private:
    vCurlLibrary() = default;
    bool load(QString* error);
};
