<?php
/*
 * vSender reference image server: file-backed storage shared by the router
 * (server/router.php) and the accounts tool (server/accounts.php).
 *
 * Layout of the data folder:
 *   images/<name>      uploaded files, byte-identical to what was sent
 *   thumbs/<name>.png  cached thumbnails (.jpg for JPEG sources)
 *   accounts.json      name => {passkey_hash, passkey_digest, created}
 *   galleries.json     id   => {name, description, owner, created}
 *   uploads.jsonl      one JSON object per upload, oldest first
 *   secret.key         the installation's key for passkey digests (hex)
 *   news.json          the current news of the account service
 *   news-seen.json     client name => id of the news last given to it
 *   *.lock             flock() targets guarding the files above
 *
 * Nothing here takes a path from a request without validating it first:
 * stored names must match VS_NAME_RE and gallery ids VS_GALLERY_RE.
 */

declare(strict_types=1);

const VS_NAME_RE = '/^[A-Za-z0-9]+\.[a-z0-9]+$/';
const VS_GALLERY_RE = '/^[0-9a-f]{32}$/';
const VS_EXT_RE = '/^[a-z0-9]{1,10}$/';
const VS_ACCOUNT_NAME_RE = '/^[\p{L}\p{N}_.@-](?:[\p{L}\p{N} _.@-]{0,62}[\p{L}\p{N}_.@-])?$/u';
const VS_JSON_FLAGS = JSON_UNESCAPED_SLASHES | JSON_UNESCAPED_UNICODE | JSON_INVALID_UTF8_SUBSTITUTE;

/** Raised for failures that map to one of the "E:n" answers. */
final class VsError extends RuntimeException
{
    public function __construct(public readonly string $errorCode, string $message = '')
    {
        parent::__construct($message !== '' ? $message : $errorCode);
    }
}

/** Current local server time in the format used everywhere in the metadata. */
function vs_now(): string
{
    return date('Y-m-d H:i:s');
}

/**
 * Use the machine's local time zone for timestamps. PHP itself ignores the
 * system setting, so look at TZ and /etc/localtime the way libc would.
 */
function vs_init_timezone(): void
{
    $candidates = [];
    $tz = getenv('TZ');
    if (is_string($tz) && $tz !== '') {
        $candidates[] = ltrim($tz, ':');
    }
    $link = @readlink('/etc/localtime');
    if (is_string($link) && ($p = strpos($link, 'zoneinfo/')) !== false) {
        $candidates[] = substr($link, $p + strlen('zoneinfo/'));
    }
    $file = @file_get_contents('/etc/timezone');
    if (is_string($file)) {
        $candidates[] = trim($file);
    }
    foreach ($candidates as $c) {
        if ($c !== '' && in_array($c, timezone_identifiers_list(DateTimeZone::ALL_WITH_BC), true)) {
            date_default_timezone_set($c);
            return;
        }
    }
    // Otherwise keep whatever php.ini says (PHP falls back to UTC).
}

/** Default data folder when neither VSENDER_DATA nor --data is given. */
function vs_default_data_dir(): string
{
    $base = getenv('XDG_DATA_HOME');
    if (!is_string($base) || $base === '') {
        $home = getenv('HOME');
        $base = (is_string($home) && $home !== '' ? $home : sys_get_temp_dir()) . '/.local/share';
    }
    return $base . '/vsender-server';
}

final class VsStore
{
    private const SECRET_FILE = 'secret.key';

    public readonly string $dir;
    private ?string $secret = null;

    private function __construct(string $dir)
    {
        $this->dir = rtrim($dir, '/');
    }

    /** Opens (and creates if needed) a data folder. Throws VsError('E:6') when that is impossible. */
    public static function open(?string $dir = null): self
    {
        if ($dir === null || $dir === '') {
            $env = getenv('VSENDER_DATA');
            $dir = is_string($env) && $env !== '' ? $env : vs_default_data_dir();
        }
        $store = new self($dir);
        foreach ([$store->dir, $store->imagesDir(), $store->thumbsDir()] as $d) {
            if (!is_dir($d) && !@mkdir($d, 0755, true) && !is_dir($d)) {
                throw new VsError('E:6', "cannot create data folder $d");
            }
        }
        return $store;
    }

    public function imagesDir(): string { return $this->dir . '/images'; }
    public function thumbsDir(): string { return $this->dir . '/thumbs'; }
    public function path(string $file): string { return $this->dir . '/' . $file; }

