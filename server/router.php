<?php
/*
 * vSender reference image server: router script for PHP's built-in web server.
 *
 *   VSENDER_DATA=/path/to/data php -S 127.0.0.1:8741 server/router.php
 *
 * (scripts/start-server.sh sets the ini values needed for big uploads.)
 * Every request is answered here; the router never hands a request back to
 * the built-in server, so no file outside the data folder is ever served.
 *
 * Errors are plain-text "E:n" bodies sent with status 200, so clients that
 * ignore the status still see them. Only a wrong method on upload.php or
 * gallery.php ("E:0") uses 405, and too many wrong passkeys ("E:8") 429.
 *
 * Behind nginx and PHP-FPM (server/deploy/) the same script answers every
 * request that nginx passes to it.
 */

declare(strict_types=1);

require __DIR__ . '/lib/storage.php';
require __DIR__ . '/lib/thumbnail.php';

ini_set('display_errors', '0');
vs_init_timezone();

function vs_send(int $status, string $body, string $type = 'text/plain; charset=UTF-8', array $headers = []): void
{
    http_response_code($status);
    header('Content-Type: ' . $type);
    header('Content-Length: ' . strlen($body));
    header('X-Content-Type-Options: nosniff');
    header('Cache-Control: no-store');
    foreach ($headers as $h) {
        header($h);
    }
    echo $body;
}

function vs_not_found(): void
{
    vs_send(404, 'Not found');
}

function vs_send_file(string $path, string $type): void
{
    $size = filesize($path);
    $h = @fopen($path, 'rb');
    if ($size === false || $h === false) {
        vs_not_found();
        return;
    }
    http_response_code(200);
    header('Content-Type: ' . $type);
    header('Content-Length: ' . $size);
    header('X-Content-Type-Options: nosniff');
    // Whatever a stored file holds, a browser opening it runs nothing of it.
    header("Content-Security-Policy: default-src 'none'; sandbox");
    header('Cache-Control: public, max-age=86400');
    while (ob_get_level() > 0) {
        ob_end_clean();
    }
    if (($_SERVER['REQUEST_METHOD'] ?? 'GET') !== 'HEAD') {
        fpassthru($h);
    }
    fclose($h);
}

/** Converts an ini size like "512M" to bytes. */
function vs_ini_bytes(string $v): int
{
    $v = trim($v);
    if ($v === '' || $v === '-1') {
        return 0;
    }
    $n = (int)$v;
    switch (strtolower(substr($v, -1))) {
        case 'g': $n *= 1024;
        // no break
        case 'm': $n *= 1024;
        // no break
        case 'k': $n *= 1024;
    }
    return $n;
}

function vs_post_string(string $key): ?string
{
    $v = $_POST[$key] ?? null;
    return is_string($v) ? $v : null;
}

/** The answer to a passkey check refused because its address guessed too often. */
const VS_THROTTLED = 'E:8';
const VS_THROTTLED_MESSAGE = 'Too many wrong passkeys from your address. Try again in a minute.';

/**
 * Looks up a passkey through $check unless its client address made too many
 * wrong guesses lately; counts a failed check as a guess. Returns $check's
 * result, or throws VsThrottled. An empty passkey is no guess.
 */
function vs_guarded(VsStore $store, string $passkey, callable $check): mixed
{
    if ($passkey === '') {
        return $check();
    }
    $guard = new VsPasskeyGuard($store, (string)($_SERVER['REMOTE_ADDR'] ?? ''));
    if ($guard->blocked()) {
        throw new VsThrottled();
    }
    $result = $check();
    if ($result === null || $result === false) {
        $guard->failed();
    }
    return $result;
}

final class VsThrottled extends RuntimeException
{
}

/* ------------------------------------------------------------------ routes */

