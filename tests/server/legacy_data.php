<?php
/*
 * A data folder as the file-based server wrote it, and the comparison of
 * such a folder with a database export.
 *
 *   php legacy_data.php make FOLDER      writes accounts.json, galleries.json, uploads.jsonl,
 *                                        news.json, news-seen.json and secret.key
 *   php legacy_data.php compare FOLDER   reads an export (server/database.php export) on
 *                                        standard input; prints every record of FOLDER that
 *                                        is missing or differs, and "same" when none is
 */

declare(strict_types=1);

function digest(string $secret, string $passkey): string
{
    return substr(hash_hmac('sha256', 'key id', $secret), 0, 16) . ':' . hash_hmac('sha256', $passkey, $secret);
}

function make(string $folder): void
{
    @mkdir($folder, 0755, true);
    $secret = random_bytes(32);
    $hash = fn(string $p) => password_hash($p, PASSWORD_DEFAULT, ['cost' => 4]);
    $accounts = [
        'alice' => ['passkey_hash' => $hash('alice-old-key'), 'passkey_digest' => digest($secret, 'alice-old-key'), 'created' => '2024-01-02 03:04:05'],
        // Made before digests existed.
        'bob' => ['passkey_hash' => $hash('bob-old-key'), 'created' => '2024-02-03 04:05:06'],
        // Registered through the account service, no passkey yet.
        'Зоя Ü_.@-' => ['passkey_hash' => '', 'passkey_digest' => '', 'created' => '2024-03-04 05:06:07'],
    ];
    $galleries = [];
    $uploads = [];
    for ($g = 0; $g < 3; $g++) {
        $id = bin2hex(random_bytes(16));
        $galleries[$id] = ['name' => "Gallery $g <b>&\"ü\"</b>", 'description' => $g === 1 ? '' : "line 1\nline 2 ✓",
            'owner' => 'alice', 'created' => "2024-04-0$g 10:00:00"];
    }
    $gallery = array_keys($galleries);
    for ($i = 0; $i < 250; $i++) {
        $uploads[] = [
            'id' => sprintf('Up%08d.%s', $i, ['png', 'jpg', 'bin', 'webp'][$i % 4]),
            'time' => sprintf('2024-05-%02d %02d:%02d:%02d', 1 + $i % 28, $i % 24, $i % 60, ($i * 7) % 60),
            'author' => ['alice', 'bob', "名前 $i", '', "quote \" and \\ back"][$i % 5],
            'account' => [null, 'alice', 'bob'][$i % 3],
            'gallery' => $i % 7 === 0 ? $gallery[$i % 3] : null,
            'autoConvert' => $i % 2 === 0,
            'size' => 1000 + $i * 37,
            'type' => $i % 4 === 2 ? 'application/octet-stream' : 'image/png',
            'filename' => "file $i.png",
        ];
    }
    $lines = array_map(fn($r) => json_encode($r, JSON_UNESCAPED_SLASHES | JSON_UNESCAPED_UNICODE), $uploads);
    // A line cut short by a crash, which the file-based server skipped.
    array_splice($lines, 100, 0, ['{"id":"Broken00.png","time":"2024-0']);
    file_put_contents("$folder/accounts.json", json_encode($accounts, JSON_PRETTY_PRINT | JSON_UNESCAPED_UNICODE) . "\n");
    file_put_contents("$folder/galleries.json", json_encode($galleries, JSON_PRETTY_PRINT | JSON_UNESCAPED_UNICODE) . "\n");
    file_put_contents("$folder/uploads.jsonl", implode("\n", $lines) . "\n");
    file_put_contents("$folder/news.json", json_encode(['id' => 3, 'text' => "Maintenance\nat 6|really", 'time' => '2024-06-01 12:00:00']));
    file_put_contents("$folder/news-seen.json", json_encode(['alice' => 3, 'bob' => 2, 'user 1' => 3]));
    file_put_contents("$folder/secret.key", bin2hex($secret) . "\n");
}

/** Every record of $folder that the export lacks or holds differently. */
function compare(string $folder, array $export): array
{
    $read = fn(string $f) => json_decode((string)file_get_contents("$folder/$f"), true) ?? [];
    $problems = [];
    foreach ($read('accounts.json') as $name => $a) {
        $want = ['passkey_hash' => $a['passkey_hash'] ?? '', 'passkey_digest' => $a['passkey_digest'] ?? '', 'created' => $a['created']];
        if (($export['accounts'][$name] ?? null) !== $want) {
            $problems[] = "account $name: " . json_encode($export['accounts'][$name] ?? null);
        }
    }
    foreach ($read('galleries.json') as $id => $g) {
        if (($export['galleries'][$id] ?? null) !== $g) {
            $problems[] = "gallery $id: " . json_encode($export['galleries'][$id] ?? null);
        }
    }
    $exported = [];
    foreach ($export['uploads'] as $position => $r) {
        $exported[$r['id']] = [$position, $r];
    }
    $previous = -1;
    foreach (file("$folder/uploads.jsonl", FILE_IGNORE_NEW_LINES | FILE_SKIP_EMPTY_LINES) as $line) {
        $r = json_decode($line, true);
        if (!is_array($r)) {
            continue;
        }
        [$position, $got] = $exported[$r['id']] ?? [null, null];
        if ($got !== $r) {
            $problems[] = "upload {$r['id']}: " . json_encode($got);
        } elseif ($position < $previous) {
            $problems[] = "upload {$r['id']} out of order";
        }
        $previous = $position ?? $previous;
    }
    if ($export['news'] !== $read('news.json')) {
        $problems[] = 'news: ' . json_encode($export['news']);
    }
    foreach ($read('news-seen.json') as $client => $id) {
        if (($export['news_seen'][$client] ?? null) !== $id) {
            $problems[] = "news seen by $client: " . json_encode($export['news_seen'][$client] ?? null);
        }
    }
    return $problems;
}

[$command, $folder] = array_slice($argv, 1) + [null, null];
if ($command === 'make' && $folder !== null) {
    make($folder);
} elseif ($command === 'compare' && $folder !== null) {
    $problems = compare($folder, json_decode(stream_get_contents(STDIN), true) ?? []);
    echo $problems === [] ? "same\n" : implode("\n", $problems) . "\n";
} else {
    fwrite(STDERR, "usage: php legacy_data.php make|compare FOLDER\n");
    exit(2);
}