    /** Full path of a stored image, or null when the name is malformed. */
    public function imagePath(string $name): ?string
    {
        return vs_valid_name($name) ? $this->imagesDir() . '/' . $name : null;
    }

    public function hasImage(string $name): bool
    {
        $p = $this->imagePath($name);
        return $p !== null && is_file($p);
    }

    /**
     * Runs $fn while holding a lock on <file>.lock. Writers of a JSON table
     * take LOCK_EX, readers LOCK_SH; files are replaced by rename, so a reader
     * never sees a half-written table even without the lock.
     */
    public function withLock(string $file, int $mode, callable $fn): mixed
    {
        $h = @fopen($this->path($file . '.lock'), 'c');
        if ($h === false) {
            throw new VsError('E:6', "cannot open lock for $file");
        }
        try {
            if (!flock($h, $mode)) {
                throw new VsError('E:6', "cannot lock $file");
            }
            return $fn();
        } finally {
            flock($h, LOCK_UN);
            fclose($h);
        }
    }

    /**
     * The installation's secret key: 32 random bytes kept in secret.key
     * (mode 0600), made on first use. Losing it only costs speed: digests
     * made with another key are recognised and checked the slow way.
     */
    public function secret(): string
    {
        return $this->secret ??= $this->withLock(self::SECRET_FILE, LOCK_EX, function () {
            $path = $this->path(self::SECRET_FILE);
            if (is_file($path)) {
                $hex = trim((string)@file_get_contents($path));
                if (strlen($hex) !== 64 || !ctype_xdigit($hex)) {
                    throw new VsError('E:6', self::SECRET_FILE . ' is unreadable or damaged');
                }
                return hex2bin($hex);
            }
            $key = random_bytes(32);
            $this->writeAtomic(self::SECRET_FILE, bin2hex($key) . "\n");
            return $key;
        });
    }

    /** Reads a JSON object table; a missing file is an empty table. */
    public function readTable(string $file): array
    {
        return $this->withLock($file, LOCK_SH, fn() => $this->loadTable($file));
    }

    /**
     * Read-modify-write of a JSON table under an exclusive lock. $fn gets the
     * table by reference and returns a result; the table is written back
     * unless $fn throws.
     */
    public function updateTable(string $file, callable $fn): mixed
    {
        return $this->withLock($file, LOCK_EX, function () use ($file, $fn) {
            $table = $this->loadTable($file);
            $result = $fn($table);
            $this->writeAtomic($file, json_encode($table, VS_JSON_FLAGS | JSON_PRETTY_PRINT) . "\n");
            return $result;
        });
    }

    private function loadTable(string $file): array
    {
        $path = $this->path($file);
        if (!is_file($path)) {
            return [];
        }
        $raw = @file_get_contents($path);
        if ($raw === false) {
            throw new VsError('E:6', "cannot read $file");
        }
        if (trim($raw) === '') {
            return [];
        }
        $data = json_decode($raw, true);
        if (!is_array($data)) {
            throw new VsError('E:6', "$file is not a JSON object");
        }
        return $data;
    }

    private function writeAtomic(string $file, string $content): void
    {
        $path = $this->path($file);
        $tmp = $path . '.tmp' . getmypid() . bin2hex(random_bytes(4));
        if (@file_put_contents($tmp, $content) !== strlen($content)) {
            @unlink($tmp);
            throw new VsError('E:6', "cannot write $file");
        }
        @chmod($tmp, 0600);
        if (!@rename($tmp, $path)) {
            @unlink($tmp);
            throw new VsError('E:6', "cannot replace $file");
        }
    }

    /** Appends one JSON record to a .jsonl log under an exclusive lock. */
    public function appendRecord(string $file, array $record): void
    {
        $line = json_encode($record, VS_JSON_FLAGS) . "\n";
        $this->withLock($file, LOCK_EX, function () use ($file, $line) {
            $h = @fopen($this->path($file), 'a');
            if ($h === false) {
                throw new VsError('E:6', "cannot open $file");
            }
            $ok = fwrite($h, $line) === strlen($line) && fflush($h);
            fclose($h);
            if (!$ok) {
                throw new VsError('E:6', "cannot append to $file");
            }
        });
    }