function vs_handle_upload(VsStore $store): void
{
    $file = $_FILES['image'] ?? null;
    if (!is_array($file) || is_array($file['error'] ?? null)) {
        // PHP drops the whole body when it exceeds post_max_size.
        $limit = vs_ini_bytes((string)ini_get('post_max_size'));
        $length = (int)($_SERVER['CONTENT_LENGTH'] ?? 0);
        if ($limit > 0 && $length > $limit) {
            vs_send(200, 'E:3');
        } elseif (vs_post_string('image') === '') {
            vs_send(200, 'E:2');  // an "image" field, but not a file and empty
        } else {
            vs_send(200, 'E:1');
        }
        return;
    }
    $error = (int)$file['error'];
    if ($error === UPLOAD_ERR_NO_FILE) {
        // The part is there but PHP saw no file in it (empty filename).
        vs_send(200, 'E:2');
        return;
    }
    if ($error !== UPLOAD_ERR_OK) {
        vs_send(200, 'E:3');
        return;
    }
    $tmp = (string)$file['tmp_name'];
    if ((int)$file['size'] === 0 || !is_file($tmp) || filesize($tmp) === 0) {
        vs_send(200, 'E:2');
        return;
    }

    $accounts = new VsAccounts($store);
    $author = vs_post_string('author') ?? '';
    $passkey = vs_post_string('p') ?? '';
    $galleryId = vs_post_string('gallery') ?? '';
    $account = null;
    $gallery = null;
    if ($galleryId !== '') {
        $gallery = (new VsGalleries($store))->find($galleryId);
        if ($gallery === null) {
            vs_send(200, 'E:4');
            return;
        }
        $owner = (string)$gallery['owner'];
        if (!vs_guarded($store, $passkey, fn() => $accounts->verify($owner, $passkey))) {
            vs_send(200, 'E:5');
            return;
        }
        $account = $owner;
    } elseif ($passkey !== '') {
        $found = vs_guarded($store, $passkey, fn() => $accounts->findByPasskey($passkey));
        if ($found === null) {
            vs_send(200, 'E:5');
            return;
        }
        $account = $found['name'];
    } elseif ($author !== '' && $accounts->findByName($author) !== null) {
        $account = $author;
    }

    $type = (string)($file['type'] ?? '');
    $filename = (string)($file['name'] ?? '');
    $name = (new VsUploads($store))->store($tmp, vs_extension_for($type, $filename), [
        'author' => $author,
        'account' => $account,
        'gallery' => $gallery['id'] ?? null,
        'autoConvert' => array_key_exists('autoConvert', $_POST),
        'type' => $type,
        'filename' => $filename,
    ]);
    vs_send(200, $name);
}

function vs_handle_gallery_create(VsStore $store): void
{
    $passkey = vs_post_string('p') ?? '';
    $account = vs_guarded($store, $passkey, fn() => (new VsAccounts($store))->findByPasskey($passkey));
    if ($account === null) {
        vs_send(200, 'E:5');
        return;
    }
    $name = trim(vs_post_string('n') ?? '');
    if ($name === '') {
        vs_send(200, 'E:7');
        return;
    }
    $id = (new VsGalleries($store))->create($name, vs_post_string('d') ?? '', $account['name']);
    vs_send(200, $id);
}

function vs_gallery_page(VsStore $store, array $gallery): void
{
    $e = fn(string $s) => htmlspecialchars($s, ENT_QUOTES | ENT_SUBSTITUTE, 'UTF-8');
    $title = $e((string)$gallery['name']);
    $desc = (string)$gallery['description'];
    $css = 'body{font-family:sans-serif;margin:2em}.g a{display:inline-block;margin:4px;'
        . 'padding:4px;border:1px solid #ccc;vertical-align:top}';
    $html = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>$title</title>\n"
        . "<style>$css</style></head>\n<body>\n<h1>$title</h1>\n";
    if ($desc !== '') {
        $html .= '<p>' . $e($desc) . "</p>\n";
    }
    $html .= "<div class=\"g\">\n";
    $names = (new VsUploads($store))->namesInGallery((string)$gallery['id']);
    foreach ($names as $n) {
        $n = $e($n);
        $html .= "<a href=\"/$n\"><img src=\"/t$n\" alt=\"$n\"></a>\n";
    }
    if ($names === []) {
        $html .= "<p>No images yet.</p>\n";
    }
    $html .= "</div>\n</body></html>\n";
    // The page's own style and thumbnails, nothing else: no script, no form, no frame.
    $policy = "default-src 'none'; img-src 'self'; style-src 'sha256-" . base64_encode(hash('sha256', $css, true))
        . "'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
    vs_send(200, $html, 'text/html; charset=UTF-8',
        ["Content-Security-Policy: $policy", 'Referrer-Policy: no-referrer']);
}

