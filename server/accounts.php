<?php
/*
 * Manages the accounts of the vSender reference image server.
 *
 *   php server/accounts.php [--data DIR] add <name> <passkey>   (passkey "-" reads it from stdin)
 *   php server/accounts.php [--data DIR] list
 *   php server/accounts.php [--data DIR] remove <name>
 *   php server/accounts.php [--data DIR] news [<text> | - | --clear]
 *
 * The data folder is --data DIR, else $VSENDER_DATA, else the default folder
 * used by scripts/start-server.sh; --config FILE (or $VSENDER_CONFIG) names
 * the server's configuration when the database is not the data folder's.
 */

declare(strict_types=1);

require __DIR__ . '/lib/storage.php';
require __DIR__ . '/lib/cli.php';

function usage(): never
{
    fwrite(STDERR, <<<TXT
    usage: php server/accounts.php [--data DIR] [--config FILE] add <name> <passkey>
           php server/accounts.php [--data DIR] list
           php server/accounts.php [--data DIR] remove <name>
           php server/accounts.php [--data DIR] news [<text> | - | --clear]
    A passkey of "-" is read from standard input (first line), which keeps it
    out of the shell history and the process list.
    news <text> makes <text> the news the account service gives once to every
    client ("-" reads it from standard input; its lines, and any "|", become
    separate lines for the user); news --clear removes it; news alone shows it.

    TXT);
    exit(2);
}

function fail(string $msg): never
{
    vs_cli_fail('accounts', $msg);
}

if (PHP_SAPI !== 'cli') {
    http_response_code(404);
    exit;
}

vs_init_timezone();

[$dataDir, $configFile, $rest] = vs_cli_arguments(array_slice($argv, 1), 'usage');
if ($rest === []) {
    usage();
}

try {
    $store = VsStore::open($dataDir, $configFile);
    $accounts = new VsAccounts($store);
    $cmd = array_shift($rest);
    switch ($cmd) {
        case 'add':
            if (count($rest) !== 2) {
                usage();
            }
            [$name, $passkey] = $rest;
            if ($passkey === '-') {
                $line = fgets(STDIN);
                $passkey = $line === false ? '' : rtrim($line, "\r\n");
            }
            $acc = $accounts->create($name, $passkey);
            echo "added account '{$acc['name']}' ({$acc['created']}) in {$store->dir}\n";
            break;
        case 'list':
            if ($rest !== []) {
                usage();
            }
            foreach ($accounts->all() as $name => $created) {
                echo "$name\t$created\n";
            }
            break;
        case 'remove':
            if (count($rest) !== 1) {
                usage();
            }
            if (!$accounts->remove($rest[0])) {
                fail("no account named '{$rest[0]}'");
            }
            echo "removed account '{$rest[0]}'\n";
            break;
        case 'news':
            $news = new VsNews($store);
            if ($rest === []) {
                $current = $news->current();
                echo $current === null ? "no news\n" : "news {$current['id']} ({$current['time']}):\n{$current['text']}\n";
            } elseif ($rest === ['--clear']) {
                $news->clear();
                echo "news cleared\n";
            } elseif (count($rest) === 1) {
                $text = $rest[0] === '-' ? (string)stream_get_contents(STDIN) : $rest[0];
                $text = rtrim(str_replace(["\r\n", "\r"], "\n", $text), "\n");
                if (trim($text) === '' || preg_match('//u', $text) !== 1) {
                    fail('news must be non-empty UTF-8 text');
                }
                echo 'news ' . $news->set($text) . " set\n";
            } else {
                usage();
            }
            break;
        default:
            usage();
    }
} catch (InvalidArgumentException $e) {
    fail($e->getMessage());
} catch (VsError $e) {
    fail($e->getMessage() . " (data folder: " . ($dataDir ?? getenv('VSENDER_DATA') ?: vs_default_data_dir()) . ')');
} catch (PDOException $e) {
    fail('database failure: ' . VsDatabase::reason($e));
}