    /** All records of a .jsonl log, oldest first; broken lines are skipped. */
    public function readRecords(string $file): array
    {
        return $this->withLock($file, LOCK_SH, function () use ($file) {
            $path = $this->path($file);
            if (!is_file($path)) {
                return [];
            }
            $lines = @file($path, FILE_IGNORE_NEW_LINES | FILE_SKIP_EMPTY_LINES);
            if ($lines === false) {
                throw new VsError('E:6', "cannot read $file");
            }
            $out = [];
            foreach ($lines as $l) {
                $r = json_decode($l, true);
                if (is_array($r)) {
                    $out[] = $r;
                }
            }
            return $out;
        });
    }
}

/* ---------------------------------------------------------------- accounts */

/**
 * The account table. A passkey is kept twice, never in the clear: as a
 * password_hash() value that verifies it, and as a keyed digest
 * (HMAC-SHA256 with the installation's secret) that finds its account
 * without checking the slow hash of every account. Digests are stored as
 * "<key id>:<hex>", so that those made with another key, and accounts made
 * before digests existed, are recognised and checked the slow way once,
 * which adds a current digest.
 *
 * An account made through the account service starts without a passkey
 * (an empty hash) until set.php gives it one.
 */
final class VsAccounts
{
    private const FILE = 'accounts.json';
    /** Length of a passkey chosen through the account service, in characters. */
    public const SERVICE_PASSKEY_MIN = 5;
    public const SERVICE_PASSKEY_MAX = 32;

    public function __construct(private readonly VsStore $store) {}

    public static function validName(string $name): bool
    {
        return preg_match(VS_ACCOUNT_NAME_RE, $name) === 1;
    }

    /** Passkeys: 1-256 bytes of valid UTF-8 without control characters. */
    public static function validPasskey(string $passkey): bool
    {
        return $passkey !== '' && strlen($passkey) <= 256
            && preg_match('/^[^\p{Cc}]+$/u', $passkey) === 1;
    }

    /** Creates an account. Throws InvalidArgumentException with a readable message. */
    public function create(string $name, string $passkey): array
    {
        if (!self::validName($name)) {
            throw new InvalidArgumentException(
                "invalid account name '$name' (1-64 letters, digits, space, _ . @ -; no leading/trailing space)");
        }
        if (!self::validPasskey($passkey)) {
            throw new InvalidArgumentException('invalid passkey (1-256 characters, no control characters)');
        }
        $keys = $this->passkeyFields($passkey);
        return $this->store->updateTable(self::FILE, function (array &$t) use ($name, $passkey, $keys) {
            if (isset($t[$name])) {
                throw new InvalidArgumentException("account '$name' already exists");
            }
            // A passkey must identify exactly one account (uploads and /last look it up).
            if ($this->ownerIn($t, $passkey) !== null) {
                throw new InvalidArgumentException('this passkey is already used by another account');
            }
            $t[$name] = $keys + ['created' => vs_now()];
            return ['name' => $name, 'created' => $t[$name]['created']];
        });
    }

    /**
     * Registration through the account service: makes an account without a
     * passkey. Returns 'created', 'pending' when the account exists but has
     * no passkey yet, or 'exists' when it has one. Throws
     * InvalidArgumentException for a name that is not allowed.
     */
    public function register(string $name): string
    {
        if (!self::validName($name)) {
            throw new InvalidArgumentException(
                'An account name is 1 to 64 letters, digits, spaces and _ . @ - characters.');
        }
        return $this->store->updateTable(self::FILE, function (array &$t) use ($name) {
            if (!isset($t[$name]) || !is_array($t[$name])) {
                $t[$name] = ['passkey_hash' => '', 'passkey_digest' => '', 'created' => vs_now()];
                return 'created';
            }
            return ($t[$name]['passkey_hash'] ?? '') === '' ? 'pending' : 'exists';
        });
    }

    /**
     * Gives a passkey to an account that has none yet; an existing passkey
     * is never replaced this way. Throws InvalidArgumentException with the
     * reason, worded for the user.
     */
    public function setFirstPasskey(string $name, string $passkey): void
    {
        $length = preg_match_all('/./su', $passkey);  // false for text that is not UTF-8
        if ($length === false) {
            throw new InvalidArgumentException('The passkey is not valid text.');
        }
        if ($length === 0) {
            throw new InvalidArgumentException('No passkey was given; register again to choose one.');
        }
        if ($length < self::SERVICE_PASSKEY_MIN || $length > self::SERVICE_PASSKEY_MAX) {
            throw new InvalidArgumentException(sprintf('The passkey must be %d to %d characters long; it has %d.',
                self::SERVICE_PASSKEY_MIN, self::SERVICE_PASSKEY_MAX, $length));
        }
        if (!self::validPasskey($passkey)) {
            throw new InvalidArgumentException('The passkey must not contain control characters.');
        }
        $keys = $this->passkeyFields($passkey);
        $this->store->updateTable(self::FILE, function (array &$t) use ($name, $passkey, $keys) {
            if (!isset($t[$name]) || !is_array($t[$name])) {
                throw new InvalidArgumentException('There is no account of this name; register first.');
            }
            if (($t[$name]['passkey_hash'] ?? '') !== '') {
                throw new InvalidArgumentException('This account already has a passkey.');
            }
            if ($this->ownerIn($t, $passkey) !== null) {
                throw new InvalidArgumentException('This passkey cannot be used; choose another.');
            }
            $t[$name] = $keys + $t[$name];
        });
    }

