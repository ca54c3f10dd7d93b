<?php
/*
 * The database of the vSender image server.
 *
 *   php server/database.php [--data DIR] [--config FILE] migrate
 *   php server/database.php [--data DIR] [--config FILE] status
 *   php server/database.php [--data DIR] [--config FILE] import [FOLDER]
 *   php server/database.php [--data DIR] [--config FILE] export
 *   php server/database.php [--data DIR] [--config FILE] backup FOLDER
 *
 * The data folder and the configuration are found as by server/accounts.php.
 */

declare(strict_types=1);

require __DIR__ . '/lib/legacy.php';
require __DIR__ . '/lib/cli.php';

function usage(): never
{
    fwrite(STDERR, <<<TXT
    usage: php server/database.php [--data DIR] [--config FILE] migrate
           php server/database.php [--data DIR] [--config FILE] status
           php server/database.php [--data DIR] [--config FILE] import [FOLDER]
           php server/database.php [--data DIR] [--config FILE] export
           php server/database.php [--data DIR] [--config FILE] backup FOLDER
    migrate  creates the schema or brings it up to date (the server also does
             this on its first request); with the data folder's own files of
             an older version (accounts.json, uploads.jsonl, ...) not yet
             imported, it imports them too
    status   the database, its schema version and how many records it holds
    import   copies accounts, galleries, upload records and news from the
             JSON files of FOLDER (default: the data folder) into the
             database; records already there are kept; the data folder's own
             files then move to imported-json/
    export   every record as one JSON document on standard output
    backup   writes every record into a new folder FOLDER/database-<time> as
             the JSON files that import reads, on either engine

    TXT);
    exit(2);
}

if (PHP_SAPI !== 'cli') {
    http_response_code(404);
    exit;
}

vs_init_timezone();

[$dataDir, $configFile, $rest] = vs_cli_arguments(array_slice($argv, 1), 'usage');
$command = array_shift($rest);
$withFolder = ['import' => [0, 1], 'backup' => [1, 1]][$command] ?? [0, 0];
if ($command === null || count($rest) < $withFolder[0] || count($rest) > $withFolder[1]) {
    usage();
}

/** The DSN without a password that may be written into it. */
function shown_dsn(VsStore $store): string
{
    return (string)preg_replace('/password=[^;]*/i', 'password=...', $store->dsn());
}

function print_import(array $counts, string $folder): void
{
    printf("imported from %s: %d accounts, %d galleries, %d upload records, %d news, %d news deliveries"
        . "; %d already in the database; %d unreadable upload lines skipped\n", $folder, $counts['accounts'],
        $counts['galleries'], $counts['uploads'], $counts['news'], $counts['news_seen'], $counts['existing'],
        $counts['skipped_lines']);
}

try {
    $store = VsStore::open($dataDir, $configFile);
    $legacy = new VsLegacyData($store);
    switch ($command) {
        case 'migrate':
            $applied = $store->db()->migrate();
            echo shown_dsn($store), ': schema version ', $store->db()->version(),
                $applied === [] ? '' : ' (applied ' . implode(', ', $applied) . ')', "\n";
            if (VsLegacyData::present($store->dir)) {
                print_import($legacy->import($store->dir), $store->dir);
            }
            break;
        case 'status':
            $db = $store->db();
            echo shown_dsn($store), "\nschema version ", $db->version(), "\n";
            foreach (['accounts', 'galleries', 'uploads', 'news', 'news_seen'] as $table) {
                echo $table, ' ', (int)$db->value("SELECT COUNT(*) FROM $table"), "\n";
            }
            break;
        case 'import':
            $folder = $rest[0] ?? $store->dir;
            if (!is_dir($folder)) {
                vs_cli_fail('database', "no folder $folder");
            }
            if (!VsLegacyData::present($folder)) {
                vs_cli_fail('database', "$folder holds none of " . implode(', ', VsLegacyData::FILES));
            }
            print_import($legacy->import($folder), $folder);
            break;
        case 'backup':
            echo 'database records written to ', $legacy->backup($rest[0]), "\n";
            break;
        case 'export':
            echo json_encode($legacy->export(), VS_JSON_FLAGS | JSON_PRETTY_PRINT), "\n";
            break;
        default:
            usage();
    }
} catch (VsError $e) {
    vs_cli_fail('database', $e->getMessage());
} catch (PDOException $e) {
    vs_cli_fail('database', 'database failure: ' . VsDatabase::reason($e));
}
