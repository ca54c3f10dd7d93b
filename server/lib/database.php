<?php
/*
 * The server's database: SQLite (the default, a file in the data folder,
 * WAL mode) or PostgreSQL, chosen by a PDO DSN. Both engines get the same
 * schema from the same versioned migrations, and every query below is
 * plain SQL that both understand.
 */

declare(strict_types=1);

final class VsDatabase
{
    /** Seconds a writer waits for another one before SQLite gives up. */
    private const SQLITE_BUSY_SECONDS = 60;
    /** Key of the PostgreSQL advisory lock that serialises migrations. */
    private const MIGRATION_LOCK = 746_548_201;

    public readonly PDO $pdo;
    public readonly string $driver;

    private function __construct(PDO $pdo)
    {
        $this->pdo = $pdo;
        $this->driver = (string)$pdo->getAttribute(PDO::ATTR_DRIVER_NAME);
    }

    /** Connects; throws VsError('E:6') with the reason (never the password) when that fails. */
    public static function connect(string $dsn, ?string $user = null, ?string $password = null): self
    {
        $driver = strtolower(strstr($dsn, ':', true) ?: '');
        if (!in_array($driver, ['sqlite', 'pgsql'], true)) {
            throw new VsError('E:6', "unsupported database DSN '$driver:...' (use sqlite: or pgsql:)");
        }
        if (!in_array($driver, PDO::getAvailableDrivers(), true)) {
            throw new VsError('E:6', "the PHP PDO driver for $driver is not installed");
        }
        if ($driver === 'sqlite') {
            $file = substr($dsn, strlen('sqlite:'));
            if ($file === '' || $file === ':memory:' || !is_dir(dirname($file))) {
                throw new VsError('E:6', "cannot open the SQLite database '$file'");
            }
        }
        try {
            $pdo = new PDO($dsn, $user, $password, [
                PDO::ATTR_ERRMODE => PDO::ERRMODE_EXCEPTION,
                PDO::ATTR_DEFAULT_FETCH_MODE => PDO::FETCH_ASSOC,
                PDO::ATTR_STRINGIFY_FETCHES => false,
                PDO::ATTR_TIMEOUT => $driver === 'sqlite' ? self::SQLITE_BUSY_SECONDS : 10,
            ]);
        } catch (PDOException $e) {
            throw new VsError('E:6', 'cannot connect to the database: ' . self::reason($e));
        }
        $db = new self($pdo);
        if ($driver === 'sqlite') {
            // WAL is a property of the file (set once by the migration);
            // NORMAL syncs it at checkpoints, which WAL keeps consistent.
            $pdo->exec('PRAGMA synchronous = NORMAL');
        }
        return $db;
    }

    /** A driver message without the DSN's password, for logs and the tools. */
    public static function reason(PDOException $e): string
    {
        return (string)preg_replace('/password=\S+/i', 'password=...', $e->getMessage());
    }

    public static function isUniqueViolation(Throwable $e): bool
    {
        // 23000: SQLite's constraint failures; 23505: PostgreSQL's unique_violation.
        return $e instanceof PDOException && in_array((string)$e->getCode(), ['23000', '23505'], true);
    }

    /** Runs one statement and returns it for fetching. */
    public function run(string $sql, array $params = []): PDOStatement
    {
        $st = $this->pdo->prepare($sql);
        $st->execute($params);
        return $st;
    }

    public function row(string $sql, array $params = []): ?array
    {
        $r = $this->run($sql, $params)->fetch();
        return is_array($r) ? $r : null;
    }

    public function value(string $sql, array $params = []): mixed
    {
        $v = $this->run($sql, $params)->fetchColumn();
        return $v === false ? null : $v;
    }

    /**
     * Runs $fn in a write transaction: SQLite takes its write lock at the
     * start (BEGIN IMMEDIATE), so two writers queue instead of failing
     * when one upgrades a read; PostgreSQL serialises with row locks and,
     * where $fn asks, the migration lock.
     */
    public function transaction(callable $fn): mixed
    {
        $this->pdo->exec($this->driver === 'sqlite' ? 'BEGIN IMMEDIATE' : 'BEGIN');
        try {
            $result = $fn($this);
            $this->pdo->exec('COMMIT');
            return $result;
        } catch (Throwable $e) {
            try {
                $this->pdo->exec('ROLLBACK');
            } catch (PDOException) {
                // The failure that got us here is the one worth reporting.
            }
            throw $e;
        }
    }