    public function remove(string $name): bool
    {
        return $this->store->updateTable(self::FILE, function (array &$t) use ($name) {
            if (!isset($t[$name])) {
                return false;
            }
            unset($t[$name]);
            return true;
        });
    }

    /** name => created, sorted by name. Hashes are not handed out. */
    public function all(): array
    {
        $out = [];
        foreach ($this->store->readTable(self::FILE) as $name => $acc) {
            $out[(string)$name] = is_array($acc) ? (string)($acc['created'] ?? '') : '';
        }
        ksort($out, SORT_STRING);
        return $out;
    }

    /** ['name' => ..., 'created' => ...] or null. */
    public function findByName(string $name): ?array
    {
        if ($name === '') {
            return null;
        }
        $t = $this->store->readTable(self::FILE);
        if (!isset($t[$name]) || !is_array($t[$name])) {
            return null;
        }
        return ['name' => $name, 'created' => (string)($t[$name]['created'] ?? '')];
    }

    /** True when $passkey is the passkey of account $name. */
    public function verify(string $name, string $passkey): bool
    {
        if ($name === '' || $passkey === '') {
            return false;
        }
        $acc = $this->store->readTable(self::FILE)[$name] ?? null;
        return is_array($acc) && $this->matches($acc, $passkey, $this->digest($passkey)) !== false;
    }

    /** The account whose passkey this is, or null. */
    public function findByPasskey(string $passkey): ?array
    {
        if (!self::validPasskey($passkey)) {
            return null;
        }
        $t = $this->store->readTable(self::FILE);
        $name = $this->ownerIn($t, $passkey, $stale);
        if ($name === null) {
            return null;
        }
        if ($stale) {
            $this->refreshDigest($name, $passkey);
        }
        return ['name' => $name, 'created' => (string)($t[$name]['created'] ?? '')];
    }

    /** The stored fields of a passkey: its slow hash and its digest. */
    private function passkeyFields(string $passkey): array
    {
        return ['passkey_hash' => password_hash($passkey, PASSWORD_DEFAULT), 'passkey_digest' => $this->digest($passkey)];
    }

    /** "<key id>:<HMAC-SHA256 of the passkey>", both with the installation's secret. */
    private function digest(string $passkey): string
    {
        return $this->keyId() . ':' . hash_hmac('sha256', $passkey, $this->store->secret());
    }

    private function keyId(): string
    {
        return substr(hash_hmac('sha256', 'key id', $this->store->secret()), 0, 16);
    }

    /**
     * Whether account record $acc has this passkey: true, false, or 'stale'
     * when it has, but its digest is missing or was made with another key.
     * Only a matching or stale digest costs a slow hash check.
     */
    private function matches(array $acc, string $passkey, string $digest): bool|string
    {
        $hash = (string)($acc['passkey_hash'] ?? '');
        if ($hash === '') {
            return false;
        }
        $stored = (string)($acc['passkey_digest'] ?? '');
        if (str_starts_with($stored, $this->keyId() . ':')) {
            return hash_equals($stored, $digest) && password_verify($passkey, $hash);
        }
        return password_verify($passkey, $hash) ? 'stale' : false;
    }

    /**
     * The name of the account in table $t whose passkey this is, or null.
     * Accounts with a current digest are compared by digest first; the rest
     * are checked by their slow hash. $stale tells whether the owner's digest
     * needs renewing.
     */
    private function ownerIn(array $t, string $passkey, ?bool &$stale = null): ?string
    {
        $stale = false;
        $digest = $this->digest($passkey);
        $current = $this->keyId() . ':';
        $unindexed = [];
        foreach ($t as $name => $acc) {
            if (!is_array($acc)) {
                continue;
            }
            if (!str_starts_with((string)($acc['passkey_digest'] ?? ''), $current)) {
                $unindexed[] = (string)$name;
            } elseif (hash_equals((string)$acc['passkey_digest'], $digest)) {
                return $this->matches($acc, $passkey, $digest) === true ? (string)$name : null;
            }
        }
        foreach ($unindexed as $name) {
            if ($this->matches($t[$name], $passkey, $digest) === 'stale') {
                $stale = true;
                return $name;
            }
        }
        return null;
    }

