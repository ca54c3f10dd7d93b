<?php
/*
 * vSender image server: storage shared by the router (server/router.php)
 * and the tools (server/accounts.php, server/database.php).
 *
 * Images are files in the data folder; everything else is in the database
 * (lib/database.php): SQLite in DATA/vsender.sqlite unless the
 * configuration names another DSN.
 *   images/<name>      uploaded files, byte-identical to what was sent
 *   thumbs/<name>.png  cached thumbnails (.jpg for JPEG sources)
 *   tmp/               uploads in progress
 *
 * Nothing here takes a path from a request without validating it first:
 * stored names must match VS_NAME_RE and gallery ids VS_GALLERY_RE.
 */

declare(strict_types=1);

require_once __DIR__ . '/database.php';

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

/**
 * Where the server keeps things: the data folder for images and the
 * database for the rest. The configuration is an INI file named by
 * --config or VSENDER_CONFIG, else DATA/server.ini when present:
 *
 *   data = /var/lib/vsender          ; only read from an explicit file
 *   dsn = "pgsql:host=/run/postgresql;dbname=vsender"
 *   db_user = vsender
 *   db_password = ""
 *
 * Without a DSN the database is SQLite in DATA/vsender.sqlite.
 */
final class VsStore
{
    public const CONFIG_FILE = 'server.ini';
    public const SQLITE_FILE = 'vsender.sqlite';

    public readonly string $dir;
    private ?VsDatabase $database = null;
    private ?string $secret = null;

    private function __construct(string $dir, private readonly array $config)
    {
        $this->dir = rtrim($dir, '/');
    }

    /**
     * Opens (and creates if needed) a data folder; the database is opened on
     * first use. Throws VsError('E:6') when either is impossible.
     */
    public static function open(?string $dir = null, ?string $configFile = null): self
    {
        if ($configFile === null || $configFile === '') {
            $env = getenv('VSENDER_CONFIG');
            $configFile = is_string($env) && $env !== '' ? $env : null;
        }
        $config = $configFile !== null ? self::readConfig($configFile) : [];
        if ($dir === null || $dir === '') {
            $env = getenv('VSENDER_DATA');
            $dir = is_string($env) && $env !== '' ? $env : (string)($config['data'] ?? '');
            $dir = $dir !== '' ? $dir : vs_default_data_dir();
        }
        if ($configFile === null && is_file($dir . '/' . self::CONFIG_FILE)) {
            $config = self::readConfig($dir . '/' . self::CONFIG_FILE);
        }
        $store = new self($dir, $config);
        foreach ([$store->dir, $store->imagesDir(), $store->thumbsDir()] as $d) {
            if (!is_dir($d) && !@mkdir($d, 0755, true) && !is_dir($d)) {
                throw new VsError('E:6', "cannot create data folder $d");
            }
        }
        return $store;
    }

    private static function readConfig(string $file): array
    {
        $config = is_readable($file) ? @parse_ini_file($file, false, INI_SCANNER_RAW) : false;
        if (!is_array($config)) {
            throw new VsError('E:6', "cannot read the configuration $file");
        }
        return $config;
    }

    public function imagesDir(): string { return $this->dir . '/images'; }
    public function thumbsDir(): string { return $this->dir . '/thumbs'; }
    public function path(string $file): string { return $this->dir . '/' . $file; }

    /** The configured DSN, or the SQLite file in the data folder. */
    public function dsn(): string
    {
        $dsn = trim((string)($this->config['dsn'] ?? ''));
        return $dsn !== '' ? $dsn : 'sqlite:' . $this->path(self::SQLITE_FILE);
    }

    /** The database, connected and migrated to the current schema on first use. */
    public function db(): VsDatabase
    {
        if ($this->database === null) {
            $db = VsDatabase::connect($this->dsn(), self::nonEmpty($this->config['db_user'] ?? null),
                self::nonEmpty($this->config['db_password'] ?? null));
            $db->migrate();
            $this->database = $db;
        }
        return $this->database;
    }

