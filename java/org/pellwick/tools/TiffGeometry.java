package org.pellwick.tools;

import javax.imageio.metadata.IIOMetadata;
import javax.imageio.plugins.tiff.BaselineTIFFTagSet;
import javax.imageio.plugins.tiff.TIFFDirectory;
import javax.imageio.plugins.tiff.TIFFField;

/**
 * A TIFF page's strips or tiles checked against its size before ImageIO
 * reads it, which places whatever the tags say and fills the rest: as many
 * offsets and byte counts as the page needs, each piece inside the file.
 */
final class TiffGeometry {
    private TiffGeometry() {}

    /** Why a page's layout cannot be its image, or null; `length` is the file's (-1: unknown). */
    static String check(IIOMetadata metadata, long length) {
        TIFFDirectory dir;
        try {
            dir = TIFFDirectory.createFromMetadata(metadata);
        } catch (javax.imageio.metadata.IIOInvalidTreeException | IllegalArgumentException e) {
            return "unreadable tags";
        }
        long width = number(dir, BaselineTIFFTagSet.TAG_IMAGE_WIDTH, -1);
        long height = number(dir, BaselineTIFFTagSet.TAG_IMAGE_LENGTH, -1);
        if (width <= 0 || height <= 0) {
            return "no image size";
        }
        long planes = number(dir, BaselineTIFFTagSet.TAG_PLANAR_CONFIGURATION, 1) == 2
                ? number(dir, BaselineTIFFTagSet.TAG_SAMPLES_PER_PIXEL, 1) : 1;
        TIFFField offsets;
        TIFFField counts;
        long pieces;
        if (dir.getTIFFField(BaselineTIFFTagSet.TAG_TILE_OFFSETS) != null
                || dir.getTIFFField(BaselineTIFFTagSet.TAG_TILE_WIDTH) != null) {
            long tileWidth = number(dir, BaselineTIFFTagSet.TAG_TILE_WIDTH, -1);
            long tileLength = number(dir, BaselineTIFFTagSet.TAG_TILE_LENGTH, -1);
            if (tileWidth <= 0 || tileLength <= 0) {
                return "tiles without a size";
            }
            pieces = ceil(width, tileWidth) * ceil(height, tileLength) * planes;
            offsets = dir.getTIFFField(BaselineTIFFTagSet.TAG_TILE_OFFSETS);
            counts = dir.getTIFFField(BaselineTIFFTagSet.TAG_TILE_BYTE_COUNTS);
        } else {
            long rows = Math.min(number(dir, BaselineTIFFTagSet.TAG_ROWS_PER_STRIP, height), height);
            if (rows <= 0) {
                return "strips of no rows";
            }
            pieces = ceil(height, rows) * planes;
            offsets = dir.getTIFFField(BaselineTIFFTagSet.TAG_STRIP_OFFSETS);
            counts = dir.getTIFFField(BaselineTIFFTagSet.TAG_STRIP_BYTE_COUNTS);
        }
        if (offsets == null || offsets.getCount() != pieces) {
            return (offsets == null ? 0 : offsets.getCount()) + " pieces of image data where its size needs " + pieces;
        }
        if (counts != null && counts.getCount() != pieces) {
            return counts.getCount() + " byte counts for " + pieces + " pieces of image data";
        }
        for (int i = 0; counts != null && length >= 0 && i < pieces; i++) {
            if (offsets.getAsLong(i) + counts.getAsLong(i) > length) {
                return "a piece of image data past the end of the file";
            }
        }
        return null;
    }

    private static long number(TIFFDirectory dir, int tag, long absent) {
        TIFFField field = dir.getTIFFField(tag);
        return field == null || field.getCount() < 1 ? absent : field.getAsLong(0);
    }

    private static long ceil(long a, long b) {
        return (a + b - 1) / b;
    }
}
