<?php
/*
 * One-time import of a data folder written by the file-based versions of
 * the server (accounts.json, galleries.json, uploads.jsonl, news.json,
 * news-seen.json, secret.key) into the database, and the export of the
 * database in the same shapes, which lets the two be compared record by
 * record.
 */

declare(strict_types=1);

require_once __DIR__ . '/storage.php';

final class VsLegacyData
{
    public const FILES = ['accounts.json', 'galleries.json', 'uploads.jsonl', 'news.json', 'news-seen.json', 'secret.key'];
    /** Where an imported data folder's files are moved, so they are imported once. */
    public const IMPORTED_DIR = 'imported-json';

    public function __construct(private readonly VsStore $store) {}

    /** True when $folder holds files of the file-based layout. */
    public static function present(string $folder): bool
    {
        foreach (self::FILES as $f) {
            if (is_file("$folder/$f")) {
                return true;
            }
        }
        return false;
    }

    /**
     * Reads the files of $folder as the file-based server did: a missing
     * file is empty; a file that cannot be read or parsed stops the import
     * before anything is written. Unreadable lines of uploads.jsonl, which
     * the server always skipped, are counted.
     */
    public static function read(string $folder): array
    {
        $table = function (string $file) use ($folder): array {
            $path = "$folder/$file";
            if (!is_file($path)) {
                return [];
            }
            $raw = @file_get_contents($path);
            if ($raw === false) {
                throw new VsError('E:6', "cannot read $path");
            }
            $data = trim($raw) === '' ? [] : json_decode($raw, true);
            if (!is_array($data)) {
                throw new VsError('E:6', "$path is not a JSON object");
            }
            return $data;
        };
        $uploads = [];
        $skipped = 0;
        $lines = is_file("$folder/uploads.jsonl") ? @file("$folder/uploads.jsonl", FILE_IGNORE_NEW_LINES | FILE_SKIP_EMPTY_LINES) : [];
        if ($lines === false) {
            throw new VsError('E:6', "cannot read $folder/uploads.jsonl");
        }
        foreach ($lines as $line) {
            $r = json_decode($line, true);
            if (is_array($r) && is_string($r['id'] ?? null)) {
                $uploads[] = $r;
            } elseif (trim($line) !== '') {
                $skipped++;
            }
        }
        $secret = is_file("$folder/secret.key") ? trim((string)@file_get_contents("$folder/secret.key")) : '';
        return [
            'accounts' => $table('accounts.json'),
            'galleries' => $table('galleries.json'),
            'uploads' => $uploads,
            'news' => $table('news.json'),
            'news_seen' => $table('news-seen.json'),
            'secret' => strlen($secret) === 64 && ctype_xdigit($secret) ? strtolower($secret) : null,
            'skipped_lines' => $skipped,
        ];
    }