    private static function nonEmpty(mixed $v): ?string
    {
        return is_string($v) && $v !== '' ? $v : null;
    }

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
     * The installation's secret key for passkey digests: 32 random bytes
     * made on first use and kept in the database, so that every app server
     * of an installation shares it. Losing it only costs speed: digests
     * made with another key are recognised and checked the slow way.
     */
    public function secret(): string
    {
        return $this->secret ??= hex2bin($this->setting('passkey_secret', fn() => bin2hex(random_bytes(32))));
    }

    /** A setting, created with $make() by whichever process asks first. */
    public function setting(string $name, callable $make): string
    {
        $db = $this->db();
        $value = $db->value('SELECT value FROM settings WHERE name = ?', [$name]);
        if ($value === null) {
            $db->run('INSERT INTO settings (name, value) VALUES (?, ?) ON CONFLICT (name) DO NOTHING', [$name, $make()]);
            $value = $db->value('SELECT value FROM settings WHERE name = ?', [$name]);
        }
        return (string)$value;
    }
}

/**
 * Text for a database column: valid UTF-8 without NUL characters, which
 * PostgreSQL refuses. Invalid bytes become U+FFFD, as in JSON answers.
 */
function vs_text(string $s): string
{
    if (preg_match('//u', $s) !== 1) {
        $s = (string)json_decode(json_encode($s, JSON_INVALID_UTF8_SUBSTITUTE));
    }
    return str_replace("\0", "\u{FFFD}", $s);
}

/* ---------------------------------------------------------------- accounts */

/** A passkey refused because another account has it. */
final class VsPasskeyTaken extends InvalidArgumentException
{
}

/**
 * The accounts. A passkey is kept twice, never in the clear: as a
 * password_hash() value that verifies it, and as a keyed digest
 * (HMAC-SHA256 with the installation's secret) that finds its account
 * through an index without checking the slow hash of every account.
 * Digests are stored as "<key id>:<hex>", so that those made with another
 * key, and accounts made before digests existed, are recognised and checked
 * the slow way once, which adds a current digest.
 *
 * An account made through the account service starts without a passkey
 * (an empty hash) until set.php gives it one.
 */
final class VsAccounts
{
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
        if ($this->findByName($name) !== null) {
            throw new InvalidArgumentException("account '$name' already exists");
        }
        // A passkey must identify exactly one account (uploads and /last look it up).
        if ($this->ownerOf($passkey) !== null) {
            throw new VsPasskeyTaken('this passkey is already used by another account');
        }
        $created = vs_now();
        try {
            $this->store->db()->run(
                'INSERT INTO accounts (name, passkey_hash, passkey_digest, created) VALUES (?, ?, ?, ?)',
                [$name, ...$this->passkeyFields($passkey), $created]);
        } catch (PDOException $e) {
            if (!VsDatabase::isUniqueViolation($e)) {
                throw $e;
            }
            throw $this->findByName($name) !== null
                ? new InvalidArgumentException("account '$name' already exists")
                : new VsPasskeyTaken('this passkey is already used by another account');
        }
        return ['name' => $name, 'created' => $created];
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
        $db = $this->store->db();
        $made = $db->run("INSERT INTO accounts (name, passkey_hash, passkey_digest, created) VALUES (?, '', '', ?)
                          ON CONFLICT (name) DO NOTHING", [$name, vs_now()])->rowCount();
        if ($made === 1) {
            return 'created';
        }
        return (string)$db->value('SELECT passkey_hash FROM accounts WHERE name = ?', [$name]) === ''
            ? 'pending' : 'exists';
    }

