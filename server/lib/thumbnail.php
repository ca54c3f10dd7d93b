<?php
/*
 * Thumbnails for stored images: scaled with GD to fit in 200x150, keeping the
 * aspect ratio and never enlarging. JPEG sources give JPEG thumbnails, every
 * other readable format gives PNG. Results are cached in thumbs/.
 */

declare(strict_types=1);

const VS_THUMB_W = 200;
const VS_THUMB_H = 150;
// Refuse to decode absurdly large pictures (GD needs ~5 bytes per pixel).
const VS_THUMB_MAX_PIXELS = 100_000_000;

/** Thumbnail size for a w x h picture: fits in the box, never upscaled, at least 1x1. */
function vs_thumbnail_size(int $w, int $h, int $maxW = VS_THUMB_W, int $maxH = VS_THUMB_H): array
{
    $scale = min($maxW / $w, $maxH / $h, 1.0);
    return [max(1, (int)round($w * $scale)), max(1, (int)round($h * $scale))];
}

/**
 * Returns [path, content type] of the thumbnail for stored image $name,
 * creating it when needed, or null when GD cannot read the image.
 */
function vs_thumbnail(VsStore $store, string $name): ?array
{
    $src = $store->imagePath($name);
    if ($src === null || !is_file($src) || !function_exists('imagecreatetruecolor')) {
        return null;
    }
    $info = @getimagesize($src);
    if ($info === false || $info[0] < 1 || $info[1] < 1 || $info[0] * $info[1] > VS_THUMB_MAX_PIXELS) {
        return null;
    }
    [$w, $h, $type] = $info;
    $loaders = [
        IMAGETYPE_JPEG => 'imagecreatefromjpeg',
        IMAGETYPE_PNG => 'imagecreatefrompng',
        IMAGETYPE_GIF => 'imagecreatefromgif',
        IMAGETYPE_WEBP => 'imagecreatefromwebp',
        IMAGETYPE_BMP => 'imagecreatefrombmp',
    ];
    $loader = $loaders[$type] ?? null;
    if ($loader === null || !function_exists($loader)) {
        return null;
    }
    $asJpeg = $type === IMAGETYPE_JPEG;
    $thumb = $store->thumbsDir() . '/' . $name . ($asJpeg ? '.jpg' : '.png');
    $mime = $asJpeg ? 'image/jpeg' : 'image/png';
    if (is_file($thumb) && filesize($thumb) > 0) {
        return [$thumb, $mime];
    }

    $im = @$loader($src);
    if ($im === false) {
        return null;
    }
    [$tw, $th] = vs_thumbnail_size($w, $h);
    $dst = imagecreatetruecolor($tw, $th);
    if ($asJpeg) {
        imagefill($dst, 0, 0, imagecolorallocate($dst, 255, 255, 255));
    } else {
        imagealphablending($dst, false);
        imagesavealpha($dst, true);
        imagefill($dst, 0, 0, imagecolorallocatealpha($dst, 0, 0, 0, 127));
    }
    imagecopyresampled($dst, $im, 0, 0, 0, 0, $tw, $th, imagesx($im), imagesy($im));
    imagedestroy($im);

    // Write next to the final name and rename, so concurrent requests never
    // serve a half-written thumbnail.
    $tmp = $thumb . '.tmp' . getmypid() . bin2hex(random_bytes(4));
    $ok = $asJpeg ? imagejpeg($dst, $tmp, 85) : imagepng($dst, $tmp, 6);
    imagedestroy($dst);
    if (!$ok || !@rename($tmp, $thumb)) {
        @unlink($tmp);
        return null;
    }
    return [$thumb, $mime];
}
