<?php
/*
 * vSender reference image server: file-backed storage shared by the router
 * (server/router.php) and the accounts tool (server/accounts.php).
 *
 * Layout of the data folder:
 *   images/<name>      uploaded files, byte-identical to what was sent
 *   thumbs/<name>.png  cached thumbnails (.jpg for JPEG sources)
 *   accounts.json      name => {passkey_hash, created}
 *   galleries.json     id   => {name, description, owner, created}
 *   uploads.jsonl      one JSON object per upload, oldest first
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
    public readonly string $dir;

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
 * The account table. Passkeys are kept only as password_hash() values; a
 * lookup by passkey therefore verifies against every account, which is fine
 * for the handful of accounts a development server has.
 */
final class VsAccounts
{
    private const FILE = 'accounts.json';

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
        $hash = password_hash($passkey, PASSWORD_DEFAULT);
        return $this->store->updateTable(self::FILE, function (array &$t) use ($name, $passkey, $hash) {
            if (isset($t[$name])) {
                throw new InvalidArgumentException("account '$name' already exists");
            }
            // A passkey must identify exactly one account (uploads and /last look it up).
            foreach ($t as $other => $acc) {
                if (is_array($acc) && password_verify($passkey, (string)($acc['passkey_hash'] ?? ''))) {
                    throw new InvalidArgumentException('this passkey is already used by another account');
                }
            }
            $t[$name] = ['passkey_hash' => $hash, 'created' => vs_now()];
            return ['name' => $name, 'created' => $t[$name]['created']];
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
        $t = $this->store->readTable(self::FILE);
        $hash = is_array($t[$name] ?? null) ? (string)($t[$name]['passkey_hash'] ?? '') : '';
        return $hash !== '' && password_verify($passkey, $hash);
    }

    /** The account whose passkey this is, or null. */
    public function findByPasskey(string $passkey): ?array
    {
        if (!self::validPasskey($passkey)) {
            return null;
        }
        foreach ($this->store->readTable(self::FILE) as $name => $acc) {
            if (is_array($acc) && password_verify($passkey, (string)($acc['passkey_hash'] ?? ''))) {
                return ['name' => (string)$name, 'created' => (string)($acc['created'] ?? '')];
            }
        }
        return null;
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