function vs_handle_gallery_get(VsStore $store): void
{
    $id = is_string($_GET['i'] ?? null) ? $_GET['i'] : '';
    $gallery = (new VsGalleries($store))->find($id);
    $asData = is_string($_GET['d'] ?? null) && $_GET['d'] !== '' && $_GET['d'] !== '0';
    if ($asData) {
        if ($gallery === null) {
            vs_send(200, 'E:4');
            return;
        }
        $body = json_encode([
            'id' => $gallery['id'],
            'name' => (string)$gallery['name'],
            'description' => (string)$gallery['description'],
            'created' => (string)$gallery['created'],
            'images' => (new VsUploads($store))->namesInGallery($gallery['id']),
        ], VS_JSON_FLAGS);
        vs_send(200, $body, 'application/json; charset=UTF-8');
        return;
    }
    $gallery === null ? vs_not_found() : vs_gallery_page($store, $gallery);
}

/** "/last/<passkey>&json": the account's 10 most recent uploads, newest first. */
function vs_handle_last(VsStore $store, string $rawKey): void
{
    if (str_ends_with($rawKey, '&json')) {
        $rawKey = substr($rawKey, 0, -strlen('&json'));
    }
    $passkey = rawurldecode($rawKey);
    $account = vs_guarded($store, $passkey, fn() => (new VsAccounts($store))->findByPasskey($passkey));
    if ($account === null) {
        vs_send(200, 'E:5');
        return;
    }
    $list = [];
    foreach ((new VsUploads($store))->lastForAccount($account['name'], 10) as $r) {
        $list[] = ['id' => (string)$r['id'], 'time' => (string)$r['time']];
    }
    vs_send(200, json_encode($list, VS_JSON_FLAGS), 'application/json; charset=UTF-8');
}

/* ---------------------------------------------------------- account service */

function vs_query_string(string $key): string
{
    $v = $_GET[$key] ?? null;
    return is_string($v) ? $v : '';
}

/** News text as the rest of one "N:" line: its line breaks become "|". */
function vs_news_line(string $text): string
{
    return str_replace(["\r\n", "\r", "\n"], '|', $text);
}

/** An "M:" line: a message the client shows to its user. */
function vs_message_line(string $text): string
{
    return 'M:' . str_replace(["\r", "\n"], ' ', $text);
}

/**
 * "/account/<endpoint>": the account service. Every request names the client
 * in "i"; the answer is one line (none for hello.php).
 */
function vs_handle_account(VsStore $store, string $endpoint): void
{
    $client = vs_query_string('i');
    $accounts = new VsAccounts($store);
    switch ($endpoint) {
        case 'hello.php':
            $answer = '';
            break;
        case 'new.php':
            $news = (new VsNews($store))->takeFor($client);
            $answer = 'N:' . ($news === null ? '0' : vs_news_line($news));
            break;
        case 'register.php':
            try {
                $answer = $accounts->register($client) === 'exists' ? 'I:2' : 'I:1';
            } catch (InvalidArgumentException $e) {
                $answer = vs_message_line($e->getMessage());
            }
            break;
        case 'set.php':
            if (vs_query_string('t') !== '1') {
                $answer = vs_message_line('This request is not known.');
                break;
            }
            // Being told that a passkey is taken is a hit of a guess too.
            $passkey = vs_query_string('v');
            $answer = vs_guarded($store, $passkey, function () use ($accounts, $client, $passkey) {
                try {
                    $accounts->setFirstPasskey($client, $passkey);
                    return vs_message_line('Your passkey is set. You can log in with it now.');
                } catch (VsPasskeyTaken $e) {
                    return null;
                } catch (InvalidArgumentException $e) {
                    return vs_message_line($e->getMessage());
                }
            }) ?? vs_message_line('This passkey cannot be used; choose another.');
            break;
        case 'auth.php':
            $passkey = vs_query_string('v');
            $account = vs_guarded($store, $passkey, fn() => $accounts->findByPasskey($passkey));
            $answer = $account === null ? 'I:3' : 'U:' . $account['name'];
            break;
        default:
            vs_not_found();
            return;
    }
    vs_send(200, $answer === '' ? '' : $answer . "\n");
}

