package org.pellwick.tools;

import java.io.EOFException;
import java.io.IOException;
import java.nio.ByteOrder;
import java.util.HashMap;
import java.util.Map;
import javax.imageio.metadata.IIOMetadata;
import javax.imageio.plugins.tiff.BaselineTIFFTagSet;
import javax.imageio.plugins.tiff.TIFFDirectory;
import javax.imageio.plugins.tiff.TIFFField;
import javax.imageio.stream.ImageInputStream;

/**
 * A TIFF's chain of pages, and each page's strips or tiles, checked before
 * ImageIO reads them. ImageIO follows a chain that leads back to an earlier
 * page for ever when it counts the pages; and it places whatever a page's
 * tags say and fills the rest: so as many offsets and byte counts as the
 * page needs, each piece inside the file.
 */
final class TiffGeometry {
    private TiffGeometry() {}

    /**
     * The most pages read from one TIFF: as many as its PageNumber tag can
     * number, far beyond a scan's; and a bound on the time and memory that
     * counting them takes.
     */
    static final int MAX_PAGES = 1 << 16;

    /**
     * Why the chain of pages of the TIFF that `in` holds from its position
     * cannot be counted, or null: a page that leads back to itself or an
     * earlier one, or more than {@link #MAX_PAGES} pages. The chain is
     * followed as ImageIO's reader follows it, to where that stops: an
     * offset of 0, a page of no entries, the file's end. The stream is
     * left where it was.
     */
    static String pageChain(ImageInputStream in) throws IOException {
        long start = in.getStreamPosition();
        ByteOrder order = in.getByteOrder();
        Map<Long, Integer> pages = new HashMap<>();  // a page's offset: its number
        try {
            in.setByteOrder(in.readUnsignedShort() == 0x4D4D ? ByteOrder.BIG_ENDIAN : ByteOrder.LITTLE_ENDIAN);
            in.readUnsignedShort();
            long offset = in.readUnsignedInt();
            for (int page = 1; ; page++) {
                Integer earlier = pages.putIfAbsent(offset, page);
                if (earlier != null) {
                    return "damaged image data (page " + (page - 1) + " leads back to "
                            + (earlier == page - 1 ? "itself" : "page " + earlier) + ")";
                }
                in.seek(offset);
                int entries = in.readUnsignedShort();
                if (entries == 0) {
                    return null;
                }
                in.seek(offset + 2 + 12L * entries);
                offset = in.readUnsignedInt();
                // A page whose entries and link were read is one ImageIO counts.
                if (page > MAX_PAGES) {
                    return "more than " + MAX_PAGES + " pages, the most this tool reads";
                }
                if (offset == 0) {
                    return null;
                }
            }
        } catch (EOFException e) {
            return null;  // where ImageIO's count ends too
        } finally {
            in.seek(start);
            in.setByteOrder(order);
        }
    }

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