    /**
     * Gives a passkey to an account that has none yet; an existing passkey
     * is never replaced this way. Throws InvalidArgumentException with the
     * reason, worded for the user (VsPasskeyTaken when another account has it).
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
        $db = $this->store->db();
        $hash = $db->value('SELECT passkey_hash FROM accounts WHERE name = ?', [$name]);
        if ($hash === null) {
            throw new InvalidArgumentException('There is no account of this name; register first.');
        }
        $alreadySet = new InvalidArgumentException('This account already has a passkey.');
        if ($hash !== '') {
            throw $alreadySet;
        }
        $taken = new VsPasskeyTaken('This passkey cannot be used; choose another.');
        if ($this->ownerOf($passkey) !== null) {
            throw $taken;
        }
        try {
            $set = $db->run("UPDATE accounts SET passkey_hash = ?, passkey_digest = ? WHERE name = ? AND passkey_hash = ''",
                [...$this->passkeyFields($passkey), $name])->rowCount();
        } catch (PDOException $e) {
            throw VsDatabase::isUniqueViolation($e) ? $taken : $e;
        }
        if ($set !== 1) {
            throw $alreadySet;  // another request gave it one meanwhile
        }
    }

    public function remove(string $name): bool
    {
        return $this->store->db()->run('DELETE FROM accounts WHERE name = ?', [$name])->rowCount() > 0;
    }

    /** name => created, sorted by name (bytewise, whatever the database's collation). Hashes are not handed out. */
    public function all(): array
    {
        $out = [];
        foreach ($this->store->db()->run('SELECT name, created FROM accounts') as $r) {
            $out[(string)$r['name']] = (string)$r['created'];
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
        return $this->store->db()->row('SELECT name, created FROM accounts WHERE name = ?', [vs_text($name)]);
    }

    /** True when $passkey is the passkey of account $name. */
    public function verify(string $name, string $passkey): bool
    {
        if ($name === '' || $passkey === '') {
            return false;
        }
        $acc = $this->store->db()->row('SELECT passkey_hash, passkey_digest FROM accounts WHERE name = ?', [$name]);
        return $acc !== null && $this->matches($acc, $passkey, $this->digest($passkey)) !== false;
    }

    /** The account whose passkey this is, or null. */
    public function findByPasskey(string $passkey): ?array
    {
        if (!self::validPasskey($passkey)) {
            return null;
        }
        $owner = $this->ownerOf($passkey, $stale);
        if ($owner === null) {
            return null;
        }
        if ($stale) {
            $this->store->db()->run('UPDATE accounts SET passkey_digest = ? WHERE name = ? AND passkey_digest = ?',
                [$this->digest($passkey), $owner['name'], $owner['passkey_digest']]);
        }
        return ['name' => (string)$owner['name'], 'created' => (string)$owner['created']];
    }

    /** The stored fields of a passkey: its slow hash and its digest. */
    private function passkeyFields(string $passkey): array
    {
        return [password_hash($passkey, PASSWORD_DEFAULT), $this->digest($passkey)];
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
     * Whether account row $acc has this passkey: true, false, or 'stale'
     * when it has, but its digest is missing or was made with another key.
     * Only a matching or stale digest costs a slow hash check.
     */
    private function matches(array $acc, string $passkey, string $digest): bool|string
    {
        $hash = (string)$acc['passkey_hash'];
        if ($hash === '') {
            return false;
        }
        $stored = (string)$acc['passkey_digest'];
        if (str_starts_with($stored, $this->keyId() . ':')) {
            return hash_equals($stored, $digest) && password_verify($passkey, $hash);
        }
        return password_verify($passkey, $hash) ? 'stale' : false;
    }

    /**
     * The row of the account whose passkey this is, or null: found by its
     * digest, else among the accounts without a current digest by their
     * slow hash. $stale tells whether the owner's digest needs renewing.
     */
    private function ownerOf(string $passkey, ?bool &$stale = null): ?array
    {
        $stale = false;
        $db = $this->store->db();
        $digest = $this->digest($passkey);
        $columns = 'name, passkey_hash, passkey_digest, created';
        $acc = $db->row("SELECT $columns FROM accounts WHERE passkey_digest = ?", [$digest]);
        if ($acc !== null) {
            return $this->matches($acc, $passkey, $digest) === true ? $acc : null;
        }
        $unindexed = $db->run("SELECT $columns FROM accounts WHERE passkey_hash <> '' AND passkey_digest NOT LIKE ?",
            [$this->keyId() . ':%']);
        foreach ($unindexed as $acc) {
            if ($this->matches($acc, $passkey, $digest) === 'stale') {
                $stale = true;
                return $acc;
            }
        }
        return null;
    }
}

/**
 * Wrong passkeys per client address: after LIMIT of them within WINDOW
 * seconds, passkeys from that address are not checked at all until the
 * window has moved on. Counted in the database, so every app server of an
 * installation sees the same count.
 */
final class VsPasskeyGuard
{
    public const LIMIT = 20;
    public const WINDOW = 60;

    public function __construct(private readonly VsStore $store, private readonly string $address) {}

    public function blocked(): bool
    {
        $count = $this->store->db()->value('SELECT SUM(count) FROM passkey_failures WHERE address = ? AND at_second > ?',
            [$this->address, time() - self::WINDOW]);
        return (int)$count >= self::LIMIT;
    }

    public function failed(): void
    {
        $now = time();
        $db = $this->store->db();
        $db->run('INSERT INTO passkey_failures (address, at_second, count) VALUES (?, ?, 1)
                  ON CONFLICT (address, at_second) DO UPDATE SET count = passkey_failures.count + 1',
            [$this->address, $now]);
        $db->run('DELETE FROM passkey_failures WHERE at_second <= ?', [$now - 2 * self::WINDOW]);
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
    public function __construct(private readonly VsStore $store) {}

    /** Makes $text the current news and returns its id. */
    public function set(string $text): int
    {
        return $this->store->db()->transaction(function (VsDatabase $db) use ($text) {
            $id = (int)$db->value('SELECT COALESCE(MAX(id), 0) + 1 FROM news');
            $db->run('INSERT INTO news (id, text, time) VALUES (?, ?, ?)', [$id, $text, vs_now()]);
            return $id;
        });
    }

    public function clear(): void
    {
        $this->store->db()->run('UPDATE news SET text = NULL WHERE id = (SELECT MAX(id) FROM news)');
    }

    /** ['id', 'text', 'time'] of the current news, or null. */
    public function current(): ?array
    {
        $news = $this->store->db()->row('SELECT id, text, time FROM news ORDER BY id DESC LIMIT 1');
        return is_string($news['text'] ?? null) ? ['id' => (int)$news['id']] + $news : null;
    }

    /** The current news if $client has not been given it yet (it now has), else null. */
    public function takeFor(string $client): ?string
    {
        $news = $this->current();
        if ($news === null || $client === '' || strlen($client) > 256) {
            return null;
        }
        $fresh = $this->store->db()->run(
            'INSERT INTO news_seen (client, news_id) VALUES (?, ?)
             ON CONFLICT (client) DO UPDATE SET news_id = excluded.news_id WHERE news_seen.news_id <> excluded.news_id',
            [vs_text($client), $news['id']])->rowCount();
        return $fresh > 0 ? $news['text'] : null;
    }
}

/* --------------------------------------------------------------- galleries */

final class VsGalleries
{
    public function __construct(private readonly VsStore $store) {}

    /** Creates a gallery owned by $owner and returns its 32-character id. */
    public function create(string $name, string $description, string $owner): string
    {
        for ($attempt = 0;; $attempt++) {
            $id = bin2hex(random_bytes(16));
            try {
                $this->store->db()->run(
                    'INSERT INTO galleries (id, name, description, owner, created) VALUES (?, ?, ?, ?, ?)',
                    [$id, vs_text($name), vs_text($description), $owner, vs_now()]);
                return $id;
            } catch (PDOException $e) {
                if (!VsDatabase::isUniqueViolation($e) || $attempt >= 5) {
                    throw $e;
                }
            }
        }
    }

    /** The gallery row (id, name, description, owner, created), or null for unknown / malformed ids. */
    public function find(string $id): ?array
    {
        if (preg_match(VS_GALLERY_RE, $id) !== 1) {
            return null;
        }
        return $this->store->db()->row('SELECT id, name, description, owner, created FROM galleries WHERE id = ?', [$id]);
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
    /** Columns of an upload record as the tools and answers name them. */
    private const COLUMNS = 'id, time, author, account, gallery, auto_convert, size, type, filename';

    public function __construct(private readonly VsStore $store) {}

    /**
     * Moves an uploaded file into images/ under a fresh name and records its
     * metadata. $meta holds author, account, gallery, autoConvert, type,
     * filename. Returns the stored name once both the file and its record
     * are in place. Throws VsError('E:6') on failure.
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
        try {
            $this->insert([
                'id' => $name,
                'time' => vs_now(),
                'author' => (string)($meta['author'] ?? ''),
                'account' => $meta['account'] ?? null,
                'gallery' => $meta['gallery'] ?? null,
                'autoConvert' => (bool)($meta['autoConvert'] ?? false),
                'size' => (int)filesize($path),
                'type' => (string)($meta['type'] ?? ''),
                'filename' => (string)($meta['filename'] ?? ''),
            ]);
        } catch (Throwable $e) {
            @unlink($path);
            throw $e;
        }
        return $name;
    }

    /**
     * Adds one record (the keys of record()). Text is stored as valid UTF-8;
     * returns false when a record of that id exists already.
     */
    public function insert(array $r): bool
    {
        // No failing statement: inside a PostgreSQL transaction one would end it.
        return $this->store->db()->run('INSERT INTO uploads (' . self::COLUMNS . ') VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)
                                        ON CONFLICT (id) DO NOTHING', [
            (string)$r['id'], (string)$r['time'], vs_text((string)$r['author']),
            $r['account'] === null ? null : vs_text((string)$r['account']),
            $r['gallery'] === null ? null : vs_text((string)$r['gallery']),
            $r['autoConvert'] ? 1 : 0, (int)$r['size'], vs_text((string)$r['type']), vs_text((string)$r['filename']),
        ])->rowCount() > 0;
    }

    /** The $limit most recent uploads of an account, newest first. */
    public function lastForAccount(string $account, int $limit = 10): array
    {
        return array_map([self::class, 'record'], $this->store->db()->run(
            'SELECT ' . self::COLUMNS . ' FROM uploads WHERE account = ? ORDER BY seq DESC LIMIT ' . max(0, $limit),
            [$account])->fetchAll());
    }

    /** Stored names of a gallery's images, oldest first, that still exist on disk. */
    public function namesInGallery(string $galleryId): array
    {
        $names = $this->store->db()->run('SELECT id FROM uploads WHERE gallery = ? ORDER BY seq', [$galleryId])
            ->fetchAll(PDO::FETCH_COLUMN);
        return array_values(array_filter(array_map('strval', $names), fn($n) => $this->store->hasImage($n)));
    }

    /** Every upload record, oldest first. */
    public function all(): Generator
    {
        foreach ($this->store->db()->run('SELECT ' . self::COLUMNS . ' FROM uploads ORDER BY seq') as $r) {
            yield self::record($r);
        }
    }

    /** A row as a record: id, time, author, account, gallery, autoConvert, size, type, filename. */
    private static function record(array $row): array
    {
        return [
            'id' => (string)$row['id'],
            'time' => (string)$row['time'],
            'author' => (string)$row['author'],
            'account' => $row['account'] === null ? null : (string)$row['account'],
            'gallery' => $row['gallery'] === null ? null : (string)$row['gallery'],
            'autoConvert' => (bool)$row['auto_convert'],
            'size' => (int)$row['size'],
            'type' => (string)$row['type'],
            'filename' => (string)$row['filename'],
        ];
    }
}
