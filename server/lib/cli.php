<?php
/*
 * Command-line parts shared by the server's tools.
 */

declare(strict_types=1);

/**
 * Splits the tools' common options off the arguments: --data DIR and
 * --config FILE (also as --data=DIR, --config=FILE). Calls $usage() for
 * -h, --help or an option without its value.
 * Returns [data folder or null, configuration file or null, other arguments].
 */
function vs_cli_arguments(array $args, callable $usage): array
{
    $options = ['--data' => null, '--config' => null];
    $rest = [];
    for ($i = 0; $i < count($args); $i++) {
        $a = $args[$i];
        $name = explode('=', $a, 2)[0];
        if (array_key_exists($name, $options)) {
            if (str_contains($a, '=')) {
                $options[$name] = substr($a, strlen($name) + 1);
            } elseif (isset($args[$i + 1])) {
                $options[$name] = $args[++$i];
            } else {
                $usage();
            }
        } elseif ($a === '-h' || $a === '--help') {
            $usage();
        } else {
            $rest[] = $a;
        }
    }
    return [$options['--data'], $options['--config'], $rest];
}

function vs_cli_fail(string $tool, string $message): never
{
    fwrite(STDERR, "$tool: $message\n");
    exit(1);
}