    private function refreshDigest(string $name, string $passkey): void
    {
        $digest = $this->digest($passkey);
        $this->store->updateTable(self::FILE, function (array &$t) use ($name, $passkey, $digest) {
            if (is_array($t[$name] ?? null) && $this->matches($t[$name], $passkey, $digest) === 'stale') {
                $t[$name]['passkey_digest'] = $digest;
            }
        });
    }
}

/* -------------------------------------------------------------------- news */

/**
 * The account service's news: one current text at a time, given once to each
 * client name. Every new text gets a new id, so clients that saw an older
 * one are given it too.
 */
final class VsNews
{
    private const FILE = 'news.json';
    private const SEEN_FILE = 'news-seen.json';

    public function __construct(private readonly VsStore $store) {}

    /** Makes $text the current news and returns its id. */
    public function set(string $text): int
    {
        return $this->store->updateTable(self::FILE, function (array &$news) use ($text) {
            $news = ['id' => (int)($news['id'] ?? 0) + 1, 'text' => $text, 'time' => vs_now()];
            return $news['id'];
        });
    }

    public function clear(): void
    {
        $this->store->updateTable(self::FILE, function (array &$news) {
            $news = ['id' => (int)($news['id'] ?? 0)];
        });
    }

    /** ['id', 'text', 'time'] of the current news, or null. */
    public function current(): ?array
    {
        $news = $this->store->readTable(self::FILE);
        return is_string($news['text'] ?? null) ? $news : null;
    }

    /** The current news if $client has not been given it yet (it now has), else null. */
    public function takeFor(string $client): ?string
    {
        $news = $this->current();
        if ($news === null || $client === '' || strlen($client) > 256) {
            return null;
        }
        $id = (int)$news['id'];
        if (($this->store->readTable(self::SEEN_FILE)[$client] ?? null) === $id) {
            return null;
        }
        $fresh = $this->store->updateTable(self::SEEN_FILE, function (array &$seen) use ($client, $id) {
            if (($seen[$client] ?? null) === $id) {
                return false;
            }
            $seen[$client] = $id;
            return true;
        });
        return $fresh ? $news['text'] : null;
    }
}

/* --------------------------------------------------------------- galleries */

final class VsGalleries
{
    private const FILE = 'galleries.json';

    public function __construct(private readonly VsStore $store) {}

    /** Creates a gallery owned by $owner and returns its 32-character id. */
    public function create(string $name, string $description, string $owner): string
    {
        return $this->store->updateTable(self::FILE, function (array &$t) use ($name, $description, $owner) {
            do {
                $id = bin2hex(random_bytes(16));
            } while (isset($t[$id]));
            $t[$id] = [
                'name' => $name,
                'description' => $description,
                'owner' => $owner,
                'created' => vs_now(),
            ];
            return $id;
        });
    }

    /** The gallery record plus its id, or null for unknown / malformed ids. */
    public function find(string $id): ?array
    {
        if (preg_match(VS_GALLERY_RE, $id) !== 1) {
            return null;
        }
        $t = $this->store->readTable(self::FILE);
        if (!isset($t[$id]) || !is_array($t[$id])) {
            return null;
        }
        return ['id' => $id] + $t[$id];
    }
}

/* ----------------------------------------------------------------- uploads */

function vs_valid_name(string $name): bool
{
    return strlen($name) <= 64 && preg_match(VS_NAME_RE, $name) === 1;
}

/**
 * A fresh random base name: 10 characters of [A-Za-z0-9] that never start
 * with 't' or 'g', so "/t<name>" (thumbnail) and "/g<id>" (gallery) cannot
 * be confused with a stored file.
 */
function vs_random_base(int $len = 10): string
{
    $alnum = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789';
    $first = str_replace(['t', 'g'], '', $alnum);
    $s = $first[random_int(0, strlen($first) - 1)];
    for ($i = 1; $i < $len; $i++) {
        $s .= $alnum[random_int(0, strlen($alnum) - 1)];
    }
    return $s;
}