function vs_handle_image(VsStore $store, string $name): void
{
    if ($store->hasImage($name)) {
        vs_send_file((string)$store->imagePath($name), vs_content_type_for($name));
        return;
    }
    // "/t<name>" is the thumbnail of <name>. New names never start with 't',
    // but an exact stored name was checked first anyway.
    if ($name[0] === 't' && vs_valid_name(substr($name, 1)) && $store->hasImage(substr($name, 1))) {
        $thumb = vs_thumbnail($store, substr($name, 1));
        if ($thumb !== null) {
            vs_send_file($thumb[0], $thumb[1]);
            return;
        }
    }
    vs_not_found();
}

function vs_route(): void
{
    $method = $_SERVER['REQUEST_METHOD'] ?? 'GET';
    $uri = (string)($_SERVER['REQUEST_URI'] ?? '/');
    $q = strpos($uri, '?');
    $path = $q === false ? $uri : substr($uri, 0, $q);
    $query = $q === false ? '' : substr($uri, $q + 1);
    $isGet = $method === 'GET' || $method === 'HEAD';

    $store = VsStore::open();

    if ($path === '/upload.php') {
        $method === 'POST' ? vs_handle_upload($store) : vs_send(405, 'E:0', headers: ['Allow: POST']);
        return;
    }
    if ($path === '/gallery.php') {
        if ($method === 'POST') {
            vs_handle_gallery_create($store);
        } elseif ($isGet) {
            vs_handle_gallery_get($store);
        } else {
            vs_send(405, 'E:0', headers: ['Allow: GET, POST']);
        }
        return;
    }
    if (!$isGet) {
        vs_not_found();
        return;
    }
    if (str_starts_with($path, '/account/')) {
        vs_handle_account($store, substr($path, strlen('/account/')));
        return;
    }
    if (str_starts_with($path, '/last/')) {
        // "&json" belongs to the path; a client may also have sent it as "?json".
        $key = substr($path, strlen('/last/'));
        if ($query !== '' && !str_ends_with($key, '&json') && in_array($query, ['json', '&json'], true)) {
            $key .= '&json';
        }
        vs_handle_last($store, $key);
        return;
    }
    if (preg_match('#^/g([0-9a-f]{32})$#', $path, $m)) {
        $gallery = (new VsGalleries($store))->find($m[1]);
        $gallery === null ? vs_not_found() : vs_gallery_page($store, $gallery);
        return;
    }
    $name = substr($path, 1);
    if (vs_valid_name($name)) {
        vs_handle_image($store, $name);
        return;
    }
    vs_not_found();
}

try {
    vs_route();
} catch (VsThrottled) {
    $path = (string)strtok((string)($_SERVER['REQUEST_URI'] ?? '/'), '?');
    vs_send(429, str_starts_with($path, '/account/') ? vs_message_line(VS_THROTTLED_MESSAGE) . "\n" : VS_THROTTLED,
        headers: ['Retry-After: ' . VsPasskeyGuard::WINDOW]);
} catch (VsError $e) {
    error_log('vsender: ' . $e->getMessage());
    if (!headers_sent()) {
        vs_send(200, $e->errorCode);
    }
} catch (Throwable $e) {
    // Log only the kind and place of the failure: messages could carry request data.
    error_log('vsender: internal error ' . get_class($e) . ' at ' . basename($e->getFile()) . ':' . $e->getLine());
    if (!headers_sent()) {
        vs_send(500, 'E:6');
    }
}