    /**
     * Imports the file-based data of $folder in one transaction. Records
     * already in the database (same account name, gallery id, upload name,
     * news id or client) are kept as they are. When $folder is the data
     * folder itself, its files then move to imported-json/. Returns what
     * was done, as counts.
     */
    public function import(string $folder): array
    {
        $data = self::read($folder);
        $db = $this->store->db();
        $counts = $db->transaction(function (VsDatabase $db) use ($data) {
            $counts = ['accounts' => 0, 'galleries' => 0, 'uploads' => 0, 'news' => 0, 'news_seen' => 0, 'existing' => 0,
                'skipped_lines' => $data['skipped_lines']];
            $add = function (string $what, string $sql, array $params) use ($db, &$counts): bool {
                $done = $db->run($sql, $params)->rowCount() > 0;
                $counts[$done ? $what : 'existing']++;
                return $done;
            };
            if ($data['secret'] !== null) {
                // Keeps the digests current, unless the database has a key of its own already.
                $db->run('INSERT INTO settings (name, value) VALUES (?, ?) ON CONFLICT (name) DO NOTHING',
                    ['passkey_secret', $data['secret']]);
            }
            foreach ($data['accounts'] as $name => $a) {
                $a = is_array($a) ? $a : [];
                $row = [vs_text((string)$name), (string)($a['passkey_hash'] ?? ''), (string)($a['passkey_digest'] ?? ''),
                    (string)($a['created'] ?? '')];
                $sql = 'INSERT INTO accounts (name, passkey_hash, passkey_digest, created) VALUES (?, ?, ?, ?) ON CONFLICT DO NOTHING';
                $exists = $db->value('SELECT 1 FROM accounts WHERE name = ?', [$row[0]]) !== null;
                if ($exists) {
                    $counts['existing']++;
                } elseif ($db->run($sql, $row)->rowCount() === 0) {
                    // Its digest clashes with an account already there: it is checked the slow way instead.
                    $row[2] = '';
                    $add('accounts', $sql, $row);
                } else {
                    $counts['accounts']++;
                }
            }
            foreach ($data['galleries'] as $id => $g) {
                $g = is_array($g) ? $g : [];
                $add('galleries', 'INSERT INTO galleries (id, name, description, owner, created) VALUES (?, ?, ?, ?, ?)
                                   ON CONFLICT DO NOTHING', [vs_text((string)$id), vs_text((string)($g['name'] ?? '')),
                    vs_text((string)($g['description'] ?? '')), vs_text((string)($g['owner'] ?? '')), (string)($g['created'] ?? '')]);
            }
            $uploads = new VsUploads($this->store);
            foreach ($data['uploads'] as $r) {
                $done = $uploads->insert([
                    'id' => $r['id'], 'time' => (string)($r['time'] ?? ''), 'author' => (string)($r['author'] ?? ''),
                    'account' => is_scalar($r['account'] ?? null) ? (string)$r['account'] : null,
                    'gallery' => is_scalar($r['gallery'] ?? null) ? (string)$r['gallery'] : null,
                    'autoConvert' => (bool)($r['autoConvert'] ?? false), 'size' => (int)($r['size'] ?? 0),
                    'type' => (string)($r['type'] ?? ''), 'filename' => (string)($r['filename'] ?? ''),
                ]);
                $counts[$done ? 'uploads' : 'existing']++;
            }
            $news = $data['news'];
            if (isset($news['id'])) {
                $add('news', 'INSERT INTO news (id, text, time) VALUES (?, ?, ?) ON CONFLICT DO NOTHING',
                    [(int)$news['id'], is_string($news['text'] ?? null) ? vs_text($news['text']) : null, (string)($news['time'] ?? '')]);
            }
            foreach ($data['news_seen'] as $client => $id) {
                $add('news_seen', 'INSERT INTO news_seen (client, news_id) VALUES (?, ?) ON CONFLICT DO NOTHING',
                    [vs_text((string)$client), (int)$id]);
            }
            return $counts;
        });
        if (realpath($folder) === realpath($this->store->dir)) {
            $this->setAside($folder);
        }
        return $counts;
    }

    /** Moves the imported files out of the way, keeping them. */
    private function setAside(string $folder): void
    {
        $target = "$folder/" . self::IMPORTED_DIR;
        if (!is_dir($target) && !@mkdir($target, 0700)) {
            throw new VsError('E:6', "imported, but cannot create $target to set the files aside");
        }
        foreach (array_merge(self::FILES, array_map(fn($f) => "$f.lock", self::FILES)) as $f) {
            if (is_file("$folder/$f") && !@rename("$folder/$f", "$target/$f")) {
                throw new VsError('E:6', "imported, but cannot move $f to $target");
            }
        }
    }

    /**
     * Writes the database's records as the files of the file-based layout
     * into a new folder under $parent, which import() reads back on any
     * engine: a backup, and the way from one engine to another. Returns the
     * folder.
     */
    public function backup(string $parent): string
    {
        $folder = rtrim($parent, '/') . '/database-' . date('Ymd-His');
        if (!is_dir($parent) && !@mkdir($parent, 0700, true)) {
            throw new VsError('E:6', "cannot create $parent");
        }
        if (!@mkdir($folder, 0700)) {
            throw new VsError('E:6', "cannot create $folder");
        }
        $data = $this->export();
        $json = fn($v) => json_encode($v, VS_JSON_FLAGS | JSON_PRETTY_PRINT | JSON_FORCE_OBJECT) . "\n";
        $files = [
            'accounts.json' => $json($data['accounts']),
            'galleries.json' => $json($data['galleries']),
            'news.json' => $json($data['news']),
            'news-seen.json' => $json($data['news_seen']),
            'uploads.jsonl' => implode('', array_map(fn($r) => json_encode($r, VS_JSON_FLAGS) . "\n", $data['uploads'])),
            'secret.key' => bin2hex($this->store->secret()) . "\n",
        ];
        foreach ($files as $name => $content) {
            if (@file_put_contents("$folder/$name", $content) !== strlen($content)) {
                throw new VsError('E:6', "cannot write $folder/$name");
            }
        }
        return $folder;
    }

    /** Everything in the database, in the shapes of the file-based layout. */
    public function export(): array
    {
        $db = $this->store->db();
        $accounts = [];
        foreach ($db->run('SELECT name, passkey_hash, passkey_digest, created FROM accounts ORDER BY name') as $a) {
            $accounts[(string)$a['name']] = ['passkey_hash' => (string)$a['passkey_hash'],
                'passkey_digest' => (string)$a['passkey_digest'], 'created' => (string)$a['created']];
        }
        $galleries = [];
        foreach ($db->run('SELECT id, name, description, owner, created FROM galleries ORDER BY id') as $g) {
            $galleries[(string)$g['id']] = ['name' => (string)$g['name'], 'description' => (string)$g['description'],
                'owner' => (string)$g['owner'], 'created' => (string)$g['created']];
        }
        $news = $db->row('SELECT id, text, time FROM news ORDER BY id DESC LIMIT 1');
        $seen = [];
        foreach ($db->run('SELECT client, news_id FROM news_seen ORDER BY client') as $s) {
            $seen[(string)$s['client']] = (int)$s['news_id'];
        }
        return [
            'accounts' => $accounts,
            'galleries' => $galleries,
            'uploads' => iterator_to_array((new VsUploads($this->store))->all(), false),
            'news' => $news === null ? [] : array_filter(['id' => (int)$news['id'], 'text' => $news['text'],
                'time' => (string)$news['time']], fn($v) => $v !== null && $v !== ''),
            'news_seen' => $seen,
        ];
    }
}