/**
 * Extension for a stored file: from "image/<fmt>" ("jpeg" becomes "jpg"),
 * else from the original file name (lowercased) if it is plain, else "bin".
 */
function vs_extension_for(string $contentType, string $filename): string
{
    $type = strtolower(trim(explode(';', $contentType, 2)[0]));
    if (preg_match('#^image/([a-z0-9]{1,10})$#', $type, $m)) {
        return $m[1] === 'jpeg' ? 'jpg' : $m[1];
    }
    $dot = strrpos($filename, '.');
    if ($dot !== false) {
        $ext = strtolower(substr($filename, $dot + 1));
        if (preg_match(VS_EXT_RE, $ext)) {
            return $ext;
        }
    }
    return 'bin';
}

/**
 * Content-Type used when serving a stored file. Only plain raster formats get
 * an image type; anything else (svg, html, ...) is sent as a download.
 */
function vs_content_type_for(string $name): string
{
    static $types = [
        'png' => 'image/png', 'apng' => 'image/apng', 'jpg' => 'image/jpeg', 'jpeg' => 'image/jpeg',
        'gif' => 'image/gif', 'webp' => 'image/webp', 'bmp' => 'image/bmp', 'tif' => 'image/tiff',
        'tiff' => 'image/tiff', 'ico' => 'image/x-icon', 'avif' => 'image/avif', 'heic' => 'image/heic',
        'heif' => 'image/heif', 'jxl' => 'image/jxl',
    ];
    $ext = strtolower((string)pathinfo($name, PATHINFO_EXTENSION));
    return $types[$ext] ?? 'application/octet-stream';
}

final class VsUploads
{
    private const FILE = 'uploads.jsonl';

    public function __construct(private readonly VsStore $store) {}

    /**
     * Moves an uploaded file into images/ under a fresh name and records its
     * metadata. $meta holds author, account, gallery, autoConvert, type,
     * filename. Returns the stored name. Throws VsError('E:6') on failure.
     */
    public function store(string $tmpFile, string $ext, array $meta, bool $isHttpUpload = true): string
    {
        if (preg_match(VS_EXT_RE, $ext) !== 1) {
            $ext = 'bin';
        }
        // Reserve a name with an exclusive create, then move the data onto it.
        $name = null;
        for ($i = 0; $i < 20 && $name === null; $i++) {
            $candidate = vs_random_base() . '.' . $ext;
            $h = @fopen($this->store->imagesDir() . '/' . $candidate, 'x');
            if ($h !== false) {
                fclose($h);
                $name = $candidate;
            }
        }
        if ($name === null) {
            throw new VsError('E:6', 'cannot create a file in images/');
        }
        $path = $this->store->imagesDir() . '/' . $name;
        $moved = $isHttpUpload ? @move_uploaded_file($tmpFile, $path) : @copy($tmpFile, $path);
        if (!$moved) {
            @unlink($path);
            throw new VsError('E:6', 'cannot move the upload into images/');
        }
        @chmod($path, 0644);
        clearstatcache(true, $path);
        $record = [
            'id' => $name,
            'time' => vs_now(),
            'author' => (string)($meta['author'] ?? ''),
            'account' => $meta['account'] ?? null,
            'gallery' => $meta['gallery'] ?? null,
            'autoConvert' => (bool)($meta['autoConvert'] ?? false),
            'size' => (int)filesize($path),
            'type' => (string)($meta['type'] ?? ''),
            'filename' => (string)($meta['filename'] ?? ''),
        ];
        try {
            $this->store->appendRecord(self::FILE, $record);
        } catch (VsError $e) {
            @unlink($path);
            throw $e;
        }
        return $name;
    }

    /** The $limit most recent uploads of an account, newest first. */
    public function lastForAccount(string $account, int $limit = 10): array
    {
        $out = [];
        $all = $this->store->readRecords(self::FILE);
        for ($i = count($all) - 1; $i >= 0 && count($out) < $limit; $i--) {
            if (($all[$i]['account'] ?? null) === $account) {
                $out[] = $all[$i];
            }
        }
        return $out;
    }

    /** Stored names of a gallery's images, oldest first, that still exist on disk. */
    public function namesInGallery(string $galleryId): array
    {
        $out = [];
        foreach ($this->store->readRecords(self::FILE) as $r) {
            if (($r['gallery'] ?? null) === $galleryId && is_string($r['id'] ?? null)
                && $this->store->hasImage($r['id'])) {
                $out[] = $r['id'];
            }
        }
        return $out;
    }
}