    /* ------------------------------------------------------------ schema */

    /**
     * The migrations, oldest first. Statements are written once for both
     * engines; {serial} is the only word that differs between them.
     */
    private static function migrations(): array
    {
        return [
            1 => [
                'CREATE TABLE settings (name VARCHAR(64) PRIMARY KEY, value TEXT NOT NULL)',
                "CREATE TABLE accounts (
                    name TEXT PRIMARY KEY,
                    passkey_hash TEXT NOT NULL DEFAULT '',
                    passkey_digest TEXT NOT NULL DEFAULT '',
                    created TEXT NOT NULL)",
                // One account per passkey: digests made with the current key are unique.
                "CREATE UNIQUE INDEX accounts_by_digest ON accounts (passkey_digest) WHERE passkey_digest <> ''",
                'CREATE TABLE galleries (
                    id CHAR(32) PRIMARY KEY,
                    name TEXT NOT NULL,
                    description TEXT NOT NULL,
                    owner TEXT NOT NULL,
                    created TEXT NOT NULL)',
                'CREATE TABLE uploads (
                    seq {serial},
                    id TEXT NOT NULL UNIQUE,
                    time TEXT NOT NULL,
                    author TEXT NOT NULL,
                    account TEXT,
                    gallery TEXT,
                    auto_convert SMALLINT NOT NULL DEFAULT 0,
                    size BIGINT NOT NULL,
                    type TEXT NOT NULL,
                    filename TEXT NOT NULL)',
                'CREATE INDEX uploads_by_account ON uploads (account, seq)',
                'CREATE INDEX uploads_by_gallery ON uploads (gallery, seq)',
                'CREATE TABLE news (id INTEGER PRIMARY KEY, text TEXT, time TEXT NOT NULL)',
                'CREATE TABLE news_seen (client TEXT PRIMARY KEY, news_id INTEGER NOT NULL)',
            ],
            2 => [
                // Wrong passkeys per client address and second, for throttling guesses.
                'CREATE TABLE passkey_failures (
                    address TEXT NOT NULL,
                    at_second BIGINT NOT NULL,
                    count INTEGER NOT NULL,
                    PRIMARY KEY (address, at_second))',
            ],
        ];
    }

    public static function latestVersion(): int
    {
        return max(array_keys(self::migrations()));
    }

    /** The schema version of the database; 0 when it has none yet. */
    public function version(): int
    {
        try {
            return (int)$this->value('SELECT MAX(version) FROM schema_migrations');
        } catch (PDOException) {
            return 0;  // no schema_migrations table yet
        }
    }

    /**
     * Brings the schema up to date. Safe to run from several processes at
     * once: they queue on a lock and each migration is applied once, in a
     * transaction together with its version row. Returns the versions applied.
     */
    public function migrate(): array
    {
        if ($this->version() >= self::latestVersion()) {
            return [];
        }
        if ($this->driver === 'sqlite') {
            // Persistent for the file: readers no longer block the writer.
            $this->pdo->exec('PRAGMA journal_mode = WAL');
        }
        return $this->transaction(function () {
            if ($this->driver === 'pgsql') {
                $this->run('SELECT pg_advisory_xact_lock(?)', [self::MIGRATION_LOCK]);
            }
            $this->pdo->exec('CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, applied TEXT NOT NULL)');
            $current = (int)$this->value('SELECT MAX(version) FROM schema_migrations');
            $applied = [];
            foreach (self::migrations() as $version => $statements) {
                if ($version <= $current) {
                    continue;
                }
                foreach ($statements as $sql) {
                    $this->pdo->exec($this->dialect($sql));
                }
                $this->run('INSERT INTO schema_migrations (version, applied) VALUES (?, ?)', [$version, vs_now()]);
                $applied[] = $version;
            }
            return $applied;
        });
    }

    private function dialect(string $sql): string
    {
        $serial = $this->driver === 'sqlite'
            ? 'INTEGER PRIMARY KEY AUTOINCREMENT'
            : 'BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY';
        return str_replace('{serial}', $serial, $sql);
    }
}
